// What a person does while a damaged file is replaced ends in the new file as the person left it: an add, an edit, a
// move and a delete, whatever ids the pages gave back; a visit removed meanwhile stays removed; a removal or an
// acceptance made while the file cannot serve is made at the hand-over; and what cannot be carried is told.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "HeldRescue.h"
#include "StoreTest.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "store/AllowedDomains.h"
#include "store/DataBaseHandOver.h"

namespace database_changes_test {
using namespace quiven;
using quiven::test::HeldRescue;
using quiven::test::StoreTest;
using quiven::test::writeInto;

namespace fs = std::filesystem;

namespace {

struct Notice {
    std::vector<std::string> unreadable, notKept;
};

// The set-aside notices posted while it lives.
class Notices {
public:
    Notices() {
        NotificationCenter::defaultCenter().addObserver(
            this, DataBase::kDatabaseSetAside, [this](const Notification& n) {
                auto parts = [&](const char* key) {
                    std::vector<std::string> names;
                    if (const Value& list = n.userInfo[key]; list.isArray())
                        for (const Value& part : list.asArray()) names.push_back(part.toString());
                    return names;
                };
                setAside.push_back({parts("unreadable"), parts("notKept")});
            });
    }
    ~Notices() { NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<Notice> setAside;
};

class DataBaseChangesTest : public StoreTest {
protected:
    static std::string text(const std::string& sql) {
        const auto texts = queryTexts(sql);
        return texts.empty() ? "<none>" : texts[0];
    }
    // Links in the folder `parent`, in one transaction: the first one's id.
    static int addLinks(int count, int parent, const std::string& prefix) {
        DataBase::Session db;
        Transaction tx(db.handle());
        Statement add(db.handle(), "INSERT INTO bookmark (name, url, parent, type) VALUES (?, ?, ?, 1)");
        int first = 0;
        for (int i = 0; i < count; ++i) {
            add.bindText(1, prefix + " " + std::to_string(i))
                .bindText(2, "http://127.0.0.1/" + prefix + std::to_string(i))
                .bindInt(3, parent);
            EXPECT_TRUE(add.stepDone());
            add.reset();
            if (i == 0) first = static_cast<int>(sqlite3_last_insert_rowid(db.handle()));
        }
        EXPECT_TRUE(tx.commit());
        return first;
    }
    // The cells of the table's last leaf.
    static std::int64_t lastLeafCells(const std::string& table) {
        return queryInt("SELECT ncell FROM dbstat WHERE name = '" + table +
                        "' AND pagetype = 'leaf' ORDER BY path DESC LIMIT 1");
    }
    // A zeroed leaf in the middle of `table` or index, once the store is closed.
    static void zeroMiddleLeaf(const std::string& table) {
        const auto pages =
            queryTexts("SELECT pageno FROM dbstat WHERE name = '" + table + "' AND pagetype = 'leaf' ORDER BY path");
        ASSERT_GT(pages.size(), 2u);
        const std::int64_t size = pageSize(), leaf = std::stoll(pages[pages.size() / 2]);
        DataBase::finalizeStatements();
        writeInto(DataBase::getDBPath(), static_cast<std::size_t>((leaf - 1) * size),
                  std::string(static_cast<std::size_t>(size), '\0'));
    }
};

// The bookmarks' last leaf cut off the tree (its root's last cell taken out, the pointer before it made the right
// one), as a stray write may leave it: the store, serving from the damaged file meanwhile, gives a new bookmark the id
// after the last it reads, which a row the pages give back holds. A bookmark added meanwhile replaced that row at the
// hand-over, a link added into a folder added meanwhile replaced the folder the pages gave back (whose links then
// named it as their folder); an edit of a row the copy did not carry (a name stored as bytes, which the copy takes for
// damage) was dropped, and a link moved into such a folder ended under no folder. Each is in the new file as the
// person left it: the rows added meanwhile under the ids they were given, with their folder's order, the rows the
// pages gave back under free ids with their folder's links, the row edited, the folder moved into, and nothing told.
TEST_F(DataBaseChangesTest, WhatIsChangedWhileARescueRunsIsInTheNewFileWhateverIdsThePagesGaveBack) {
    History::lastURL();
    int bytesFolder, bytesLink;
    {
        DataBase::Session db;
        ASSERT_TRUE(db.exec("INSERT INTO bookmark (id, name, parent, type) VALUES (2, 'Folder', 0, 0)"));
        ASSERT_TRUE(db.exec("INSERT INTO bookmark (name, parent, type) VALUES (X'626f78', 0, 0)"));
        bytesFolder = static_cast<int>(sqlite3_last_insert_rowid(db.handle()));
        ASSERT_TRUE(db.exec("INSERT INTO bookmark (name, url, parent, type) VALUES (X'6e6f7465', "
                            "'http://127.0.0.1/bytes', 0, 1)"));
        bytesLink = static_cast<int>(sqlite3_last_insert_rowid(db.handle()));
    }
    const int first = addLinks(1500, 2, "kept");
    const int moved = first + 1, removed = first + 2, edited = first + 3;
    // Until the last leaf has just begun: the folder and its links lie on it with the link that began it.
    for (int more = 0; lastLeafCells("bookmark") != 1; ++more) addLinks(1, 2, "more " + std::to_string(more));
    const int folder = addBookmark("carried folder", 0, std::nullopt);
    for (int i = 0; i < 3; ++i) addBookmark("carried " + std::to_string(i), folder, "http://127.0.0.1/carried");
    ASSERT_EQ(lastLeafCells("bookmark"), 5);
    const std::int64_t before = queryInt("SELECT COUNT(*) FROM bookmark");
    const std::int64_t size = pageSize(), root = queryInt("SELECT rootpage FROM sqlite_master WHERE name = 'bookmark'");
    DataBase::finalizeStatements();
    const fs::path file = DataBase::getDBPath();
    {
        const std::string page = test::fileBytes(file).substr(static_cast<std::size_t>((root - 1) * size),
                                                              static_cast<std::size_t>(size));
        ASSERT_EQ(page[0], '\x05') << "an interior root";
        const std::size_t cells = static_cast<unsigned char>(page[3]) << 8 | static_cast<unsigned char>(page[4]);
        const std::size_t last = static_cast<unsigned char>(page[12 + 2 * (cells - 1)]) << 8 |
                                 static_cast<unsigned char>(page[13 + 2 * (cells - 1)]);
        const auto at = static_cast<std::size_t>((root - 1) * size);
        writeInto(file, at + 3, std::string{static_cast<char>((cells - 1) >> 8), static_cast<char>(cells - 1)});
        writeInto(file, at + 8, page.substr(last, 4));
    }

    Notices notices;
    HeldRescue held;
    ASSERT_TRUE(DataBase::openDB()) << "served from the damaged file meanwhile";
    ASSERT_TRUE(held.held());
    const int added = addBookmark("folder meanwhile", 0, std::nullopt);
    ASSERT_EQ(added, folder - 1) << "the id of the row that began the cut-off leaf";
    const int one = addBookmark("meanwhile 1", added, "http://127.0.0.1/m1");
    const int two = addBookmark("meanwhile 2", added, "http://127.0.0.1/m2");
    ASSERT_TRUE(Bookmark::savePositions({two, one}));
    const int top = addBookmark("top meanwhile", 0, "http://127.0.0.1/top");
    for (const auto& [id, change] : std::vector<std::pair<int, std::function<void(Bookmark&)>>>{
             {bytesLink, [](Bookmark& b) { b.setName("note renamed"); }},
             {moved, [&](Bookmark& b) { b.setParent(bytesFolder); }},
             {edited, [](Bookmark& b) { b.setUrl("http://127.0.0.1/edited"); }}}) {
        auto b = Bookmark::bookmarkFromID(id);
        ASSERT_TRUE(b);
        change(*b);
        ASSERT_TRUE(b->updateBookmark());
    }
    ASSERT_TRUE(Bookmark(removed).deleteBookmarksHelper(removed));
    held.release();
    waitForRescue();

    ASSERT_EQ(notices.setAside.size(), 1u);
    EXPECT_THAT(notices.setAside[0].notKept, testing::IsEmpty());
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM bookmark"), before + 4 - 1);
    auto row = [](int id) {
        return text("SELECT name || '|' || parent || '|' || type || '|' || position FROM bookmark WHERE id = " +
                    std::to_string(id));
    };
    EXPECT_EQ(row(added), "folder meanwhile|0|0|9999");
    EXPECT_EQ(row(one), "meanwhile 1|" + std::to_string(added) + "|1|1");
    EXPECT_EQ(row(two), "meanwhile 2|" + std::to_string(added) + "|1|0");
    EXPECT_EQ(row(top), "top meanwhile|0|1|9999");
    std::vector<std::string> listed;
    for (const Bookmark& b : Bookmark::getInitialDataToDisplay(added)) listed.push_back(b.name());
    EXPECT_THAT(listed, testing::ElementsAre("meanwhile 2", "meanwhile 1"));
    // The rows the pages gave back: each once, the links in their folder.
    EXPECT_THAT(queryTexts("SELECT name FROM bookmark GROUP BY name HAVING COUNT(*) > 1"), testing::IsEmpty());
    const std::int64_t carried = queryInt("SELECT id FROM bookmark WHERE name = 'carried folder'");
    EXPECT_GT(carried, top);
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM bookmark WHERE name LIKE 'carried _' AND parent = " +
                       std::to_string(carried)),
              3);
    EXPECT_EQ(row(bytesLink), "note renamed|0|1|9999");
    EXPECT_EQ(text("SELECT parent FROM bookmark WHERE id = " + std::to_string(moved)), std::to_string(bytesFolder));
    EXPECT_EQ(text("SELECT name FROM bookmark WHERE id = " + std::to_string(bytesFolder)), "box");
    EXPECT_EQ(text("SELECT url FROM bookmark WHERE id = " + std::to_string(edited)), "http://127.0.0.1/edited");
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM bookmark WHERE id = " + std::to_string(removed)), 0);
}

// A visit made while a damaged history is replaced ends in the new file as the person left it. One stored meanwhile was
// also kept to be stored again once the new file served, unless it was there as it was first stored: removed, or named
// by its page after its load, it came back, or twice. One that could not be stored meanwhile (its id would lie beyond
// what the program holds, as the damaged history's last one does, which the rescue renumbers) waits for the new file,
// and a removal of the page's visits of that day meanwhile takes it back too; so too when the program ends before the
// hand-over, the visit then kept for the next start, which would store it again.
TEST_F(DataBaseChangesTest, AVisitMadeWhileARescueRunsEndsAsThePersonLeftIt) {
    const std::string page = "http://127.0.0.1/v3";  // visited once before, that day
    struct Case {
        const char* what;
        bool idBeyond;  // the damage is a last id beyond what the program holds, else a zeroed leaf a list meets
        bool remove;    // the page's visits of the day removed meanwhile, else the new one named
        bool ended;     // the program ends before the hand-over, and the next start rescues the file again
        std::vector<std::string> left;  // the names of the page's visits in the new file
    };
    const Case cases[] = {
        {"stored meanwhile, then removed", false, true, false, {}},
        {"stored meanwhile, then named", false, false, false, {"named", "visit 3"}},
        {"not stored meanwhile, then removed", true, true, false, {}},
        {"not stored meanwhile, removed, then the program ended", true, true, true, {}},
    };
    History::setClock([] { return std::time_t{1767614400}; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeDatabaseFiles();
        const std::string day = History::dayText(std::time_t{1767614400});
        History::lastURL();
        const std::string history = History::historyTableName();
        {
            DataBase::Session db;
            Transaction tx(db.handle());
            Statement visit(db.handle(), "INSERT INTO " + history + " (name, url, created) VALUES (?, ?, ?)");
            for (int i = 0; i < 1500; ++i) {
                visit.bindText(1, "visit " + std::to_string(i))
                    .bindText(2, "http://127.0.0.1/v" + std::to_string(i))
                    .bindText(3, day);
                ASSERT_TRUE(visit.stepDone());
                visit.reset();
            }
            if (c.idBeyond) {
                ASSERT_TRUE(db.exec(("INSERT INTO " + history + " (id, name, url, created) VALUES (" +
                                     std::to_string(std::int64_t{INT_MAX} + 10) + ", 'far', 'http://127.0.0.1/far', '" +
                                     day + "')")
                                        .c_str()));
            }
            ASSERT_TRUE(tx.commit());
        }
        if (c.idBeyond)
            DataBase::finalizeStatements();
        else
            zeroMiddleLeaf(history);

        Notices notices;
        HeldRescue held;
        ASSERT_TRUE(DataBase::openDB());
        if (!c.idBeyond) {
            History::getDateArray();
            ASSERT_TRUE(held.held()) << "the list met the damage";
        }
        History visit;
        visit.setUrl(page);
        visit.setName("again");
        visit.addHistory();
        ASSERT_TRUE(held.held());
        ASSERT_EQ(visit.historyID() > 0, !c.idBeyond);
        if (c.remove) {
            History removal;
            removal.setUrl(page);
            removal.setCreated(day);
            ASSERT_TRUE(removal.remove());
        } else {
            ASSERT_TRUE(visit.updateName("named"));
        }
        held.release();
        if (c.ended) {
            DataBase::finalizeStatements();
            ASSERT_TRUE(openSettled()) << "the next start";
            History::lastURL();  // the history's first use
        }
        waitForRescue();
        ASSERT_EQ(notices.setAside.size(), 1u);
        EXPECT_EQ(queryTexts("SELECT name FROM " + History::historyTableName() + " WHERE url = '" + page +
                             "' ORDER BY name"),
                  c.left);
        EXPECT_GT(queryInt("SELECT COUNT(*) FROM " + History::historyTableName()), 1000);
    }
    History::setClock(nullptr);
}

// A release step that changes a table's rows and adds a column to it in one store operation, while a damaged file is
// replaced: the changes of that operation were taken as one piece, which SQLite refused whole (its table's columns
// had changed), and they were lost with a line in the log. The bookmark added and its value in the new column are in
// the new file.
TEST_F(DataBaseChangesTest, ChangesAroundAColumnAddedMeanwhileAreCarried) {
    addLinks(1500, 0, "kept");
    zeroMiddleLeaf("bookmark");
    Notices notices;
    HeldRescue held;
    ASSERT_TRUE(DataBase::openDB()) << "served from the damaged file meanwhile";
    ASSERT_TRUE(held.held());
    int added = 0;
    {
        DataBase::Session db;
        added = addBookmark("added before the column", 0, "http://127.0.0.1/added");
        ASSERT_TRUE(db.exec("ALTER TABLE bookmark ADD COLUMN note VARCHAR"));
        ASSERT_TRUE(db.exec(("UPDATE bookmark SET note = 'noted' WHERE id = " + std::to_string(added)).c_str()));
    }
    held.release();
    waitForRescue();
    ASSERT_EQ(notices.setAside.size(), 1u);
    EXPECT_THAT(notices.setAside[0].notKept, testing::IsEmpty());
    EXPECT_EQ(text("SELECT name || '|' || note FROM bookmark WHERE id = " + std::to_string(added)),
              "added before the column|noted");
}

// The damaged file's tables no longer read at the hand-over (its schema's pages zeroed meanwhile): a bookmark renamed
// meanwhile cannot be read from it. The new file holds what the copy read, and the person is told that changes of the
// bookmarks could not be kept, also by the start that finishes a hand-over a death cut short after its record; the
// carrying had reported them carried.
TEST_F(DataBaseChangesTest, ChangesThatCannotBeCarriedAreToldToThePerson) {
    for (const bool death : {false, true}) {
        SCOPED_TRACE(death ? "told by the next start" : "told at the hand-over");
        removeDatabaseFiles();
        addLinks(1500, 0, "kept");
        const auto schema = queryTexts("SELECT pageno FROM dbstat WHERE name = 'sqlite_schema'");
        const std::int64_t size = pageSize();
        const int renamed = static_cast<int>(queryInt("SELECT min(id) FROM bookmark WHERE id > 1"));
        zeroMiddleLeaf("bookmark");
        const auto rescue = [&] {
            HeldRescue held;
            ASSERT_TRUE(DataBase::openDB()) << "served from the damaged file meanwhile";
            ASSERT_TRUE(held.held());
            auto b = Bookmark::bookmarkFromID(renamed);
            ASSERT_TRUE(b);
            b->setName("kept X");
            ASSERT_TRUE(b->updateBookmark());
            // The file's header, on the first page, stays.
            for (const std::string& page : schema) {
                const std::size_t from = page == "1" ? 100 : 0;
                writeInto(DataBase::getDBPath(), static_cast<std::size_t>((std::stoll(page) - 1) * size) + from,
                          std::string(static_cast<std::size_t>(size) - from, '\0'));
            }
            sqlite3_db_release_memory(DataBase::getDataBase());  // read again from the disk
        };
        Notices notices;
        if (death) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                int steps = 0;
                // The first step is the new database made whole, the second its record written.
                rescue::setHandOverStepHook([&] {
                    if (++steps == 2) raise(SIGKILL);
                });
                rescue();
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            ASSERT_TRUE(DataBase::openDB());
        } else {
            rescue();
        }
        waitForRescue();
        ASSERT_EQ(notices.setAside.size(), 1u);
        EXPECT_THAT(notices.setAside[0].notKept, testing::ElementsAre("bookmarks"));
        EXPECT_EQ(text("SELECT name FROM bookmark WHERE id = " + std::to_string(renamed)), "kept 0");
    }
}

// While a damaged file that cannot serve (an earlier release's, kept without a log) is replaced, every store call
// fails: a bookmark deleted, a trusted site removed, every trusted site removed, a site's certificate accepted each
// failed unseen (the list had dropped the bookmark, the site was trusted again at the next start, the accepted site
// never listed). Each is made in the new file at the hand-over.
TEST_F(DataBaseChangesTest, ARemovalOrAnAcceptanceWhileTheFileCannotServeIsMadeAtTheHandOver) {
    const std::string kept = "https://kept.test:8443", other = "https://other.test:8443";
    const std::string fingerprint(64, 'a');
    struct Case {
        const char* what;
        std::function<bool(const Bookmark& shown)> change;
        std::vector<std::string> sites;  // trusted once the new file serves
        bool bookmarkKept;
    };
    const Case cases[] = {
        {"a bookmark deleted",
         [](const Bookmark& shown) {
             bool done = false;
             shown.deleteBookmark([&] { done = true; });
             return MainQueue::runUntil([&] { return done; }, 60);
         },
         {kept, other},
         false},
        {"a trusted site removed", [&](const Bookmark&) { return AllowedDomains::deleteDomain(kept); }, {other}, true},
        {"every trusted site removed", [](const Bookmark&) { return AllowedDomains::deleteAll(); }, {}, true},
        {"a site's certificate accepted",
         [&](const Bookmark&) { return AllowedDomains::addDomain("https://accepted.test:8443/page", fingerprint); },
         {"https://accepted.test:8443", kept, other},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeDatabaseFiles();
        addLinks(1500, 0, "kept");
        const int bookmark = static_cast<int>(queryInt("SELECT min(id) FROM bookmark WHERE id > 1"));
        const auto shown = Bookmark::bookmarkFromID(bookmark);  // as a list read before shows it
        ASSERT_TRUE(shown);
        for (const std::string& site : {kept, other}) ASSERT_TRUE(AllowedDomains::addDomain(site + "/", fingerprint));
        const auto leaves = queryTexts("SELECT pageno FROM dbstat WHERE name = 'bookmark' AND pagetype = 'leaf'");
        ASSERT_GT(leaves.size(), 2u);
        const std::int64_t size = pageSize(), leaf = std::stoll(leaves[leaves.size() / 2]);
        DataBase::finalizeStatements();
        {
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(DataBase::getDBPath().c_str(), &raw), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(raw);
        }
        writeInto(DataBase::getDBPath(), static_cast<std::size_t>((leaf - 1) * size),
                  std::string(static_cast<std::size_t>(size), '\0'));

        Notices notices;
        HeldRescue held;
        ASSERT_FALSE(DataBase::openDB()) << "the file cannot serve while it is replaced";
        ASSERT_TRUE(held.held());
        EXPECT_TRUE(c.change(*shown));
        held.release();
        waitForRescue();
        ASSERT_EQ(notices.setAside.size(), 1u);
        EXPECT_EQ(AllowedDomains::getInitialDataToDisplay(), c.sites);
        EXPECT_EQ(AllowedDomains::domainAccepted(kept + "/", fingerprint),
                  std::find(c.sites.begin(), c.sites.end(), kept) != c.sites.end());
        EXPECT_EQ(Bookmark::bookmarkFromID(bookmark).has_value(), c.bookmarkKept);
    }
}

}  // namespace
}  // namespace database_changes_test
