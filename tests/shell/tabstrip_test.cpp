// The tab strip: tab views placed in a row with the add button after them, their presses posted for the tab model,
// the tab-count image, and reordering the tabs with the current tab followed.
#include <gmock/gmock.h>
#include <gtk/gtk.h>

#include <fstream>

#include "ShellTest.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/web/FakeWebView.h"
#include "shell/LiveBrowserTabs.h"
#include "shell/TabBarViewController.h"
#include "shell/TabViewController.h"

using namespace quiven;
using testing::ElementsAre;

namespace {

using TabStripTest = test::ShellTest;

TEST(TabStripRules, CurrentIndexAfterAMove) {
    struct Case {
        std::size_t from, to, current, expected;
    };
    const Case cases[] = {
        {2, 0, 2, 0},  // the current tab itself moves
        {0, 3, 0, 3},
        {3, 1, 2, 3},  // another tab moves across the current one: it shifts by one
        {3, 1, 1, 2},
        {0, 2, 2, 1},
        {0, 2, 1, 0},
        {0, 1, 3, 3},  // moves that do not cross it change nothing
        {3, 2, 0, 0},
        {1, 1, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArrangeTabViewController::currentIndexAfterMove(c.from, c.to, c.current), c.expected)
            << c.from << "->" << c.to << " current " << c.current;
}

TEST(TabStripRules, TabButtonImageShowsTheCountUpToNine) {
    EXPECT_EQ(TabButton::numberImageName(1), "t1.png");
    EXPECT_EQ(TabButton::numberImageName(9), "t9.png");
    EXPECT_EQ(TabButton::numberImageName(10), "tstar.png");
}

TEST_F(TabStripTest, TabsAreLaidInARowAndTheirPressesArePosted) {
    auto strip = std::make_shared<TabBarViewController>();
    strip->view();
    std::vector<std::shared_ptr<TabViewController>> tabs;
    for (int i = 0; i < 3; ++i) {
        auto tab = std::make_shared<TabViewController>();
        tab->view();
        tab->updateTabViewId(i + 1);
        if (i == 2) tab->setSelected();
        strip->addTab(*tab, false);
        tabs.push_back(tab);
    }
    EXPECT_EQ(strip->totalWidth(), 3 * TabViewController::kWidth);
    EXPECT_EQ(tabs[1]->view()->frame().x, TabViewController::kWidth);
    EXPECT_EQ(strip->addTabButton()->frame(), (Rect{3 * TabViewController::kWidth, 0, 50, 40}));
    EXPECT_EQ(strip->containerView()->frame().width, 50 + 3 * TabViewController::kWidth);
    EXPECT_EQ(tabs[2]->chooseImageName(), "TabSelected.png");
    EXPECT_EQ(tabs[0]->chooseImageName(), "unselectedTab.png");
    EXPECT_EQ(tabs[1]->closeButton()->tag(), 10002);

    std::vector<std::string> posted;
    NotificationCenter::defaultCenter().addObserver(this, "tabViewAction", [&](const Notification& n) {
        posted.push_back(std::to_string(n.userInfo["action"].toInteger()) + " " +
                         std::to_string(n.userInfo["tabView"].toInteger()));
    });
    strip->addTabButton()->tap();
    tabs[1]->closeButton()->tap();
    tabs[0]->chooseTabButton()->tap();
    NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_THAT(posted, ElementsAre("0 0", "1 10002", "2 10001"));

    strip->reset();
    EXPECT_EQ(strip->totalWidth(), 0);
    EXPECT_EQ(strip->containerView()->subviews().size(), 1u);  // only the add button

    // Hidden by its close button until the display button is pressed; the table of tabs hides it regardless.
    strip->didPressCloseButton();
    EXPECT_TRUE(strip->view()->isHidden());
    strip->displayIfNeeded(false);
    EXPECT_TRUE(strip->view()->isHidden());
    strip->didPressDisplayTabButton();
    EXPECT_FALSE(strip->view()->isHidden());
    defaults().setBool("UseTableViewTabs", true);
    strip->displayIfNeeded(false);
    EXPECT_TRUE(strip->view()->isHidden());
}

struct ListOfTabs : TabArrangement {
    std::vector<std::string> titles{"A", "B", "C", "D"};
    std::size_t current = 1;
    int redraws = 0;
    std::size_t tabCount() const override { return titles.size(); }
    std::string tabTitle(std::size_t i) const override { return titles[i]; }
    std::string tabURL(std::size_t i) const override { return "http://127.0.0.1/" + titles[i]; }
    void moveTab(std::size_t from, std::size_t to) override {
        std::string t = titles[from];
        titles.erase(titles.begin() + static_cast<std::ptrdiff_t>(from));
        titles.insert(titles.begin() + static_cast<std::ptrdiff_t>(to), t);
    }
    std::size_t currentIndex() const override { return current; }
    void setCurrentIndex(std::size_t i) override { current = i; }
    void redrawTabs() override { ++redraws; }
};

TEST_F(TabStripTest, TheReorderScreenMovesTabsAndKeepsTheCurrentOne) {
    ListOfTabs tabs;
    auto screen = std::make_shared<ArrangeTabViewController>(tabs);
    screen->view();
    auto table = screen->tableView();
    EXPECT_EQ(screen->title(), "Reorder Tabs");
    EXPECT_TRUE(table->isEditing());
    ASSERT_EQ(table->numberOfRowsInSection(0), 4u);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 2})->detailText, "http://127.0.0.1/C");

    ASSERT_TRUE(table->moveRowAtIndexPath({0, 1}, {0, 3}));  // the current tab "B" to the end
    EXPECT_THAT(tabs.titles, ElementsAre("A", "C", "D", "B"));
    EXPECT_EQ(tabs.current, 3u);
    ASSERT_TRUE(table->moveRowAtIndexPath({0, 0}, {0, 3}));  // "A" across the current one
    EXPECT_THAT(tabs.titles, ElementsAre("C", "D", "B", "A"));
    EXPECT_EQ(tabs.titles[tabs.current], "B");
    EXPECT_EQ(tabs.redraws, 2);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 3})->text, "A");
}

}  // namespace

