// The bookmark list, its option screens, the editors and the folder picker on a real database: what a person sees
// and taps, and what the store holds afterwards.
#include <gmock/gmock.h>

#include "StoreScreenTest.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/TextField.h"
#include "store/Bookmark.h"
#include "store/ui/AddFolderViewController.h"
#include "store/ui/AddURLViewController.h"
#include "store/ui/BookmarkFolderOptionsView.h"
#include "store/ui/BookmarkFolderSelectionView.h"
#include "store/ui/BookmarkOptionsView.h"
#include "store/ui/BookmarkViewController.h"
#include "store/ui/BookmarksHost.h"
#include "store/ui/HistoryFolderViewController.h"

using namespace quiven;
using testing::ElementsAre;

namespace {

// Fixture for the screen tests. Its helpers write straight to the store and read it back without
// going through any screen. Each link's address is built from its name.
class BookmarkScreensTest : public test::StoreScreenTest {
protected:
    int folder(const std::string& name, int parent = 0) { return addBookmark(name, parent, std::nullopt); }
    int link(const std::string& name, int parent = 0) { return addBookmark(name, parent, "http://127.0.0.1:1/" + name); }
    // Names in a folder in the order the store gives them, whatever any screen shows.
    static std::vector<std::string> stored(int folder) {
        std::vector<std::string> out;
        for (const auto& b : Bookmark::getInitialDataToDisplay(folder)) out.push_back(b.name());
        return out;
    }
    // The position stored in the row. In these tests, items that have never had an order written
    // keep kNewPosition.
    static int position(int id) { return Bookmark::bookmarkFromID(id)->position(); }
    // present puts the list on screen and returns it, so the test can drive it and look at its
    // table.
    std::shared_ptr<BookmarkViewController> openList() { return present(std::make_shared<BookmarkViewController>()); }
    // The item rows of a list screen.
    static std::vector<std::string> items(BookmarkViewController& list) {
        // The top list (parent 0) keeps its fixed rows in section 0 and its items in section 1. A
        // folder's list has only the items section.
        return rowTexts(*list.tableView(), list.parent() == 0 ? 1 : 0);
    }
};

TEST_F(BookmarkScreensTest, TheTopListHasItsFixedRowsAboveTheBookmarksAndAFolderOpensItsOwnList) {
    int news = folder("News");
    link("Paper", news);
    link("Mail");
    // The home button posts this address when it is tapped later in the test.
    UserDefaults::standardUserDefaults().setString("homePage", "http://127.0.0.1:1/home");
    auto list = openList();
    EXPECT_EQ(list->title(), "Bookmarks");
    TableView& table = *list->tableView();
    ASSERT_EQ(table.numberOfSections(), 2u);
    EXPECT_THAT(rowTexts(table, 0), ElementsAre("History", "Saved Webpages"));
    EXPECT_EQ(table.headerTitleForSection(1), "Bookmarks");
    EXPECT_THAT(items(*list), ElementsAre("News", "Mail"));
    // Index paths are section, then row. The History row gets a plain disclosure indicator, while
    // a bookmark row such as Mail gets the detail button that opens its options.
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 0})->accessoryType, TableViewCell::Accessory::DisclosureIndicator);
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 1})->accessoryType, TableViewCell::Accessory::DetailDisclosureButton);
    EXPECT_THAT(std::vector<std::string>({list->newBookmarkButton()->title(), list->newFolderButton()->title(),
                                          list->closeButton()->title()}),
                ElementsAre("New Bookmark", "New Folder", "Close"));

    // Tapping a folder pushes a second list for it, titled with its name and with no fixed rows or
    // header.
    table.tapRowAtIndexPath({1, 0});
    auto* folderList = topAs<BookmarkViewController>();
    ASSERT_TRUE(folderList && folderList != list.get());
    EXPECT_EQ(folderList->title(), "News");
    EXPECT_EQ(folderList->tableView()->numberOfSections(), 1u);
    EXPECT_EQ(folderList->tableView()->headerTitleForSection(0), "");
    EXPECT_THAT(items(*folderList), ElementsAre("Paper"));
    nav_->popViewControllerAnimated(false);

    // History leads to the days; Saved Webpages only once the browser has a saved-page list, the downloads button
    // to its downloads screen.
    table.tapRowAtIndexPath({0, 0});
    EXPECT_NE(topAs<HistoryFolderViewController>(), nullptr);
    nav_->popViewControllerAnimated(false);
    // With no host set, Saved Webpages does nothing and the list stays on top.
    table.tapRowAtIndexPath({0, 1});
    EXPECT_EQ(top(), list.get());
    // A host that hands out fixed screens, so the test can tell which one each tap pushed.
    struct Pages : BookmarksHost {
        std::shared_ptr<ViewController> screen = std::make_shared<ViewController>();
        std::shared_ptr<ViewController> downloads = std::make_shared<ViewController>();
        std::shared_ptr<ViewController> makeSavedPageViewController() override { return screen; }
        std::shared_ptr<ViewController> makeDownloadViewController() override { return downloads; }
    } pages;
    BookmarksHost::setShared(&pages);
    table.tapRowAtIndexPath({0, 1});
    EXPECT_EQ(top(), pages.screen.get());
    nav_->popViewControllerAnimated(false);
    // The tool bar's downloads button leads to the browser's downloads screen.
    list->savedPagesButton()->tap();
    BookmarksHost::setShared(nullptr);
    EXPECT_EQ(top(), pages.downloads.get());
    nav_->popViewControllerAnimated(false);

    // A link loads and the list goes; so does the home button's page.
    table.tapRowAtIndexPath({1, 1});
    EXPECT_THAT(posted_.take(), ElementsAre("LoadURL http://127.0.0.1:1/Mail"));
    EXPECT_EQ(root_->modalViewController(), nullptr);
    // The list went away with the link, so it is shown again to try the home button, which posts
    // the stored homePage.
    root_->presentModalViewController(nav_, false);
    list->navigationItem().leftBarButtonItem()->tap();
    EXPECT_THAT(posted_.take(), ElementsAre("LoadURL http://127.0.0.1:1/home"));
    EXPECT_EQ(root_->modalViewController(), nullptr);
}

