// A damaged database: what is carried into the new one, when the damage is found, and what happens when no new
// database can be made.
#include <gmock/gmock.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "StoreTest.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "downloads/FileDownload.h"
#include "store/AllowedDomains.h"
#include "store/DataBaseHandOver.h"
#include "store/DataBaseRescue.h"
#include "store/FormFields.h"
#include "store/History.h"
#include "store/SavedPage.h"
#include "store/HistoryClear.h"
#include "store/HistorySearchIndex.h"

using namespace quiven;
using quiven::test::StoreTest;
using quiven::test::fileBytes;
using quiven::test::writeInto;

namespace fs = std::filesystem;

namespace {

struct Notice {
    std::string path;
    std::vector<std::string> unreadable;
};

// The set-aside and not-replaced notices posted while it lives.
class Notices {
public:
    Notices() {
        auto& center = NotificationCenter::defaultCenter();
        center.addObserver(this, DataBase::kDatabaseSetAside, [this](const Notification& n) {
            Notice notice{n.userInfo["path"].toString(), {}};
            if (const Value& parts = n.userInfo["unreadable"]; parts.isArray())
                for (const Value& part : parts.asArray()) notice.unreadable.push_back(part.toString());
            setAside.push_back(notice);
        });
        center.addObserver(this, DataBase::kDatabaseNotReplaced,
                           [this](const Notification& n) { notReplaced.push_back(n.userInfo["path"].toString()); });
    }
    ~Notices() { NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<Notice> setAside;
    std::vector<std::string> notReplaced;
};

// SQLite's memory in this process capped at `extra` bytes beyond what it holds now, while it lives.
class MemoryCap {
public:
    explicit MemoryCap(std::int64_t extra) : soft_(sqlite3_soft_heap_limit64(-1)), hard_(sqlite3_hard_heap_limit64(-1)) {
        sqlite3_hard_heap_limit64(sqlite3_memory_used() + extra);
    }
    ~MemoryCap() {
        sqlite3_hard_heap_limit64(hard_);
        sqlite3_soft_heap_limit64(soft_);
    }

private:
    std::int64_t soft_, hard_;
};

class DataBaseRescueTest : public StoreTest {
protected:
    static constexpr int kRows = 1500;

    // Every part a person keeps: a folder of bookmarks, visits, a saved page, a trusted site and a text size.
    static void fill() {
        History::lastURL();  // the history's tables
        DataBase::Session db;
        ASSERT_TRUE(db.exec("CREATE TABLE IF NOT EXISTS fonts (domain VARCHAR PRIMARY KEY NOT NULL, percent INTEGER)"));
        Transaction tx(db.handle());
        ASSERT_TRUE(tx.ok());
        Statement folder(db.handle(), "INSERT INTO bookmark (id, name, parent, type) VALUES (2, 'Folder', 0, 0)");
        ASSERT_TRUE(folder.stepDone());
        Statement bookmark(db.handle(), "INSERT INTO bookmark (name, url, parent, type) VALUES (?, ?, 2, 1)");
        Statement visit(db.handle(),
                        "INSERT INTO " + History::historyTableName() + " (name, url, created) VALUES (?, ?, '2026-01-05')");
        for (int i = 0; i < kRows; ++i) {
            const std::string n = std::to_string(i);
            bookmark.bindText(1, "bookmark " + n).bindText(2, "http://127.0.0.1/b" + n);
            ASSERT_TRUE(bookmark.stepDone());
            bookmark.reset();
            visit.bindText(1, "visit zq" + n + "zq").bindText(2, "http://127.0.0.1/v" + n);
            ASSERT_TRUE(visit.stepDone());
            visit.reset();
        }
        for (const char* sql : {"INSERT INTO savedPage (name, path) VALUES ('saved', 'http://127.0.0.1/saved')",
                                "INSERT INTO AceptedDomains VALUES ('https://127.0.0.1:8443', 'ab12')",
                                "INSERT INTO fonts VALUES ('127.0.0.1', 140)"})
            ASSERT_TRUE(db.exec(sql));
        ASSERT_TRUE(tx.commit());
    }


    // A new database, and the name of its table of visits (made now) or of bookmarks.
    static std::string freshTable(bool history) {
        removeDatabaseFiles();
        if (history) History::lastURL();
        return history ? History::historyTableName() : "bookmark";
    }

    // A leaf page in the middle of a table.
    static std::int64_t middleLeaf(const std::string& table) {
        auto pages = queryTexts("SELECT pageno FROM dbstat WHERE name = '" + table + "' AND pagetype = 'leaf' ORDER BY path");
        return pages.empty() ? -1 : std::stoll(pages[pages.size() / 2]);
    }

    // The position among the pages `pagesOf` lists (a "FROM dbstat ..." clause, in the order of the tree) of the one
    // holding the table's row at `index` (0 for its first).
    static std::size_t pageHoldingRow(const std::string& pagesOf, std::size_t index) {
        const auto cells = queryTexts("SELECT ncell " + pagesOf);
        std::size_t page = 0;
        for (std::size_t counted = 0; (counted += std::stoull(cells[page])) <= index;) ++page;
        return page;
    }

    // The ids `table` holds now.
    static std::vector<std::int64_t> idsOf(const std::string& table) {
        std::vector<std::int64_t> ids;
        for (const std::string& id : queryTexts("SELECT id FROM " + table)) ids.push_back(std::stoll(id));
        return ids;
    }

    // Every row of the damaged file's `table` among `ids` that still reads, found one id at a time, apart from the
    // copy: id and address.
    static std::map<std::int64_t, std::string> rowsThatRead(const fs::path& file, const std::string& table,
                                                            const std::string& column,
                                                            const std::vector<std::int64_t>& ids) {
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(raw, ("SELECT " + column + " FROM " + table + " WHERE id = ?").c_str(), -1, &st,
                                     nullptr),
                  SQLITE_OK);
        std::map<std::int64_t, std::string> rows;
        for (std::int64_t id : ids) {
            sqlite3_bind_int64(st, 1, id);
            if (sqlite3_step(st) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                rows[id] = text ? text : "<NULL>";
            }
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_close(raw);
        return rows;
    }

    static std::map<std::int64_t, std::string> rowsNow(const std::string& table, const std::string& column) {
        DataBase::Session db;
        Statement st(db.handle(), "SELECT id, " + column + " FROM " + table);
        std::map<std::int64_t, std::string> rows;
        while (st.stepRow()) rows[st.int64(0)] = st.text(1).value_or("<NULL>");
        return rows;
    }