namespace {

// The reorder screen over the real tab model: the order, the current tab and the strip all follow.
TEST_F(TabStripTest, ReorderingTheRealTabsKeepsTheCurrentTabAndRebuildsTheStrip) {
    auto container = std::make_shared<View>(Rect{0, 0, 320, 480});
    LiveBrowserTabs tabs(*container, [] { return std::make_unique<FakeWebView>(); });
    auto strip = std::make_shared<TabBarViewController>();
    tabs.setTabBarViewController(strip);
    for (const char* url : {"http://127.0.0.1/a", "http://127.0.0.1/b", "http://127.0.0.1/c"}) tabs.newTabWithURL(url);
    tabs.tabController().switchTab(1);
    ASSERT_EQ(tabs.tabViews().size(), 3u);

    auto screen = std::make_shared<ArrangeTabViewController>(tabs);
    screen->view();
    ASSERT_TRUE(screen->tableView()->moveRowAtIndexPath({0, 1}, {0, 2}));
    EXPECT_EQ(tabs.tabURL(2), "http://127.0.0.1/b");
    EXPECT_EQ(tabs.currentIndex(), 2u);
    EXPECT_EQ(tabs.getCurrentTab()->currentUrl(), "http://127.0.0.1/b");
    ASSERT_TRUE(screen->tableView()->moveRowAtIndexPath({0, 0}, {0, 2}));  // across the current tab
    EXPECT_EQ(tabs.currentIndex(), 1u);
    EXPECT_EQ(tabs.getCurrentTab()->currentUrl(), "http://127.0.0.1/b");
    ASSERT_EQ(tabs.tabViews().size(), 3u);
    EXPECT_TRUE(tabs.tabViews()[1]->selected());
    EXPECT_FALSE(tabs.tabViews()[0]->selected());
}

}  // namespace