// Moves are written to the store before the bookmark bar hears of them; a deleted folder's rows are gone, subtree
// and all, before the bar hears of that.
// A list read through a damaged page stops there; the window never waits for the rescue that damage starts, and the
// list it shows meanwhile is short. Once the new file serves, the list and the folder picker shown read again, whole.
TEST_F(BookmarkScreensTest, AListShownWhileTheDamagedFileIsReplacedIsReadAgainFromTheNewOne) {
    // Fills the top level with 1200 links in one transaction, so the parent index spans several
    // leaf pages. Inner comes before them and Last after, for kLinks + 2 items in all.
    constexpr std::size_t kLinks = 1200;
    const int inner = folder("Inner");
    {
        DataBase::Session db;
        Transaction tx(db.handle());
        Statement st(db.handle(), "INSERT INTO bookmark (name, url, parent, type) VALUES (?, ?, 0, 1)");
        for (std::size_t i = 0; i < kLinks; ++i) {
            st.bindText(1, "kept " + std::to_string(i)).bindText(2, "http://127.0.0.1:1/" + std::to_string(i));
            ASSERT_TRUE(st.stepDone());
            st.reset();
        }
        ASSERT_TRUE(tx.commit());
    }
    folder("Last");
    // dbstat lists the index's leaf pages in tree order, and zeroing the middle one cuts the list
    // off partway. Page numbers start at 1, hence the minus one when a page number becomes a byte
    // offset.
    const std::int64_t size = queryInt("PRAGMA page_size");
    const auto leaves = queryTexts("SELECT pageno FROM dbstat WHERE name = 'bookmarkParentIndex' AND pagetype = 'leaf' "
                                   "ORDER BY path");
    ASSERT_GE(leaves.size(), 3u);
    DataBase::finalizeStatements();
    ASSERT_TRUE(DataBase::openDB());
    test::writeInto(DataBase::getDBPath(), static_cast<std::size_t>((std::stoll(leaves[leaves.size() / 2]) - 1) * size),
                    std::string(static_cast<std::size_t>(size), '\0'));

    auto list = openList();
    // The picker is built for Inner, which it leaves out of the offered folders. Read whole, it
    // lists the top level and Last.
    auto picker = std::make_shared<BookmarkFolderSelectionView>(0, inner, [](int) {});
    picker->view();
    // Both reads stop at the zeroed page and return short at once, while the rescue runs on.
    EXPECT_LT(items(*list).size(), kLinks + 2) << "read through the damage";
    EXPECT_LT(picker->bookmarkFolderArray().size(), 2u);
    EXPECT_TRUE(DataBase::rescueUnderWay());
    waitForRescue();
    // runUntil keeps the main queue running, within a limit of 60, until the list has been read
    // again from the new file. If it times out, the size reached is printed.
    EXPECT_TRUE(MainQueue::runUntil([&] { return items(*list).size() == kLinks + 2; }, 60)) << items(*list).size();
    EXPECT_EQ(items(*list).back(), "Last");
    EXPECT_EQ(picker->bookmarkFolderArray().size(), 2u) << "the top level and the last folder";
}

