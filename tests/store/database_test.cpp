#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>

#include "StoreTest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Paths.h"
#include "store/AllowedDomains.h"
#include "store/Bookmark.h"
#include "store/FormFields.h"
#include "store/History.h"

using namespace quiven;
using quiven::test::StoreTest;
using quiven::test::fileBytes;
using quiven::test::writeInto;

namespace fs = std::filesystem;

using DataBaseTest = StoreTest;

TEST_F(DataBaseTest, FreshStartCreatesTheStarterTablesAndSeedRows) {
    ASSERT_FALSE(fs::exists(DataBase::getDBPath()));
    ASSERT_TRUE(DataBase::openDB());
    EXPECT_TRUE(fs::exists(DataBase::getDBPath()));
    EXPECT_EQ(DataBase::getDBPath().filename(), "HistoryDatabase.sql");

    for (const char* table : {"bookmark", "savedPage", "AceptedDomains", "searchEngines"}) {
        EXPECT_EQ(
            queryInt(std::string("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='") + table + "'"), 1)
            << table;
    }
    // Reserved row 1 is present, so the first bookmark gets id 2 and is listed.
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM bookmark WHERE id = 1"), 1);
    Bookmark first;
    first.setName("First");
    first.setUrl("http://127.0.0.1/");
    ASSERT_TRUE(first.addBookmark());
    EXPECT_EQ(first.bookmarkID(), 2);
    ASSERT_EQ(Bookmark::getInitialDataToDisplay(0).size(), 1u);

    // Built-in engines: one selected, one that searches in the page (no address), all built-in.
    EXPECT_GE(queryInt("SELECT COUNT(*) FROM searchEngines"), 3);
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM searchEngines WHERE selected = 1"), 1);
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM searchEngines WHERE url IS NULL"), 1);
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM searchEngines WHERE displayOrder = 0"), 0);
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM searchEngines WHERE url IS NOT NULL AND url NOT LIKE '%@search@%'"), 0);

    // The tables that releases create appear with their first use.
    History::lastURL();
    FormFields::initialCreate();
    AllowedDomains::initialCreate();
    for (const char* table : {"history1", "favicon", "formFields"}) {
        EXPECT_EQ(queryInt(std::string("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='") + table +
                           "'"),
                  1)
            << table;
    }
}

TEST_F(DataBaseTest, ABrokenStarterSchemaLeavesNoFileBehind) {
    test::TempDir resources;
    test::writeFile(resources.path() / DataBase::kInitialSchemaResource,
                    "CREATE TABLE bookmark (id INTEGER PRIMARY KEY);\nTHIS IS NOT SQL;");
    setenv("QUIVEN_RESOURCES", resources.path().c_str(), 1);
    const bool usesEnvironment = Paths::resourceDirectory() == resources.path();
    auto file = home_->path() / "elsewhere" / DataBase::kFileName;
    bool created = DataBase::createInitialDatabase(file);
    unsetenv("QUIVEN_RESOURCES");
    ASSERT_TRUE(usesEnvironment) << "resources beside the test program hide QUIVEN_RESOURCES";
    EXPECT_FALSE(created);
    EXPECT_TRUE(std::filesystem::is_empty(file.parent_path()));
}

TEST_F(DataBaseTest, OpensOnceAndReopensTheSameFileAfterFinalizing) {
    ASSERT_TRUE(DataBase::openDB());
    sqlite3* handle = DataBase::getDataBase();
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(DataBase::openDB());
    EXPECT_EQ(DataBase::getDataBase(), handle);

    Bookmark b;
    b.setName("kept");
    b.setUrl("http://127.0.0.1/kept");
    ASSERT_TRUE(b.addBookmark());
    DataBase::finalizeStatements();
    EXPECT_EQ(DataBase::getDataBase(), nullptr);

    auto again = Bookmark::bookmarkFromID(b.bookmarkID());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->name(), "kept");
    // An existing file is never replaced by the starter database.
    EXPECT_TRUE(DataBase::createInitialDatabase(DataBase::getDBPath()));
    EXPECT_TRUE(Bookmark::bookmarkFromID(b.bookmarkID()).has_value());
}