namespace {

bool sameImage(const std::shared_ptr<Image>& a, const std::shared_ptr<Image>& b) {
    return a && b && a->pngData() == b->pngData();
}

// The main view over the real tab model, in a window: pages are played by the engine's test double.
struct BrowserWithTabs {
    explicit BrowserWithTabs(bool tablet) {
        Device::setIsIpad(tablet);
        main = std::make_shared<QuivenBrowserViewController>([this](View& container) {
            auto made = std::make_shared<LiveBrowserTabs>(container, [this] {
                auto web = std::make_unique<FakeWebView>();
                pages.push_back(web.get());
                return web;
            });
            tabs = made.get();
            return made;
        });
        for (const char* name : {"LoadingStarted", "LoadingStopped"})
            NotificationCenter::defaultCenter().addObserver(this, name, [this](const Notification& n) {
                n.name == "LoadingStarted" ? main->loadingStarted(n) : main->loadingStopped(n);
            });
        window = std::make_shared<Window>(tablet ? Rect{0, 0, 1024, 768} : Rect{0, 0, 400, 720});
        window->setRootViewController(main);
        window->makeKeyAndVisible();
    }
    ~BrowserWithTabs() {
        NotificationCenter::defaultCenter().removeObserver(this);
        main.reset();
        window.reset();
    }
    TopBarViewController& top() { return *main->topBarViewController(); }
    FakeWebView& current() { return static_cast<FakeWebView&>(tabs->tabController().getCurrentTab()->webView()); }
    void load(const std::string& url, const std::string& title, bool back) {
        current().startLoad(url);
        current().setHistory(back, false);
        current().finishLoad(title);
    }
    bool canGoBackShown() {
        return Device::isIpad() ? top().backButton()->alpha() == 1.0 : main->backButton()->isEnabled();
    }

