// The main view's frames, full screen and its floating buttons, the numbered browser actions, the quick-scroll pad,
// what a memory warning unloads, a locked rotation, and the main view over the real tab model.
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "ShellTest.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/TouchView.h"
#include "platform/ui/Window.h"
#include "platform/web/FakeWebView.h"
#include "shell/BrowserActionTarget.h"
#include "shell/CustomScrollerViewController.h"
#include "shell/FSButton.h"
#include "shell/FsURLViewController.h"
#include "shell/LiveBrowserTabs.h"
#include "shell/TabBarViewController.h"

using namespace quiven;

namespace {

// ---- Frames -----------------------------------------------------------------------------------------------------

TEST(MainLayoutTest, ThePageAndTheQuickScrollPadPerDeviceOrientationAndScreenMode) {
    struct Case {
        const char* name;
        MainLayout::Input in;
        Rect web, pad;
    };
    const Case cases[] = {
        {"tablet portrait, strip and status bar", {{768, 1024}, true, false, true, 20, 42},
         {0, 72, 768, 932}, {740, 77, 26, 891}},
        {"tablet landscape, two-row top bar", {{1024, 768}, true, false, false, 0, 72},
         {0, 72, 1024, 696}, {996, 77, 26, 655}},
        {"tablet full screen with strip and status bar", {{1024, 768}, true, true, true, 20, 42},
         {0, 30, 1024, 718}, {996, 35, 26, 677}},
        {"phone portrait: the tool bar below", {{320, 480}, false, false, false, 0, 42},
         {0, 42, 320, 394}, {292, 47, 26, 384}},
        {"phone landscape with strip and status bar", {{480, 320}, false, false, true, 20, 42},
         {0, 72, 480, 184}, {452, 77, 26, 174}},
        {"phone full screen: the whole screen", {{320, 480}, false, true, false, 0, 42},
         {0, 0, 320, 480}, {292, 5, 26, 439}},
        {"a window too small keeps no negative height", {{300, 100}, false, false, true, 20, 42},
         {0, 72, 300, 0}, {272, 77, 26, 0}},
    };
    for (const Case& c : cases) {
        Rect web = MainLayout::webViewFrame(c.in);
        EXPECT_EQ(web, c.web) << c.name;
        EXPECT_EQ(MainLayout::scrollPadFrame(c.in, web), c.pad) << c.name;
    }
}

// The seven buttons lie side by side along the page's bottom edge, inside it.
TEST(MainLayoutTest, TheFloatingButtonsSpreadAlongThePagesBottom) {
    for (Rect web : {Rect{0, 0, 1024, 768}, Rect{0, 72, 320, 394}}) {
        double previousEnd = web.x;
        for (int i = 0; i < 7; ++i) {
            Rect b = MainLayout::floatingButtonFrame(web, i);
            EXPECT_GE(b.x, previousEnd) << i;
            EXPECT_LE(b.x + b.width, web.x + web.width) << i;
            EXPECT_EQ(b.y + b.height, web.y + web.height - 2) << i;
            previousEnd = b.x + b.width;
        }
    }
}

// ---- The browser actions ----------------------------------------------------------------------------------------

TEST(BrowserActionTest, TitlesThemesPlacementsAndPictureNames) {
    EXPECT_EQ(FSButton::titleForType(1), "Enter/Exit Full Screen");
    EXPECT_EQ(FSButton::titleForType(4), "Tabs - Show/Hide ");
    EXPECT_EQ(FSButton::titleForType(46), "Auto Scroll");
    for (long long none : {0LL, 47LL, -1LL}) EXPECT_EQ(FSButton::titleForType(none), "") << none;

    const std::map<long long, std::string> suffixes = {{0, "_black"}, {1, "_safari"}, {2, ""},         {3, "_green"},
                                                       {9, "_lavender"}, {13, "_orange"}, {14, ""}, {-1, ""}, {99, ""}};
    for (const auto& [theme, suffix] : suffixes) EXPECT_EQ(FSButton::getThemeName(theme), suffix) << theme;

    EXPECT_EQ(FSButton::keyForPlacement(0), "fs_colorTheme");
    EXPECT_EQ(FSButton::keyForPlacement(1), "rs_colorTheme");
    EXPECT_EQ(FSButton::keyForPlacement(2), "ABC");
    EXPECT_EQ(FSButton::keyForPlacement(3), "qs_colorTheme");
    EXPECT_EQ(FSButton::keyForPlacement(4), "");

    struct Case {
        long long action, theme;
        const char* name;
    };
    const Case names[] = {{1, 2, "FSExit.png"},          {1, 14, "FSExit.png"},        {1, 1, "FSExit_safari.png"},
                          {4, 0, "fullscreentab_black.png"}, {11, 3, "FSsettings_green.png"},
                          {6, 3, "FSsettings_green.png"},    {42, 2, "FSdown.png"},      {13, 2, "FSdown.png"},
                          {43, 5, "FSup_red.png"},       {15, 5, "FSup_red.png"},      {21, 2, "fullscreenCloseAll.png"},
                          {46, 13, "FSauto_orange.png"}, {27, 2, ""},                  {38, 2, ""},
                          {0, 2, ""},                    {47, 2, ""}};
    for (const Case& c : names) EXPECT_EQ(FSButton::imageName(c.action, c.theme), c.name) << c.action << "/" << c.theme;
}

// Every action with a picture name has a picture in every theme; the others have none.
TEST(BrowserActionTest, EveryPicturedActionHasAPictureInEveryTheme) {
    const std::set<long long> withoutPicture = {27, 28, 29, 30, 31, 32, 33, 37, 38};
    for (long long action = 0; action <= 47; ++action) {
        for (long long theme = 0; theme <= 14; ++theme) {
            auto image = FSButton::getImageWithTheme(action, theme, 30);
            bool expected = action >= 1 && action <= 46 && !withoutPicture.count(action);
            EXPECT_EQ(image != nullptr, expected) << action << "/" << theme;
            if (image) {
                EXPECT_EQ(image->size(), (Size{30, 30})) << action << "/" << theme;
            }
        }
    }
}

// Records every operation by name.
struct RecordingTarget : BrowserActionTarget {
    bool fullScreen = false;
    std::vector<std::string> sent;
    bool isFullScreen() const override { return fullScreen; }
#define QUIVEN_RECORD(operation) \
    void operation() override { sent.push_back(#operation); }
    QUIVEN_BROWSER_ACTION_OPERATIONS(QUIVEN_RECORD)
#undef QUIVEN_RECORD
};

class PerformActionTest : public test::UiTest {
protected:
    void SetUp() override { FSButton::setActionTarget(&target); }
    void TearDown() override { FSButton::setActionTarget(nullptr); }
    RecordingTarget target;
};

TEST_F(PerformActionTest, EachActionSendsItsOperation) {
    const char* const operations[] = {
        nullptr,  // 1: by the full-screen state
        "didPressFullScreenBackButton", "didPressFullScreenForwardButton", "tabButtonPressed", "bookmarkButtonPressed",
        "settingsButtonPressed", "reloadButtonPressed", "increaseFontButtonPressed", "decreaseFontButtonPressed",
        "actionButtonPressed", "fullSettingsButtonPressed", "homePagePressed", nullptr /* 13: later */, nullptr,
        nullptr /* 15: later */, "deleteCurrentTabButtonPressed", "newTabButtonPressed",
        "switchCurrentTabButtonPressed", "switchPrevTabButtonPressed", "searchPressed", "clearTabs",
        "shareLinkFacebook", "shareLinkTwitter", "shareLinkEmail", "enterUrlPressed", "didPresDownloadsButton",
        "printPage", "viewSource", "setHomepage", "openInSafari", "savePage", "shareLinkMenu", "addBookMark",
        "instapaperSave", "instapaperFormat", "delicious", "sendSMS", nullptr, "readability", "readItLater", "pinboard",
        "scrollPageDownButtonPressed", "scrollPageUpButtonPressed", "showHideScrollbar", "evernote", "autoScroll"};
    for (long long action = 2; action <= 46; ++action) {
        target.sent.clear();
        FSButton::performAction(action);
        const char* op = operations[action - 1];
        EXPECT_EQ(target.sent, op ? std::vector<std::string>{op} : std::vector<std::string>{}) << action;
    }
    waitFor([] { return false; }, 0.3);  // (the delayed ones)
    for (long long none : {0LL, 14LL, 38LL, 47LL, -1LL}) {
        target.sent.clear();
        FSButton::performAction(none);
        waitFor([] { return false; }, 0.3);
        EXPECT_TRUE(target.sent.empty()) << none;
    }
    target.sent.clear();
    FSButton::performAction(1);
    target.fullScreen = true;
    FSButton::performAction(1);
    EXPECT_EQ(target.sent, (std::vector<std::string>{"goFullScreen", "didPressExitFullScreenButton"}));
}

// The two scrolls to the ends arrive 0.2 s after the press, the others at once.
TEST_F(PerformActionTest, TheScrollsToTheEndsArriveAFifthOfASecondLater) {
    FSButton::performAction(13);
    FSButton::performAction(15);
    FSButton::performAction(42);
    EXPECT_EQ(target.sent, std::vector<std::string>{"scrollPageDownButtonPressed"});
    waitFor([] { return false; }, 0.1);
    EXPECT_EQ(target.sent.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return target.sent.size() == 3; }, 1.0));
    EXPECT_EQ(target.sent, (std::vector<std::string>{"scrollPageDownButtonPressed", "scrollDownButtonPressed",
                                                     "scrollUpButtonPressed"}));
}

// A button shows its action's picture in its placement's theme and performs the action when pressed; an action
// without a picture hides it.
TEST_F(PerformActionTest, AButtonShowsItsPictureAndPerformsItsAction) {
    auto& d = UserDefaults::standardUserDefaults();
    d.setInteger("qs_colorTheme", 5);
    FSButton button({0, 0, 30, 30});
    button.setFsButtonType(17);
    button.setupWithType(FSButton::QuickScroll);
    EXPECT_FALSE(button.isHidden());
    EXPECT_EQ(button.image(), FSButton::getImageWithTheme(17, 5, 30));
    button.sendActionsForControlEvents(Control::TouchUpInside);
    EXPECT_EQ(target.sent, std::vector<std::string>{"newTabButtonPressed"});

    target.sent.clear();
    button.setFsButtonType(27);  // print: no picture
    button.setup();
    EXPECT_TRUE(button.isHidden());
    button.sendActionsForControlEvents(Control::TouchUpInside);
    EXPECT_TRUE(target.sent.empty());

    d.setInteger("ABF", 2);
    d.setInteger("ABC", 1);
    button.setupAddressBarType();
    EXPECT_EQ(button.fsButtonType(), 2);
    EXPECT_EQ(button.tag(), FSButton::kAddressBarTag);
    EXPECT_EQ(button.image(), FSButton::getImageWithTheme(2, 1, 30));
}

// ---- The quick-scroll pad ---------------------------------------------------------------------------------------

struct RecordingPadCallback : ScrollPadCallback {
    std::vector<double> fractions;
    std::vector<std::string> pages;
    void scrollToPercent(double f) override { fractions.push_back(f); }
    void scrollPageUpButtonPressed() override { pages.push_back("up"); }
    void scrollPageDownButtonPressed() override { pages.push_back("down"); }
};

TEST_F(PerformActionTest, TheQuickScrollStripScrollsToTheTouchedFractionAndClampsItsMarker) {
    RecordingPadCallback callback;
    CustomScrollerViewController pad(&callback);
    pad.view()->setFrame({0, 0, CustomScrollerViewController::kWidth, 456});
    auto strip = pad.scrollArea();
    ASSERT_EQ(strip->tag(), 2222);
    const double h = strip->frame().height;
    ASSERT_EQ(h, 400);
    struct Case {
        double y, fraction, marker;
    };
    // At the end the 5-point mark stays on the strip.
    const Case cases[] = {{100, 0.25, 100}, {0, 0, 0.4}, {-20, 0, 0.4}, {400, 1, 395}, {900, 1, 395}};
    for (const Case& c : cases) {
        callback.fractions.clear();
        pad.handleTouches(*strip, c.y);
        EXPECT_EQ(callback.fractions, std::vector<double>{c.fraction}) << c.y;
        EXPECT_DOUBLE_EQ(pad.currentPositionImage()->frame().y, c.marker) << c.y;
        EXPECT_EQ(pad.currentPositionImage()->frame().size(), (Size{25, 5}));
    }
    callback.fractions.clear();
    pad.handleTouches(*pad.upButton(), 100);  // not the strip
    EXPECT_TRUE(callback.fractions.empty());
    pad.updateScrollPosition(7);
    EXPECT_DOUBLE_EQ(pad.currentPositionImage()->frame().y, 395);

    auto& d = UserDefaults::standardUserDefaults();
    d.setInteger("qs1_ButtonType", 43);
    d.setInteger("qs2_ButtonType", 0);
    d.setFloat("QS_trans", 0.5f);
    pad.updateButtons();
    EXPECT_FALSE(pad.upButton()->isHidden());
    EXPECT_TRUE(pad.downButton()->isHidden());
    EXPECT_DOUBLE_EQ(pad.upButton()->alpha(), 0.5);
    pad.scrollUp();
    pad.scrollDown();
    EXPECT_EQ(callback.pages, (std::vector<std::string>{"up", "down"}));
}

// ---- The main view: full screen and memory ----------------------------------------------------------------------

// Tabs that count what memory pressure unloads.
struct MemoryTabs : test::RecordingTabs {
    int unloaded = 0;
    void resetLastUsed() override { ++unloaded; }
};

class FullScreenTest : public test::ShellTest {
protected:
    void make(bool tablet) {
        Device::setIsIpad(tablet);
        tabs_ = std::make_shared<MemoryTabs>();
        tabs_->pages.push_back(std::make_unique<test::RecordingPage>());
        main_ = std::make_shared<QuivenBrowserViewController>(tabs_, BrowserScreens{});
        main_->setClock([this] { return clock_; });
        main_->setFreeMemorySource([this] { return free_; });
        window_ = std::make_shared<Window>(tablet ? Rect{0, 0, 768, 1024} : Rect{0, 0, 320, 480});
        window_->setRootViewController(main_);
        window_->makeKeyAndVisible();
    }
    void TearDown() override {
        main_.reset();
        window_.reset();
        ShellTest::TearDown();
    }
    void seedButtons() {
        for (int i = 1; i <= 7; ++i) {
            defaults().setInteger("fs" + std::to_string(i) + "_ButtonType", i == 3 ? 0 : i);
            defaults().setInteger("rs" + std::to_string(i) + "_ButtonType", i == 1 ? 17 : 0);
        }
        defaults().setFloat("fullScreenTransparency", 0.75f);
        defaults().setFloat("regularScreenTransparency", 0.25f);
    }

