// The tab strip: tab views placed in a row with the add button after them, their presses posted for the tab model,
// the tab-count image, and reordering the tabs with the current tab followed.
#include <gmock/gmock.h>

#include "ShellTest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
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