    std::shared_ptr<QuivenBrowserViewController> main;
    LiveBrowserTabs* tabs = nullptr;
    std::vector<FakeWebView*> pages;
    std::shared_ptr<Window> window;
};

// Adding, choosing and closing tabs with the strip's own buttons: the address field, the window's title and
// back/forward show the tab that is current now; a new tab has an empty address.
TEST_F(TabStripTest, TheControlsFollowTheCurrentTab) {
    for (bool tablet : {false, true}) {
        BrowserWithTabs browser(tablet);
        const char* form = tablet ? "tablet" : "phone";
        TextField& address = *browser.top().addressBar();
        browser.load("http://127.0.0.1/a", "Page A", true);
        EXPECT_EQ(address.text(), "http://127.0.0.1/a") << form;
        EXPECT_EQ(browser.window->title(), "Page A") << form;
        EXPECT_TRUE(browser.canGoBackShown()) << form;

        browser.main->tabBarViewController()->addTabButton()->tap();
        ASSERT_EQ(browser.tabs->tabCount(), 2u);
        EXPECT_EQ(address.text(), "") << form;
        EXPECT_TRUE(address.isEditing()) << form;  // the new tab's field has the keyboard
        EXPECT_EQ(browser.window->title(), "Quiven") << form;
        EXPECT_FALSE(browser.canGoBackShown()) << form;
        browser.top().textFieldLostFocus();  // (as Return after an address, or a click elsewhere, ends the editing)
        browser.load("http://127.0.0.1/b", "Page B", false);
        browser.current().setTitle("Page B, later");  // a title that comes after the load
        EXPECT_EQ(browser.window->title(), "Page B, later") << form;

        browser.tabs->tabViews()[0]->chooseTabButton()->tap();
        EXPECT_EQ(address.text(), "http://127.0.0.1/a") << form;
        EXPECT_EQ(browser.window->title(), "Page A") << form;
        EXPECT_TRUE(browser.canGoBackShown()) << form;
        EXPECT_TRUE(browser.tabs->tabViews()[0]->selected()) << form;

        browser.tabs->tabViews()[0]->closeButton()->tap();  // the current tab: the other one takes its place
        ASSERT_EQ(browser.tabs->tabCount(), 1u);
        EXPECT_EQ(address.text(), "http://127.0.0.1/b") << form;
        EXPECT_EQ(browser.window->title(), "Page B, later") << form;
        EXPECT_FALSE(browser.canGoBackShown()) << form;
        if (!tablet) {
            EXPECT_TRUE(sameImage(browser.main->tabButton()->image(), TabButton::numberImage(1))) << form;
        }
    }
}

// The phone's tool bar: back and forward follow the page and work, the tab button counts the tabs and shows or
// hides the strip, settings opens the settings, the action button the action menu.
TEST_F(TabStripTest, ThePhoneToolBar) {
    defaults().setBool("displayTabs", true);
    BrowserWithTabs browser(false);
    auto bar = browser.main->bottomBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->items().size(), 9u);  // five buttons with room between them
    EXPECT_EQ(bar->items()[0], browser.main->backButton());
    EXPECT_EQ(bar->items()[2], browser.main->forwardButton());
    EXPECT_EQ(bar->items()[4], browser.main->tabButton());
    ASSERT_TRUE(browser.main->actionButton()->isEnabled());
    browser.main->actionButton()->tap();
    ASSERT_EQ(ActionSheet::visibleSheets().size(), 1u);
    auto menu = ActionSheet::visibleSheets().front();
    EXPECT_EQ(menu->buttonTitleAtIndex(menu->cancelButtonIndex()), "Cancel");
    menu->clickButtonAtIndex(menu->cancelButtonIndex());
    EXPECT_TRUE(ActionSheet::visibleSheets().empty());
    browser.main->settingsButton()->tap();  // the quick menu, whose "Settings" opens the settings
    ASSERT_EQ(ActionSheet::visibleSheets().size(), 1u);
    auto quick = ActionSheet::visibleSheets().front();
    ASSERT_EQ(quick->buttonTitleAtIndex(6), "Settings");
    quick->clickButtonAtIndex(6);
    EXPECT_TRUE(MainQueue::runUntil([&] { return browser.main->modalViewController() != nullptr; }, 3));
    browser.main->dismissModalViewControllerAnimated(false);

    EXPECT_FALSE(browser.main->backButton()->isEnabled());
    browser.load("http://127.0.0.1/b", "B", true);
    ASSERT_TRUE(browser.main->backButton()->isEnabled());
    EXPECT_FALSE(browser.main->forwardButton()->isEnabled());
    browser.main->backButton()->tap();
    EXPECT_EQ(browser.current().stopCount(), 1);

    auto strip = browser.main->tabBarViewController()->view();
    EXPECT_EQ(browser.main->tabButton()->image()->size(), (Size{24, 24}));
    ASSERT_FALSE(strip->isHidden());
    Rect withStrip = browser.main->getWebFrame();
    browser.main->tabButton()->tap();
    EXPECT_TRUE(strip->isHidden());
    EXPECT_EQ(browser.main->getWebFrame().y, withStrip.y - 30);  // the page takes the strip's room
    browser.main->tabButton()->tap();
    EXPECT_FALSE(strip->isHidden());
    browser.main->tabBarViewController()->addTabButton()->tap();
    EXPECT_TRUE(sameImage(browser.main->tabButton()->image(), TabButton::numberImage(2)));
}

