// The tablet's bookmark bar and the main view's ways into the bookmarks: the bar's layout, colours, taps and held
// presses on a real database; the bookmark button's list (modal on phones, a popover on tablets); the bar's room in
// the top bar; the folder picker the settings get.
#include <gmock/gmock.h>

#include <cmath>

#include "../store/StoreTest.h"
#include "ShellTest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Popover.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "shell/BookmarkBarViewController.h"
#include "shell/BookmarkButton.h"
#include "shell/BrowserSettingsHost.h"
#include "shell/ColoredUINavigationController.h"
#include "shell/TabBarViewController.h"
#include "store/Bookmark.h"
#include "store/ui/BookmarkFolderSelectionView.h"
#include "store/ui/BookmarkViewController.h"
#include "store/ui/BookmarksHost.h"

using namespace quiven;
using testing::ElementsAre;

namespace {

int folder(const std::string& name, int parent = 0) { return test::StoreTest::addBookmark(name, parent, std::nullopt); }
int link(const std::string& name, int parent = 0) {
    return test::StoreTest::addBookmark(name, parent, "http://127.0.0.1:1/" + name);
}

class BookmarkBarTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        window_ = std::make_shared<Window>(Rect{0, 0, 1024, 300});
        root_ = std::make_shared<ViewController>();
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
        NotificationCenter::defaultCenter().addObserver(this, "LoadURL", [this](const Notification& n) {
            loads_.push_back(n.userInfo["URL"].toString() + (n.userInfo.contains("NewTab") ? " new tab" : ""));
        });
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(this);
        bar_.reset();
        root_.reset();
        window_.reset();
        ShellTest::TearDown();
    }
    BookmarkBarViewController& makeBar() {
        bar_ = std::make_shared<BookmarkBarViewController>();
        bar_->view()->setFrame({0, 42, 1024, 30});
        root_->view()->addSubview(bar_->view());
        return *bar_;
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& b : bar_->buttons()) out.push_back(b->title());
        return out;
    }

    std::shared_ptr<Window> window_;
    std::shared_ptr<ViewController> root_;
    std::shared_ptr<BookmarkBarViewController> bar_;
    std::vector<std::string> loads_;
};

// Buttons from x 10, as wide as their bold 12-point titles but at most 150, 18 apart (and 18 after the last); folders
// end in " ▼"; tags count from 20000; the strip is exactly as wide as that. The folder shown is the chosen one.
TEST_F(BookmarkBarTest, TheBarLaysItsButtonsOutFromTheLeft) {
    BookmarkBarViewController& bar = makeBar();
    EXPECT_TRUE(bar.buttons().empty());
    EXPECT_EQ(bar.totalWidth(), 10);
    EXPECT_EQ(bar.scrollView()->contentSize(), (Size{10, 30}));

    const std::string longName(60, 'W');
    int mail = link("Mail");
    int news = folder("News");
    link(longName);
    link("inside", news);
    NotificationCenter::defaultCenter().postNotificationName("resetBookmarkBar");
    EXPECT_THAT(titles(), ElementsAre("Mail", "News \u25BC", longName));
    const Font font = Font::boldSystemFontOfSize(12);
    double x = 10;
    auto buttons = bar.buttons();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        double width = std::min(std::ceil(Label::sizeOfText(buttons[i]->title(), font).width), 150.0);
        EXPECT_EQ(buttons[i]->frame(), (Rect{x, 0, width, 30})) << buttons[i]->title();
        EXPECT_EQ(buttons[i]->tag(), 20000 + static_cast<std::int64_t>(i));
        EXPECT_EQ(buttons[i]->font(), font);
        x += width + 18;
    }
    EXPECT_EQ(buttons[2]->frame().width, 150);  // the long title is cut
    EXPECT_GT(buttons[0]->frame().width, 0);
    EXPECT_EQ(bar.totalWidth(), x);
    EXPECT_EQ(bar.containerView()->frame(), (Rect{0, 0, x, 30}));
    EXPECT_EQ(bar.scrollView()->contentSize(), (Size{x, 30}));
    EXPECT_EQ(buttons[0]->bookmarkID(), mail);

    defaults().setInteger("bookmarkBarFolder", news);
    NotificationCenter::defaultCenter().postNotificationName("resetBookmarkBar");
    EXPECT_THAT(titles(), ElementsAre("inside"));
    EXPECT_EQ(bar.buttons()[0]->tag(), 20000);
}