    std::shared_ptr<MemoryTabs> tabs_;
    std::shared_ptr<QuivenBrowserViewController> main_;
    std::shared_ptr<Window> window_;
    double clock_ = 1000;
    std::uint64_t free_ = 10'000'000;
};

// In full screen the page takes the window and the buttons show the full-screen actions at their opacity; back in
// the regular screen a tablet shows the regular-screen actions, a phone hides its buttons.
TEST_F(FullScreenTest, FullScreenInAndOutOnBothDevices) {
    for (bool tablet : {true, false}) {
        seedButtons();
        make(tablet);
        auto& buttons = main_->fullScreenButtons();
        main_->goFullScreen();
        ASSERT_TRUE(main_->isFullScreen()) << tablet;
        EXPECT_TRUE(tabs_->fullScreen);
        EXPECT_EQ(tabs_->frame, (Rect{0, 0, main_->view()->frame().width, main_->view()->frame().height})) << tablet;
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(buttons[i]->fsButtonType(), i == 2 ? 0 : i + 1) << i;
            EXPECT_EQ(buttons[i]->isHidden(), i == 2) << i;
            EXPECT_DOUBLE_EQ(buttons[i]->alpha(), 0.75) << i;
        }
        main_->didPressExitFullScreenButton();
        EXPECT_FALSE(main_->isFullScreen());
        EXPECT_FALSE(tabs_->fullScreen);
        EXPECT_GT(tabs_->frame.y, 0) << tablet;
        for (int i = 0; i < 7; ++i) {
            if (tablet) {
                EXPECT_EQ(buttons[i]->fsButtonType(), i == 0 ? 17 : 0) << i;
                EXPECT_EQ(buttons[i]->isHidden(), i != 0) << i;
                EXPECT_DOUBLE_EQ(buttons[i]->alpha(), 0.25) << i;
            } else {
                EXPECT_DOUBLE_EQ(buttons[i]->alpha(), 0) << i;
            }
        }
        main_.reset();
        window_.reset();
    }
}

