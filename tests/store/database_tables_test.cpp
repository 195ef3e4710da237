// The store's tables as this release makes them: a table whose columns damage changed, and ids the program cannot
// hold (it keeps them in an int), are damage; the file is set aside and what it held carried over in a form the
// program can use. Tables of earlier releases are not damage.
#include <gmock/gmock.h>

#include <climits>
#include <filesystem>

#include "StoreTest.h"
#include "platform/foundation/NotificationCenter.h"
#include "store/History.h"
#include "store/SavedPage.h"

using namespace quiven;
using quiven::test::fileBytes;
using quiven::test::writeInto;
using testing::ElementsAre;

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kBeyond = (std::int64_t{1} << 42) - 128;  // what a damaged page once carried

// The parts each set-aside notice posted while it lives names as not carried whole.
class SetAsideNotices {
public:
    SetAsideNotices() {
        auto& center = NotificationCenter::defaultCenter();
        center.addObserver(this, DataBase::kDatabaseSetAside, [this](const Notification& n) {
            std::vector<std::string> parts;
            if (const Value& list = n.userInfo["unreadable"]; list.isArray())
                for (const Value& part : list.asArray()) parts.push_back(part.toString());
            unreadable.push_back(parts);
        });
    }
    ~SetAsideNotices() { NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<std::vector<std::string>> unreadable;
};

class DataBaseTablesTest : public test::StoreTest {
protected:
    static void exec(const std::string& sql) {
        DataBase::Session db;
        ASSERT_TRUE(db.exec(sql.c_str())) << sql;
    }
    static std::vector<std::string> names(const std::vector<Bookmark>& list) {
        std::vector<std::string> out;
        for (const Bookmark& b : list) out.push_back(b.name());
        return out;
    }
    static bool holds(std::int64_t id) { return id >= 1 && id <= INT_MAX; }
    static void visit(const std::string& url, const std::string& name) {
        History h;
        h.setUrl(url);
        h.setName(name);
        h.addHistory();
    }
};

// A folder, a saved page and a visit whose ids an earlier damage left beyond an int: the file is set aside at the next
// start, and each takes an id the program holds, its folder's items and its download following it.
TEST_F(DataBaseTablesTest, IdsTheProgramCannotHoldAreRenumberedKeepingTheirTree) {
    History::lastURL();  // the history's tables
    const std::string big = std::to_string(kBeyond), history = History::historyTableName();
    exec("CREATE TABLE IF NOT EXISTS \"downloads\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
         "\"savedPageID\" INTEGER, \"name\" VARCHAR NOT NULL, \"path\" VARCHAR NOT NULL, \"status\" INTEGER, "
         "size double, size_downloaded double, savePath VARCHAR, validator VARCHAR)");
    exec("INSERT INTO bookmark (id, name, parent, type, position) VALUES (" + big + ", 'Far folder', 0, 0, 0), (7, "
         "'first', " + big + ", 1, 0), (" + std::to_string(kBeyond + 1) + ", 'second', " + big + ", 1, 1), (8, "
         "'Near', 0, 0, 1)");
    exec("INSERT INTO savedPage (id, name, path, parent, type) VALUES (" + big +
         ", 'far page', 'http://127.0.0.1/p', 0, 1)");
    exec("INSERT INTO downloads (savedPageID, name, path) VALUES (" + big + ", 'far page', 'http://127.0.0.1/p')");
    exec("INSERT INTO " + history + " (id, name, url, created) VALUES (3, 'near zznearzz', 'http://127.0.0.1/n', "
         "'2026-01-05'), (" + big + ", 'far zzfarzz', 'http://127.0.0.1/f', '2026-01-05')");
    DataBase::finalizeStatements();

    SetAsideNotices notices;
    ASSERT_TRUE(openSettled());
    const auto top = Bookmark::getInitialDataToDisplay(0);
    ASSERT_EQ(notices.unreadable.size(), 1u) << "set aside at the start";
    EXPECT_THAT(notices.unreadable[0], ElementsAre()) << "everything carried";
    ASSERT_THAT(names(top), ElementsAre("Far folder", "Near"));
    EXPECT_TRUE(holds(top[0].bookmarkID()));
    EXPECT_THAT(names(Bookmark::getInitialDataToDisplay(top[0].bookmarkID())), ElementsAre("first", "second"));
    const int added = addBookmark("third", top[0].bookmarkID(), "http://127.0.0.1/third");
    EXPECT_TRUE(holds(added));
    EXPECT_THAT(names(Bookmark::getInitialDataToDisplay(top[0].bookmarkID())), ElementsAre("first", "second", "third"));

    const auto pages = SavedPage::getInitialDataToDisplay(0);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(holds(pages[0].savedPageID()));
    EXPECT_EQ(queryInt("SELECT savedPageID FROM downloads"), pages[0].savedPageID()) << "the download follows its page";

    for (const char* token : {"zznear", "zzfar"}) EXPECT_EQ(History::getHistoryForToken(token).size(), 1u) << token;
    visit("http://127.0.0.1/new", "new zznewzz");
    EXPECT_EQ(History::lastURL(), "http://127.0.0.1/new");
    EXPECT_EQ(queryInt("SELECT max(id) FROM " + history + " WHERE id <= " + std::to_string(INT_MAX)),
              queryInt("SELECT max(id) FROM " + history));
}

// A row added while a list's ids already run past an int would get such an id: it is never reported stored. A
// bookmark and a visit go into the file that replaces the damaged one (off the window's thread, which waits for it);
// a saved page is refused, and stored once the file was set aside.
TEST_F(DataBaseTablesTest, ANewRowWhoseIdTheProgramCannotHoldIsNeverReportedStored) {
    struct Case {
        const char* table;
        std::function<std::int64_t()> add;  // the new row's id, or 0 when it was refused
        bool refused;
    };
    const Case cases[] = {
        {"bookmark",
         [] {
             Bookmark b;
             b.setName("after");
             b.setUrl("http://127.0.0.1/after");
             b.setType(Bookmark::kLink);
             return b.addBookmark() ? std::int64_t{b.bookmarkID()} : 0;
         },
         false},
        {"history",
         [] {
             History h;
             h.setUrl("http://127.0.0.1/after");
             h.setName("after");
             h.addHistory();
             return std::int64_t{h.historyID()};
         },
         false},
        {"savedPage",
         [] {
             SavedPage page;
             page.setName("after");
             page.setPath("http://127.0.0.1/after");
             page.setType(SavedPage::kWebArchive);
             return page.add() ? std::int64_t{page.savedPageID()} : 0;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        DataBase::finalizeStatements();
        fs::remove_all(DataBase::getDBPath().parent_path());
        History::lastURL();
        const std::string table = c.table == std::string("history") ? History::historyTableName() : c.table;
        // A visit always has its address.
        const std::string columns = c.table == std::string("bookmark")  ? "(id, name, parent, type)"
                                    : c.table == std::string("history") ? "(id, name, url)"
                                                                        : "(id, name)";
        const std::string values = c.table == std::string("bookmark")  ? "'far', 0, 1"
                                   : c.table == std::string("history") ? "'far', 'http://127.0.0.1/far'"
                                                                       : "'far'";
        SetAsideNotices notices;
        exec("INSERT INTO " + table + " " + columns + " VALUES (" + std::to_string(kBeyond) + ", " + values + ")");

        std::int64_t id = offTheMainThread(c.add);
        if (c.refused) {
            EXPECT_EQ(id, 0) << "refused, never stored under an id cut short";
            ASSERT_TRUE(openSettled());
            id = c.add();
        }
        EXPECT_TRUE(holds(id)) << id;
        EXPECT_EQ(notices.unreadable.size(), 1u) << "set aside";
        EXPECT_EQ(queryTexts("SELECT name FROM " + table + " WHERE id = " + std::to_string(id)),
                  std::vector<std::string>{"after"});
        EXPECT_EQ(queryInt("SELECT count(*) FROM " + table + " WHERE name = 'far'"), 1) << "carried";
        EXPECT_EQ(queryInt("SELECT count(*) FROM " + table + " WHERE id > " + std::to_string(INT_MAX)), 0);
    }
}

// Damaged bytes in a table's definition leave a table SQLite still reads, with other columns: every write to it
// fails. It is damage: the file is set aside at the start, the rows carried with the columns that still read, and the
// store writes again.
TEST_F(DataBaseTablesTest, ATableWhoseColumnsAreNotThoseTheStoreMakesIsSetAsideAndItsRowsCarried) {
    struct Case {
        const char* table;
        std::string made, damaged;  // in the table's definition, of equal length
        const char* part;
    };
    const Case cases[] = {
        {"history", "created date, favicon_id", "crea\xea\xff\xff\xff\xff\xff\xff\xff\xff\xff\xea" "avicon_id",
         "history"},
        {"history", "(id INTEGER PRIMARY KEY, name", "(id INTEGEX PRIMARY KEY, name", "history"},
        {"bookmark", "DEFAULT 1,\n  \"position\"", "DEFAULT 1,\n  \"positioX\"", "bookmarks"},
        {"fonts", "\"percent\" INTEGER", "\"percenX\" INTEGER", "text sizes"},
        {"AceptedDomains", "\"certificate\" VARCHAR", "\"certificatX\" VARCHAR", "trusted sites"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table + (": " + c.damaged));
        ASSERT_EQ(c.made.size(), c.damaged.size());
        DataBase::finalizeStatements();
        fs::remove_all(DataBase::getDBPath().parent_path());
        History::lastURL();
        const std::string history = History::historyTableName();
        exec("CREATE TABLE IF NOT EXISTS \"main\".\"fonts\" (\"domain\" VARCHAR PRIMARY KEY NOT NULL, \"percent\" "
             "INTEGER); INSERT INTO fonts VALUES ('127.0.0.1', 140); "
             "INSERT INTO AceptedDomains (domain, certificate) VALUES ('https://127.0.0.1:8443', 'ab12')");
        addBookmark("kept", 0, "http://127.0.0.1/kept");
        visit("http://127.0.0.1/v", "visit zqkeptzq");
        DataBase::finalizeStatements();
        const fs::path file = DataBase::getDBPath();
        const std::string bytes = fileBytes(file);
        const std::size_t at = bytes.find(c.made);
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(bytes.find(c.made, at + 1), std::string::npos) << "one place to damage";
        writeInto(file, at, c.damaged);

        SetAsideNotices notices;
        ASSERT_TRUE(openSettled());
        ASSERT_EQ(notices.unreadable.size(), 1u) << "set aside at the start";
        EXPECT_THAT(notices.unreadable[0], ElementsAre(c.part));
        EXPECT_EQ(queryTexts("SELECT url FROM bookmark WHERE id > 1"),
                  std::vector<std::string>{"http://127.0.0.1/kept"});
        EXPECT_EQ(queryTexts("SELECT url FROM " + history), std::vector<std::string>{"http://127.0.0.1/v"});
        EXPECT_EQ(queryTexts("SELECT domain FROM fonts"), std::vector<std::string>{"127.0.0.1"});
        EXPECT_EQ(queryTexts("SELECT domain FROM AceptedDomains"), std::vector<std::string>{"https://127.0.0.1:8443"});
        // The store writes again, and the new file is as it makes it.
        visit("http://127.0.0.1/after", "after zqafterzq");
        EXPECT_EQ(History::lastURL(), "http://127.0.0.1/after");
        EXPECT_EQ(History::getHistoryForToken("zqafter").size(), 1u);
        EXPECT_TRUE(holds(addBookmark("after", 0, "http://127.0.0.1/after")));
        DataBase::finalizeStatements();
        ASSERT_TRUE(DataBase::openDB());
        EXPECT_EQ(notices.unreadable.size(), 1u) << "set aside once";
    }
}

// What an earlier release's file legitimately holds is no damage: tables made by its statements (columns in another
// order, without those a release adds on first use), and a later release's nullable column.
TEST_F(DataBaseTablesTest, TablesOfEarlierAndLaterReleasesAreNotDamage) {
    const char* shapes[] = {
        "DROP TABLE savedPage; CREATE  TABLE \"savedPage\" (\"id\" INTEGER PRIMARY KEY  AUTOINCREMENT  NOT NULL , "
        "\"name\" VARCHAR NOT NULL , \"path\" VARCHAR , \"position\" INTEGER, \"parent\" INTEGER, \"type\" INTEGER ,  "
        "img_count INTEGER  )",
        "DROP TABLE AceptedDomains; "
        "CREATE  TABLE \"main\".\"AceptedDomains\" (\"domain\" VARCHAR PRIMARY KEY  NOT NULL)",
        "DROP TABLE searchEngines; CREATE TABLE searchEngines (id INTEGER PRIMARY KEY NOT NULL, selected INTEGER, "
        "name VARCHAR, url VARCHAR, displayOrder INTEGER)",
        "CREATE  TABLE \"downloads\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, \"savedPageID\" INTEGER, "
        "\"name\" VARCHAR NOT NULL, \"path\" VARCHAR NOT NULL, \"status\" INTEGER, size double, "
        "size_downloaded double, savePath VARCHAR)",
        "CREATE  TABLE \"main\".\"fonts\" (\"domain\" VARCHAR PRIMARY KEY  NOT NULL , \"percent\" INTEGER)",
        "CREATE  TABLE \"main\".\"formFields\" (\"domain\" VARCHAR PRIMARY KEY  NOT NULL, fields varchar)",
        "CREATE TABLE \"filter\" (\"id\" INTEGER PRIMARY KEY  AUTOINCREMENT  NOT NULL , \"filter\" VARCHAR NOT NULL , "
        "\"enabled\" BOOL NOT NULL )",
        "CREATE table   history7 (id INTEGER PRIMARY KEY, name VARCHAR, url VARCHAR,created  date, favicon_id INTEGER)",
        "ALTER TABLE bookmark ADD COLUMN colour VARCHAR",
    };
    SetAsideNotices notices;
    for (const char* shape : shapes) exec(shape);
    DataBase::finalizeStatements();
    ASSERT_TRUE(DataBase::openDB());
    EXPECT_TRUE(notices.unreadable.empty());
    EXPECT_TRUE(holds(addBookmark("after", 0, "http://127.0.0.1/after")));
}

}  // namespace
