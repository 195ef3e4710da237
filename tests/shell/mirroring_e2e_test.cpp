// Mirroring onto a second screen with the real engine: "enableVgaOut" on opens the mirror window on the screen
// that is not the main one, showing the page; unplugging that screen closes it, plugging it in again opens it,
// and "enableVgaOut" off closes it for good. The screens come from the monitor-list seam inside the test display;
// what the screen shows is read back from the display itself.
#include <gtest/gtest.h>

#include "../platform/ui/UiTestSupport.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "common/Device.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/WebContext.h"
#include "settings/SettingsHost.h"
#include "shell/BrowserPage.h"
#include "shell/LiveBrowserTabs.h"
#include "shell/QuivenBrowserViewController.h"
#include "shell/ScreenMirroring.h"
#include "store/DataBase.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool near(Rgb o) const { return std::abs(r - o.r) < 20 && std::abs(g - o.g) < 20 && std::abs(b - o.b) < 20; }
};

// What the display shows at a point of the root window.
Rgb shownAt(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {-1, -1, -1};
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    Rgb rgb{-1, -1, -1};
    if (image) {
        unsigned long p = XGetPixel(image, 0, 0);
        rgb = {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255)};
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return rgb;
}

constexpr Rgb kPageColour{220, 20, 60};
constexpr Rgb kOtherColour{30, 160, 60};

}  // namespace

namespace quiven {
namespace {

class MirroringE2E : public test::UiTest {
protected:
    void SetUp() override {
        DataBase::finalizeStatements();
        home_ = std::make_unique<test::ScopedHome>();
        WebContext::Configuration configuration;
        configuration.ephemeral = true;
        context_ = std::make_unique<WebContext>(configuration);
        server_.serve("/red", "<!DOCTYPE html><html><head><title>Red</title><style>html,body{margin:0;height:100%;"
                              "background:rgb(220,20,60)}</style></head><body></body></html>");
        server_.serve("/green", "<!DOCTYPE html><html><head><title>Green</title><style>html,body{margin:0;height:100%;"
                                "background:rgb(30,160,60)}</style></head><body></body></html>");
        for (const char* name : {"LoadingStarted", "LoadingStopped"})
            NotificationCenter::defaultCenter().addObserver(this, name, [this](const Notification& n) {
                if (!main_) return;
                n.name == "LoadingStarted" ? main_->loadingStarted(n) : main_->loadingStopped(n);
            });
        // Two screens side by side inside the test display: the browser's and an external one.
        Screen::setMonitorSource([this] { return monitors_; });
        Device::setIsIpad(true);
        window_ = std::make_shared<Window>(Rect{0, 0, 600, 500});
        main_ = std::make_shared<QuivenBrowserViewController>([this](View& container) {
            return std::make_shared<LiveBrowserTabs>(container, [this] { return context_->createWebView(); });
        });
        window_->setRootViewController(main_);
        window_->makeKeyAndVisible();
    }
    void TearDown() override {
        ScreenMirroring::shared().disableScreenMirroring();
        NotificationCenter::defaultCenter().removeObserver(this);
        main_.reset();
        window_.reset();
        MainQueue::runFor(0.9);
        context_.reset();
        Screen::setMonitorSource(nullptr);
        Device::setIsIpad(false);
        DataBase::finalizeStatements();
        home_.reset();
    }
    void vgaOut(bool on) {
        UserDefaults::standardUserDefaults().setBool("enableVgaOut", on);
        SettingsHost::shared().setupVGA();  // what the settings switch does
    }
    void plug(bool in) {
        if (in)
            monitors_.push_back(external_);
        else
            monitors_.pop_back();
        Screen::monitorsChanged();
    }
    bool mirroredPage() {
        return waitFor([&] {
            auto* mirror = ScreenMirroring::shared().mirrorWindow();
            return mirror && mirror->frames() >= 2 && shownAt(960, 240).near(kPageColour);
        }, test::kWait);
    }
    bool noMirror() {
        return !ScreenMirroring::shared().mirrorWindow() && !ScreenMirroring::shared().isScreenMirroringActive() &&
               waitFor([&] { return !shownAt(960, 240).near(kPageColour); }, 5);
    }