TEST_F(FullScreenTest, NoFullScreenWhileTheAddressIsEdited) {
    make(true);
    main_->topBarViewController()->expandUrlField();
    main_->goFullScreen();
    EXPECT_FALSE(main_->isFullScreen());
}

// A warning unloads one idle tab below 7,500,000 free bytes and two below 4,000,000, at most once in 1.5 s, and
// only with "enableTabReload".
TEST_F(FullScreenTest, MemoryWarningsUnloadIdleTabs) {
    struct Step {
        double at;
        std::uint64_t free;
        int unloaded;  // in all, after the warning
    };
    struct Case {
        const char* name;
        bool tabReload;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"enough free memory", true, {{1002, 7'500'000, 0}}},
        {"just below", true, {{1002, 7'499'999, 1}}},
        {"very low", true, {{1002, 3'999'999, 2}}},
        {"at the lower line", true, {{1002, 4'000'000, 1}}},
        {"two warnings a second apart", true, {{1002, 1'000'000, 2}, {1003, 1'000'000, 2}}},
        {"and again after 1.5 s", true, {{1002, 5'000'000, 1}, {1003.6, 5'000'000, 2}}},
        {"within 1.5 s of the start", true, {{1001, 1'000'000, 0}}},
        {"tab reloading off", false, {{1002, 1'000'000, 0}}},
    };
    for (const Case& c : cases) {
        defaults().setBool("enableTabReload", c.tabReload);
        clock_ = 1000;
        make(false);
        for (const Step& s : c.steps) {
            clock_ = s.at;
            free_ = s.free;
            main_->didReceiveMemoryWarning();
            EXPECT_EQ(tabs_->unloaded, s.unloaded) << c.name << " at " << s.at;
        }
        main_.reset();
        window_.reset();
    }
}