// The strip's own pictures come from the resources at the sizes the strip lays them out at; the current tab is
// light under its black title, the others dark under their white titles, and the "+" and the cross stand out from
// what they are drawn on.
TEST_F(TabStripTest, TheStripsPicturesAreOurs) {
    auto luminance = [](Color c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; };
    struct Case {
        std::string name;
        Size size;
    };
    const Case cases[] = {{"TabSelected.png", {150, 30}}, {"unselectedTab.png", {150, 30}}, {"closeTab.png", {22, 22}},
                          {"newaddTab.png", {40, 20}},    {"no_favicon.png", {16, 16}},    {"t1.png", {24, 24}},
                          {"t9.png", {24, 24}},           {"tstar.png", {24, 24}}};
    for (const Case& c : cases) {
        auto image = Image::imageNamed(c.name);
        ASSERT_TRUE(image) << c.name;
        EXPECT_FALSE(image->isIcon()) << c.name;
        EXPECT_EQ(image->size(), c.size) << c.name;
    }
    EXPECT_GT(luminance(Image::imageNamed("TabSelected.png")->pixelAt(75, 15)), 0.8);
    EXPECT_LT(luminance(Image::imageNamed("unselectedTab.png")->pixelAt(75, 15)), 0.25);
    auto close = Image::imageNamed("closeTab.png");
    EXPECT_GT(luminance(close->pixelAt(11, 11)) - luminance(close->pixelAt(11, 6)), 0.4);  // the cross on its disc
    auto add = Image::imageNamed("newaddTab.png");
    EXPECT_GT(luminance(add->pixelAt(20, 10)) - luminance(add->pixelAt(8, 10)), 0.6);  // the plus on its chip
}

// With more tabs than the strip has room for, it scrolls sideways to keep the current tab in sight.
TEST_F(TabStripTest, TheStripScrollsToTheCurrentTab) {
    BrowserWithTabs browser(false);
    for (int i = 0; i < 7; ++i) browser.main->tabBarViewController()->addTabButton()->tap();
    auto strip = browser.main->tabBarViewController();
    ASSERT_EQ(browser.tabs->tabViews().size(), 8u);
    auto visible = [&](std::size_t index) {
        Rect tab = browser.tabs->tabViews()[index]->view()->frame();
        double offset = strip->contentOffset(), width = strip->scrollView()->frame().width;
        return tab.x >= offset && tab.maxX() <= offset + width;
    };
    EXPECT_GT(strip->contentOffset(), 0);
    EXPECT_TRUE(visible(7));
    browser.tabs->tabController().switchTab(0);
    EXPECT_EQ(strip->contentOffset(), 0);
    EXPECT_TRUE(visible(0));
    strip->scrollView()->scrollBy(10000, 0);  // as the wheel does
    EXPECT_EQ(strip->contentOffset(), strip->containerView()->frame().width - strip->scrollView()->frame().width);
}

// A click on a tab in sight never moves the strip, so the next click at the same point lands on the same tab; a
// tab partly out of sight comes fully into sight when chosen.
TEST_F(TabStripTest, ChoosingATabInSightLeavesTheStripWhereItIs) {
    BrowserWithTabs browser(true);
    auto strip = browser.main->tabBarViewController();
    for (int i = 0; i < 14; ++i) strip->addTabButton()->tap();
    ASSERT_EQ(browser.tabs->tabViews().size(), 15u);
    strip->scrollView()->setContentOffset({700, 0});  // tabs 5 to 11 in sight, 4 and 11 only in part
    const double offset = strip->contentOffset();
    ASSERT_EQ(offset, 700);
    // The tab under one point of the strip, as a click there finds it.
    auto tabAt = [&](double x) -> std::shared_ptr<TabViewController> {
        for (const auto& tab : browser.tabs->tabViews())
            if (tab->view()->frame().contains({x + strip->contentOffset(), 10})) return tab;
        return nullptr;
    };
    for (int click = 0; click < 4; ++click) {
        auto tab = tabAt(300);
        ASSERT_TRUE(tab);
        tab->chooseTabButton()->tap();
        EXPECT_EQ(strip->contentOffset(), offset) << click;
        EXPECT_EQ(browser.tabs->tabController().indexOfCurrentTab(), 6) << click;
        EXPECT_EQ(browser.tabs->tabViews().size(), 15u);
    }
    // Tab 5 (index 4) shows only its right end: choosing it brings its start into sight, and no further.
    browser.tabs->tabController().switchTab(4);
    EXPECT_EQ(strip->contentOffset(), 4 * TabViewController::kWidth);
    // The last tab is brought in with the add button after it.
    browser.tabs->tabController().switchTab(14);
    EXPECT_EQ(strip->contentOffset(), strip->containerView()->frame().width - strip->scrollView()->frame().width);
}

}  // namespace