    std::unique_ptr<test::ScopedHome> home_;
    std::unique_ptr<WebContext> context_;
    test::LoopbackHttpServer server_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<QuivenBrowserViewController> main_;
    ScreenInfo main_screen_{"MAIN", {0, 0, 640, 1024}};
    ScreenInfo external_{"EXTERNAL", {640, 0, 640, 480}};
    std::vector<ScreenInfo> monitors_{main_screen_, external_};
};

TEST_F(MirroringE2E, VgaOutMirrorsThePageOnTheOtherScreenFollowingItsPlugging) {
    main_->launchInCurrentTab(server_.url("/red"));
    ASSERT_TRUE(waitFor([&] {
        BrowserPage* p = main_->getCurrentWebView();
        return p && !p->isLoading() && p->getTitle() == "Red";
    }, test::kWait));
    EXPECT_FALSE(shownAt(960, 240).near(kPageColour));
    EXPECT_EQ(ScreenMirroring::frameInterval(6.0), 10);
    EXPECT_EQ(ScreenMirroring::frameInterval(15.0), 4);

    vgaOut(true);
    ASSERT_TRUE(ScreenMirroring::shared().mirrorWindow());
    EXPECT_EQ(ScreenMirroring::shared().currentMirroringScreen()->name, "EXTERNAL");
    EXPECT_TRUE(ScreenMirroring::shared().isScreenMirroringActive());
    ASSERT_TRUE(mirroredPage()) << "the external screen shows the page's colour";
    // The mirror keeps to its screen: the main one still shows the browser window, not the mirror.
    EXPECT_TRUE(window_->isKeyWindow());

    plug(false);
    EXPECT_TRUE(noMirror()) << "unplugging the screen closes the mirror";
    plug(true);
    EXPECT_TRUE(mirroredPage()) << "plugging it in again mirrors again";

    vgaOut(false);
    EXPECT_TRUE(noMirror());
    plug(false);
    plug(true);
    EXPECT_FALSE(ScreenMirroring::shared().mirrorWindow()) << "off: a screen plugged in is left alone";

    // With one screen only nothing is mirrored until a second one comes.
    plug(false);
    vgaOut(true);
    EXPECT_FALSE(ScreenMirroring::shared().mirrorWindow());
    plug(true);
    EXPECT_TRUE(mirroredPage());

    // Another current tab is what the screen shows next.
    main_->newTabWithURL(server_.url("/green"));
    EXPECT_TRUE(waitFor([&] { return shownAt(960, 240).near(kOtherColour); }, test::kWait))
        << "the new current tab is mirrored";
}

// While the passcode lock is up nothing of the pages shows beyond it: the other screen is black and the window's
// title names no page, also for a page that loads meanwhile; unlocked, both follow the current tab again.
TEST_F(MirroringE2E, WhileLockedTheOtherScreenAndTheTitleShowNothingOfThePages) {
    main_->launchInCurrentTab(server_.url("/red"));
    ASSERT_TRUE(waitFor([&] {
        BrowserPage* p = main_->getCurrentWebView();
        return p && !p->isLoading() && p->getTitle() == "Red";
    }, test::kWait));
    vgaOut(true);
    ASSERT_TRUE(mirroredPage());
    EXPECT_EQ(window_->title(), "Red");

    const Rgb black{0, 0, 0};
    main_->setLocked(true);
    EXPECT_TRUE(waitFor([&] { return shownAt(960, 240).near(black); }, 5));
    EXPECT_EQ(window_->title(), "Quiven");
    main_->launchInCurrentTab(server_.url("/green"));
    ASSERT_TRUE(waitFor([&] {
        BrowserPage* p = main_->getCurrentWebView();
        return p && !p->isLoading() && p->getTitle() == "Green";
    }, test::kWait));
    EXPECT_EQ(window_->title(), "Quiven");
    EXPECT_FALSE(waitFor([&] { return !shownAt(960, 240).near(black); }, 2)) << "the mirror stays black";
    EXPECT_TRUE(ScreenMirroring::shared().isScreenMirroringActive());

    main_->setLocked(false);
    EXPECT_TRUE(waitFor([&] { return shownAt(960, 240).near(kOtherColour); }, test::kWait));
    EXPECT_EQ(window_->title(), "Green");
}

}  // namespace
}  // namespace quiven