    static bool checkInBackground() {
        bool done = false, sound = false;
        DataBase::checkInBackground([&](bool s) {
            sound = s;
            done = true;
        });
        EXPECT_TRUE(MainQueue::runUntil([&] { return done; }, 120));
        return sound;
    }
};

// A damaged page hides none of the rest: every row that still reads is carried into the new database, the parts
// that lost rows are named in the notice, and the history's suggestions work on what was carried. Damage in the
// bookmarks is found at open; damage in the history (which can be large) only by the whole-file check after
// start-up, never by the open.
TEST_F(DataBaseRescueTest, EveryRowThatStillReadsIsCarriedIntoTheNewDatabase) {
    struct Case {
        const char* table;
        bool foundAtOpen;
        const char* part;
    };
    const Case cases[] = {{"bookmark", true, "bookmarks"}, {"history", false, "history"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        removeDatabaseFiles();
        fill();
        const std::string history = History::historyTableName();
        const std::string table = c.table == std::string("history") ? history : c.table;
        const std::int64_t size = pageSize(), leaf = middleLeaf(table);
        const auto ids = idsOf(table);
        ASSERT_GT(leaf, 1);
        DataBase::finalizeStatements();
        const fs::path file = DataBase::getDBPath();
        ASSERT_FALSE(fs::exists(fs::path(file) += "-wal"));
        writeInto(file, static_cast<std::size_t>((leaf - 1) * size), std::string(static_cast<std::size_t>(size), '\xa5'));
        const std::string damaged = fileBytes(file);
        const auto readable = rowsThatRead(file, table, "url", ids);

        Notices notices;
        ASSERT_TRUE(openSettled());
        EXPECT_EQ(notices.setAside.size(), c.foundAtOpen ? 1u : 0u);
        if (!c.foundAtOpen) {
            EXPECT_FALSE(checkInBackground());
        }
        ASSERT_EQ(notices.setAside.size(), 1u);
        EXPECT_THAT(notices.setAside[0].unreadable, testing::ElementsAre(c.part));
        EXPECT_TRUE(fileBytes(notices.setAside[0].path) == damaged) << "kept as it was";

        const std::int64_t bookmarks = queryInt("SELECT COUNT(*) FROM bookmark WHERE parent = 2");
        const std::int64_t visits = queryInt("SELECT COUNT(*) FROM " + history);
        EXPECT_EQ(table == "bookmark" ? visits : bookmarks, kRows) << "the undamaged part whole";
        const std::int64_t kept = table == "bookmark" ? bookmarks : visits;
        EXPECT_LT(kept, kRows);
        EXPECT_TRUE(rowsNow(table, "url") == readable) << kept << " carried of " << readable.size() << " that read";
        const std::string prefix = table == "bookmark" ? "http://127.0.0.1/b" : "http://127.0.0.1/v";
        for (int row : {0, kRows - 1})
            EXPECT_EQ(queryInt("SELECT COUNT(*) FROM " + table + " WHERE url = '" + prefix + std::to_string(row) + "'"), 1)
                << "row " << row;
        EXPECT_EQ(queryTexts("SELECT name FROM bookmark WHERE id = 2"), std::vector<std::string>{"Folder"});
        EXPECT_EQ(queryInt("SELECT COUNT(*) FROM savedPage"), 1);
        EXPECT_EQ(queryTexts("SELECT certificate FROM AceptedDomains"), std::vector<std::string>{"ab12"});
        EXPECT_EQ(queryInt("SELECT percent FROM fonts WHERE domain = '127.0.0.1'"), 140);
        auto found = History::getHistoryForToken("zq" + std::to_string(kRows - 1) + "zq");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].url(), "http://127.0.0.1/v" + std::to_string(kRows - 1));
        EXPECT_TRUE(checkInBackground()) << "the new database is sound";
    }
}

// Past a page that does not read, the copy goes on from the first row behind it: the rows carried are exactly those
// that still read one by one, wherever the damage lies in the table's tree, and however many damaged runs a sound leaf
// lies between; where only a page between the root and the leaves was lost, every row, as the leaves it no longer
// leads to hold them.
TEST_F(DataBaseRescueTest, TheRowsCarriedAreEveryRowThatStillReadsWhereverTheDamageLies) {
    // The first, a middle or the last such page in the table's order, or the leaf across a jump of a billion ids that
    // the second half of the rows makes (so that no search may try every id the damage spans).
    enum Pick { kFirst, kMiddle, kLast, kAcrossTheJump };
    struct Case {
        const char* where;
        bool history;  // the visits (found damaged by the whole-file check), else the bookmarks (found at open)
        int rows, width;  // wide rows make a tree of three levels, so a page between the root and the leaves exists
        const char* pageType;
        Pick pick;
        int before = 1, after = 0;  // with `after`: from the picked page `before` leaves zeroed, one left sound, then
                                    // `after` more zeroed
    };
    const Case cases[] = {{"the first leaf", false, 20000, 20, "leaf", kFirst},
                          {"a middle leaf", false, 20000, 20, "leaf", kMiddle},
                          {"the last leaf", false, 20000, 20, "leaf", kLast},
                          {"a page between the root and the leaves", false, 4000, 1900, "internal", kMiddle},
                          {"a leaf whose ids lie a billion apart", false, 20000, 20, "leaf", kAcrossTheJump},
                          {"1 leaf, a sound one, 16 leaves", false, 20000, 20, "leaf", kMiddle, 1, 16},
                          {"2 leaves, a sound one, 8 leaves", false, 20000, 20, "leaf", kMiddle, 2, 8},
                          {"4 leaves, a sound one, 4 leaves", false, 20000, 20, "leaf", kMiddle, 4, 4},
                          {"8 leaves, a sound one, 16 leaves", false, 20000, 20, "leaf", kMiddle, 8, 16},
                          {"visits: 2 leaves, a sound one, 16 leaves", true, 1500, 180, "leaf", kMiddle, 2, 16},
                          {"visits: 4 leaves, a sound one, 8 leaves", true, 1500, 180, "leaf", kMiddle, 4, 8},
                          {"visits: 8 leaves, a sound one, 8 leaves", true, 1500, 180, "leaf", kMiddle, 8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const std::string table = freshTable(c.history);
        {
            DataBase::Session db;
            Transaction tx(db.handle());
            const std::string columns = c.history ? " (id, name, url, created) VALUES (?3, ?1, ?2, '2026-01-05')"
                                                  : " (id, name, url, parent, type) VALUES (?3, ?1, ?2, 0, 1)";
            Statement add(db.handle(), "INSERT INTO " + table + columns);
            for (int i = 0; i < c.rows; ++i) {
                const std::string n = std::to_string(i);
                add.bindText(1, std::string(static_cast<std::size_t>(c.width), 'n') + n);
                add.bindText(2, "http://127.0.0.1/" + n);
                if (c.pick == kAcrossTheJump && i >= c.rows / 2)
                    add.bindInt(3, (std::int64_t{1} << 30) + i);
                else
                    add.bindNull(3);
                ASSERT_TRUE(add.stepDone());
                add.reset();
            }
            ASSERT_TRUE(tx.commit());
        }
        const std::string pageOf = "FROM dbstat WHERE name = '" + table + "' AND pagetype = '" + c.pageType +
                                   "' AND path <> '/' ORDER BY path";
        const auto pages = queryTexts("SELECT pageno " + pageOf);
        ASSERT_GE(pages.size(), static_cast<std::size_t>(std::max(3, c.before + 1 + c.after + 2)));
        const std::size_t run = static_cast<std::size_t>(c.after ? c.before + 1 + c.after : 1);
        std::size_t first = c.pick == kFirst ? 0 : c.pick == kLast ? pages.size() - run : (pages.size() + 1 - run) / 2;
        // The leaf of the first far row: the row after the reserved one and the near half.
        if (c.pick == kAcrossTheJump) first = pageHoldingRow(pageOf, static_cast<std::size_t>(1 + c.rows / 2));
        std::vector<std::int64_t> zeroed;
        for (std::size_t i = 0; i < run; ++i)
            if (!c.after || i != static_cast<std::size_t>(c.before)) zeroed.push_back(std::stoll(pages[first + i]));
        const std::int64_t size = pageSize();
        const auto ids = idsOf(table);
        auto made = rowsNow(table, "url");
        DataBase::finalizeStatements();
        const fs::path file = DataBase::getDBPath();
        for (std::int64_t page : zeroed)
            writeInto(file, static_cast<std::size_t>((page - 1) * size), std::string(static_cast<std::size_t>(size), '\0'));
        auto readable = rowsThatRead(file, table, "url", ids);
        if (!c.history) {
            // The reserved bookmark row, which the new database has of its own.
            readable.erase(1);
            made.erase(1);
        }
        ASSERT_LT(readable.size(), static_cast<std::size_t>(c.rows));
        ASSERT_GT(readable.size(), 0u);

        Notices notices;
        ASSERT_TRUE(openSettled());
        if (c.history) {
            EXPECT_TRUE(notices.setAside.empty());
            EXPECT_FALSE(checkInBackground());
        }
        ASSERT_EQ(notices.setAside.size(), 1u);
        EXPECT_THAT(notices.setAside[0].unreadable, testing::ElementsAre(c.history ? "history" : "bookmarks"));
        auto carried = rowsNow(table, "url");
        if (!c.history) carried.erase(1);
        const auto& whole = c.pageType == std::string("leaf") ? readable : made;
        EXPECT_TRUE(carried == whole) << carried.size() << " carried of " << readable.size() << " that read, "
                                      << whole.size() << " on sound leaves";
    }
}

// Finding where the reading starts again costs a few lookups per damaged page, however many ids the page held: the
// search once tried every id a damaged run spanned, which on a large history kept the window still for half a minute.
// Every row that reads is still carried, also from a sound leaf before damage that runs to the end, which no probe at
// growing distances meets. The rows are narrow, hundreds to a leaf.
TEST_F(DataBaseRescueTest, FindingWhereTheReadingStartsAgainCostsAFewLookupsPerDamagedPage) {
    enum Damage { kThirdAtRandom, kRunsOfEight, kRunsOfEightToTheLast, kAcrossTheJump };
    struct Case {
        const char* where;
        bool history;  // the visits (found damaged by the whole-file check), else the bookmarks (found at open)
        Damage damage;
    };
    const Case cases[] = {{"a third of the bookmarks' leaves, at random", false, kThirdAtRandom},
                          {"a third of the visits' leaves, at random", true, kThirdAtRandom},
                          {"the visits' leaves in runs of eight, a sound one between", true, kRunsOfEight},
                          {"the bookmarks' leaves in runs of eight to the last, a sound one between", false,
                           kRunsOfEightToTheLast},
                          {"the bookmarks' leaf across a jump of a billion ids the second half makes", false,
                           kAcrossTheJump}};
    constexpr int kNarrowRows = 30000;
    // Per damaged page, a probe per bit of the ids it held to pass it and as many to halve back (9 bits here), and a
    // probe or two to look for a sound leaf beside it; and once, a probe per bit of the ids a search may span.
    constexpr std::int64_t kProbesPerPage = 32, kProbesOnce = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const std::string table = freshTable(c.history);
        {
            DataBase::Session db;
            Transaction tx(db.handle());
            const std::string columns = c.history ? " (id, url, created) VALUES (?1, 'v', '2026-01-05')"
                                                  : " (id, url, parent, type) VALUES (?1, 'b', 0, 1)";
            Statement add(db.handle(), "INSERT INTO " + table + columns);
            for (int i = 0; i < kNarrowRows; ++i) {
                if (c.damage == kAcrossTheJump && i >= kNarrowRows / 2)
                    add.bindInt(1, (std::int64_t{1} << 30) + i);
                else
                    add.bindNull(1);
                ASSERT_TRUE(add.stepDone());
                add.reset();
            }
            ASSERT_TRUE(tx.commit());
        }
        const std::string leafOf = "FROM dbstat WHERE name = '" + table + "' AND pagetype = 'leaf' ORDER BY path";
        const auto leaves = queryTexts("SELECT pageno " + leafOf);
        ASSERT_GT(leaves.size(), 100u);
        ASSERT_GT(kNarrowRows / leaves.size(), 150u) << "narrow rows";
        std::vector<std::int64_t> zeroed;
        if (c.damage == kAcrossTheJump) {
            // The leaf of the first far row, past the reserved row.
            zeroed.push_back(std::stoll(leaves[pageHoldingRow(leafOf, static_cast<std::size_t>(1 + kNarrowRows / 2))]));
        } else {
            // The open reads the first and last id of each list: the damage never takes the first leaf, and the last
            // only where it runs to the end.
            std::mt19937 pick(7);
            const std::size_t end = leaves.size() - (c.damage == kRunsOfEightToTheLast ? 0 : 1);
            for (std::size_t i = 1; i < end; ++i)
                if (c.damage == kThirdAtRandom ? pick() % 3 == 0 : (end - i) % 9 != 0)
                    zeroed.push_back(std::stoll(leaves[i]));
        }
        const std::int64_t size = pageSize();
        const auto ids = idsOf(table);
        DataBase::finalizeStatements();
        const fs::path file = DataBase::getDBPath();
        const std::string zeros(static_cast<std::size_t>(size), '\0');
        for (std::int64_t page : zeroed) writeInto(file, static_cast<std::size_t>((page - 1) * size), zeros);
        auto readable = rowsThatRead(file, table, "url", ids);
        if (!c.history) readable.erase(1);  // the reserved bookmark row, which the new database has of its own

        Notices notices;
        const std::int64_t before = rescue::probesSpent();
        ASSERT_TRUE(openSettled());
        if (c.history) {
            {
                // A visit after the open, as a browser that runs makes: the check and the rescue read through the log.
                DataBase::Session db;
                ASSERT_TRUE(db.exec(("INSERT INTO " + table + " (url, created) VALUES ('v', '2026-01-05')").c_str()));
                readable[sqlite3_last_insert_rowid(db.handle())] = "v";
                ASSERT_GT(fs::file_size(fs::path(file) += "-wal"), 0u);
            }
            EXPECT_FALSE(checkInBackground());
        }
        ASSERT_EQ(notices.setAside.size(), 1u);
        auto carried = rowsNow(table, "url");
        if (!c.history) carried.erase(1);
        EXPECT_TRUE(carried == readable) << carried.size() << " carried of " << readable.size() << " that read";
        const std::int64_t spent = rescue::probesSpent() - before;
        EXPECT_LE(spent, kProbesOnce + kProbesPerPage * static_cast<std::int64_t>(zeroed.size()))
            << zeroed.size() << " pages damaged of " << leaves.size();
    }
}

// Damage that reads as rows: random bytes or zeros over part of a page make cells of ids far off, values no row of the
// table holds, or pointers into the page's own header. What is carried is what a lookup of its id reads in the damaged
// file (whatever ids the damage shows), every row that still reads as it was made is among it (none hidden behind a
// made-up id), and no carried row holds a number or blob where the table keeps text, or an empty or cut address.
TEST_F(DataBaseRescueTest, DamageThatReadsAsRowsIsNotCarriedAndHidesNoRowBehindIt) {
    enum Damage {
        kRandomSectors,
        kZeroedSectors,
        kPointersIntoTheHeader,
        kTwoRandomSectors,
        kBentCellPointers,
        kSectorsAroundSoundLeaves,
        kCellReadAsALaterRow,
    };
    struct Case {
        const char* what;
        bool history;  // the visits, else the bookmarks
        int rows;
        Damage damage;
        unsigned seed;
        std::size_t between = 0;  // the sound leaves between two damaged ones
    };
    constexpr int kVisits = 30000;
    const Case cases[] = {
        {"random bytes over a sector of 2% of the visits' leaves (1)", true, kVisits, kRandomSectors, 1},
        {"random bytes over a sector of 2% of the visits' leaves (2)", true, kVisits, kRandomSectors, 2},
        {"random bytes over a sector of 2% of the visits' leaves (3)", true, kVisits, kRandomSectors, 3},
        {"zeros over a sector of 2% of the visits' leaves", true, kVisits, kZeroedSectors, 4},
        {"four cell pointers of a visits' leaf into its own header", true, 3000, kPointersIntoTheHeader, 5},
        {"two bookmark leaves partly overwritten", false, 559, kTwoRandomSectors, 14},
        {"the first cell pointers of the bookmarks' only leaf bent", false, 20, kBentCellPointers, 0},
        {"a visits' cell read as a later row of its leaf, the cell after it not read", true, kVisits,
         kCellReadAsALaterRow, 0},
        {"random bytes over a sector of two visits' leaves, a sound one between", true, 20000,
         kSectorsAroundSoundLeaves, 63, 1},
        {"random bytes over a sector of two visits' leaves, two sound ones between", true, 20000,
         kSectorsAroundSoundLeaves, 111, 2},
        {"random bytes over a sector of two visits' leaves, three sound ones between", true, 20000,
         kSectorsAroundSoundLeaves, 55, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string table = freshTable(c.history);
        {
            DataBase::Session db;
            // Without the search index, which the rescue never carries: the visits go in faster.
            if (c.history) {
                ASSERT_TRUE(dropSearchIndex(db, History::historyTableID()));
            }
            Transaction tx(db.handle());
            Statement add(db.handle(),
                          c.history ? "INSERT INTO " + table + " (name, url, created) VALUES (?1, ?2, '2026-01-05')"
                                    : "INSERT INTO bookmark (name, url, parent, type) VALUES (?1, ?2, 0, 1)");
            for (int i = 0; i < c.rows; ++i) {
                const std::string n = std::to_string(i);
                add.bindText(1, "Page about article " + n)
                    .bindText(2, "https://www.example" + std::to_string(i % 3000) + ".test/article/" + n + "?ref=home");
                ASSERT_TRUE(add.stepDone());
                add.reset();
            }
            ASSERT_TRUE(tx.commit());
        }
        // Each value with its storage class, byte for byte.
        std::string values;
        for (const char* column : c.history ? std::vector<const char*>{"name", "url", "created", "favicon_id"}
                                            : std::vector<const char*>{"name", "url", "parent", "type", "position"})
            values += std::string(values.empty() ? "" : " || '|' || ") + "typeof(" + column + ") || ':' || hex(" +
                      column + ")";
        auto rowsOfTable = [&] {
            std::map<std::int64_t, std::string> rows;
            DataBase::Session db;
            Statement st(db.handle(), "SELECT id, " + values + " FROM " + table);
            while (st.stepRow()) rows[st.int64(0)] = st.text(1).value_or("");
            if (!c.history) rows.erase(1);  // the reserved bookmark row, which the new database has of its own
            return rows;
        };
        const auto made = rowsOfTable();
        const auto leaves = queryTexts("SELECT pageno FROM dbstat WHERE name = '" + table +
                                       "' AND pagetype = 'leaf' ORDER BY path");
        ASSERT_GT(leaves.size(), c.damage == kBentCellPointers ? 0u : 10u);
        const std::int64_t size = pageSize();
        DataBase::finalizeStatements();
        const fs::path file = DataBase::getDBPath();
        std::mt19937 random(c.seed);
        auto sector = [&](std::int64_t page, bool zeros) {
            std::string bytes(512, '\0');
            if (!zeros)
                for (char& b : bytes) b = static_cast<char>(random());
            const std::size_t sectors = static_cast<std::size_t>(size / 512);
            writeInto(file, static_cast<std::size_t>((page - 1) * size) + random() % sectors * 512, bytes);
        };
        // A leaf's bytes, where they lie in the file, and how many cells it has.
        auto leafAt = [&](const std::string& page) {
            const auto at = static_cast<std::size_t>((std::stoll(page) - 1) * size);
            const std::string leaf = fileBytes(file).substr(at, static_cast<std::size_t>(size));
            return std::tuple{leaf, at, static_cast<std::size_t>(static_cast<unsigned char>(leaf[3]) << 8 |
                                                                 static_cast<unsigned char>(leaf[4]))};
        };
        auto pointerTo = [](std::size_t offset) {
            return std::string{static_cast<char>(offset >> 8), static_cast<char>(offset & 0xff)};
        };
        const std::size_t lastBytes = static_cast<std::size_t>(size) - 3;
        if (c.damage == kPointersIntoTheHeader) {
            // A leaf's header: 8 bytes, then a pointer to each cell. Four pointers in the middle of an early leaf point
            // at the last pointer, whose bytes read as a cell of an id far beyond the table's.
            const std::int64_t page = std::stoll(leaves[3]);
            const std::string leaf = fileBytes(file).substr(static_cast<std::size_t>((page - 1) * size), 8);
            ASSERT_EQ(leaf[0], '\x0d') << "a table leaf";
            const std::size_t cells = static_cast<unsigned char>(leaf[3]) << 8 | static_cast<unsigned char>(leaf[4]);
            const std::size_t lastPointer = 8 + 2 * (cells - 1);
            for (std::size_t i = 0; i < 4; ++i)
                writeInto(file, static_cast<std::size_t>((page - 1) * size) + 8 + 2 * (cells / 2 + i),
                          std::string{static_cast<char>(lastPointer >> 8), static_cast<char>(lastPointer & 0xff)});
        } else if (c.damage == kBentCellPointers) {
            // The first of the only leaf's cell pointers leads to the cell of its last row but one, which is then
            // read first, and the eight after it to the page's last bytes, a cell whose values run off the page.
            ASSERT_EQ(leaves.size(), 1u);
            const auto [leaf, at, cells] = leafAt(leaves[0]);
            ASSERT_EQ(leaf[0], '\x0d') << "a table leaf";
            ASSERT_GT(cells, 12u);
            std::string pointers = leaf.substr(8 + 2 * (cells - 2), 2);
            for (int i = 0; i < 8; ++i) pointers += pointerTo(lastBytes);
            writeInto(file, at + 8, pointers);
        } else if (c.damage == kCellReadAsALaterRow) {
            // A cell of an early leaf reads as a later row of the leaf (the bytes of its id those of the row a lookup
            // meets first, its values its own), and the pointer of the cell after it leads to the page's last bytes, a
            // cell whose values run off the page: the reading in order fails just past the row read early.
            const auto [leaf, at, cells] = leafAt(leaves[3]);
            ASSERT_EQ(leaf[0], '\x0d') << "a table leaf";
            // Where the id of a cell lies (past the size of its values) and how many bytes it takes.
            auto idOf = [&](std::size_t cell) {
                std::size_t p = static_cast<unsigned char>(leaf[8 + 2 * cell]) << 8 |
                                static_cast<unsigned char>(leaf[9 + 2 * cell]);
                while (leaf[p] & 0x80) ++p;
                const std::size_t start = ++p;
                while (leaf[p] & 0x80) ++p;
                return std::pair{start, p + 1 - start};
            };
            const std::size_t later = (cells - 1) / 2, early = later - 8;
            const auto [laterID, length] = idOf(later);
            const auto [earlyID, earlyLength] = idOf(early);
            ASSERT_EQ(length, earlyLength);
            writeInto(file, at + earlyID, leaf.substr(laterID, length));
            writeInto(file, at + 8 + 2 * (early + 1), pointerTo(lastBytes));
        } else if (c.damage == kSectorsAroundSoundLeaves) {
            // Never the first or the last leaf, whose ids the open reads.
            const std::size_t first = 1 + random() % (leaves.size() - c.between - 3);
            for (std::size_t i : {first, first + 1 + c.between}) sector(std::stoll(leaves[i]), false);
        } else {
            std::vector<std::string> picked(leaves.begin() + 1, leaves.end() - 1);
            std::shuffle(picked.begin(), picked.end(), random);
            picked.resize(c.damage == kTwoRandomSectors ? 2 : std::max<std::size_t>(1, leaves.size() / 50));
            for (const std::string& page : picked) sector(std::stoll(page), c.damage == kZeroedSectors);
        }

        Notices notices;
        ASSERT_TRUE(openSettled());
        if (notices.setAside.empty()) checkInBackground();
        ASSERT_EQ(notices.setAside.size(), 1u);
        const auto carried = rowsOfTable();
        // What a lookup of each id made or carried reads in the damaged file.
        std::map<std::int64_t, std::string> read;
        {
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open_v2(notices.setAside[0].path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr),
                      SQLITE_OK);
            sqlite3_stmt* st = nullptr;
            const std::string byID = "SELECT " + values + " FROM " + table + " WHERE id = ?";
            ASSERT_EQ(sqlite3_prepare_v2(raw, byID.c_str(), -1, &st, nullptr), SQLITE_OK);
            for (const auto* rows : {&made, &carried})
                for (const auto& [id, row] : *rows) {
                    sqlite3_bind_int64(st, 1, id);
                    if (sqlite3_step(st) == SQLITE_ROW)
                        read[id] = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                    sqlite3_reset(st);
                }
            sqlite3_finalize(st);
            sqlite3_close(raw);
        }
        std::size_t readAsMade = 0, hidden = 0, madeUp = 0;
        for (const auto& [id, row] : made) {
            if (read.contains(id) && read[id] == row) {
                ++readAsMade;
                hidden += !carried.contains(id) || carried.at(id) != row;
            }
        }
        // A row the lookup misses among damaged cells may still be carried as it was made.
        for (const auto& [id, row] : carried)
            madeUp += (!read.contains(id) || read[id] != row) && (!made.contains(id) || made.at(id) != row);
        EXPECT_EQ(hidden, 0u) << "of " << readAsMade << " rows that read as made, of " << made.size();
        EXPECT_EQ(madeUp, 0u) << "of " << carried.size() << " carried";
        EXPECT_LT(readAsMade, made.size()) << "damage that lost rows";
        const std::string unlike =
            c.history ? "typeof(name) NOT IN ('text', 'null') OR typeof(url) <> 'text' OR "
                        "length(CAST(url AS BLOB)) = 0 OR instr(CAST(url AS BLOB), X'00') > 0"
                      : "typeof(name) NOT IN ('text', 'null') OR typeof(url) NOT IN ('text', 'null')";
        EXPECT_EQ(queryInt("SELECT COUNT(*) FROM " + table + " WHERE " + unlike), 0) << "rows no store writes";
    }
}

// Damage no check at open sees (an entry of the visits' index that names no row: the history is not read at open): the
// statement that meets it fails, and the next store call starts the rescue that sets the file aside with every row
// carried over.
TEST_F(DataBaseRescueTest, DamageMetByAStatementSetsTheFileAsideAtTheNextCall) {
    for (int i = 0; i < 50; ++i) {
        History visit;
        visit.setUrl("http://127.0.0.1/" + std::to_string(i));
        visit.setName("kept " + std::to_string(i));
        visit.addHistory();
    }
    const std::int64_t size = pageSize();
    const std::int64_t root =
        queryInt("SELECT rootpage FROM sqlite_master WHERE name = 'nameIndex" + History::historyTableName() + "'");
    DataBase::finalizeStatements();
    const fs::path file = DataBase::getDBPath();
    // The index's one page: the last byte of an entry's record header is the type of its row id, a one-byte integer,
    // made one no row id can have.
    std::string page = fileBytes(file).substr(static_cast<std::size_t>((root - 1) * size), static_cast<std::size_t>(size));
    ASSERT_EQ(page[0], '\x0a') << "an index leaf";
    const std::size_t cell = static_cast<unsigned char>(page[10]) << 8 | static_cast<unsigned char>(page[11]);
    ASSERT_EQ(page[cell + static_cast<std::size_t>(page[cell + 1])], '\x01') << "a one-byte row id";
    writeInto(file, static_cast<std::size_t>((root - 1) * size) + cell + static_cast<std::size_t>(page[cell + 1]), "\x07");

    Notices notices;
    ASSERT_TRUE(openSettled());
    EXPECT_TRUE(notices.setAside.empty()) << "not seen at open";
    History::getHistoryLimit(100);
    EXPECT_TRUE(notices.setAside.empty()) << "never under a statement";
    EXPECT_FALSE(DataBase::rescueUnderWay());
    ASSERT_TRUE(DataBase::openDB());
    EXPECT_TRUE(DataBase::rescueUnderWay()) << "begun by the next call";
    waitForRescue();
    EXPECT_EQ(History::getHistoryLimit(100).size(), 50u);
    ASSERT_EQ(notices.setAside.size(), 1u);
    EXPECT_TRUE(notices.setAside[0].unreadable.empty());
    History visit;
    visit.setUrl("http://127.0.0.1/new");
    visit.addHistory();
    EXPECT_EQ(History::lastURL(), "http://127.0.0.1/new");
}

// A visit whose insertion met damage in the history's page and in its search index: the insertion went through once
// the index was set aside, into that page, which the rescue then could not read, and the visit went with the file set
// aside. It is in the file that replaces the damaged one, once: made off the window's thread, which waits for the
// rescue, under the id it was told; made on it, once the rescue is over.
TEST_F(DataBaseRescueTest, AVisitWhoseInsertionMetDamageIsInTheFileThatReplacesIt) {
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "on the window's thread" : "off it");
        removeDatabaseFiles();
        // The day's text is part of each row: the leaf's layout, which the damage below fits, depends on it.
        History::setClock([] { return std::time_t{1767614400}; });
        for (int i = 0; i < 20; ++i) {
            History visit;
            visit.setUrl("http://site" + std::to_string(i) + ".test/page?ref=home");
            visit.setName("Page " + std::to_string(i));
            visit.addHistory();
        }
        History::setClock(nullptr);
        const std::int64_t size = pageSize();
        const std::string history = History::historyTableName();
        const auto rootOf = [&](const std::string& name) {
            return queryInt("SELECT rootpage FROM sqlite_master WHERE name = '" + name + "'");
        };
        const std::int64_t leaf = rootOf(history), terms = rootOf("historySearch" + history.substr(7) + "_idx");
        DataBase::finalizeStatements();
        const fs::path file = DataBase::getDBPath();
        const auto at = static_cast<std::size_t>((leaf - 1) * size);
        ASSERT_EQ(fileBytes(file).substr(at, 5), std::string("\x0d\0\0\0\x14", 5)) << "one leaf holds the 20 visits";
        // The leaf's cell pointers as a stray write left them (a fuzzed input's): lookups of ids go astray among them,
        // while a new visit still goes in at the leaf's end. The end of the page of the index's terms is no entry, so
        // the insertion's change of the index fails.
        writeInto(file, at + 8,
                  std::string("\xff\x11\xff\xff\x00\x00\x16\x00\x00\x00\x00\x00\x40\xff\x00\x00\x00\x74\x65\x72"
                              "\x00\x00\x00\x08\x00\x06\xea\x2b\xff\x7d\xab\xff\x0b\x08\x2c\x10\x00\x00\x40\xff"
                              "\xff\xff\x00\xfe\xff\x43\x52\x45",
                              48));
        writeInto(file, static_cast<std::size_t>(terms * size) - 113, std::string(89, '\x8f'));