TEST_F(DataBaseTest, AnUnopenableFileKeepsNoHandleAndStoresAnswerEmpty) {
    // A folder where the file should be: the open fails every time, not only the first.
    fs::create_directories(DataBase::getDBPath());
    EXPECT_FALSE(DataBase::openDB());
    EXPECT_EQ(DataBase::getDataBase(), nullptr);
    EXPECT_FALSE(DataBase::openDB());

    EXPECT_TRUE(History::getDateArray().empty());
    EXPECT_FALSE(History::lastURL().has_value());
    EXPECT_EQ(Bookmark::folderName(7), std::optional<std::string>("Bookmarks"));
    EXPECT_EQ(Bookmark::urlFromID(7), std::optional<std::string>(""));
    EXPECT_TRUE(Bookmark::getInitialDataToDisplay(0).empty());
    Bookmark b;
    b.setName("lost");
    EXPECT_FALSE(b.addBookmark());
    EXPECT_EQ(b.bookmarkID(), 0);
}

TEST_F(DataBaseTest, OutsideTextIsStoredAsDataNeverAsSql) {
    const std::string hostile = "x'); DROP TABLE bookmark; --\"";
    Bookmark b;
    b.setName(hostile);
    b.setUrl("http://127.0.0.1/?q=" + hostile);
    ASSERT_TRUE(b.addBookmark());
    auto back = Bookmark::bookmarkFromID(b.bookmarkID());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->name(), hostile);

    History h;
    h.setUrl("http://127.0.0.1/" + hostile);
    h.setName(hostile);
    h.addHistory();
    auto found = History::getHistoryForToken("DROP TABLE");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name(), hostile);
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name = 'bookmark'"), 1);
}

TEST_F(DataBaseTest, TheHistoryTableNumberIsAlwaysAPlainPositiveInteger) {
    struct Case {
        Value stored;
        std::string table;
    };
    const Case cases[] = {
        {Value(), "history1"},
        {Value(0), "history1"},
        {Value(-4), "history1"},
        {Value(7), "history7"},
        {Value(static_cast<long long>(1) << 40), "history1"},
    };
    for (const Case& c : cases) {
        UserDefaults::standardUserDefaults().setObject("historyTable", c.stored);
        EXPECT_EQ(History::historyTableName(), c.table) << describe(c.stored);
    }
    UserDefaults::standardUserDefaults().setString("historyTable", "3; DROP TABLE bookmark");
    EXPECT_THAT(History::historyTableName(), testing::MatchesRegex("history[0-9]+"));
}