TEST_F(BookmarkScreensTest, EditModeReordersAndDeletesOnTheDatabaseBeforeTheBarIsTold) {
    int a = link("a");
    int b = link("b");
    int f = folder("F");
    int inside = link("inside", folder("Sub", f));
    int c = link("c");
    std::vector<std::string> seenByBar;
    std::int64_t rowsWhenTold = -1;
    // The observer records the top-level names and the number of rows above id 1 at the moment the
    // bar is told, so the test can check that the store was written first.
    NotificationCenter::defaultCenter().addObserver(&seenByBar, "resetBookmarkBar", [&](const Notification&) {
        seenByBar = stored(0);
        rowsWhenTold = queryInt("SELECT COUNT(*) FROM bookmark WHERE id > 1");
    });

    auto list = openList();
    TableView& table = *list->tableView();
    list->navigationItem().rightBarButtonItem()->tap();  // Edit
    ASSERT_TRUE(table.isEditing());
    // In edit mode the home button is disabled, and the fixed rows can be neither edited nor
    // moved.
    EXPECT_FALSE(list->navigationItem().leftBarButtonItem()->isEnabled());
    EXPECT_FALSE(table.dataSource()->canEditRowAtIndexPath(table, {0, 0}));
    EXPECT_FALSE(table.dataSource()->canMoveRowAtIndexPath(table, {0, 1}));
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 0})->accessoryType, TableViewCell::Accessory::None);
    // Nothing is dropped among the fixed rows.
    EXPECT_TRUE(table.moveRowAtIndexPath({1, 0}, {0, 1}));
    EXPECT_THAT(items(*list), ElementsAre("a", "b", "F", "c"));
    EXPECT_EQ(position(a), Bookmark::kNewPosition);

    // Moving c from the last row to the first writes positions 0 to 3 for every top-level item.
    // The bar already finds that order in the store.
    ASSERT_TRUE(table.moveRowAtIndexPath({1, 3}, {1, 0}));
    EXPECT_THAT(items(*list), ElementsAre("c", "a", "b", "F"));
    EXPECT_THAT(seenByBar, ElementsAre("c", "a", "b", "F"));
    EXPECT_EQ(std::vector<int>({position(c), position(a), position(b), position(f)}), std::vector<int>({0, 1, 2, 3}));

    // Clears what the move posted, so the wait below sees only what the delete posts.
    posted_.take();
    // Deleting F also removes Sub and the link inside it. When the bar is told, only a, b and c
    // are left above id 1, which is the 3 checked.
    table.commitDeleteAtIndexPath({1, 3});
    EXPECT_THAT(items(*list), ElementsAre("c", "a", "b"));
    // The delete's notice can come later, so the main queue runs until something is posted.
    ASSERT_TRUE(MainQueue::runUntil([&] { return !posted_.lines.empty(); }, 10));
    EXPECT_EQ(rowsWhenTold, 3);
    EXPECT_FALSE(Bookmark::bookmarkFromID(inside).has_value());

    list->navigationItem().rightBarButtonItem()->tap();  // Done
    EXPECT_FALSE(table.isEditing());
    EXPECT_TRUE(list->navigationItem().leftBarButtonItem()->isEnabled());
    EXPECT_FALSE(list->bookmarksReordered());
    // The observer was registered under the address of seenByBar, a local of this test, so it is
    // removed before the test returns.
    NotificationCenter::defaultCenter().removeObserver(&seenByBar);
}