// The banner shows only with "enableMemoryAlert" and more than four tabs, once at a time, over the page's bottom.
TEST_F(FullScreenTest, TheLowMemoryBannerShowsWithManyTabsOnlyOnce) {
    for (auto [alert, tabs, shown] : {std::tuple{true, 5, true}, std::tuple{true, 4, false},
                                      std::tuple{false, 6, false}}) {
        defaults().setBool("enableMemoryAlert", alert);
        make(true);
        while (tabs_->pages.size() < static_cast<std::size_t>(tabs))
            tabs_->pages.push_back(std::make_unique<test::RecordingPage>());
        main_->didReceiveMemoryWarning();
        auto banner = main_->lowMemoryViewController();
        EXPECT_EQ(banner && banner->view()->superview() == main_->view().get(), shown) << alert << " " << tabs;
        if (shown) {
            Rect web = main_->getWebFrame();
            Rect f = banner->view()->frame();
            EXPECT_EQ(f.y + f.height, web.y + web.height);
            std::size_t views = main_->view()->subviews().size();
            main_->didReceiveMemoryWarning();
            EXPECT_EQ(main_->view()->subviews().size(), views);
            main_->removeMemWarning();
            EXPECT_EQ(banner->view()->superview(), nullptr);
        }
        main_.reset();
        window_.reset();
    }
}