// A file that is not a database of ours is moved aside (never deleted), with its journal, under a dated name; a new
// database takes its place once built, the change is logged and announced once, and the stores work again: a visit
// made while it was built, when the file served nothing, is stored there.
TEST_F(DataBaseTest, ADamagedFileIsSetAsideAndANewDatabaseTakesItsPlace) {
    std::mt19937 random(17);
    std::string noise(64 * 1024, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"random bytes", noise},
        {"an empty file", ""},
        {"text", "bookmarks and history, written by something else\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBase::finalizeStatements();
        const fs::path file = DataBase::getDBPath();
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            if (entry.path().filename().string().starts_with("HistoryDatabase")) fs::remove(entry.path());
        std::ofstream(file, std::ios::binary) << c.bytes;
        std::ofstream(fs::path(file) += "-wal", std::ios::binary) << "stale journal";

        std::vector<std::string> announced;
        NotificationCenter::defaultCenter().addObserver(this, DataBase::kDatabaseSetAside, [&](const Notification& n) {
            announced.push_back(n.userInfo["path"].toString());
        });
        test::LogCapture log;
        History visit;
        visit.setUrl("http://127.0.0.1/after");
        visit.setName("After");
        // The file serves nothing meanwhile: the visit goes into the new one once it serves.
        visit.addHistory();
        waitForRescue();
        EXPECT_EQ(History::lastURL(), "http://127.0.0.1/after");
        EXPECT_EQ(queryInt("SELECT COUNT(*) FROM bookmark WHERE id = 1"), 1) << "built from the starter schema";
        DataBase::finalizeStatements();
        EXPECT_EQ(History::lastURL(), "http://127.0.0.1/after") << "the new database opens as it is";
        NotificationCenter::defaultCenter().removeObserver(this);

        ASSERT_EQ(announced.size(), 1u);
        fs::path aside = announced[0];
        EXPECT_EQ(aside.parent_path(), file.parent_path());
        EXPECT_TRUE(std::regex_match(aside.filename().string(),
                                     std::regex(R"(HistoryDatabase\.sql\.damaged-\d{8}-\d{6}(-\d+)?)")))
            << aside;
        std::ifstream kept(aside, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.bytes);
        std::ifstream journal(fs::path(aside) += "-wal", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(journal), {}), "stale journal");
        auto lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.find("moved to " + aside.string()) != l.npos; }),
                  1);
    }
    // Two damaged files in the same second keep both.
    fs::path file = DataBase::getDBPath();
    fs::path first = DataBase::setAsideName(file, 1000000);
    std::ofstream(first) << "x";
    EXPECT_NE(DataBase::setAsideName(file, 1000000), first);
}