TEST_F(BookmarkScreensTest, EditingWithoutAMoveWritesNoOrder) {
    int a = link("a");
    int b = link("b");
    auto list = openList();
    // Entering and leaving edit mode with no move keeps every position at kNewPosition and posts
    // nothing.
    list->setEditing(true, false);
    list->setEditing(false, false);
    EXPECT_EQ(position(a), Bookmark::kNewPosition);
    EXPECT_EQ(position(b), Bookmark::kNewPosition);
    EXPECT_TRUE(posted_.take().empty());
}

// New items go to the end of the folder chosen under Location; Cancel writes nothing.
TEST_F(BookmarkScreensTest, TheEditorsCreateInTheChosenFolderAndCancelWritesNothing) {
    int work = folder("Work");
    auto list = openList();
    list->newBookmarkButton()->tap();
    auto* editor = topAs<AddURLViewController>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->title(), "New Bookmark");
    EXPECT_EQ(editor->txtName()->placeholder(), "Bookmark Name");
    EXPECT_EQ(editor->txtUrl()->placeholder(), "Url");
    EXPECT_EQ(editor->tableView()->headerTitleForSection(1), "Location");
    EXPECT_EQ(editor->tableView()->cellForRowAtIndexPath({1, 0})->text, "Bookmarks");
    // Rows of the first section cannot be selected: willSelect gives them no index path.
    EXPECT_FALSE(editor->tableView()->delegate()->willSelectRowAtIndexPath(*editor->tableView(), {0, 0}).has_value());

    // The Location row opens the folder picker. It starts with the top level checked, and Work
    // sits beneath it at indentation 2.
    editor->tableView()->tapRowAtIndexPath({1, 0});
    auto* picker = topAs<BookmarkFolderSelectionView>();
    ASSERT_NE(picker, nullptr);
    EXPECT_THAT(rowTexts(*picker->tableView()), ElementsAre("Bookmarks", "Work"));
    EXPECT_EQ(picker->tableView()->cellForRowAtIndexPath({0, 0})->accessoryType, TableViewCell::Accessory::Checkmark);
    EXPECT_EQ(picker->tableView()->cellForRowAtIndexPath({0, 1})->indentationLevel, 2);
    picker->tableView()->tapRowAtIndexPath({0, 1});
    EXPECT_EQ(top(), editor);
    // Choosing Work pops the picker; the editor takes Work as its parent and shows its name.
    EXPECT_EQ(editor->parentID(), work);
    EXPECT_EQ(editor->tableView()->cellForRowAtIndexPath({1, 0})->text, "Work");

    editor->txtUrl()->typeText("http://127.0.0.1:1/x");
    // Saved with an address but no name, the link is stored as Untitled Bookmark at the end of
    // Work, with no written position, and the bar is told once.
    editor->navigationItem().rightBarButtonItem()->tap();
    EXPECT_EQ(top(), list.get());
    EXPECT_THAT(stored(work), ElementsAre("Untitled Bookmark"));
    EXPECT_EQ(Bookmark::getInitialDataToDisplay(work)[0].position(), Bookmark::kNewPosition);
    EXPECT_THAT(posted_.take(), ElementsAre("resetBookmarkBar"));

    list->newFolderButton()->tap();
    auto* folderEditor = topAs<AddFolderViewController>();
    ASSERT_NE(folderEditor, nullptr);
    EXPECT_EQ(folderEditor->title(), "New Folder");
    EXPECT_EQ(folderEditor->txtName()->placeholder(), "Name");
    // Cancel pops the folder editor and writes nothing. Saving with an empty name stores Untitled
    // Folder at the end, and the open list shows it at once.
    folderEditor->navigationItem().leftBarButtonItem()->tap();  // Cancel
    EXPECT_EQ(top(), list.get());
    EXPECT_THAT(stored(0), ElementsAre("Work"));
    list->newFolderButton()->tap();
    topAs<AddFolderViewController>()->navigationItem().rightBarButtonItem()->tap();
    EXPECT_THAT(stored(0), ElementsAre("Work", "Untitled Folder"));
    EXPECT_THAT(items(*list), ElementsAre("Work", "Untitled Folder"));
}