TEST_F(BookmarkBarTest, TitlesTakeTheThemesColour) {
    link("Mail");
    const std::pair<long long, Color> cases[] = {
        {14, Color::gray(1.0 / 3)}, {0, Color::gray(0.855)}, {5, Color::white()}, {99, Color::white()}};
    BookmarkBarViewController& bar = makeBar();
    for (const auto& [theme, colour] : cases) {
        defaults().setInteger("colorTheme", theme);
        NotificationCenter::defaultCenter().postNotificationName("changeTheme");
        ASSERT_EQ(bar.buttons().size(), 1u);
        EXPECT_EQ(bar.buttons()[0]->titleColor(), colour) << theme;
    }
}

// A tap loads a link in the current tab and shows a folder's list in a popover, which any load closes; a held press
// opens a link in a new tab and does nothing on a folder. A link deleted meanwhile loads nothing: the bar catches up.
TEST_F(BookmarkBarTest, TapsLoadLinksOrShowAFoldersListAndAHeldPressOpensANewTab) {
    int mail = link("Mail");
    int news = folder("News");
    link("Paper", news);
    BookmarkBarViewController& bar = makeBar();
    auto buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 2u);

    buttons[0]->tap();
    EXPECT_THAT(loads_, ElementsAre("http://127.0.0.1:1/Mail"));
    // Held (by the tags the window reports): a link opens in a new tab, a folder nothing; the lift that ends the
    // hold taps the button once more without loading it here too, and the next tap loads it again.
    bar.bookmarkButtonLongPressed(buttons[0]->tag());
    bar.bookmarkButtonLongPressed(buttons[1]->tag());
    bar.bookmarkButtonLongPressed(BookmarkBarViewController::kFirstTag + 2);
    EXPECT_THAT(loads_, ElementsAre("http://127.0.0.1:1/Mail", "http://127.0.0.1:1/Mail new tab"));
    buttons[0]->tap();
    EXPECT_EQ(loads_.size(), 2u);
    buttons[0]->tap();
    EXPECT_THAT(loads_, ElementsAre("http://127.0.0.1:1/Mail", "http://127.0.0.1:1/Mail new tab",
                                    "http://127.0.0.1:1/Mail"));

    buttons[1]->tap();
    ASSERT_TRUE(bar.popoverController());
    EXPECT_TRUE(bar.popoverController()->isPopoverVisible());
    auto nav = std::dynamic_pointer_cast<ColoredUINavigationController>(bar.popoverController()->contentViewController());
    ASSERT_TRUE(nav);
    auto* list = dynamic_cast<BookmarkViewController*>(nav->topViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->parent(), news);
    EXPECT_EQ(list->title(), "News");
    list->tableView()->tapRowAtIndexPath({0, 0});  // "Paper" loads, and the popover goes
    EXPECT_EQ(loads_.back(), "http://127.0.0.1:1/Paper");
    EXPECT_EQ(bar.popoverController(), nullptr);
    EXPECT_EQ(Popover::visiblePopover(), nullptr);

    loads_.clear();
    Bookmark(mail).deleteBookmarksHelper(mail);
    buttons[0]->tap();
    EXPECT_TRUE(loads_.empty());
    ASSERT_TRUE(waitFor([&] { return titles() == std::vector<std::string>{"News \u25BC"}; }));
}

class BookmarkButtonTest : public test::ShellTest {
protected:
    void make(bool tablet, Size size) {
        Device::setIsIpad(tablet);
        tabs_ = std::make_shared<test::RecordingTabs>();
        main_ = std::make_shared<QuivenBrowserViewController>(tabs_);
        window_ = std::make_shared<Window>(Rect{0, 0, size.width, size.height});
        window_->setRootViewController(main_);
        window_->makeKeyAndVisible();
        ASSERT_TRUE(waitFor([&] { return main_->view()->bounds().size() == size; }));
        tabs_->journal.clear();
    }
    // Where the page starts: under the top bar and, when it shows, the tab strip.
    double pageTop() const {
        return main_->topBarViewController()->view()->frame().height +
               (main_->tabBarViewController()->view()->isHidden() ? 0 : 30);
    }
    void TearDown() override {
        if (main_ && main_->modalViewController()) main_->dismissModalViewControllerAnimated(false);
        main_.reset();
        window_.reset();
        ShellTest::TearDown();
    }
    std::shared_ptr<test::RecordingTabs> tabs_;
    std::shared_ptr<QuivenBrowserViewController> main_;
    std::shared_ptr<Window> window_;
};