// A real database of ours, damaged where the schema still reads: its header refused by SQLite, a page of a table, or
// a byte of the bookmarks' index, which SQLite's quick check and every read of the records pass, while the list of a
// folder stops at the entry and hides every bookmark after it, as well as those added later. All are found at open. A
// damaged table's file is set aside as it lay (never opened for writing first) with the same notice, and the new one
// works, with every bookmark when SQLite reads none only for the header (they are read from the pages); a damaged
// index is built again from its table in place, and every bookmark is listed.
TEST_F(DataBaseTest, DamageUnderAnIntactSchemaIsFoundAtOpen) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&, std::int64_t pageSize, std::int64_t bookmarkRoot, std::int64_t indexRoot)>
            damage;
        bool setAside;  // else mended in place
        bool whole = false;  // every bookmark carried
    };
    const Case cases[] = {
        {"a header SQLite refuses",
         [](const fs::path& f, auto, auto, auto) { writeInto(f, 44, std::string("\0\0\0\5", 4)); }, true, true},
        {"a table's page",
         [](const fs::path& f, std::int64_t pageSize, std::int64_t root, auto) {
             writeInto(f, static_cast<std::size_t>((root - 1) * pageSize + 8), std::string(64, '\xa5'));
         },
         true},
        {"a byte of the bookmarks' index",
         [](const fs::path& f, std::int64_t pageSize, auto, std::int64_t root) {
             // The index's one leaf holds the reserved row's entry, then the folder's in order: in the eighth
             // bookmark's, the type of its folder's number (8: the integer 0) made that of a text, which sorts after
             // every number.
             const auto at = static_cast<std::size_t>((root - 1) * pageSize);
             const std::string page = fileBytes(f).substr(at, static_cast<std::size_t>(pageSize));
             ASSERT_EQ(page[0], '\x0a') << "an index leaf";
             const std::size_t cell = static_cast<unsigned char>(page[8 + 2 * 8]) << 8 |
                                      static_cast<unsigned char>(page[8 + 2 * 8 + 1]);
             ASSERT_EQ(page[cell + 2], '\x08');
             writeInto(f, at + cell + 2, "\x7f");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBase::finalizeStatements();
        const fs::path file = DataBase::getDBPath();
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            if (entry.path().filename().string().starts_with("HistoryDatabase")) fs::remove(entry.path());
        for (int i = 0; i < 50; ++i) addBookmark("kept " + std::to_string(i), 0, "http://127.0.0.1/" + std::to_string(i));
        const std::int64_t pageSize = queryInt("PRAGMA page_size");
        const std::int64_t root = queryInt("SELECT rootpage FROM sqlite_master WHERE name = 'bookmark'");
        const std::int64_t indexRoot =
            queryInt("SELECT rootpage FROM sqlite_master WHERE name = 'bookmarkParentIndex'");
        DataBase::finalizeStatements();  // the last close writes the journal back into the file
        ASSERT_FALSE(fs::exists(fs::path(file) += "-wal"));
        c.damage(file, pageSize, root, indexRoot);
        const std::string damaged = fileBytes(file);

        std::vector<std::string> announced;
        NotificationCenter::defaultCenter().addObserver(this, DataBase::kDatabaseSetAside, [&](const Notification& n) {
            announced.push_back(n.userInfo["path"].toString());
        });
        ASSERT_TRUE(openSettled());
        const std::size_t carried = Bookmark::getInitialDataToDisplay(0).size();
        if (c.setAside && !c.whole)
            EXPECT_LT(carried, 50u) << "a new database, with what still read";
        else
            EXPECT_EQ(carried, 50u) << "every bookmark listed";
        const int added = addBookmark("new", 0, "http://127.0.0.1/new");
        EXPECT_GT(added, 0);
        EXPECT_EQ(Bookmark::getInitialDataToDisplay(0).size(), carried + 1);
        NotificationCenter::defaultCenter().removeObserver(this);
        if (c.setAside) {
            ASSERT_EQ(announced.size(), 1u);
            EXPECT_EQ(fileBytes(announced[0]), damaged) << "kept as it was";
        } else {
            EXPECT_TRUE(announced.empty()) << "nothing lost, nothing to tell";
            EXPECT_EQ(queryTexts("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        }
    }
}

// A damaged full-text index alone fails every visit and every suggestion; it is set aside at once (and built again
// from the history later), and no row is lost. Damaged in its segments, or in the record that describes them (the index then does
// not open at all).
TEST_F(DataBaseTest, ADamagedSearchIndexIsBuiltAgainFromTheHistory) {
    const char* const damages[] = {
        "UPDATE {S}_data SET block = substr(block, 1, 4) || zeroblob(length(block) - 4) WHERE id > 10",
        "UPDATE {S}_data SET block = X'FFFFFFFFFFFFFFFFFFFF' WHERE id = 10",
    };
    for (const char* damage : damages) {
        SCOPED_TRACE(damage);
        DataBase::finalizeStatements();
        const fs::path file = DataBase::getDBPath();
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            if (entry.path().filename().string().starts_with("HistoryDatabase")) fs::remove(entry.path());
        for (const char* host : {"alpha", "bravo", "charlie"}) {
            History visit;
            visit.setUrl(std::string("http://") + host + ".test/");
            visit.setName(host);
            visit.addHistory();
        }
        const std::string search = "historySearch" + History::historyTableName().substr(7);
        DataBase::finalizeStatements();
        {
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
            std::string sql = damage;
            sql.replace(sql.find("{S}"), 3, search);
            EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(raw);
        }

        bool announced = false;
        NotificationCenter::defaultCenter().addObserver(this, DataBase::kDatabaseSetAside,
                                                        [&](const Notification&) { announced = true; });
        History visit;
        visit.setUrl("http://delta.test/");
        visit.setName("delta");
        visit.addHistory();
        EXPECT_EQ(queryInt("SELECT COUNT(*) FROM " + History::historyTableName()), 4);
        for (const char* host : {"bravo", "delta"}) {
            auto found = History::getHistoryForToken(host);
            EXPECT_EQ(found.size(), 1u) << host;
            if (!found.empty()) {
                EXPECT_EQ(found[0].url(), std::string("http://") + host + ".test/");
            }
        }
        // Observed over the calls after the visit too: damage a statement notes is acted on at the next call.
        NotificationCenter::defaultCenter().removeObserver(this);
        EXPECT_FALSE(announced) << "the file is not set aside";
    }
}
