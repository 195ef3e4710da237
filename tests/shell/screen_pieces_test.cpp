#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "../platform/ui/UiTestSupport.h"
#include "TestSupport.h"
#include "common/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TextField.h"
#include "shell/BetterUIViewController.h"
#include "shell/CheckmarkCell.h"
#include "shell/ColoredUINavigationBar.h"
#include "shell/ColoredUINavigationController.h"
#include "shell/ColoredUISearchBar.h"
#include "shell/ColoredUIToolBar.h"
#include "shell/Passcode.h"
#include "shell/QuivenBrowserAppDelegate.h"
#include "shell/TextAlertView.h"
#include "shell/ThemedUILabel.h"
#include "shell/UITextFieldIndent.h"
#include "shell/UIColorTheme.h"

namespace screen_pieces_test {
using namespace quiven;
using quiven::test::UiTest;

namespace {

UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

std::optional<Color> themeColor(long long theme) {
    ThemeColor c = UIColorTheme::colorForTheme(theme, 1.0f);
    return Color{c.red, c.green, c.blue, 1.0};
}

// Collects the notifications of one name.
struct Catcher {
    explicit Catcher(const std::string& name) {
        NotificationCenter::defaultCenter().addObserver(this, name, [this](const Notification& n) { seen.push_back(n); });
    }
    ~Catcher() { NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<Notification> seen;
};

class ScreenPiecesTest : public UiTest {
protected:
    test::ScopedHome home;
};

}  // namespace

TEST_F(ScreenPiecesTest, ThemedBarsTakeTheThemeWhenShownAndFollowEveryChange) {
    defaults().setInteger("colorTheme", 5);
    auto host = std::make_shared<View>(Rect{0, 0, 320, 480});
    auto bar = std::make_shared<ColoredUINavigationBar>(Rect{0, 0, 320, 44});
    auto toolbar = std::make_shared<ColoredUIToolBar>(Rect{0, 436, 320, 44});
    auto item = std::make_shared<BarButtonItem>("Done", BarButtonItem::Style::Bordered, nullptr);
    toolbar->setItems({item});
    EXPECT_FALSE(bar->tintColor()) << "no theme before the bar is shown";
    host->addSubview(bar);
    host->addSubview(toolbar);
    EXPECT_EQ(bar->tag(), 134);
    EXPECT_EQ(toolbar->tag(), 134);
    EXPECT_EQ(bar->tintColor(), themeColor(5));
    EXPECT_EQ(toolbar->tintColor(), themeColor(5));

    auto nav = std::make_shared<ColoredUINavigationController>(std::make_shared<ViewController>());
    nav->view();
    EXPECT_EQ(nav->navigationBar().tintColor(), themeColor(5));

    struct Case {
        long long theme;
        std::optional<Color> tint;
    };
    // 14 leaves bars untinted; unknown numbers take the default colour.
    for (const Case& c : {Case{2, themeColor(2)}, Case{14, std::nullopt}, Case{99, themeColor(1)}, Case{0, themeColor(0)}}) {
        defaults().setInteger("colorTheme", c.theme);
        NotificationCenter::defaultCenter().postNotificationName("changeTheme");
        EXPECT_EQ(bar->tintColor(), c.tint) << c.theme;
        EXPECT_EQ(toolbar->tintColor(), c.tint) << c.theme;
        EXPECT_EQ(nav->navigationBar().tintColor(), c.tint) << c.theme;
        EXPECT_EQ(item->title(), "Done");
    }
    // A bar that is gone hears nothing more.
    bar->removeFromSuperview();
    bar.reset();
    NotificationCenter::defaultCenter().postNotificationName("changeTheme");
}

TEST_F(ScreenPiecesTest, ThemedLabelIsDarkOnlyOnTheGrayTheme) {
    defaults().setInteger("colorTheme", 2);
    auto host = std::make_shared<View>(Rect{0, 0, 320, 44});
    auto label = std::make_shared<ThemedUILabel>(Rect{0, 0, 320, 44});
    host->addSubview(label);
    EXPECT_EQ(label->text(), " ");
    EXPECT_EQ(label->textAlignment(), TextAlignment::Center);
    EXPECT_EQ(label->backgroundColor(), Color::clear());
    EXPECT_TRUE(label->autoresizingMask() & View::FlexibleWidth);
    EXPECT_EQ(label->textColor(), Color::black());
    EXPECT_FALSE(label->shadowColor());
    EXPECT_EQ(label->font(), Font::systemFontOfSize(13));

    defaults().setInteger("colorTheme", 3);
    NotificationCenter::defaultCenter().postNotificationName("changeTheme");
    EXPECT_EQ(label->textColor(), Color::white());
    EXPECT_EQ(label->shadowColor(), Color::black());
    EXPECT_EQ(label->font(), Font::boldSystemFontOfSize(13));
}

TEST_F(ScreenPiecesTest, SearchBarPostsTheTextOnReturnAndGoesAway) {
    Device::setIsIpad(false);
    Catcher searches("PerformSearch");
    auto host = std::make_shared<View>(Rect{0, 0, 320, 480});
    auto search = std::make_shared<ColoredUISearchBar>(true);
    host->addSubview(search->view());
    EXPECT_EQ(search->searchBar()->frame(), (Rect{10, 7, 270, 28}));
    EXPECT_EQ(search->cancelButton()->frame(), (Rect{280, 2, 40, 40}));
    EXPECT_EQ(search->searchBar()->placeholder(), "Search");
    EXPECT_EQ(search->bar()->tag(), 134);

    search->searchBar()->setText("needle");
    search->searchBar()->pressReturn();
    ASSERT_EQ(searches.seen.size(), 1u);
    EXPECT_EQ(searches.seen[0].userInfo["token"], Value("needle"));
    EXPECT_FALSE(search->view()->superview());

    host->addSubview(search->view());
    search->cancelButton()->tap();
    EXPECT_EQ(searches.seen.size(), 1u);
    EXPECT_FALSE(search->view()->superview());
}

TEST_F(ScreenPiecesTest, TextPromptPostsOnOkAndReturnButNotOnCancel) {
    Catcher posts("zipPassword");
    {
        auto prompt = std::make_shared<TextAlertView>(1, "Password", true, "zipPassword");
        EXPECT_EQ(prompt->tag(), 10);
        EXPECT_EQ(prompt->message(), " \n ");
        EXPECT_EQ(prompt->buttonTitleAtIndex(0), "Cancel");
        EXPECT_EQ(prompt->buttonTitleAtIndex(1), "OK");
        EXPECT_TRUE(prompt->input()->isSecureTextEntry());
        EXPECT_EQ(prompt->input()->frame(), (Rect{20, 55, 245, 25}));
        prompt->show();
        prompt->clickButtonAtIndex(1);  // an empty field still posts
        ASSERT_EQ(posts.seen.size(), 1u);
        EXPECT_EQ(posts.seen[0].userInfo["token"], Value(""));
    }
    {
        auto prompt = std::make_shared<TextAlertView>(3, "Name", false, "zipPassword");
        EXPECT_EQ(prompt->input()->frame(), (Rect{20, 40, 245, 25}));
        prompt->show();
        prompt->input()->setText("typed");
        prompt->clickButtonAtIndex(0);
        EXPECT_EQ(posts.seen.size(), 1u);
    }
    {
        auto prompt = std::make_shared<TextAlertView>(1, "Name", false, "zipPassword");
        prompt->show();
        prompt->input()->setText("secret");
        prompt->input()->pressReturn();
        ASSERT_EQ(posts.seen.size(), 2u) << "Return posts once, and its dismissal posts nothing more";
        EXPECT_EQ(posts.seen[1].userInfo["token"], Value("secret"));
        EXPECT_FALSE(prompt->isVisible());
    }
}

TEST_F(ScreenPiecesTest, RotationPolicyFollowsTheLockTheFormFactorAndThePasscodeScreen) {
    struct Case {
        long long lock, screenOrientation;
        bool tablet, passcodeUp;
        std::vector<int> allowed;
    };
    const Case cases[] = {
        {1, 3, true, false, {3}},
        {1, 3, false, true, {3}},
        {0, 3, true, true, {1, 2, 3, 4}},
        {0, 0, false, false, {1, 3, 4}},
        {0, 0, false, true, {1}},
    };
    for (const Case& c : cases) {
        defaults().setInteger("orientationLock", c.lock);
        defaults().setInteger("screenOrientation", c.screenOrientation);
        Device::setIsIpad(c.tablet);
        QuivenBrowserAppDelegate delegate;
        delegate.setMakesWindow(false);
        delegate.setMainViewControllerFactory(nullptr);
        delegate.setPasscodeScreenFactory([](const std::string&, int) { return std::make_shared<ViewController>(); });
        Application::sharedApplication().setDelegate(&delegate);
        if (c.passcodeUp) {
            Passcode::set("1234");
            delegate.launchPWDialogIfNeeded();
        }
        BetterUIViewController screen;
        std::vector<int> allowed;
        for (int o = 1; o <= 4; ++o)
            if (screen.shouldAutorotateToInterfaceOrientation(o)) allowed.push_back(o);
        EXPECT_EQ(allowed, c.allowed) << "lock " << c.lock << " tablet " << c.tablet << " passcode " << c.passcodeUp;
        Application::sharedApplication().setDelegate(nullptr);
        Passcode::clear();
    }
    Device::setIsIpad(false);
}

TEST_F(ScreenPiecesTest, ScreensPassTheirRotationToTheMainScreen) {
    struct Main : ViewController, MainViewControllerInterface {
        ViewController& viewController() override { return *this; }
        void willRotateToInterfaceOrientation(int o, double d, bool rotating) override {
            seen = {o, d, rotating};
        }
        std::tuple<int, double, bool> seen{0, 0, true};
    };
    auto main = std::make_shared<Main>();
    QuivenBrowserAppDelegate delegate;
    delegate.setMakesWindow(false);
    delegate.setMainViewControllerFactory([&](QuivenBrowserAppDelegate&) { return main; });
    delegate.applicationDidFinishLaunching(Application::sharedApplication());
    Application::sharedApplication().setDelegate(&delegate);
    BetterUIViewController screen;
    screen.willRotateToInterfaceOrientation(OrientationLandscapeRight, 0.3);
    EXPECT_EQ(main->seen, std::make_tuple(4, 0.3, false));
    Application::sharedApplication().setDelegate(nullptr);
}

TEST_F(ScreenPiecesTest, SmallPieces) {
    UITextFieldIndent field(Rect{0, 0, 300, 30});
    defaults().setInteger("ABF", 0);
    EXPECT_EQ(field.textRectForBounds({0, 0, 300, 30}), (Rect{0, 0, 300, 30}));
    defaults().setInteger("ABF", 3);
    EXPECT_EQ(field.textRectForBounds({0, 0, 300, 30}), (Rect{33, 0, 244, 30}));

    CheckmarkCell a, b;
    a.setPrimaryKey(1);
    b.setPrimaryKey(2);
    a.accessoryType = b.accessoryType = TableViewCell::Accessory::Checkmark;
    NotificationCenter::defaultCenter().postNotificationName("aCellSelected", {}, Dictionary{{"selectedID", 2}});
    EXPECT_EQ(a.accessoryType, TableViewCell::Accessory::None);
    EXPECT_EQ(b.accessoryType, TableViewCell::Accessory::Checkmark);
}

}  // namespace screen_pieces_test