// The Save/Fill bar comes with the focus of a typing field of the page and goes with it; its segments save and
// fill the page's forms.
TEST_F(FullScreenTest, TheSaveFillBarFollowsTheFieldsFocus) {
    struct FormPage : test::RecordingPage {
        void saveForm() override { journal.push_back("save"); }
        void fillForm(bool submit) override { journal.push_back(submit ? "fill" : "fill quietly"); }
    };
    make(true);
    tabs_->pages[tabs_->current] = std::make_unique<FormPage>();
    main_->formFieldFocusChanged(true);
    ASSERT_TRUE(waitFor([&] { return main_->saveFillBar() && main_->saveFillBar()->superview(); }));
    auto control = main_->saveFillControl();
    control->tapSegment(0);
    control->tapSegment(1);
    EXPECT_EQ(tabs_->page(tabs_->current)->journal, (std::vector<std::string>{"save", "fill"}));
    EXPECT_TRUE(waitFor([&] { return control->selectedSegmentIndex() == SegmentedControl::kNoSegment; }));
    main_->formFieldFocusChanged(false);
    EXPECT_EQ(main_->saveFillBar()->superview(), nullptr);
    EXPECT_FALSE(main_->isKeyboardDisplayed());
}

// A window that turns from higher to wider turns the layout, unless the rotation is locked in the quick menu: then
// the layout keeps its orientation (the page is told nothing) while the frames still fill the window. Unlocking
// turns it to the window's shape at once.
TEST_F(FullScreenTest, ALockedRotationKeepsTheLayoutsOrientation) {
    make(false);
    auto resize = [&](Size size) {
        window_->setFrame({0, 0, size.width, size.height});
        ASSERT_TRUE(waitFor([&] { return main_->view()->bounds().size() == size; }));
    };
    // Both rows turn the lock over, after the sheet's click.
    auto quickMenu = [&](const std::string& row) {
        const bool locked = defaults().boolForKey("orientationLock");
        main_->settingsButton()->tap();
        auto sheets = ActionSheet::visibleSheets();
        ASSERT_FALSE(sheets.empty());
        for (long i = 0; i < sheets.back()->numberOfButtons(); ++i)
            if (sheets.back()->buttonTitleAtIndex(i) == row) sheets.back()->clickButtonAtIndex(i);
        ASSERT_TRUE(waitFor([&] {
            return ActionSheet::visibleSheets().empty() && defaults().boolForKey("orientationLock") != locked;
        })) << row;
    };
    resize({480, 320});
    EXPECT_EQ(main_->interfaceOrientation(), 3);
    EXPECT_EQ(tabs_->angles, std::vector<double>{-90});

    quickMenu("Lock Rotation");
    EXPECT_TRUE(defaults().boolForKey("orientationLock"));
    EXPECT_EQ(defaults().integerForKey("screenOrientation"), 3);
    for (Size size : {Size{320, 480}, Size{300, 600}}) {
        resize(size);
        EXPECT_EQ(main_->interfaceOrientation(), 3) << size.width;
        EXPECT_EQ(tabs_->angles, std::vector<double>{-90}) << size.width;
        EXPECT_EQ(tabs_->frame.width, size.width);
        EXPECT_EQ(main_->bottomBar()->frame().y, size.height - 44);
    }

    quickMenu("Unlock Rotation");
    EXPECT_FALSE(defaults().boolForKey("orientationLock"));
    EXPECT_EQ(main_->interfaceOrientation(), 1);
    EXPECT_EQ(tabs_->angles, (std::vector<double>{-90, 0}));

    // A start with the rotation locked lays out in the locked orientation, whatever the window's shape.
    main_.reset();
    window_.reset();
    defaults().setBool("orientationLock", true);
    defaults().setInteger("screenOrientation", 3);
    make(false);
    EXPECT_EQ(main_->interfaceOrientation(), 3);
    EXPECT_EQ(main_->topBarViewController()->view()->frame().width, 320);
}