        Notices notices;
        History visit;
        visit.setUrl("http://127.0.0.1/new");
        visit.setName("new");
        if (window) {
            visit.addHistory();
            waitForRescue();
        } else {
            offTheMainThread([&] {
                visit.addHistory();
                return true;
            });
        }
        EXPECT_EQ(History::lastURL(), "http://127.0.0.1/new");
        ASSERT_EQ(notices.setAside.size(), 1u);
        EXPECT_THAT(notices.setAside[0].unreadable, testing::Contains("history"));
        if (!window) {
            EXPECT_EQ(queryInt("SELECT COUNT(*) FROM " + history + " WHERE url = 'http://127.0.0.1/new' AND id = " +
                               std::to_string(visit.historyID())),
                      1);
        }
        EXPECT_EQ(queryInt("SELECT COUNT(*) FROM " + history + " WHERE url = 'http://127.0.0.1/new'"), 1);
    }
}

// A list read through a page that does not read stops there, with no error, and the next store call starts the rescue:
// the first list of a day came back hundreds of visits short. A list that met damage is read again once the file
// is replaced (read off the window's thread, which waits for the rescue), so that it is never cut short: the days
// through a zeroed leaf of the history, a day's visits through a zeroed page of the index of their names, a folder's
// bookmarks and the folders to pick from (the last of them after the folder's links) through a zeroed page of theirs,
// and the suggestions for a short input, which read the newest visits first, through a zeroed last leaf of the history;
// each damaged once the store is open.
TEST_F(DataBaseRescueTest, AListThatMeetsDamageIsReadAgainInTheFileThatReplacesIt) {
    const auto lastLeaf = [](const std::string& table) {
        const auto pages =
            queryTexts("SELECT pageno FROM dbstat WHERE name = '" + table + "' AND pagetype = 'leaf' ORDER BY path");
        return pages.empty() ? std::int64_t{-1} : std::stoll(pages.back());
    };
    struct Case {
        const char* what;
        std::function<std::int64_t()> page;  // the one zeroed
        std::function<std::size_t()> listed;
        std::size_t whole;  // what the new file lists
    };
    const Case cases[] = {
        {"the days", [] { return middleLeaf(History::historyTableName()); },
         [] { return History::getDateArray().size(); }, 1},
        {"a day's visits", [] { return middleLeaf("nameIndex" + History::historyTableName()); },
         [] { return History::getHistoryForDate("2026-01-05").size(); }, kRows},
        {"a folder's bookmarks", [] { return middleLeaf("bookmarkParentIndex"); },
         [] { return Bookmark::getInitialDataToDisplay(2).size(); }, kRows + 1},
        {"the folders", [] { return middleLeaf("bookmarkParentIndex"); },
         [] { return Bookmark::getFolderDataDisplay(0).size(); }, 3},
        {"the suggestions", [&] { return lastLeaf(History::historyTableName()); },
         [] { return History::getHistoryForToken("zq").size(); }, History::kSuggestionLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeDatabaseFiles();
        fill();
        addBookmark("Inner", 2, std::nullopt);
        const std::int64_t size = pageSize(), leaf = c.page();
        ASSERT_GT(leaf, 1);
        DataBase::finalizeStatements();
        Notices notices;
        ASSERT_TRUE(openSettled());
        History::lastURL();  // as at start-up, which also checks the search index
        ASSERT_TRUE(notices.setAside.empty());
        writeInto(DataBase::getDBPath(), static_cast<std::size_t>((leaf - 1) * size),
                  std::string(static_cast<std::size_t>(size), '\0'));
        EXPECT_EQ(offTheMainThread(c.listed), c.whole);
        EXPECT_EQ(notices.setAside.size(), 1u);
    }
}

// The lists a person keeps by hand besides the bookmarks, read through a page that does not read: the saved pages of a
// folder, the folders to pick from (the last after the folder's pages) and every saved page, the trusted sites, the
// saved forms and logins, and the downloads. Each is read again once the file is replaced (off the window's thread,
// which waits for the rescue): a site or a form the list stopped short of could not be removed. The damage lies in the
// index a list is read through, which the rescue builds again whole, or in a leaf of the table, whose rows are lost
// with it.
TEST_F(DataBaseRescueTest, TheKeptListsThatMeetDamageAreReadAgainInTheFileThatReplacesIt) {
    const auto fillKept = [] {
        ASSERT_TRUE(AllowedDomains::initialCreate());
        ASSERT_TRUE(FormFields::initialCreate());
        ASSERT_FALSE(FileDownload::getFileDownloads().size());  // the downloads' table
        DataBase::Session db;
        Transaction tx(db.handle());
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(db.exec("INSERT INTO savedPage (id, name, type, parent) VALUES (2, 'Folder', 1, 0)"));
        Statement page(db.handle(), "INSERT INTO savedPage (name, path, type, parent) VALUES (?, ?, 0, 2)");
        Statement site(db.handle(), "INSERT INTO AceptedDomains (domain, certificate, keyForm) VALUES (?, 'ab12', 1)");
        Statement form(db.handle(), "INSERT INTO formFields (domain) VALUES (?)");
        Statement download(db.handle(), "INSERT INTO downloads (name, path, status, savedPageID, savePath) "
                                        "VALUES (?, ?, 2, 0, '')");
        for (int i = 0; i < kRows; ++i) {
            const std::string n = std::to_string(i);
            page.bindText(1, "saved page " + n).bindText(2, "http://127.0.0.1/p" + n);
            site.bindText(1, "https://site" + n + ".test");
            form.bindText(1, (i % 2 ? FormFields::htAuthPrefix() : "") + "http://127.0.0.1/form" + n);
            download.bindText(1, "file" + n + ".bin").bindText(2, "http://127.0.0.1/d" + n);
            for (Statement* st : {&page, &site, &form, &download}) {
                ASSERT_TRUE(st->stepDone());
                st->reset();
            }
        }
        ASSERT_TRUE(db.exec("INSERT INTO savedPage (name, type, parent) VALUES ('Inner', 1, 2)"));
        ASSERT_TRUE(tx.commit());
    };
    struct Case {
        const char* what;
        const char* damaged;  // the table or index a middle leaf of which is zeroed
        std::function<std::size_t()> listed;
        std::size_t sound;  // what it lists before the damage
    };
    const Case cases[] = {
        {"a folder's saved pages", "savedPageParentIndex",
         [] { return SavedPage::getInitialDataToDisplay(2).size(); }, kRows + 1},
        {"the folders of saved pages", "savedPageParentIndex", [] { return SavedPage::getFolderDataDisplay(0).size(); },
         3},
        {"every saved page", "savedPage", [] { return SavedPage::getSavedPages().size(); }, kRows + 2},
        {"the trusted sites", "sqlite_autoindex_AceptedDomains_1",
         [] { return AllowedDomains::getInitialDataToDisplay().size(); }, kRows},
        {"the saved forms", "sqlite_autoindex_formFields_1",
         [] { return FormFields::getInitialDataToDisplay(false).size(); }, kRows / 2},
        {"the saved logins", "sqlite_autoindex_formFields_1",
         [] { return FormFields::getInitialDataToDisplay(true).size(); }, kRows / 2},
        {"the downloads", "downloads", [] { return FileDownload::getFileDownloads().size(); }, kRows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeDatabaseFiles();
        fillKept();
        ASSERT_EQ(c.listed(), c.sound);
        const std::int64_t size = pageSize(), leaf = middleLeaf(c.damaged);
        ASSERT_GT(leaf, 1);
        // A leaf of a table loses its rows; one of an index loses nothing, built again from its table.
        const bool table = queryInt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '" +
                                    std::string(c.damaged) + "'") == 1;
        const std::int64_t cells = queryInt("SELECT ncell FROM dbstat WHERE pageno = " + std::to_string(leaf));
        const std::size_t lost = table ? static_cast<std::size_t>(cells) : 0;
        DataBase::finalizeStatements();
        Notices notices;
        ASSERT_TRUE(openSettled());
        writeInto(DataBase::getDBPath(), static_cast<std::size_t>((leaf - 1) * size),
                  std::string(static_cast<std::size_t>(size), '\0'));
        EXPECT_EQ(offTheMainThread(c.listed), c.sound - lost);
        EXPECT_EQ(notices.setAside.size(), 1u);
    }
}

// Clearing the saved form fields through a damaged list of their keys (a page of its table and one of its index
// zeroed): every secret of theirs goes, also those whose keys lay on a page that does not read, and the keys carried
// into the file that replaces the damaged one go too.
// The clear stopped at the damage, deleted the secrets of the keys it had read, and said it had cleared them all. Off
// the window's thread the clear waits for the rescue; on it, the keys carried over stay, and it says so, until a
// clear after the rescue.
TEST_F(DataBaseRescueTest, ClearingSavedFormFieldsThatMeetsDamageLeavesNoSecretAndNoKey) {
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "on the window's thread" : "off it");
        removeDatabaseFiles();
        ASSERT_TRUE(FormFields::initialCreate());
        auto& keychain = Keychain::useMemoryKeychain();
        for (int i = 0; i < kRows; ++i)
            ASSERT_TRUE(
                FormFields::addField("http://127.0.0.1/form" + std::to_string(i), "secret " + std::to_string(i)));
        Keychain::shared().set("SHARE_AUTH_Example", "username", "kept");
        ASSERT_EQ(keychain.size(), kRows + 1u);
        const std::int64_t size = pageSize(), leaf = middleLeaf("formFields"),
                           indexLeaf = middleLeaf("sqlite_autoindex_formFields_1");
        ASSERT_GT(leaf, 1);
        ASSERT_GT(indexLeaf, 1);
        DataBase::finalizeStatements();
        Notices notices;
        ASSERT_TRUE(openSettled());
        for (const std::int64_t page : {leaf, indexLeaf})
            writeInto(DataBase::getDBPath(), static_cast<std::size_t>((page - 1) * size),
                      std::string(static_cast<std::size_t>(size), '\0'));

        if (window) {
            EXPECT_FALSE(FormFields::clearFields());
            waitForRescue();
            EXPECT_FALSE(FormFields::getInitialDataToDisplay(false).empty()) << "the keys carried over";
        }
        EXPECT_TRUE(window ? FormFields::clearFields() : offTheMainThread(FormFields::clearFields));
        EXPECT_EQ(keychain.size(), 1u) << "only another service's secret";
        EXPECT_EQ(keychain.get("SHARE_AUTH_Example", "username"), std::optional<std::string>("kept"));
        EXPECT_TRUE(FormFields::getInitialDataToDisplay(false).empty());
        EXPECT_EQ(notices.setAside.size(), 1u);
    }
}