namespace {

// Choosing a tab changes only the two tab views whose selection changes: the strip is not built anew, so a click
// costs the same with many tabs as with two. Nothing else is drawn anew either: the other tabs' bodies and icons and
// the bar's buttons keep their widgets (each new one laid the window out again and the switch waited for it).
// Closing or adding a tab still builds the strip for the new list.
TEST_F(TabStripTest, ChoosingATabTouchesOnlyTheTwoTabsThatChange) {
    BrowserWithTabs browser(true);
    auto strip = browser.main->tabBarViewController();
    for (int i = 0; i < 14; ++i) strip->addTabButton()->tap();
    ASSERT_EQ(browser.tabs->tabViews().size(), 15u);
    const auto before = browser.tabs->tabViews();
    auto selected = [&] {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < browser.tabs->tabViews().size(); ++i)
            if (browser.tabs->tabViews()[i]->selected()) out.push_back(i);
        return out;
    };
    // What each tab view and each of the bar's buttons shows: the widgets that draw it.
    auto drawn = [&] {
        std::vector<GtkWidget*> widgets;
        for (const auto& tab : before) {
            widgets.push_back(gtk_button_get_child(GTK_BUTTON(tab->chooseTabButton()->contentWidget())));
            widgets.push_back(tab->favicon()->contentWidget());
        }
        TopBarViewController& bar = browser.top();
        for (const auto& button : {bar.backButton(), bar.fwdButton(), bar.bookmarkButton(), bar.actionButton(),
                                   bar.settingsButton(), bar.downloadsButton(), bar.fullScreenButton(),
                                   bar.reloadButton()})
            widgets.push_back(gtk_button_get_child(GTK_BUTTON(button->contentWidget())));
        return widgets;
    };
    // Two of the tabs have icons of their own.
    std::ifstream icon(Paths::resource("t1.png"), std::ios::binary);
    const Data iconBytes{std::istreambuf_iterator<char>(icon), {}};
    ASSERT_FALSE(iconBytes.empty());
    for (std::size_t withIcon : {3u, 9u}) browser.tabs->tabController().tabs()[withIcon]->setFavicon(iconBytes);
    EXPECT_EQ(selected(), std::vector<std::size_t>{14});
    std::size_t shown = 14;
    for (std::size_t chosen : {3u, 9u, 0u}) {
        const auto widgets = drawn();
        before[chosen]->chooseTabButton()->tap();
        EXPECT_EQ(browser.tabs->tabController().indexOfCurrentTab(), static_cast<long>(chosen));
        EXPECT_TRUE(browser.tabs->tabViews() == before) << "the same tab views, " << chosen;
        EXPECT_EQ(selected(), std::vector<std::size_t>{chosen});
        const auto now = drawn();
        for (std::size_t i = 0; i < widgets.size(); ++i) {
            // The bodies of the tab left and the tab chosen change their picture.
            const bool changes = i % 2 == 0 && i < 2 * before.size() && (i / 2 == chosen || i / 2 == shown);
            EXPECT_EQ(now[i] == widgets[i], !changes) << "widget " << i << " choosing " << chosen;
        }
        shown = chosen;
    }
    browser.tabs->tabController().deleteCurrentTab();
    ASSERT_EQ(browser.tabs->tabViews().size(), 14u);
    EXPECT_EQ(selected().size(), 1u);
    EXPECT_EQ(selected()[0], static_cast<std::size_t>(browser.tabs->tabController().indexOfCurrentTab()));
}

}  // namespace