// Save with an empty address closes the editor, as any save does, and writes nothing: a new link from the list or
// alone in its screen, and an edited one.
TEST_F(BookmarkScreensTest, SaveWithoutAnAddressClosesTheEditorAndWritesNothing) {
    int work = folder("Work");
    int x = link("x", work);
    // Offered with an empty address, Save dismisses the whole modal screen, yet nothing is stored.
    auto alone = present(std::make_shared<AddURLViewController>("Offered", 0, "", 0, 0));
    alone->navigationItem().rightBarButtonItem()->tap();
    ASSERT_EQ(root_->modalViewController(), nullptr);

    auto list = openList();
    list->tableView()->tapRowAtIndexPath({1, 0});  // Work
    auto* folderList = topAs<BookmarkViewController>();
    ASSERT_NE(folderList, nullptr);
    folderList->newBookmarkButton()->tap();
    auto* fresh = topAs<AddURLViewController>();
    ASSERT_NE(fresh, nullptr);
    // A name alone is not enough: Save pops back to the folder list without writing.
    fresh->txtName()->typeText("nameless");
    fresh->navigationItem().rightBarButtonItem()->tap();
    EXPECT_EQ(top(), folderList);

    // In edit mode, tapping a link opens its editor instead of loading it. Clearing the address
    // and saving leaves the stored address as it was.
    folderList->setEditing(true, false);
    folderList->tableView()->tapRowAtIndexPath({0, 0});  // x
    auto* edited = topAs<AddURLViewController>();
    ASSERT_NE(edited, nullptr);
    edited->txtUrl()->clear();
    edited->navigationItem().rightBarButtonItem()->tap();
    EXPECT_EQ(top(), folderList);

    EXPECT_THAT(stored(work), ElementsAre("x"));
    EXPECT_THAT(stored(0), ElementsAre("Work"));
    EXPECT_EQ(Bookmark::bookmarkFromID(x)->url(), std::optional<std::string>("http://127.0.0.1:1/x"));
    EXPECT_TRUE(posted_.take().empty()) << "nothing changed, so the bar is not rebuilt";
}

