/*
 * Exercises the Bookmark store through the StoreTest fixture. Rows are added with the fixture's
 * addBookmark, read back through the static listing, lookup and folder-picker calls, and changed
 * with updateBookmark, savePositions and the asynchronous deleteBookmark. Helpers reduce a listing
 * to names, or to "name@level" strings, so that a whole ordering is compared in one assertion.
 * Some tests write raw SQL through DataBase::Session to build states the API cannot make, such as
 * a trigger that refuses a write or a folder cycle.
 */
#include "store/Bookmark.h"

#include <gmock/gmock.h>

#include "StoreTest.h"
#include "platform/foundation/MainQueue.h"

using namespace quiven;
using testing::ElementsAre;

namespace {

class BookmarkTest : public test::StoreTest {
protected:
    // A folder is a row with no URL, which is why urlFromID gives nullopt for it.
    int folder(const std::string& name, int parent = 0) { return addBookmark(name, parent, std::nullopt); }
    int link(const std::string& name, int parent = 0) { return addBookmark(name, parent, "http://127.0.0.1/" + name); }

    static std::vector<std::string> names(const std::vector<Bookmark>& list) {
        std::vector<std::string> out;
        for (const auto& b : list) out.push_back(b.name());
        return out;
    }
    // "name@level" for the folder picker.
    static std::vector<std::string> picker(int excluded) {
        std::vector<std::string> out;
        // The picker carries depth in position: the top-level "Bookmarks" entry is at 0 and each
        // level adds 2, so a folder two levels down reads "A1@4".
        for (const auto& b : Bookmark::getFolderDataDisplay(excluded))
            out.push_back(b.name() + "@" + std::to_string(b.position()));
        return out;
    }
    static void deleteAndWait(int id) {
        auto record = Bookmark::bookmarkFromID(id);
        // An ASSERT here returns only from this helper, not from the calling test.
        ASSERT_TRUE(record.has_value());
        bool done = false;
        // Deletion completes through the callback, so the main queue is run until the callback has
        // fired or the limit of 10 is reached.
        record->deleteBookmark([&] { done = true; });
        ASSERT_TRUE(MainQueue::runUntil([&] { return done; }, 10));
    }
};

TEST_F(BookmarkTest, ListingsFollowPositionThenAge) {
    int news = folder("News");
    link("alpha");
    link("beta");
    link("inside", news);

    // New rows sort last (position 9999), ties by id.
    EXPECT_THAT(names(Bookmark::getInitialDataToDisplay(0)), ElementsAre("News", "alpha", "beta"));
    // getOnlyBoomarks leaves folders out, so "News" is missing here.
    EXPECT_THAT(names(Bookmark::getOnlyBoomarks(0)), ElementsAre("alpha", "beta"));
    EXPECT_THAT(names(Bookmark::getInitialDataToDisplay(news)), ElementsAre("inside"));

    // A reorder writes 0-based positions; those rows come before new ones.
    auto list = Bookmark::getInitialDataToDisplay(0);
    // Index 2 is "beta" and index 1 is "alpha". Giving them positions 0 and 1 puts them before
    // "News", which keeps 9999. "gamma" also gets 9999 and sorts after "News" because its id is
    // larger.
    list[2].setPosition(0);
    list[1].setPosition(1);
    ASSERT_TRUE(list[2].updateBookmark());
    ASSERT_TRUE(list[1].updateBookmark());
    link("gamma");
    EXPECT_THAT(names(Bookmark::getInitialDataToDisplay(0)), ElementsAre("beta", "alpha", "News", "gamma"));
}

// A new order is all or nothing: a write that fails half-way leaves every position as it was.
TEST_F(BookmarkTest, ANewOrderIsWrittenWholeOrNotAtAll) {
    int a = link("a");
    int b = link("b");
    int c = link("c");
    // Each id's index in the list becomes its position: c=0, a=1, b=2, as the query on b checks.
    ASSERT_TRUE(Bookmark::savePositions({c, a, b}));
    EXPECT_THAT(names(Bookmark::getInitialDataToDisplay(0)), ElementsAre("c", "a", "b"));
    EXPECT_EQ(queryInt("SELECT position FROM bookmark WHERE id = " + std::to_string(b)), 2);

    {
        DataBase::Session db;
        // The trigger aborts any update of the row named 'b'. The session's scope ends before
        // savePositions runs.
        ASSERT_TRUE(db.exec("CREATE TRIGGER refuse BEFORE UPDATE ON bookmark WHEN NEW.name = 'b' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    EXPECT_FALSE(Bookmark::savePositions({a, c, b}));
    // The order is unchanged, so the new positions for a and c were not kept when b was refused.
    EXPECT_THAT(names(Bookmark::getInitialDataToDisplay(0)), ElementsAre("c", "a", "b"));
}

TEST_F(BookmarkTest, ARecordRoundTripsAndUpdatesTheSameRowEachTime) {
    int f = folder("Folder");
    int id = link("page");
    auto b = Bookmark::bookmarkFromID(id);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->name(), "page");
    EXPECT_EQ(b->url(), std::optional<std::string>("http://127.0.0.1/page"));
    EXPECT_EQ(b->type(), Bookmark::kLink);
    EXPECT_EQ(b->parent(), 0);
    // A newly added row gets position 9999.
    EXPECT_EQ(b->position(), 9999);

    b->setName("renamed");
    ASSERT_TRUE(b->updateBookmark());
    b->setParent(f);                // moved into the folder
    b->setType(Bookmark::kFolder);  // the type is never rewritten
    ASSERT_TRUE(b->updateBookmark());
    // Both updates wrote to the row that was read, not to a new one.
    EXPECT_EQ(b->bookmarkID(), id);

    auto again = Bookmark::bookmarkFromID(id);
    EXPECT_EQ(again->name(), "renamed");
    EXPECT_EQ(again->parent(), f);
    // The type is still kLink, so updateBookmark does not write the type.
    EXPECT_EQ(again->type(), Bookmark::kLink);
    EXPECT_THAT(names(Bookmark::getInitialDataToDisplay(f)), ElementsAre("renamed"));
    EXPECT_TRUE(Bookmark::getInitialDataToDisplay(0).size() == 1);
    // An id with no row gives nullopt.
    EXPECT_FALSE(Bookmark::bookmarkFromID(999).has_value());
}

TEST_F(BookmarkTest, AddressAndNameLookupsWithTheirFallbacks) {
    int f = folder("Reading");
    int l = link("page", f);
    EXPECT_EQ(Bookmark::urlFromID(l), std::optional<std::string>("http://127.0.0.1/page"));
    EXPECT_EQ(Bookmark::urlFromID(f), std::nullopt);  // a folder has no address
    // The top level (id 0) and an unknown id both give an empty string, not nullopt.
    EXPECT_EQ(Bookmark::urlFromID(0), std::optional<std::string>(""));
    EXPECT_EQ(Bookmark::urlFromID(999), std::optional<std::string>(""));
    EXPECT_EQ(Bookmark::folderName(f), std::optional<std::string>("Reading"));
    // The folder name falls back to "Bookmarks" for the top level and for unknown ids.
    EXPECT_EQ(Bookmark::folderName(0), std::optional<std::string>("Bookmarks"));
    EXPECT_EQ(Bookmark::folderName(999), std::optional<std::string>("Bookmarks"));
}

TEST_F(BookmarkTest, TheFolderPickerLeavesOutTheMovedFolderAndEverythingInIt) {
    int a = folder("A");
    int a1 = folder("A1", a);
    folder("A1x", a1);
    link("not a folder", a);
    int b = folder("B");
    folder("B1", b);

    // The order is depth-first: each folder is followed by its subfolders before its next sibling.
    // The link inside A is never listed.
    EXPECT_THAT(picker(0), ElementsAre("Bookmarks@0", "A@2", "A1@4", "A1x@6", "B@2", "B1@4"));
    // Excluding A1 also drops A1x, which lies inside it.
    EXPECT_THAT(picker(a1), ElementsAre("Bookmarks@0", "A@2", "B@2", "B1@4"));
    EXPECT_THAT(picker(a), ElementsAre("Bookmarks@0", "B@2", "B1@4"));
    EXPECT_EQ(Bookmark::getFolderDataDisplay(0)[0].bookmarkID(), 0);
}

// A tree deeper than any import now stores (an earlier release stored thousands of levels) is listed whole, and a
// damaged tree with a cycle ends.
TEST_F(BookmarkTest, TheFolderPickerWalksATreeOfAnyDepth) {
    // The rows form a single chain, each folder the parent of the next.
    constexpr int kLevels = 100000;
    {
        DataBase::Session db;
        Transaction transaction(db.handle());
        // A single prepared statement is reset and reused inside one transaction, so all the rows
        // commit together.
        Statement st(db.handle(), "INSERT INTO bookmark(name, url, parent, type, position) VALUES('f', NULL, ?, 0, 0)");
        int parent = 0;
        for (int i = 0; i < kLevels; ++i) {
            st.bindInt(1, parent);
            ASSERT_TRUE(st.stepDone());
            st.reset();
            // The next row's parent is the row just inserted.
            parent = static_cast<int>(sqlite3_last_insert_rowid(db.handle()));
        }
        ASSERT_TRUE(transaction.commit());
    }
    const int side = folder("side");
    auto list = Bookmark::getFolderDataDisplay(0);
    // The chain plus the top-level entry plus "side".
    ASSERT_EQ(list.size(), static_cast<std::size_t>(kLevels) + 2);
    // Entry i is i levels deep, so its position is 2*i.
    for (int i = 1; i <= kLevels; ++i) ASSERT_EQ(list[static_cast<std::size_t>(i)].position(), 2 * i) << i;
    // "side" is at the top level, so it follows the whole chain at level 2.
    EXPECT_EQ(list.back().bookmarkID(), side);
    EXPECT_EQ(list.back().position(), 2);

    // Two folders inside each other: each is listed once below where the walk began.
    const int a = folder("a"), b = folder("b", a);
    {
        DataBase::Session db;
        // b is already inside a; making b a's parent closes a two-folder loop.
        const std::string sql = "UPDATE bookmark SET parent = " + std::to_string(b) + " WHERE id = " + std::to_string(a);
        ASSERT_TRUE(db.exec(sql.c_str()));
    }
    std::vector<Bookmark> cycle;
    Bookmark::getFolderDataDisplayHelper(a, 0, 2, cycle);
    // The walk from a lists b, then a through b, once each, and then stops instead of looping.
    EXPECT_THAT(names(cycle), ElementsAre("b", "a"));
}

TEST_F(BookmarkTest, AFolderOnlyWithFoldersHasNoBookmarks) {
    int f = folder("Parent");
    folder("Child", f);
    EXPECT_TRUE(Bookmark::getOnlyBoomarks(f).empty());
    // The child folder counts in the full listing but not among bookmarks.
    EXPECT_EQ(Bookmark::getInitialDataToDisplay(f).size(), 1u);
}

TEST_F(BookmarkTest, DeletingAFolderRemovesEverythingBelowItAndNothingElse) {
    int keep = link("keep");
    int top = folder("Top");
    link("t1", top);
    int mid = folder("Mid", top);
    link("m1", mid);
    int deep = folder("Deep", mid);
    link("d1", deep);
    int other = folder("Other");
    int o1 = link("o1", other);

    deleteAndWait(top);
    // "id > 1" skips reserved row 1. The three rows left are keep, Other and o1.
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM bookmark WHERE id > 1"), 3);
    EXPECT_THAT(names(Bookmark::getInitialDataToDisplay(0)), ElementsAre("keep", "Other"));

    // A link goes alone.
    deleteAndWait(o1);
    EXPECT_TRUE(Bookmark::getInitialDataToDisplay(other).empty());
    EXPECT_TRUE(Bookmark::bookmarkFromID(keep).has_value());
}

TEST_F(BookmarkTest, DeletingTwoFoldersAtOnceFromTwoThreads) {
    int f1 = folder("F1");
    int f2 = folder("F2");
    for (int i = 0; i < 50; ++i) {
        link("a" + std::to_string(i), f1);
        // Each link in F2 sits in its own subfolder, so deleting F2 has to go down an extra level.
        link("b" + std::to_string(i), folder("sub" + std::to_string(i), f2));
    }
    int done = 0;
    Bookmark::bookmarkFromID(f1)->deleteBookmark([&] { ++done; });
    Bookmark::bookmarkFromID(f2)->deleteBookmark([&] { ++done; });
    // Both deletes are started before any waiting. The counter reaches 2 only after both callbacks
    // have run.
    ASSERT_TRUE(MainQueue::runUntil([&] { return done == 2; }, 10));
    // All 152 added rows are gone.
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM bookmark WHERE id > 1"), 0);
}

TEST_F(BookmarkTest, ReservedRowsAreNeverListedAndSurviveDeletingAll) {
    link("one");
    folder("two");
    EXPECT_TRUE(Bookmark::deleteAllBookmarks());
    EXPECT_TRUE(Bookmark::getInitialDataToDisplay(0).empty());
    // deleteAllBookmarks leaves reserved row 1 in place.
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM bookmark WHERE id = 1"), 1);
    EXPECT_THAT(picker(0), ElementsAre("Bookmarks@0"));
    // Even a row 1 under the top level stays out of the listings.
    {
        DataBase::Session db;
        // Row 1 is made a top-level folder, so the listings that follow show it is left out by id
        // rather than by parent or type.
        ASSERT_TRUE(db.exec("UPDATE bookmark SET parent = 0, type = 0 WHERE id = 1"));
    }
    EXPECT_TRUE(Bookmark::getInitialDataToDisplay(0).empty());
    EXPECT_THAT(picker(0), ElementsAre("Bookmarks@0"));
}

}  // namespace