// ---- The main view over the real tab model ----------------------------------------------------------------------

// Pages are played by the engine's test double; the tab model is the real one.
class RealTabsTest : public test::ShellTest {
protected:
    void make(bool tablet) {
        Device::setIsIpad(tablet);
        main_ = std::make_shared<QuivenBrowserViewController>([this](View& container) {
            auto made = std::make_shared<LiveBrowserTabs>(container, [] { return std::make_unique<FakeWebView>(); });
            tabs_ = made.get();
            return made;
        });
        window_ = std::make_shared<Window>(tablet ? Rect{0, 0, 1024, 768} : Rect{0, 0, 400, 720});
        window_->setRootViewController(main_);
        window_->makeKeyAndVisible();
    }
    void TearDown() override {
        if (main_ && main_->modalViewController()) main_->dismissModalViewControllerAnimated(false);
        main_.reset();
        window_.reset();
        ShellTest::TearDown();
    }
    WebViewController& current() { return *tabs_->tabController().getCurrentTab(); }
    FakeWebView& page() { return static_cast<FakeWebView&>(current().webView()); }
    void seedButtons(long long firstAction) {
        for (int i = 1; i <= 7; ++i) defaults().setInteger("fs" + std::to_string(i) + "_ButtonType", i == 1 ? firstAction : 0);
        defaults().setFloat("fullScreenTransparency", 1);
    }

    std::shared_ptr<QuivenBrowserViewController> main_;
    LiveBrowserTabs* tabs_ = nullptr;
    std::shared_ptr<Window> window_;
};