// Holds every rescue while it lives, until release(), once its copy is whole: what the store does meanwhile comes
// after the copy read the file, and is seen as it is.
class HeldCopy {
public:
    HeldCopy() {
        DataBase::setCopyHook([this](bool copied) {
            std::unique_lock lock(mutex_);
            if (!copied) {
                ++copies_;
                return;
            }
            ++copied_;
            changed_.notify_all();
            // Bounded only so that a rescue on the main thread (which would wait here for itself) fails the test.
            changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
        });
    }
    ~HeldCopy() {
        release();
        StoreTest::waitForRescue();
        DataBase::setCopyHook(nullptr);
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Releases the copy and waits for its worker to end without turning the main loop, as after the program's end.
    static bool ended(HeldCopy& held) {
        held.release();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (DataBase::rescueUnderWay() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !DataBase::rescueUnderWay();
    }
    int copies() {
        std::lock_guard lock(mutex_);
        return copies_;
    }
    int copied() {
        std::lock_guard lock(mutex_);
        return copied_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    int copies_ = 0, copied_ = 0;
};

// The window is never held up by a rescue: the new database is built off its thread, and the main loop goes on
// handling what a person does meanwhile (an event posted once the copy is made is handled while the rescue is held
// before its hand-over). The store serves from the damaged file, and what is written there after the copy read it is
// in the file that replaces it all the same: a bookmark
// added (under the id it was told) and one removed, a visit, a saved form of a table made on its first use, a site
// trusted; a history cleared meanwhile leaves none of its visits. A list that meets the damage meanwhile asks for no
// second rescue. Damage found at open (before the first page: the bookmarks, the saved pages), by a statement, or by
// the whole-file check (the history).
TEST_F(DataBaseRescueTest, TheWindowGoesOnWhileTheNewFileIsBuiltAndWhatItStoresMeanwhileIsInIt) {
    enum Found { kAtOpen, kByAStatement, kByTheCheck };
    struct Case {
        const char* what;
        Found found;
        const char* damaged;  // a leaf zeroed in it; "history" for the visits
        bool clearHistory;
    };
    const Case cases[] = {
        {"found at open", kAtOpen, "bookmark", false},
        {"found by a statement", kByAStatement, "history", false},
        {"found by the whole-file check", kByTheCheck, "history", false},
        // A clear of a damaged history fails as it meets the damage.
        {"found at open, the history cleared meanwhile", kAtOpen, "savedPage", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeDatabaseFiles();
        fill();
        const std::string history = History::historyTableName();
        const std::string damaged = c.damaged == std::string("history") ? history : c.damaged;
        const std::int64_t size = pageSize(), leaf = middleLeaf(damaged);
        ASSERT_GT(leaf, 1);
        const int removed = static_cast<int>(queryInt("SELECT max(id) FROM bookmark WHERE parent = 2"));
        DataBase::finalizeStatements();
        const fs::path file = DataBase::getDBPath();
        writeInto(file, static_cast<std::size_t>((leaf - 1) * size), std::string(static_cast<std::size_t>(size), '\0'));
        const std::string asItLay = fileBytes(file);

        Notices notices;
        HeldCopy held;
        bool checked = false;
        switch (c.found) {
            case kAtOpen:
                EXPECT_TRUE(DataBase::openDB()) << "served from the damaged file meanwhile";
                break;
            case kByAStatement:
                ASSERT_TRUE(DataBase::openDB());
                History::getDateArray();
                EXPECT_TRUE(DataBase::openDB());
                break;
            case kByTheCheck:
                ASSERT_TRUE(DataBase::openDB());
                DataBase::checkInBackground([&](bool) { checked = true; });
                break;
        }
        ASSERT_TRUE(MainQueue::runUntil([&] { return held.copied() > 0; }, 60)) << "a rescue's copy made";

        struct Meanwhile {
            bool handled = false, underWay = false;
            int added = 0;
            std::optional<bool> cleared;  // the history's, off the disk
        } meanwhile;
        MainQueue::post([&] {
            meanwhile.underWay = DataBase::rescueUnderWay() && notices.setAside.empty();
            meanwhile.added = addBookmark("meanwhile", 0, "http://127.0.0.1/meanwhile");
            Bookmark(removed).deleteBookmarksHelper(removed);
            if (c.clearHistory) {
                EXPECT_TRUE(History::clearHistory([&](bool cleared) { meanwhile.cleared = cleared; }));
            }
            History visit;
            visit.setUrl("http://127.0.0.1/meanwhile");
            visit.setName("meanwhile zqmeanwhilezq");
            visit.addHistory();
            EXPECT_TRUE(FormFields::addField("http://127.0.0.1/form.html", "meanwhile"));
            EXPECT_TRUE(AllowedDomains::addDomain("https://127.0.0.2:8443/", std::string(64, 'c')));
            History::getDateArray();  // may meet the damage again
            Bookmark::getInitialDataToDisplay(2);
            meanwhile.handled = true;
        });
        ASSERT_TRUE(MainQueue::runUntil([&] { return meanwhile.handled; }, 60));
        EXPECT_TRUE(meanwhile.underWay) << "handled while the copy was held";
        EXPECT_GT(meanwhile.added, 1);
        EXPECT_TRUE(notices.setAside.empty());
        held.release();
        ASSERT_TRUE(MainQueue::runUntil([&] { return !notices.setAside.empty(); }, 60));
        waitForRescue();
        if (c.found == kByTheCheck) {
            EXPECT_TRUE(MainQueue::runUntil([&] { return checked; }, 60)) << "the check's end waits for the rescue";
        }

        EXPECT_EQ(held.copies(), 1) << "one rescue";
        ASSERT_EQ(notices.setAside.size(), 1u);
        EXPECT_TRUE(fileBytes(notices.setAside[0].path) == asItLay) << "kept as it lay, what came meanwhile in its log";
        EXPECT_EQ(queryTexts("SELECT name FROM bookmark WHERE id = " + std::to_string(meanwhile.added)),
                  std::vector<std::string>{"meanwhile"});
        EXPECT_EQ(queryInt("SELECT COUNT(*) FROM bookmark WHERE id = " + std::to_string(removed)), 0);
        if (damaged != "bookmark") {
            EXPECT_EQ(queryInt("SELECT COUNT(*) FROM bookmark WHERE parent = 2"), kRows - 1);
        }
        EXPECT_EQ(History::lastURL(), "http://127.0.0.1/meanwhile");
        EXPECT_EQ(History::getHistoryForToken("zqmeanwhile").size(), 1u);
        const std::int64_t visits = queryInt("SELECT COUNT(*) FROM " + History::historyTableName());
        if (c.clearHistory) {
            EXPECT_EQ(visits, 1) << "only the visit after the clear";
            ASSERT_TRUE(MainQueue::runUntil([&] { return meanwhile.cleared.has_value(); }, 60));
            EXPECT_TRUE(*meanwhile.cleared) << "in the new file";
            EXPECT_EQ(queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name = '" + history + "'"), 0);
        } else {
            EXPECT_GT(visits, kRows / 2);
        }
        EXPECT_EQ(FormFields::getInitialDataToDisplay(false), std::vector<std::string>{"http://127.0.0.1/form.html"});
        EXPECT_EQ(AllowedDomains::getInitialDataToDisplay(),
                  (std::vector<std::string>{"https://127.0.0.1:8443", "https://127.0.0.2:8443"}));
    }
}

// Clear History while a damaged file is rescued: the icons the rescue gives back from the file's pages (their table's
// tree no longer reads) go too, once the new file serves, as does every icon no visit since the clear uses, and a
// visit made before the clear; what the window records after it stays. The clear deleted the icons the damaged tree
// still led to, and the new file kept every one the pages gave back; the visit, which waited to be stored again in the
// new file unless it was there, came back.
TEST_F(DataBaseRescueTest, AHistoryClearedWhileTheFileIsRescuedLeavesNoIconThePagesGiveBack) {
    fill();
    const std::string iconBytes = "icon of a cleared visit";
    {
        DataBase::Session db;
        Statement icon(db.handle(), "INSERT INTO favicon (base_url, data) VALUES (?, ?)");
        const std::string bytes = iconBytes + std::string(1000, '.');
        for (int i = 0; i < 200; ++i) {
            icon.bindText(1, "http://127.0.0.1/icon" + std::to_string(i)).bindBlob(2, Data(bytes.begin(), bytes.end()));
            ASSERT_TRUE(icon.stepDone());
            icon.reset();
        }
        ASSERT_TRUE(db.exec(("UPDATE " + History::historyTableName() + " SET favicon_id = id % 200 + 1").c_str()));
    }
    const std::int64_t size = pageSize(), root = queryInt("SELECT rootpage FROM sqlite_master WHERE name = 'favicon'");
    DataBase::finalizeStatements();
    const fs::path file = DataBase::getDBPath();
    ASSERT_EQ(fileBytes(file)[static_cast<std::size_t>((root - 1) * size)], '\x05') << "a root above leaves";
    writeInto(file, static_cast<std::size_t>((root - 1) * size), std::string(static_cast<std::size_t>(size), '\0'));

    Notices notices;
    HeldCopy held;
    ASSERT_TRUE(DataBase::openDB());
    DataBase::checkInBackground();
    ASSERT_TRUE(MainQueue::runUntil([&] { return held.copied() > 0; }, 60)) << "a rescue's copy made";
    auto cleared = std::make_shared<std::optional<bool>>();
    bool handled = false;
    MainQueue::post([&] {
        History before;
        before.setUrl("http://127.0.0.1/before-the-clear");
        before.addHistory();
        EXPECT_TRUE(History::clearHistory([cleared](bool ok) { *cleared = ok; }));
        History visit;
        visit.setUrl("http://127.0.0.1/meanwhile");
        visit.addHistory();
        handled = true;
    });
    ASSERT_TRUE(MainQueue::runUntil([&] { return handled; }, 60));
    held.release();
    ASSERT_TRUE(MainQueue::runUntil([&] { return !notices.setAside.empty(); }, 60));
    waitForRescue();
    ASSERT_TRUE(MainQueue::runUntil([cleared] { return cleared->has_value(); }, 60)) << "cleared in the new file";

    EXPECT_TRUE(**cleared);
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM favicon"), 0);
    EXPECT_EQ(queryTexts("SELECT url FROM " + History::historyTableName()),
              std::vector<std::string>{"http://127.0.0.1/meanwhile"}) << "a visit made before the clear went with it";
    for (const fs::path& f : {file, fs::path(file) += "-wal"})
        EXPECT_EQ(fileBytes(f).find(iconBytes), std::string::npos) << f.filename();
}

// A rescue that begins in the middle of a clear's steps, the cleared table's indexes made tables of their own trees: the
// copy leaves those out (entries of visits the person cleared, no part the browser knows), the reading of the pages
// walks them as the trees they are, the damage is named as ever, and the clear goes on in the new file until nothing of
// the cleared history is left. Carried, such a table whose page was damaged was named in the notice, by its own name,
// as a part that lost rows.
TEST_F(DataBaseRescueTest, ARescueInTheMiddleOfAClearLetsTheClearGoOnInTheNewFile) {
    struct Case {
        const char* what;
        bool inKeys;  // the damage is in the cleared visits' names made a table, found by the whole-file check
        std::vector<std::string> unreadable;
    };
    for (const Case& c : {Case{"a leaf of the bookmarks zeroed", false, {"bookmarks"}},
                          Case{"a leaf of the cleared names zeroed", true, {}}}) {
        SCOPED_TRACE(c.what);
        History::stopSearchIndexBuilds();  // the last case's clear, which would open the store again
        removeDatabaseFiles();
        fill();
        const std::string cleared = History::historyTableName(), keys = "nameIndex" + cleared;
        const auto left = [&] {
            return queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('" + cleared + "', '" + keys +
                            "', 'urlIndex" + cleared + "')");
        };
        History::stopSearchIndexBuilds();  // the clear's steps are taken here
        History::UpdateHistoryTableID();
        History::lastURL();  // the next table
        const auto keysLeft = [&]() -> std::int64_t {
            const bool table = queryInt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '" + keys +
                                        "'") == 1;
            return table ? queryInt("SELECT COUNT(*) FROM " + keys) : -1;
        };
        {
            DataBase::Session db;
            for (int step = 0; keysLeft() == -1; ++step) {
                ASSERT_LT(step, 1000);
                ASSERT_EQ(clearHistoryStep(db, History::historyTableID()), ClearStep::More);
            }
        }
        ASSERT_EQ(keysLeft(), kRows);
        const std::int64_t size = pageSize(), leaf = middleLeaf(c.inKeys ? keys : "bookmark");
        ASSERT_GT(leaf, 1);
        DataBase::finalizeStatements();
        writeInto(DataBase::getDBPath(), static_cast<std::size_t>((leaf - 1) * size),
                  std::string(static_cast<std::size_t>(size), '\0'));

        Notices notices;
        ASSERT_TRUE(DataBase::openDB());
        if (c.inKeys) {
            EXPECT_FALSE(checkInBackground());
        }
        waitForRescue();
        ASSERT_EQ(notices.setAside.size(), 1u);
        EXPECT_EQ(notices.setAside[0].unreadable, c.unreadable);
        EXPECT_GT(queryInt("SELECT COUNT(*) FROM bookmark"), kRows / 2);
        History::lastURL();  // the history's first use in the new file
        EXPECT_TRUE(MainQueue::runUntil([&] { return left() == 0; }, 60)) << "the clear goes on";
        EXPECT_EQ(queryInt("SELECT COUNT(*) FROM " + History::historyTableName()), 0);
    }
}

// The end of the program before the hand-over: the rescue is given up, the damaged file stays with what was written
// after its copy in its log, and the next start rescues it again at once (the damage here is one only the whole-file
// check finds) rather than take the new file left without a record, carrying that too.
TEST_F(DataBaseRescueTest, ARescueTheEndOfTheProgramCutsShortIsMadeAgainAtTheNextStart) {
    fill();
    const std::string history = History::historyTableName();
    const std::int64_t size = pageSize(), leaf = middleLeaf(history);
    DataBase::finalizeStatements();
    const fs::path file = DataBase::getDBPath();
    writeInto(file, static_cast<std::size_t>((leaf - 1) * size), std::string(static_cast<std::size_t>(size), '\0'));

    Notices notices;
    {
        HeldCopy held;
        ASSERT_TRUE(DataBase::openDB());
        DataBase::checkInBackground();
        ASSERT_TRUE(MainQueue::runUntil([&] { return held.copied() > 0; }, 60));
        History visit;
        visit.setUrl("http://127.0.0.1/meanwhile");
        visit.setName("meanwhile");
        visit.addHistory();
        ASSERT_GT(visit.historyID(), kRows) << "served from the damaged file";
        held.release();                  // the copy whole, its hand-over left to the window's loop
        DataBase::finalizeStatements();  // the end of the program, which waits for the copy's worker
        ASSERT_TRUE(HeldCopy::ended(held));
    }
    EXPECT_TRUE(notices.setAside.empty());
    EXPECT_TRUE(fs::exists(rescue::newDatabase(file))) << "the rescue was begun";

    ASSERT_TRUE(openSettled()) << "the next start";
    ASSERT_EQ(notices.setAside.size(), 1u);
    EXPECT_THAT(notices.setAside[0].unreadable, testing::ElementsAre("history"));
    EXPECT_EQ(History::lastURL(), "http://127.0.0.1/meanwhile");
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM bookmark WHERE parent = 2"), kRows);
    EXPECT_FALSE(fs::exists(rescue::newDatabase(file)));
}

// The program's end during a rescue, its copy under way: the copy stops, and its worker has ended once the store is
// closed; every visit made before the end is in the history after the next start, also those no file holds (the
// damaged file cannot serve, or their insertion met its damage). The copy went on inside SQLite as the program ended,
// and those visits, which waited for the new file on the window's loop, were lost with it.
TEST_F(DataBaseRescueTest, TheEndOfTheProgramDuringARescueEndsItsCopyAndKeepsEveryVisitMadeBefore) {
    struct Case {
        const char* what;
        bool serves;  // the damaged file serves meanwhile
    };
    for (const Case c : {Case{"a file that cannot serve", false}, Case{"the visits' last leaf damaged", true}}) {
        SCOPED_TRACE(c.what);
        removeDatabaseFiles();
        fill();
        const std::string history = History::historyTableName();
        const std::int64_t size = pageSize();
        const auto leaves = queryTexts("SELECT pageno FROM dbstat WHERE name = '" + history +
                                       "' AND pagetype = 'leaf' ORDER BY path");
        DataBase::finalizeStatements();
        const fs::path file = DataBase::getDBPath();
        if (c.serves) {
            writeInto(file, static_cast<std::size_t>((std::stoll(leaves.back()) - 1) * size),
                      std::string(static_cast<std::size_t>(size), '\0'));
        } else {
            writeInto(file, 0, "not a database at all");
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The copy begins once the program is ending.
            std::atomic<bool> ending{false};
            DataBase::setCopyHook([&](bool copied) {
                while (!copied && !ending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            for (int i = 0; i < 5; ++i) {
                History visit;
                visit.setUrl("http://127.0.0.1/before-the-end/" + std::to_string(i));
                visit.setName("before the end");
                visit.addHistory();
            }
            const bool rescued = DataBase::rescueUnderWay();
            ending = true;
            History::stopSearchIndexBuilds();
            DataBase::finalizeStatements();
            _exit(!rescued ? 2 : DataBase::rescueUnderWay() ? 3 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2) << "a rescue under way at the end";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "no copy left running once the store closed";

        Notices notices;
        ASSERT_TRUE(openSettled()) << "the next start";
        EXPECT_EQ(notices.setAside.size(), 1u);
        History::lastURL();  // the history's first use
        EXPECT_EQ(queryInt("SELECT COUNT(*) FROM " + History::historyTableName() + " WHERE name = 'before the end'"), 5);
        EXPECT_FALSE(fs::exists(fs::path(file) += ".visits")) << "stored, no longer kept beside";
    }
}

// A copy of the log into the file under way (a long job's, between two of its steps, without the store lock) when a
// rescue begins: it stops, and the damaged file is set aside as it lay, the later changes in its log beside it. The
// copy went on once the rescue had begun, and wrote the log into the file the rescue read and kept.
TEST_F(DataBaseRescueTest, ACopyOfTheLogUnderWayWhenARescueBeginsLeavesTheFileAsItLay) {
    fill();
    const std::int64_t size = pageSize(), leaf = middleLeaf(History::historyTableName());
    ASSERT_GT(leaf, 1);
    {
        // What was written so far is in the file, the changes from here on stay in the log.
        DataBase::Session db;
        ASSERT_TRUE(db.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
        sqlite3_wal_autocheckpoint(db.handle(), 0);
    }
    for (int i = 0; i < 100; ++i) addBookmark("in the log " + std::to_string(i), 0, "http://127.0.0.1/log");
    sqlite3_db_config(DataBase::getDataBase(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    DataBase::finalizeStatements();
    const fs::path file = DataBase::getDBPath();
    writeInto(file, static_cast<std::size_t>((leaf - 1) * size), std::string(static_cast<std::size_t>(size), '\0'));
    const std::string asItLay = fileBytes(file);

    Notices notices;
    ASSERT_TRUE(DataBase::openDB());
    std::atomic<bool> copying{false}, read{false};
    DataBase::setCheckpointHook([&] {
        copying = true;
        while (!DataBase::rescueUnderWay() && !read) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::thread job([] { DataBase::checkpoint(); });
    ASSERT_TRUE(MainQueue::runUntil([&] { return copying.load(); }, 60));
    History::getDateArray();  // meets the damage, and the rescue begins
    read = true;
    job.join();
    ASSERT_TRUE(DataBase::rescueUnderWay());
    DataBase::setCheckpointHook(nullptr);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !notices.setAside.empty(); }, 60));
    waitForRescue();
    EXPECT_TRUE(fileBytes(notices.setAside[0].path) == asItLay) << "set aside as it lay";
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM bookmark WHERE name LIKE 'in the log %'"), 100);
}

// A byte of the visits' index changed so that an entry names the next visit's row: the quick check and every read of
// the records pass it, and the history, read through that index, showed the next visit's address twice and never the
// address of the visit whose entry it was. The open never reads the history (SQLite's full check of a million visits
// takes seconds); the whole-file check after the first page finds it, and the index is built again in place: every
// visit is listed, nothing set aside.
TEST_F(DataBaseRescueTest, DamageInTheVisitsIndexIsFoundByTheWholeFileCheckAndTheIndexBuiltAgain) {
    std::set<std::string> urls;
    for (int i = 10; i < 60; ++i) {
        History visit;
        visit.setUrl("http://127.0.0.1/" + std::to_string(i));
        visit.setName("visit " + std::to_string(i));
        visit.addHistory();
        urls.insert(visit.url());
    }
    auto listed = [] {
        std::set<std::string> shown;
        for (const History& visit : History::getHistoryLimit(100)) shown.insert(visit.url());
        return shown;
    };
    const std::int64_t size = pageSize();
    const std::int64_t root =
        queryInt("SELECT rootpage FROM sqlite_master WHERE name = 'nameIndex" + History::historyTableName() + "'");
    DataBase::finalizeStatements();
    const fs::path file = DataBase::getDBPath();
    // The index's one page, its entries in the order of the names: the last byte of the sixth entry is its row id.
    const auto at = static_cast<std::size_t>((root - 1) * size);
    const std::string page = fileBytes(file).substr(at, static_cast<std::size_t>(size));
    ASSERT_EQ(page[0], '\x0a') << "an index leaf";
    const std::size_t cell =
        static_cast<unsigned char>(page[8 + 2 * 5]) << 8 | static_cast<unsigned char>(page[8 + 2 * 5 + 1]);
    const std::size_t rowid = cell + static_cast<unsigned char>(page[cell]);
    ASSERT_EQ(page[rowid], '\x06');
    writeInto(file, at + rowid, "\x07");

    Notices notices;
    ASSERT_TRUE(openSettled());
    ASSERT_NE(listed(), urls) << "a visit hidden";
    EXPECT_FALSE(checkInBackground()) << "found";
    EXPECT_EQ(listed(), urls);
    EXPECT_TRUE(notices.setAside.empty());
    EXPECT_EQ(queryTexts("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// A leaf page that lost its last cell (its cell count lowered by one, the cell's bytes counted as fragments instead)
// passes the quick check and reads whole, one entry short. A table that lost a row its indexes still hold is damage:
// building the indexes again from the rows would drop the last trace of that row, so the file is set aside as it lay
// and the person told that the part lost rows, every row that reads carried. An index that lost an entry of a row its
// table holds is built again in place, nothing set aside. The bookmarks are judged at open, the history by the
// whole-file check.
TEST_F(DataBaseRescueTest, ARowLostFromATableIsDamageAndAnEntryLostFromAnIndexIsBuiltAgain) {
    // The id of the row or entry of the leaf's last cell, which it loses.
    const auto loseLastCell = [](const fs::path& file, std::int64_t pageNumber, std::int64_t size) {
        const auto at = static_cast<std::size_t>((pageNumber - 1) * size);
        const std::string page = fileBytes(file).substr(at, static_cast<std::size_t>(size));
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(page[i]); };
        std::size_t p = 0;
        const auto varint = [&] {
            std::uint64_t v = 0;
            for (int i = 0; i < 9; ++i) {
                const unsigned char b = byte(p++);
                if (i == 8) return (v << 8) | b;
                v = (v << 7) | (b & 0x7f);
                if (b < 0x80) break;
            }
            return v;
        };
        const bool table = byte(0) == 0x0d;
        EXPECT_TRUE(table || byte(0) == 0x0a) << "a leaf";
        const std::size_t cells = byte(3) << 8 | byte(4);
        const std::size_t cell = p = byte(8 + 2 * (cells - 1)) << 8 | byte(9 + 2 * (cells - 1));
        const std::uint64_t payload = varint();
        const auto id = static_cast<std::int64_t>(table ? varint() : 0);
        const std::size_t length = p - cell + payload;
        EXPECT_LE(byte(7) + length, 255u);
        writeInto(file, at + 3,
                  std::string{static_cast<char>((cells - 1) >> 8), static_cast<char>((cells - 1) & 0xff)});
        writeInto(file, at + 7, std::string(1, static_cast<char>(byte(7) + length)));
        return id;
    };
    struct Case {
        const char* table;
        bool index;  // the leaf is one of the table's index, not of the table
        const char* part;
    };
    const Case cases[] = {{"bookmark", false, "bookmarks"},
                          {"history", false, "history"},
                          {"bookmark", true, "bookmarks"},
                          {"history", true, "history"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + (c.index ? "'s index" : ""));
        removeDatabaseFiles();
        fill();
        const std::string history = History::historyTableName();
        const bool bookmarks = c.table == std::string("bookmark");
        const std::string table = bookmarks ? "bookmark" : history;
        const std::int64_t size = pageSize();
        const std::string index = bookmarks ? "bookmarkParentIndex" : "nameIndex" + history;
        const std::int64_t leaf = middleLeaf(c.index ? index : table);
        ASSERT_GT(leaf, 1);
        DataBase::finalizeStatements();
        const fs::path file = DataBase::getDBPath();
        const std::int64_t lost = loseLastCell(file, leaf, size);
        const std::string damaged = fileBytes(file);
        {
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open_v2(("file:" + file.string() + "?immutable=1").c_str(), &raw,
                                      SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
                      SQLITE_OK);
            sqlite3_stmt* st = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA quick_check", -1, &st, nullptr), SQLITE_OK);
            ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
            EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") << "passes the quick check";
            sqlite3_finalize(st);
            sqlite3_close(raw);
        }
        const auto rows = [&] {
            return bookmarks ? queryInt("SELECT COUNT(*) FROM bookmark WHERE parent = 2")
                             : queryInt("SELECT COUNT(*) FROM " + history);
        };

        Notices notices;
        ASSERT_TRUE(openSettled());
        if (!bookmarks) {
            EXPECT_FALSE(checkInBackground());
        }
        if (c.index) {
            EXPECT_TRUE(notices.setAside.empty());
            EXPECT_EQ(rows(), kRows);
        } else {
            ASSERT_EQ(notices.setAside.size(), 1u);
            EXPECT_THAT(notices.setAside[0].unreadable, testing::ElementsAre(c.part));
            EXPECT_TRUE(fileBytes(notices.setAside[0].path) == damaged) << "kept as it was";
            EXPECT_EQ(rows(), kRows - 1);
            EXPECT_EQ(queryInt("SELECT COUNT(*) FROM " + table + " WHERE id = " + std::to_string(lost)), 0);
        }
        EXPECT_EQ(bookmarks ? queryInt("SELECT COUNT(*) FROM " + history)
                            : queryInt("SELECT COUNT(*) FROM bookmark WHERE parent = 2"),
                  kRows)
            << "the undamaged part whole";
        EXPECT_EQ(queryTexts("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        EXPECT_EQ(bookmarks ? Bookmark::getInitialDataToDisplay(2).size() : History::getHistoryLimit(2 * kRows).size(),
                  static_cast<std::size_t>(rows()))
            << "listed whole";
    }
}

// The browser writes while the whole-file check reads (a visit every few hundred milliseconds), here between the
// read of each table's rows and that of its indexes: both are read in one snapshot, so a sound file is never taken for
// one whose indexes must be built again (which the next open did on the main thread, for seconds on a large history).
TEST_F(DataBaseRescueTest, WritesWhileTheWholeFileIsCheckedNeverMakeItsIndexesStale) {
    std::vector<History> made;
    int during = 0;
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"a visit added",
         [&] {
             History visit;
             visit.setUrl("http://127.0.0.1/during" + std::to_string(during));
             visit.addHistory();
             EXPECT_GT(visit.historyID(), 0);
         }},
        {"a visit renamed",
         [&] { EXPECT_TRUE(made[static_cast<std::size_t>(during) % made.size()].updateName("renamed")); }},
        {"a visit removed",
         [&] { EXPECT_TRUE(History::removeId(made[static_cast<std::size_t>(during) % made.size()].historyID())); }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        removeDatabaseFiles();
        fill();
        made.clear();
        for (int i = 0; i < 20; ++i) {
            History visit;
            visit.setUrl("http://127.0.0.1/made" + std::to_string(i));
            visit.setName("made " + std::to_string(i));
            visit.addHistory();
            made.push_back(visit);
        }
        during = 0;
        rescue::setIndexesReadHook([&] {
            write();
            ++during;
        });
        Notices notices;
        EXPECT_TRUE(checkInBackground());
        rescue::setIndexesReadHook({});
        EXPECT_GT(during, 0);
        EXPECT_TRUE(notices.setAside.empty());
    }
}

// A whole-file check that cannot begin its read transaction (refused here, as a shortage of memory refuses it) judges
// no index: the rows and the indexes read apart, a visit written between the two reads once had a sound history set
// aside for indexes holding more than its rows.
TEST_F(DataBaseRescueTest, AWholeFileCheckWithoutItsSnapshotJudgesNoIndex) {
    fill();
    int during = 0;
    rescue::setIndexesReadHook([&] {
        History visit;
        visit.setUrl("http://127.0.0.1/during" + std::to_string(++during));
        visit.addHistory();
    });
    // Each connection opened meanwhile (only the check's) refuses to begin a transaction.
    struct BeginRefused {
        BeginRefused() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&refuse)); }
        ~BeginRefused() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&refuse)); }
        static int refuse(sqlite3* db, const char**, const sqlite3_api_routines*) {
            sqlite3_set_authorizer(
                db,
                [](void*, int action, const char* what, const char*, const char*, const char*) {
                    return action == SQLITE_TRANSACTION && what && std::strcmp(what, "BEGIN") == 0 ? SQLITE_DENY
                                                                                                   : SQLITE_OK;
                },
                nullptr);
            return SQLITE_OK;
        }
    };
    Notices notices;
    ASSERT_TRUE(DataBase::openDB());
    {
        BeginRefused refused;
        EXPECT_TRUE(checkInBackground());
    }
    rescue::setIndexesReadHook({});
    EXPECT_GT(during, 0);
    EXPECT_TRUE(notices.setAside.empty());
}

// Opened with its write-ahead log, a file whose log holds the sound pages (a crash in the middle of a checkpoint)
// is sound: kept, at open and by the whole-file check, with every change of the log.
TEST_F(DataBaseRescueTest, AFileWhoseLogHoldsTheSoundPagesIsKept) {
    for (int i = 0; i < 50; ++i) addBookmark("kept " + std::to_string(i), 0, "http://127.0.0.1/" + std::to_string(i));
    const std::int64_t size = pageSize();
    const std::int64_t root = queryInt("SELECT rootpage FROM sqlite_master WHERE name = 'bookmark'");
    DataBase::finalizeStatements();
    const fs::path file = DataBase::getDBPath();
    {
        // Changes to the schema's page and the bookmarks' page, committed to the log and never folded in.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        ASSERT_EQ(sqlite3_exec(raw,
                               "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE extra (x);"
                               "UPDATE bookmark SET name = 'renamed ' || id WHERE parent = 0;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    ASSERT_TRUE(fs::exists(fs::path(file) += "-wal"));
    // The file alone: its schema page and its bookmarks page overwritten, as a checkpoint cut off would leave them.
    for (std::int64_t page : {std::int64_t{1}, root})
        writeInto(file, static_cast<std::size_t>((page - 1) * size) + (page == 1 ? 100 : 0),
                  std::string(static_cast<std::size_t>(size) - (page == 1 ? 100 : 0), '\xa5'));

    Notices notices;
    ASSERT_TRUE(openSettled());
    EXPECT_TRUE(checkInBackground());
    auto shown = Bookmark::getInitialDataToDisplay(0);
    ASSERT_EQ(shown.size(), 50u);
    EXPECT_THAT(shown[0].name(), testing::StartsWith("renamed "));
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name = 'extra'"), 1);
    EXPECT_TRUE(notices.setAside.empty());
}

// A check that could not get a page for want of memory is no verdict on the file: under SQLite's memory capped at
// every level from one the check cannot start with to one it barely finishes with, a sound file of some megabytes is
// never set aside; with a megabyte to spare the check still reads it whole, and finds damage in its last pages.
TEST_F(DataBaseRescueTest, TheWholeFileCheckUnderCappedMemoryFindsDamageOnlyWhereThereIs) {
    fill();
    {
        DataBase::Session db;
        Transaction tx(db.handle());
        Statement icon(db.handle(), "INSERT INTO favicon (base_url, data) VALUES (?, ?)");
        for (int i = 0; i < 1000; ++i) {
            icon.bindText(1, "http://127.0.0.1/" + std::to_string(i)).bindBlob(2, Data(4000, static_cast<std::uint8_t>(i)));
            ASSERT_TRUE(icon.stepDone());
            icon.reset();
        }
        ASSERT_TRUE(tx.commit());
    }
    // Damage the check meets only after more than the cap's worth of pages.
    const std::int64_t size = pageSize();
    const std::int64_t leaf =
        std::stoll(queryTexts("SELECT pageno FROM dbstat WHERE name = 'favicon' AND pagetype = 'leaf' ORDER BY path").back());
    DataBase::finalizeStatements();
    const fs::path file = DataBase::getDBPath();
    const std::string sound = fileBytes(file);
    {
        Notices notices;
        test::LogCapture log;
        ASSERT_TRUE(openSettled());
        for (std::int64_t extra = 16 * 1024; extra <= 1024 * 1024; extra += 16 * 1024) {
            SCOPED_TRACE(extra);
            MemoryCap cap(extra);
            EXPECT_TRUE(checkInBackground());
        }
        EXPECT_TRUE(notices.setAside.empty());
        EXPECT_TRUE(notices.notReplaced.empty());
        const auto lines = log.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("could not be checked whole") != l.npos; }))
            << "a check cut short by the cap";
    }
    DataBase::finalizeStatements();
    EXPECT_TRUE(fileBytes(file) == sound);

    writeInto(file, static_cast<std::size_t>((leaf - 1) * size), std::string(static_cast<std::size_t>(size), '\xa5'));
    ASSERT_TRUE(openSettled());
    {
        MemoryCap cap(1024 * 1024);
        EXPECT_FALSE(checkInBackground());
    }
}

// An out of memory a statement meets may be a damaged record: the file is read whole to tell, on a worker, never in
// the store call that follows; the damage found there sets the file aside, every row that reads carried.
TEST_F(DataBaseRescueTest, AnOutOfMemoryMetByAStatementIsJudgedOffTheCallingThread) {
    fill();
    const std::string history = History::historyTableName();
    const std::int64_t size = pageSize(), leaf = middleLeaf(history);
    const auto ids = idsOf(history);
    DataBase::finalizeStatements();
    const fs::path file = DataBase::getDBPath();
    writeInto(file, static_cast<std::size_t>((leaf - 1) * size), std::string(static_cast<std::size_t>(size), '\xa5'));
    const auto readable = rowsThatRead(file, history, "url", ids);

    Notices notices;
    ASSERT_TRUE(openSettled());
    ASSERT_TRUE(notices.setAside.empty()) << "the history is not read at open";
    {
        MemoryCap cap(0);
        DataBase::Session db;
        Statement st(db.handle(), "SELECT COUNT(*) FROM bookmark");
        ASSERT_FALSE(st.ok());
        ASSERT_EQ(sqlite3_errcode(db.handle()) & 0xff, SQLITE_NOMEM);
    }
    EXPECT_EQ(Bookmark::getInitialDataToDisplay(2).size(), static_cast<std::size_t>(kRows));
    EXPECT_TRUE(notices.setAside.empty()) << "not judged in the store call";
    ASSERT_TRUE(MainQueue::runUntil([&] { return !notices.setAside.empty(); }, 120));
    EXPECT_THAT(notices.setAside[0].unreadable, testing::ElementsAre("history"));
    EXPECT_TRUE(rowsNow(history, "url") == readable);
    EXPECT_EQ(Bookmark::getInitialDataToDisplay(2).size(), static_cast<std::size_t>(kRows));
}

// No room for the new database: the damaged file stays where it was, untouched, the person is told once and the
// store stays closed; with room again, the next start sets it aside and carries its rows over.
TEST_F(DataBaseRescueTest, WithoutRoomForANewDatabaseTheDamagedFileStaysAndThePersonIsTold) {
    const fs::path library = DataBase::getDBPath().parent_path();
    if (mount("tmpfs", library.c_str(), "tmpfs", 0, "size=2m") != 0) {
        const int error = errno;
        // Only a run without the right to mount (not root, or root in a container that took CAP_SYS_ADMIN away) has
        // no such file system; any other refusal is a fault of the test's own making.
        if (error == EPERM) GTEST_SKIP() << "this run may not mount a file system: " << std::strerror(error);
        FAIL() << "a small file system could not be mounted: " << std::strerror(error);
    }
    struct Unmount {
        fs::path at;
        ~Unmount() {
            DataBase::finalizeStatements();
            umount2(at.c_str(), MNT_DETACH);
        }
    } unmount{library};
    for (int i = 0; i < 200; ++i) addBookmark("kept " + std::to_string(i), 0, "http://127.0.0.1/" + std::to_string(i));
    const std::int64_t size = pageSize(), leaf = middleLeaf("bookmark");
    ASSERT_GT(leaf, 1);
    DataBase::finalizeStatements();
    const fs::path file = DataBase::getDBPath();
    writeInto(file, static_cast<std::size_t>((leaf - 1) * size), std::string(static_cast<std::size_t>(size), '\xa5'));
    const std::string damaged = fileBytes(file);
    {
        // The disk full to its last byte.
        std::ofstream filler(library / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size())) filler.flush();
    }

    Notices notices;
    EXPECT_FALSE(DataBase::openDB()) << "the file does not serve while its rescue runs";
    waitForRescue();
    EXPECT_FALSE(DataBase::openDB()) << "not tried again in this run";
    EXPECT_TRUE(Bookmark::getInitialDataToDisplay(0).empty());
    EXPECT_THAT(notices.notReplaced, testing::ElementsAre(file.string()));
    EXPECT_TRUE(notices.setAside.empty());
    EXPECT_TRUE(fileBytes(file) == damaged) << "left as it was";
    // Nothing of the rescue is left; the store's attempt to serve from the file meanwhile may leave an empty log.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(library))
        if (!entry.path().filename().string().ends_with("-shm")) names.push_back(entry.path().filename().string());
    std::erase(names, std::string(DataBase::kFileName) + "-wal");
    EXPECT_THAT(names, testing::UnorderedElementsAre(DataBase::kFileName, "filler"));
    EXPECT_FALSE(fs::exists(fs::path(file) += "-wal") && fs::file_size(fs::path(file) += "-wal") > 0);

    fs::remove(library / "filler");
    DataBase::finalizeStatements();  // the next start
    ASSERT_TRUE(openSettled());
    ASSERT_EQ(notices.setAside.size(), 1u);
    EXPECT_TRUE(fileBytes(notices.setAside[0].path) == damaged) << "kept as it was";
    const auto shown = Bookmark::getInitialDataToDisplay(0).size();
    EXPECT_GT(shown, 100u);
    EXPECT_LT(shown, 200u);
}

}  // namespace