// The page's bookmark command: the link editor alone in its own modal screen; Save stores the link at the top level
// and closes the screen.
TEST_F(BookmarkScreensTest, AnEditorShownAloneClosesItsScreenOnSaveAndOnCancel) {
    // The editor runs once with Save and once with Cancel. Either way the modal screen goes, and
    // only the saved run leaves a link.
    for (bool save : {true, false}) {
        auto editor = present(std::make_shared<AddURLViewController>("Offered", 0, "http://127.0.0.1:1/o", 0, 0));
        EXPECT_EQ(editor->txtName()->text(), "Offered");
        EXPECT_EQ(editor->txtUrl()->text(), "http://127.0.0.1:1/o");
        (save ? editor->navigationItem().rightBarButtonItem() : editor->navigationItem().leftBarButtonItem())->tap();
        EXPECT_EQ(root_->modalViewController(), nullptr) << save;
    }
    auto saved = Bookmark::getInitialDataToDisplay(0);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name(), "Offered");
    EXPECT_EQ(saved[0].url(), std::optional<std::string>("http://127.0.0.1:1/o"));
    EXPECT_EQ(saved[0].position(), Bookmark::kNewPosition);
}

// An edited item keeps its place in its folder; moved to another folder it takes the place a new item takes there
// (after the ordered ones, by age among the others). A folder is never offered a place inside itself. Cancel in edit
// mode writes nothing.
TEST_F(BookmarkScreensTest, EditedItemsKeepTheirPlaceAndAFolderNeverMovesIntoItself) {
    int a = folder("A");
    int a1 = folder("A1", a);
    folder("A1x", a1);
    int b = folder("B");
    folder("B1", b);
    int x = link("x");
    int y = link("y");
    // Gives the top level a written order: y, A, x and B at positions 0 to 3.
    ASSERT_TRUE(Bookmark::savePositions({y, a, x, b}));

    auto list = openList();
    list->setEditing(true, false);
    // In that order x is item row 2. Renaming it keeps it in place at position 2.
    list->tableView()->tapRowAtIndexPath({1, 2});  // x
    auto* linkEditor = topAs<AddURLViewController>();
    ASSERT_NE(linkEditor, nullptr);
    EXPECT_EQ(linkEditor->title(), "Edit Bookmark");
    EXPECT_EQ(linkEditor->txtUrl()->text(), "http://127.0.0.1:1/x");
    linkEditor->txtName()->clear();
    linkEditor->txtName()->typeText("renamed");
    linkEditor->navigationItem().rightBarButtonItem()->tap();
    EXPECT_EQ(top(), list.get());
    EXPECT_THAT(items(*list), ElementsAre("y", "A", "renamed", "B"));
    EXPECT_EQ(position(x), 2);

    list->tableView()->tapRowAtIndexPath({1, 1});  // A
    auto* folderEditor = topAs<AddFolderViewController>();
    ASSERT_NE(folderEditor, nullptr);
    EXPECT_EQ(folderEditor->title(), "Edit Folder");
    // The text typed into the name is cancelled, so the stored name is still A.
    folderEditor->txtName()->typeText(" (old)");
    folderEditor->navigationItem().leftBarButtonItem()->tap();  // Cancel
    EXPECT_EQ(top(), list.get());
    EXPECT_EQ(Bookmark::folderName(a), std::optional<std::string>("A"));

    // A1 is moved from A: the picker offers neither A1 nor A1x.
    list->setEditing(false, false);
    list->tableView()->tapRowAtIndexPath({1, 1});
    auto* folderA = topAs<BookmarkViewController>();
    ASSERT_NE(folderA, nullptr);
    folderA->setEditing(true, false);
    folderA->tableView()->tapRowAtIndexPath({0, 0});
    auto* a1Editor = topAs<AddFolderViewController>();
    ASSERT_NE(a1Editor, nullptr);
    a1Editor->tableView()->tapRowAtIndexPath({1, 0});
    auto* picker = topAs<BookmarkFolderSelectionView>();
    ASSERT_NE(picker, nullptr);
    // The picker leaves out A1 and A1x, so A1 cannot be moved into itself or its child.
    // Indentation is two per depth, and A is checked as A1's present parent.
    EXPECT_THAT(rowTexts(*picker->tableView()), ElementsAre("Bookmarks", "A", "B", "B1"));
    std::vector<int> levels;
    for (std::size_t r = 0; r < 4; ++r) levels.push_back(picker->tableView()->cellForRowAtIndexPath({0, r})->indentationLevel);
    EXPECT_EQ(levels, std::vector<int>({0, 2, 2, 4}));
    EXPECT_EQ(picker->tableView()->cellForRowAtIndexPath({0, 1})->accessoryType, TableViewCell::Accessory::Checkmark);
    picker->tableView()->tapRowAtIndexPath({0, 2});  // B
    // Saving moves A1 into B with no written position. Among B's unordered items the older comes
    // first, so A1, made before B1, leads. A1x moves along with A1.
    a1Editor->navigationItem().rightBarButtonItem()->tap();
    EXPECT_EQ(top(), folderA);
    EXPECT_TRUE(items(*folderA).empty());
    EXPECT_THAT(stored(b), ElementsAre("A1", "B1"));
    EXPECT_EQ(position(a1), Bookmark::kNewPosition);
    EXPECT_THAT(stored(a1), ElementsAre("A1x"));
}