// While a floating button shows over the page, the page's end gets room to scroll clear of it: the current tab's,
// and that of a tab switched to in full screen, which is laid out for full screen too. Without a button showing
// there is no room.
TEST_F(RealTabsTest, ThePagesEndScrollsClearOfTheFloatingButtons) {
    const double room = MainLayout::kFloatingButtonsRoom;
    for (bool tablet : {true, false}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        seedButtons(2);
        make(tablet);
        tabs_->backgroundTabWithURL("http://127.0.0.1/behind");  // laid out for the regular screen
        EXPECT_EQ(page().endRoom(), 0);
        main_->goFullScreen();
        EXPECT_EQ(page().endRoom(), room);
        main_->switchCurrentTabButtonPressed();
        ASSERT_EQ(current().currentUrl(), "http://127.0.0.1/behind");
        EXPECT_TRUE(current().isFullScreen());
        EXPECT_EQ(page().endRoom(), room);
        main_->newTabButtonPressed();
        EXPECT_TRUE(current().isFullScreen());
        EXPECT_EQ(page().endRoom(), room);

        seedButtons(0);  // every button without an action
        main_->drawFullScreenButtons();
        EXPECT_EQ(page().endRoom(), 0);
        seedButtons(2);
        main_->drawFullScreenButtons();
        main_->didPressExitFullScreenButton();
        EXPECT_FALSE(current().isFullScreen());
        EXPECT_EQ(page().endRoom(), 0);  // neither device shows regular-screen buttons here
        main_.reset();
        window_.reset();
    }
}

// The quick-scroll pad marks where the page is when it comes to rest; a page that cannot scroll has no mark, while
// the pad itself shows as its setting says.
TEST_F(RealTabsTest, TheScrollMarkShowsOnlyOnAPageThatScrolls) {
    defaults().setBool("showScrollbar", true);
    make(false);
    auto pad = main_->scrollPad();
    const View& mark = *pad->currentPositionImage();
    const double strip = pad->scrollArea()->frame().height;
    // The page's scroll fraction (-1: it cannot scroll) and where the mark then shows (none: hidden).
    const std::vector<std::pair<std::string, std::optional<double>>> steps = {
        {"0.5", 0.5 * strip}, {"-1", std::nullopt}, {"0.25", 0.25 * strip}};
    for (const auto& [answer, y] : steps) {
        page().setScriptResult(WebViewController::kScrollFractionScript, answer);
        page().endScrolling();
        page().answerScripts();
        EXPECT_EQ(!mark.isHidden(), y.has_value()) << answer;
        if (y) {
            EXPECT_DOUBLE_EQ(mark.frame().y, *y) << answer;
        }
        EXPECT_FALSE(pad->view()->isHidden()) << answer;
    }
}

// The strip's "+" puts the keyboard into the new tab's address field at once (what is typed right after the click
// lands there), with the settings a first start leaves as with "Display keyboard"; in full screen, where the field
// is hidden, "Display keyboard" opens the full-screen address screen, and otherwise nothing takes the keyboard.
TEST_F(RealTabsTest, TheStripsNewTabButtonGivesTheAddressFieldTheKeyboard) {
    for (bool tablet : {true, false}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        defaults().setBool("fullScreenTabBar", true);
        make(tablet);
        TopBarViewController& top = *main_->topBarViewController();
        for (std::optional<long long> choice : {std::optional<long long>(), std::optional<long long>(2)}) {
            if (choice) defaults().setInteger("NewTabAction", *choice);
            main_->tabBarViewController()->addTabButton()->tap();
            EXPECT_TRUE(top.addressBar()->isEditing()) << choice.value_or(-1);
            EXPECT_EQ(top.editMode(), TopBarViewController::EditingAddress);
            top.textFieldLostFocus();
        }
        EXPECT_EQ(tabs_->tabCount(), 3u);
        if (tablet) {
            main_->goFullScreen();
            ASSERT_TRUE(main_->isFullScreen());
            main_->tabBarViewController()->addTabButton()->tap();
            EXPECT_TRUE(std::dynamic_pointer_cast<FsURLViewController>(main_->modalViewController()) != nullptr);
            main_->dismissModalViewControllerAnimated(false);
            defaults().setInteger("NewTabAction", 0);
            main_->tabBarViewController()->addTabButton()->tap();
            EXPECT_EQ(main_->modalViewController(), nullptr);
            EXPECT_FALSE(top.addressBar()->isEditing());
        }
        TearDown();
        SetUp();
    }
}

}  // namespace