// The list is made once and kept: a modal screen on phones; on tablets a popover under the bookmark button, 900
// high when the window stands upright and 650 when it lies. Its folder actions open tabs through the browser.
TEST_F(BookmarkButtonTest, TheBookmarkButtonShowsTheKeptList) {
    make(false, {320, 480});
    main_->topBarViewController()->bookmarkButton()->tap();
    auto list = main_->bookmarkController();
    ASSERT_TRUE(std::dynamic_pointer_cast<ColoredUINavigationController>(list));
    EXPECT_EQ(main_->modalViewController(), list);
    EXPECT_NE(dynamic_cast<BookmarkViewController*>(list->asNavigationController()->topViewController()), nullptr);
    main_->dismissModalViewControllerAnimated(false);
    main_->topBarViewController()->bookmarkButton()->tap();
    EXPECT_EQ(main_->modalViewController(), list);
    EXPECT_EQ(&BookmarksHost::shared(), static_cast<BookmarksHost*>(main_.get()));
    BookmarksHost::shared().loadBookmarkFolderWithID(7);
    EXPECT_THAT(tabs_->journal, ElementsAre("bookmark folder 7"));
    main_->dismissModalViewControllerAnimated(false);
    main_.reset();
    EXPECT_NE(&BookmarksHost::shared(), nullptr);

    for (auto [size, height] : {std::pair{Size{768, 1024}, 900.0}, std::pair{Size{1024, 768}, 650.0}}) {
        make(true, size);
        main_->topBarViewController()->bookmarkButton()->tap();
        ASSERT_TRUE(main_->popoverController());
        EXPECT_EQ(main_->popoverController()->contentViewController(), main_->bookmarkController());
        EXPECT_EQ(main_->popoverController()->popoverContentSize(), (Size{320, height}));
        EXPECT_EQ(main_->popoverController()->anchorRect(), (Rect{112, 20, 1, 1}));
        // A link of the list loads and closes the popover.
        NotificationCenter::defaultCenter().postNotificationName("RemovePopOver");
        EXPECT_EQ(main_->popoverController(), nullptr);
    }
}

// "displayBookmarkBar" gives the tablet's top bar the bar's room (72 instead of 42) and moves the page down with it;
// phones never show it.
TEST_F(BookmarkButtonTest, TheBarSettingGivesTheTopBarTheBarsRoom) {
    for (bool on : {true, false}) {
        defaults().setBool("displayBookmarkBar", on);
        make(true, {1024, 768});
        TopBarViewController& top = *main_->topBarViewController();
        ASSERT_TRUE(top.bookmarkBarController());
        EXPECT_EQ(top.bookmarkBar(), top.bookmarkBarController()->view());
        EXPECT_EQ(top.view()->frame().height, on ? 72 : 42);
        EXPECT_EQ(top.bookmarkBar()->isHidden(), !on);
        EXPECT_EQ(top.bookmarkBar()->frame(), (Rect{0, 42, 1024, 30}));
        EXPECT_EQ(tabs_->frame.y, pageTop()) << on;
        // The setting changed while the browser runs: the next layout follows it.
        defaults().setBool("displayBookmarkBar", !on);
        main_->reDraw();
        EXPECT_EQ(top.view()->frame().height, on ? 42 : 72);
        EXPECT_EQ(tabs_->frame.y, pageTop());
        main_.reset();
    }
    defaults().setBool("displayBookmarkBar", true);
    make(false, {320, 480});
    EXPECT_FALSE(main_->topBarViewController()->bookmarkBarController());
    EXPECT_EQ(main_->topBarViewController()->view()->frame().height, 42);
}

TEST_F(BookmarkButtonTest, TheSettingsGetTheFolderPicker) {
    int work = folder("Work");
    make(true, {1024, 768});
    int chosen = -1;
    auto picker = SettingsHost::shared().makeBookmarkFolderPicker(0, [&](int f) { chosen = f; });
    auto* folders = dynamic_cast<BookmarkFolderSelectionView*>(picker.get());
    ASSERT_NE(folders, nullptr);
    auto nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    nav->view()->setFrame({0, 0, 320, 480});
    nav->pushViewController(picker, false);
    ASSERT_EQ(folders->tableView()->numberOfRowsInSection(0), 2u);
    EXPECT_EQ(folders->tableView()->cellForRowAtIndexPath({0, 0})->accessoryType, TableViewCell::Accessory::Checkmark);
    folders->tableView()->tapRowAtIndexPath({0, 1});
    EXPECT_EQ(chosen, work);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

}  // namespace