TEST_F(BookmarkScreensTest, TheOptionScreensOpenALinkOrAFolder) {
    // The host records each folder it is asked to open in tabs.
    struct Tabs : BookmarksHost {
        std::vector<int> opened;
        void loadBookmarkFolderWithID(int folder) override { opened.push_back(folder); }
    } tabs;
    BookmarksHost::setShared(&tabs);
    int f = folder("F");
    link("inside", f);
    link("page");
    // Each pass opens a fresh list, because choosing an option dismisses it. Item row 1 is the
    // link page.
    for (int row : {0, 1}) {
        auto list = openList();
        list->tableView()->tapAccessoryButtonAtIndexPath({1, 1});
        auto* options = topAs<BookmarkOptionsView>();
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->title(), "Choose Action");
        EXPECT_THAT(rowTexts(*options->tableView()), ElementsAre("Open in current tab", "Open in new tab"));
        // Row 0 posts a plain LoadURL and row 1 the same with " new tab". Either way the modal
        // screen goes and the navigation stack is back to one screen.
        options->tableView()->tapRowAtIndexPath({0, static_cast<std::size_t>(row)});
        EXPECT_THAT(posted_.take(), ElementsAre(row == 0 ? "LoadURL http://127.0.0.1:1/page"
                                                         : "LoadURL http://127.0.0.1:1/page new tab"));
        EXPECT_EQ(root_->modalViewController(), nullptr);
        EXPECT_EQ(nav_->viewControllers().size(), 1u);
    }

    auto list = openList();
    list->tableView()->tapAccessoryButtonAtIndexPath({1, 0});
    auto* folderOptions = topAs<BookmarkFolderOptionsView>();
    ASSERT_NE(folderOptions, nullptr);
    EXPECT_THAT(rowTexts(*folderOptions->tableView()), ElementsAre("Open all Bookmarks in Tabs", "Open Bookmark Folder"));
    // Open Bookmark Folder pushes a list for F over the top list, leaving two screens on the
    // stack.
    folderOptions->tableView()->tapRowAtIndexPath({0, 1});
    ASSERT_EQ(nav_->viewControllers().size(), 2u);
    auto* opened = topAs<BookmarkViewController>();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->parent(), f);
    EXPECT_THAT(items(*opened), ElementsAre("inside"));
    nav_->popViewControllerAnimated(false);

    list->tableView()->tapAccessoryButtonAtIndexPath({1, 0});
    // Open all Bookmarks in Tabs hands F's id to the host and dismisses the screen.
    topAs<BookmarkFolderOptionsView>()->tableView()->tapRowAtIndexPath({0, 0});
    EXPECT_EQ(tabs.opened, std::vector<int>({f}));
    EXPECT_EQ(root_->modalViewController(), nullptr);
    // The host is a local object, so it is unset before the test returns.
    BookmarksHost::setShared(nullptr);
}

}  // namespace
