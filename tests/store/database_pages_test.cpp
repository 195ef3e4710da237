// The rescue of a damaged database reads what still lies on the disk: the rows on pages the tables' trees no longer
// lead to, or lead to past damage that a lookup does not get by, each as it was made; and never a row the person
// deleted.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "HeldRescue.h"
#include "StoreTest.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "store/AllowedDomains.h"
#include "store/DataBaseHandOver.h"
#include "store/DataBasePages.h"
#include "store/DataBaseRescue.h"
#include "store/HistorySearchIndex.h"
#include "store/SavedPage.h"

namespace database_pages_test {
using namespace quiven;
using quiven::test::fileBytes;
using quiven::test::HeldRescue;
using quiven::test::StoreTest;
using quiven::test::writeInto;

namespace fs = std::filesystem;

namespace {

// Rows by id: each value with its storage class, byte for byte.
using Rows = std::map<std::int64_t, std::string>;

struct Notice {
    std::string path;
    std::vector<std::string> unreadable;
    std::int64_t fromPages = 0;
};

// The set-aside notices posted while it lives.
class Notices {
public:
    Notices() {
        NotificationCenter::defaultCenter().addObserver(
            this, DataBase::kDatabaseSetAside, [this](const Notification& n) {
                Notice notice{n.userInfo["path"].toString(), {}, n.userInfo["fromPages"].toInteger()};
                if (const Value& parts = n.userInfo["unreadable"]; parts.isArray())
                    for (const Value& part : parts.asArray()) notice.unreadable.push_back(part.toString());
                setAside.push_back(notice);
            });
    }
    ~Notices() { NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<Notice> setAside;
};

// Every connection the process opens while it lives starts with SQLite's secure delete off, as upstream's SQLite
// does (this system's is built with it on): only what the store turns on itself overwrites what it frees.
class SecureDeleteOffByDefault {
public:
    SecureDeleteOffByDefault() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&off)); }
    ~SecureDeleteOffByDefault() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&off)); }

private:
    static int off(sqlite3* db, const char**, const sqlite3_api_routines*) {
        sqlite3_exec(db, "PRAGMA secure_delete = OFF", nullptr, nullptr, nullptr);
        return SQLITE_OK;
    }
};

class DataBasePagesTest : public StoreTest {
protected:
    static std::int64_t rootOf(const std::string& name) {
        return queryInt("SELECT rootpage FROM sqlite_master WHERE name = '" + name + "'");
    }
    static std::string pageOf(const fs::path& file, std::int64_t page, std::int64_t size) {
        return fileBytes(file).substr(static_cast<std::size_t>((page - 1) * size), static_cast<std::size_t>(size));
    }

    // Every row of `table` (the reserved bookmark row aside, which a new database has of its own), or those `where`
    // picks.
    static Rows rowsOf(const std::string& table, const std::string& where = "") {
        std::string values;
        for (const std::string& column : queryTexts("SELECT name FROM pragma_table_info('" + table + "')"))
            values += std::string(values.empty() ? "" : " || '|' || ") + "typeof(\"" + column + "\") || ':' || hex(\"" +
                      column + "\")";
        DataBase::Session db;
        Statement st(db.handle(),
                     "SELECT rowid, " + values + " FROM \"" + table + "\"" + (where.empty() ? "" : " WHERE " + where));
        Rows rows;
        while (st.stepRow()) rows[st.int64(0)] = st.text(1).value_or("");
        if (table == "bookmark") rows.erase(1);
        return rows;
    }

    // `count` links at the top, in one commit.
    static void addInOneCommit(int count) {
        DataBase::Session db;
        Transaction tx(db.handle());
        Statement add(db.handle(), "INSERT INTO bookmark (name, url, parent, type) VALUES (?1, ?2, 0, 1)");
        for (int i = 0; i < count; ++i) {
            add.bindText(1, "bookmark " + std::to_string(i))
                .bindText(2, "http://127.0.0.1/kept-bookmark-" + std::to_string(i));
            ASSERT_TRUE(add.stepDone());
            add.reset();
        }
        ASSERT_TRUE(tx.commit());
    }

    // Folders at the top, each holding `links` links and a folder of one link.
    static void addBookmarks(int folders, int links, const std::string& prefix) {
        for (int f = 0; f < folders; ++f) {
            const std::string n = prefix + " " + std::to_string(f);
            const int folder = addBookmark("folder " + n, 0, std::nullopt);
            for (int l = 0; l < links; ++l)
                addBookmark("link " + n + "." + std::to_string(l), folder,
                            "http://127.0.0.1/" + prefix + "-bookmark-" + std::to_string(f) + "-" + std::to_string(l));
            addBookmark("inner link " + n, addBookmark("inner " + n, folder, std::nullopt),
                        "http://127.0.0.1/" + prefix + "-inner-" + std::to_string(f));
        }
    }

    // Visits in the history's table, as the store keeps them; every 97th with a title longer than a page, whose record
    // runs on over pages of its own.
    static void addVisits(int count, const std::string& prefix) {
        History::lastURL();
        DataBase::Session db;
        Transaction tx(db.handle());
        Statement add(db.handle(), "INSERT INTO " + History::historyTableName() +
                                       " (name, url, created) VALUES (?1, ?2, '2026-01-05')");
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            add.bindText(1, i % 97 == 5 ? std::string(6000, 't') + n : "Page about article " + n)
                .bindText(2,
                          "https://www.example" + std::to_string(i % 300) + ".test/" + prefix + "/" + n + "?ref=home");
            ASSERT_TRUE(add.stepDone());
            add.reset();
        }
        ASSERT_TRUE(tx.commit());
    }

    static void addSites(int count, const std::string& prefix) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(AllowedDomains::addDomain("https://" + prefix + "-site-" + std::to_string(i) + ".test:8443/",
                                                  std::string(64, "0123456789abcdef"[i % 16])));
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

    // The open, and for damage the open does not see the whole-file check after the first page (whose end waits for
    // the rescue it starts): the notice of the file set aside once the new one serves.
    static std::optional<Notice> rescue() {
        Notices notices;
        EXPECT_TRUE(openSettled());
        if (notices.setAside.empty()) checkInBackground();
        EXPECT_EQ(notices.setAside.size(), 1u);
        if (notices.setAside.empty()) return std::nullopt;
        return notices.setAside[0];
    }
};

// A cell of a leaf: the bytes it spans and its row's id.
struct CellAt {
    std::size_t from, to;
    std::int64_t id;
};

std::uint64_t varintAt(const std::string& page, std::size_t& at) {
    std::uint64_t v = 0;
    for (int i = 0; i < 9; ++i) {
        const auto b = static_cast<unsigned char>(page[at++]);
        if (i == 8) return v << 8 | b;
        v = v << 7 | (b & 0x7f);
        if (b < 0x80) break;
    }
    return v;
}

// The cells of a table leaf (of a file without reserved bytes): those of records longer than the page keeps of one
// end in the number of their first overflow page.
std::vector<CellAt> cellsOf(const std::string& leaf) {
    const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(leaf[i])); };
    const std::size_t usable = leaf.size(), most = usable - 35, least = (usable - 12) * 32 / 255 - 23;
    std::vector<CellAt> cells;
    for (std::size_t i = 0; i < (byte(3) << 8 | byte(4)); ++i) {
        std::size_t at = byte(8 + 2 * i) << 8 | byte(9 + 2 * i);
        const std::size_t from = at;
        const auto size = static_cast<std::size_t>(varintAt(leaf, at));
        const auto id = static_cast<std::int64_t>(varintAt(leaf, at));
        const std::size_t kept = least + (size - least) % (usable - 4);
        cells.push_back({from, at + (size <= most ? size : (kept <= most ? kept : least) + 4), id});
    }
    return cells;
}

std::uint32_t big32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Zeros over `page` in the file and in each frame of its log that holds it, each frame's checksum made again (and so
// those of the frames after it, which run on from it), so that the log reads as SQLite would have written it.
void zeroPage(const fs::path& file, std::int64_t page, std::int64_t size) {
    writeInto(file, static_cast<std::size_t>((page - 1) * size), std::string(static_cast<std::size_t>(size), '\0'));
    const fs::path log = fs::path(file) += "-wal";
    if (!fs::exists(log)) return;
    std::string bytes = fileBytes(log);
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    const bool bigEndian = big32(p) & 1;
    const auto word = [&](const unsigned char* w) {
        return bigEndian ? big32(w)
                         : std::uint32_t{w[3]} << 24 | std::uint32_t{w[2]} << 16 | std::uint32_t{w[1]} << 8 | w[0];
    };
    std::uint32_t s0 = big32(p + 24), s1 = big32(p + 28);
    const auto sum = [&](const unsigned char* from, std::size_t n) {
        for (std::size_t i = 0; i < n; i += 8) {
            s0 += word(from + i) + s1;
            s1 += word(from + i + 4) + s0;
        }
    };
    const auto put = [](unsigned char* at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    };
    const std::size_t frame = 24 + static_cast<std::size_t>(size);
    for (std::size_t at = 32; at + frame <= bytes.size(); at += frame) {
        unsigned char* f = p + at;
        if (std::memcmp(f + 8, p + 16, 8) != 0) break;
        if (big32(f) == page) std::memset(f + 24, 0, static_cast<std::size_t>(size));
        sum(f, 8);
        sum(f + 24, static_cast<std::size_t>(size));
        put(f + 16, s0);
        put(f + 20, s1);
    }
    writeInto(log, 0, bytes);
}

// SQLite's variable-length integer (of a value under 2^56).
std::string varintOf(std::uint64_t v) {
    std::string out;
    do {
        out.insert(out.begin(), static_cast<char>(v & 0x7f));
        v >>= 7;
    } while (v != 0);
    for (std::size_t i = 0; i + 1 < out.size(); ++i) out[i] = static_cast<char>(out[i] | 0x80);
    return out;
}

std::string big16Of(std::size_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; }

std::string big32Of(std::size_t v) { return big16Of(v >> 16) + big16Of(v & 0xffff); }

// Where a tree's pages can no longer be reached, or are reached past damage, and where the schema reads as out of
// memory: every row that still lies whole on a leaf is carried, as it was made (each value of the same storage class,
// byte for byte), the records that run onto overflow pages too, and the notice tells how many rows came from the pages
// alone. Of a leaf whose cells were overwritten, only the rows of those cells are lost; nor is a record whole but for
// a byte that leaves its address unparsed, nor a cell a pointer bent into leads to, within one carried, however its
// bytes read. (The rows were carried only as far as lookups of their ids read them: 0 of 20,000 visits under a zeroed
// root.)
TEST_F(DataBasePagesTest, EveryRowThatStillLiesOnALeafIsCarried) {
    enum Damage {
        kRootZeroed,
        kAddressUnparsed,
        kPointerBentIntoACarriedCell,
        kRootPointersBent,
        kInteriorPointersOverwritten,
        kCellsOverwritten,
        kLeafTypeZeroed,
        kTwoSectors,
        kSchemaReadsAsOutOfMemory,
    };
    struct Case {
        const char* what;
        bool history;  // the damage lies in the visits' table, else in the bookmarks'
        Damage damage;
    };
    const Case cases[] = {
        {"the visits' root zeroed", true, kRootZeroed},
        {"the bookmarks' root zeroed", false, kRootZeroed},
        {"the bookmarks' root's first two cell pointers bent to its last cell", false, kRootPointersBent},
        {"0xFF over the cell pointers of a page between the visits' root and leaves", true,
         kInteriorPointersOverwritten},
        {"random bytes over five cells of a visits' leaf", true, kCellsOverwritten},
        {"the first three bytes of a visits' leaf zeroed", true, kLeafTypeZeroed},
        {"random bytes over a sector of two leaves of 559 bookmarks at the top", false, kTwoSectors},
        {"the schema read as out of memory", false, kSchemaReadsAsOutOfMemory},
        {"the visits' root zeroed and the colon of an address on a leaf overwritten", true, kAddressUnparsed},
        {"the bookmarks' root zeroed and a pointer bent into the tail of a carried cell, which reads as a bookmark",
         false, kPointerBentIntoACarriedCell},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeDatabaseFiles();
        History::lastURL();
        {
            DataBase::Session db;
            // Without the search index, which the rescue never carries: the visits go in faster.
            ASSERT_TRUE(dropSearchIndex(db, History::historyTableID()));
        }
        if (c.damage == kTwoSectors) {
            for (int i = 0; i < 559; ++i)
                addBookmark("bookmark " + std::to_string(i), 0, "http://127.0.0.1/kept-bookmark-" + std::to_string(i));
        } else {
            addBookmarks(30, 18, "kept");
        }
        std::int64_t carriedID = 0;
        if (c.damage == kPointerBentIntoACarriedCell) {
            // A link whose address ends in three bytes that, with its position's eight, read as a cell of their own:
            // a row of id 100 (a link removed), its record a bookmark named "ok" at the top.
            DataBase::Session db;
            ASSERT_TRUE(db.exec("DELETE FROM bookmark WHERE id = 100"));
            ASSERT_TRUE(db.exec("INSERT INTO bookmark (name, url, parent, type, position) VALUES ('carried', "
                                "'http://127.0.0.1/carried' || char(9, 100, 7), 0, 1, 0x0011000809086f6b)"));
            carriedID = sqlite3_last_insert_rowid(db.handle());
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE(db.exec("INSERT INTO bookmark (name, url) VALUES ('after', 'http://127.0.0.1/after')"));
        }
        addVisits(20000, "kept");
        const std::string history = History::historyTableName();
        const std::string table = c.history ? history : "bookmark";
        const Rows bookmarks = rowsOf("bookmark"), visits = rowsOf(history);
        const std::int64_t size = pageSize();
        const auto leaves =
            queryTexts("SELECT pageno FROM dbstat WHERE name = '" + table + "' AND pagetype = 'leaf' ORDER BY path");
        const auto interiors = queryTexts("SELECT pageno FROM dbstat WHERE name = '" + table +
                                          "' AND pagetype = 'internal' AND path <> '/' ORDER BY path");
        const std::int64_t root = rootOf(table);
        ASSERT_GE(leaves.size(), 8u);
        DataBase::finalizeStatements();
        const fs::path file = DataBase::getDBPath();
        const auto at = [&](std::int64_t page) { return static_cast<std::size_t>((page - 1) * size); };
        std::mt19937 random(7);
        auto randomBytes = [&](std::size_t n) {
            std::string bytes(n, '\0');
            for (char& b : bytes) b = static_cast<char>(random());
            return bytes;
        };
        std::set<std::int64_t> overwritten;  // the rows whose cells the damage took
        const std::int64_t middle = std::stoll(leaves[leaves.size() / 2]);
        const std::string leaf = pageOf(file, middle, size);
        if (c.damage == kRootZeroed || c.damage == kAddressUnparsed || c.damage == kPointerBentIntoACarriedCell) {
            ASSERT_EQ(pageOf(file, root, size)[0], '\x05') << "a root above leaves";
            writeInto(file, at(root), std::string(static_cast<std::size_t>(size), '\0'));
        }
        switch (c.damage) {
            case kRootZeroed:
                break;
            case kAddressUnparsed: {
                const auto cells = cellsOf(leaf);
                const auto cell = std::find_if(cells.begin(), cells.end(), [&](const CellAt& cell) {
                    return leaf.substr(cell.from, cell.to - cell.from).find("https://") != std::string::npos;
                });
                ASSERT_NE(cell, cells.end());
                writeInto(file, at(middle) + leaf.find("https://", cell->from) + 5, "_");
                overwritten.insert(cell->id);
                break;
            }
            case kPointerBentIntoACarriedCell: {
                std::optional<std::int64_t> holding;
                for (const std::string& number : leaves) {
                    const auto cells = cellsOf(pageOf(file, std::stoll(number), size));
                    for (std::size_t i = 0; i < cells.size(); ++i)
                        if (cells[i].id == carriedID) {
                            ASSERT_LT(i + 1, cells.size()) << "a pointer after the carried cell's";
                            holding = std::stoll(number);
                            // The pointer after the carried cell's, to its last eleven bytes.
                            writeInto(file, at(*holding) + 8 + 2 * (i + 1),
                                      std::string{static_cast<char>((cells[i].to - 11) >> 8),
                                                  static_cast<char>((cells[i].to - 11) & 0xff)});
                            overwritten.insert(cells[i + 1].id);
                        }
                }
                ASSERT_TRUE(holding);
                break;
            }
            case kRootPointersBent: {
                const std::string page = pageOf(file, root, size);
                ASSERT_EQ(page[0], '\x05');
                const std::size_t cells =
                    static_cast<unsigned char>(page[3]) << 8 | static_cast<unsigned char>(page[4]);
                ASSERT_GT(cells, 3u);
                writeInto(file, at(root) + 12,
                          page.substr(12 + 2 * (cells - 1), 2) + page.substr(12 + 2 * (cells - 1), 2));
                break;
            }
            case kInteriorPointersOverwritten:
                ASSERT_FALSE(interiors.empty()) << "a tree of three levels";
                writeInto(file, at(std::stoll(interiors[0])) + 12, std::string(257, '\xff'));
                break;
            case kCellsOverwritten: {
                const auto cells = cellsOf(leaf);
                ASSERT_GT(cells.size(), 10u);
                // From the start of the sixth cell's record to the end of the second's: five cells in the middle.
                const std::size_t from = cells[5].from + 3, to = cells[1].to;
                ASSERT_LT(from, to);
                writeInto(file, at(middle) + from, randomBytes(to - from));
                for (const CellAt& cell : cells)
                    if (cell.from < to && from < cell.to) overwritten.insert(cell.id);
                ASSERT_EQ(overwritten.size(), 5u);
                break;
            }
            case kLeafTypeZeroed:
                writeInto(file, at(middle), std::string(3, '\0'));
                break;
            case kTwoSectors:
                // Lost: the rows whose cells or cell pointers the sectors cover, every row of a leaf whose header.
                for (const std::size_t i : {leaves.size() / 3, leaves.size() * 2 / 3}) {
                    const std::int64_t page = std::stoll(leaves[i]);
                    const auto cells = cellsOf(pageOf(file, page, size));
                    const std::size_t from = random() % static_cast<std::size_t>(size / 512) * 512, to = from + 512;
                    writeInto(file, at(page) + from, randomBytes(512));
                    for (std::size_t k = 0; k < cells.size(); ++k)
                        if (from < 8 || (cells[k].from < to && from < cells[k].to) ||
                            (8 + 2 * k < to && from < 10 + 2 * k))
                            overwritten.insert(cells[k].id);
                }
                break;
            case kSchemaReadsAsOutOfMemory: {
                // What a fuzzed input wrote over the schema's records: the header of the search engines' record claims
                // a size no allocation holds.
                const std::string schema = pageOf(file, 1, size);
                const std::size_t record = schema.find("tablesearchEnginessearchEngines");
                ASSERT_NE(record, std::string::npos);
                const auto byte = [&](std::size_t i) {
                    return static_cast<std::size_t>(static_cast<unsigned char>(schema[i]));
                };
                std::size_t cell = 0;
                for (std::size_t i = 0; i < (byte(103) << 8 | byte(104)); ++i) {
                    const std::size_t p = byte(108 + 2 * i) << 8 | byte(109 + 2 * i);
                    if (p < record && p > cell) cell = p;
                }
                writeInto(file, cell, std::string(19, '\xff') + "sqlite_" + std::string(4, '\xff'));
                break;
            }
        }
        if (c.damage == kSchemaReadsAsOutOfMemory) {
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_NOMEM);
            sqlite3_close(raw);
        }

        const auto notice = rescue();
        ASSERT_TRUE(notice);
        EXPECT_GT(notice->fromPages, 0);
        const Rows& made = c.history ? visits : bookmarks;
        const Rows carried = rowsOf(table);
        std::size_t missing = 0, madeUp = 0;
        for (const auto& [id, row] : made)
            missing += !overwritten.contains(id) && (!carried.contains(id) || carried.at(id) != row);
        for (const auto& [id, row] : carried) madeUp += !made.contains(id) || made.at(id) != row;
        EXPECT_EQ(missing, 0u) << "of " << made.size() - overwritten.size() << " rows that lie whole on leaves";
        EXPECT_EQ(madeUp, 0u) << "of " << carried.size() << " carried";
        EXPECT_TRUE(rowsOf(c.history ? "bookmark" : history) == (c.history ? bookmarks : visits)) << "the other whole";
    }
}

// Bookmarks stored and removed while a rescue that reads the pages copies the damaged file (served from it meanwhile)
// end as the person left them, and the notice counts only the rows the pages gave back: those of the leaves the
// damage hides, as a rescue with nothing stored meanwhile counts them. The pages were read as the file lay once the
// copy had read it, so the bookmarks stored after the copy's read began were counted as rows from the pages too. And
// what was removed meanwhile is overwritten in the new file as in the damaged one: the hand-over deleted it there
// leaving its bytes where they lay.
TEST_F(DataBasePagesTest, WhatIsStoredAndRemovedWhileARescueReadsThePagesEndsAsThePersonLeftIt) {
    struct Case {
        const char* what;
        std::optional<HeldRescue::At> held;  // where the person stores and removes meanwhile; none stored
    };
    const Case cases[] = {
        {"nothing stored meanwhile", std::nullopt},
        {"stored and removed once the copy's read began", HeldRescue::kReadBegun},
        {"stored and removed once the copy was whole", HeldRescue::kCopied},
    };
    SecureDeleteOffByDefault upstream;
    std::optional<Notice> alone;  // the rescue with nothing stored meanwhile
    Rows carriedAlone;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeDatabaseFiles();
        addBookmarks(20, 14, "kept");
        addBookmarks(2, 14, "removed");  // the last ids, on leaves the damage leaves reachable
        const auto removedFolders =
            queryTexts("SELECT id FROM bookmark WHERE parent = 0 AND name LIKE '%removed%'");
        ASSERT_EQ(removedFolders.size(), 2u);
        const std::int64_t size = pageSize(), root = rootOf("bookmark");
        DataBase::finalizeStatements();
        const fs::path file = DataBase::getDBPath();
        // The root's first two cell pointers bent to its last cell: the leaves they led to are read from the pages.
        const std::string page = pageOf(file, root, size);
        ASSERT_EQ(page[0], '\x05');
        const std::size_t cells = static_cast<unsigned char>(page[3]) << 8 | static_cast<unsigned char>(page[4]);
        ASSERT_GT(cells, 3u);
        writeInto(file, static_cast<std::size_t>((root - 1) * size) + 12,
                  page.substr(12 + 2 * (cells - 1), 2) + page.substr(12 + 2 * (cells - 1), 2));

        Notices notices;
        std::optional<HeldRescue> held;
        if (c.held) held.emplace(*c.held);
        ASSERT_TRUE(DataBase::openDB()) << "served from the damaged file meanwhile";
        Rows added;
        std::string ids;
        if (held) {
            ASSERT_TRUE(MainQueue::runUntil([&] { return held->held(); }, 60));
            for (int f = 0; f < 3; ++f) {
                const int folder = addBookmark("folder meanwhile " + std::to_string(f), 0, std::nullopt);
                ids += std::to_string(folder) + ", ";
                for (int l = 0; l < 14; ++l)
                    ids += std::to_string(addBookmark("link meanwhile " + std::to_string(l), folder,
                                                      "http://127.0.0.1/meanwhile-" + std::to_string(l))) +
                           ", ";
            }
            added = rowsOf("bookmark", "rowid IN (" + ids + "0)");
            ASSERT_EQ(added.size(), 45u);
            for (const std::string& id : removedFolders) {
                Bookmark folder;
                folder.setType(Bookmark::kFolder);
                ASSERT_TRUE(folder.deleteBookmarksHelper(std::stoi(id)));
            }
            EXPECT_TRUE(notices.setAside.empty()) << "stored while the rescue ran";
            held->release();
        }
        waitForRescue();
        ASSERT_EQ(notices.setAside.size(), 1u);
        const Rows now = rowsOf("bookmark");
        if (!c.held) {
            EXPECT_GT(notices.setAside[0].fromPages, 0);
            alone = notices.setAside[0];
            carriedAlone = now;
            continue;
        }
        ASSERT_TRUE(alone);
        Rows expected = added;
        const std::string removed = "72656D6F766564";  // "removed", as rowsOf gives a value
        for (const auto& [id, row] : carriedAlone)
            if (row.find(removed) == std::string::npos) expected[id] = row;
        EXPECT_TRUE(now == expected) << now.size() << " bookmarks, " << expected.size() << " as left";
        EXPECT_EQ(notices.setAside[0].fromPages, alone->fromPages) << "the rows only the pages gave back";
        DataBase::finalizeStatements();
        std::string bytes = fileBytes(file);
        if (fs::exists(fs::path(file) += "-wal")) bytes += fileBytes(fs::path(file) += "-wal");
        EXPECT_EQ(bytes.find("removed-bookmark"), std::string::npos) << "a removed bookmark's address in the new file";
        EXPECT_EQ(bytes.find(" removed "), std::string::npos) << "a removed bookmark's name in the new file";
    }
}

// A log whose every frame is in the file when a rescue's copy begins to read (the store had checkpointed it) is begun
// again from its start by the store's next write, which the visits stored meanwhile make: the frames the pages were to
// be read from then hold other pages; or, when the person removes a bookmark beside one removed before, the same pages
// in the same places, which only their salts tell apart. The bookmarks under their zeroed root are read as the copy
// read the file all the same, every one of them, and nothing else is carried from the pages; they were read from the
// frames written over.
TEST_F(DataBasePagesTest, ALogBegunAgainWhileTheRescueRunsLeavesThePagesAsTheCopyReadThem) {
    struct Case {
        const char* what;
        bool samePages;  // a bookmark removed meanwhile beside one removed before, else visits stored
    };
    const Case cases[] = {
        {"visits stored meanwhile, which write other pages", false},
        {"a bookmark removed meanwhile beside one removed before, which writes the same pages in the same order",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeDatabaseFiles();
        History::lastURL();
        {
            DataBase::Session db;
            ASSERT_TRUE(dropSearchIndex(db, History::historyTableID()));
        }
        DataBase::finalizeStatements();
        // In one commit: the log holds a frame of each of the bookmarks' pages, no more.
        addInOneCommit(600);
        ASSERT_FALSE(HasFatalFailure());
        const fs::path file = DataBase::getDBPath(), log = fs::path(file) += "-wal";
        // Writes the bookmarks' first leaf and their index's first leaf, no other page.
        const auto removeFirst = [&](int id) {
            DataBase::Session db;
            return db.exec(("DELETE FROM bookmark WHERE id = " + std::to_string(id)).c_str());
        };
        if (c.samePages) {
            DataBase::checkpoint();
            ASSERT_TRUE(removeFirst(3));
        }
        const Rows bookmarks = rowsOf("bookmark");
        const std::int64_t size = pageSize(), root = rootOf("bookmark");
        DataBase::checkpoint();
        const std::string logBefore = fileBytes(log);
        const std::uint64_t frames = (fs::file_size(log) - 32) / (24 + static_cast<std::uint64_t>(size));
        ASSERT_GT(frames, 10u);
        ASSERT_EQ(pageOf(file, root, size)[0], '\x05') << "a root above leaves, copied into the file";
        zeroPage(file, root, size);

        Notices notices;
        HeldRescue held(HeldRescue::kReadBegun);
        bool checked = false;
        DataBase::checkInBackground([&](bool) { checked = true; });
        ASSERT_TRUE(held.held());
        std::vector<int> visits;
        if (c.samePages) {
            ASSERT_TRUE(removeFirst(4));
            const std::string logNow = fileBytes(log);
            ASSERT_NE(logNow.substr(16, 8), logBefore.substr(16, 8)) << "the log begun again";
            for (std::size_t frame = 0; frame < 2; ++frame) {
                const std::size_t at = 32 + frame * (24 + static_cast<std::size_t>(size));
                ASSERT_EQ(logNow.substr(at, 4), logBefore.substr(at, 4)) << "the same page in the same place";
            }
        }
        while (!c.samePages && fs::file_size(log) < 32 + 3 * frames * (24 + static_cast<std::uint64_t>(size))) {
            History visit;
            visit.setUrl("http://127.0.0.1/meanwhile-" + std::to_string(visits.size()));
            visit.setName("meanwhile");
            visit.addHistory();
            ASSERT_GT(visit.historyID(), 0);
            visits.push_back(visit.historyID());
            ASSERT_LT(visits.size(), 1000u);
        }
        held.release();
        ASSERT_TRUE(MainQueue::runUntil([&] { return checked; }, 60));
        ASSERT_EQ(notices.setAside.size(), 1u);
        EXPECT_EQ(notices.setAside[0].fromPages, static_cast<std::int64_t>(bookmarks.size()));
        Rows left = bookmarks;
        if (c.samePages) left.erase(4);
        EXPECT_TRUE(rowsOf("bookmark") == left);
        EXPECT_EQ(queryInt("SELECT count(*) FROM " + History::historyTableName() + " WHERE name = 'meanwhile'"),
                  static_cast<std::int64_t>(visits.size()));
    }
}

// The log is read as SQLite reads it: up to the first frame whose checksum does not run on from those before it. The
// last commit of a log, one of its frames' checksums broken, is none of the file's: the bookmarks under their zeroed
// root are carried as the commit before it left them, every one, not as the broken one would have (it removed a
// hundred of them).
TEST_F(DataBasePagesTest, ACommitWithAFrameWhoseChecksumIsBrokenIsNotReadFromTheLog) {
    History::lastURL();
    {
        DataBase::Session db;
        ASSERT_TRUE(dropSearchIndex(db, History::historyTableID()));
    }
    DataBase::finalizeStatements();
    addInOneCommit(600);
    ASSERT_FALSE(HasFatalFailure());
    const Rows bookmarks = rowsOf("bookmark");
    {
        DataBase::Session db;
        ASSERT_TRUE(db.exec("DELETE FROM bookmark WHERE id BETWEEN 100 AND 199"));
    }
    const std::int64_t size = pageSize(), root = rootOf("bookmark");
    sqlite3_db_config(DataBase::getDataBase(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    DataBase::finalizeStatements();
    const fs::path file = DataBase::getDBPath(), log = fs::path(file) += "-wal";
    zeroPage(file, root, size);
    // The first frame after the one that ends the first commit: the second commit's.
    const std::string frames = fileBytes(log);
    const std::size_t frame = 24 + static_cast<std::size_t>(size);
    std::size_t at = 32;
    while (at + frame <= frames.size() && big32(reinterpret_cast<const unsigned char*>(frames.data()) + at + 4) == 0)
        at += frame;
    at += frame;
    ASSERT_LE(at + frame, frames.size()) << "a second commit";
    writeInto(log, at + 16, std::string(1, static_cast<char>(frames[at + 16] ^ 1)));

    const auto notice = rescue();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->fromPages, static_cast<std::int64_t>(bookmarks.size()));
    EXPECT_TRUE(rowsOf("bookmark") == bookmarks);
}

// A death just after the new database was recorded whole: the next start finishes the hand-over and tells, as the
// rescue would have, how many rows came from the pages.
TEST_F(DataBasePagesTest, TheRowsFromThePagesAreToldAfterAHandOverADeathCutShort) {
    addBookmarks(20, 14, "kept");
    const std::int64_t size = pageSize(), root = rootOf("bookmark");
    const Rows bookmarks = rowsOf("bookmark");
    DataBase::finalizeStatements();
    zeroPage(DataBase::getDBPath(), root, size);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int steps = 0;
        // The first step is the new database made whole, the second its record written.
        rescue::setHandOverStepHook([&] {
            if (++steps == 2) raise(SIGKILL);
        });
        DataBase::openDB();
        MainQueue::runUntil([] { return !DataBase::rescueUnderWay(); }, 120);
        _exit(DataBase::openDB() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_TRUE(fs::exists(fs::path(DataBase::getDBPath()) += ".rescue-ready"));

    Notices notices;
    ASSERT_TRUE(DataBase::openDB());
    ASSERT_EQ(notices.setAside.size(), 1u);
    EXPECT_EQ(notices.setAside[0].fromPages, static_cast<std::int64_t>(bookmarks.size()));
    EXPECT_TRUE(rowsOf("bookmark") == bookmarks);
}

// Rows the person deleted (a cleared history, removed folders of bookmarks and trusted sites), then the roots of the
// visits', bookmarks' and trusted sites' tables zeroed: what is read from the pages on their own brings none of them
// back, and every row kept is carried. So too while the log still holds the deletion (the file then holds the pages
// as they were before it, the log earlier versions of them), and when an earlier release deleted the rows without
// overwriting what it freed (a table's emptied pages on the freelist, a removed row's cell in its page's free space).
// Where the freelist does not read whole, no page is read on its own. And the store overwrites what it frees, where
// SQLite's own default is not to: a cleared history and removed bookmarks can no longer be read from the disk at all.
// A file an earlier release wrote is cleaned of what it freed at this release's first open; damaged before that, no
// page of it is read on its own, whatever its freelist's fields say (zeroed, the freed pages read as pages no tree
// reached, and the cleared visits came back).
TEST_F(DataBasePagesTest, NoRowThePersonDeletedComesBack) {
    enum Freelist { kWhole, kTrunkDamaged, kFieldsZeroed };
    struct Case {
        const char* what;
        bool earlierRelease;  // deleted through a connection that leaves what it frees as it lay
        bool inLog;           // the deletion is still in the log, never copied into the file
        Freelist freelist;
        bool unmarked = false;     // the file as an earlier release left it, without the mark of a cleaned one
        bool openedFirst = false;  // opened by this release before the damage
    };
    const Case cases[] = {
        {"deleted by the store", false, false, kWhole},
        {"deleted by the store, only the log holding it", false, true, kWhole},
        {"deleted by an earlier release", true, false, kWhole},
        {"deleted by an earlier release, the freelist damaged", true, false, kTrunkDamaged},
        {"an earlier release's file, its freelist's fields zeroed", true, false, kFieldsZeroed, true},
        {"an earlier release's file opened by this release, then its freelist's fields zeroed", true, false,
         kFieldsZeroed, true, true},
    };
    SecureDeleteOffByDefault upstream;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeDatabaseFiles();
        History::lastURL();
        {
            DataBase::Session db;
            ASSERT_TRUE(dropSearchIndex(db, History::historyTableID()));
        }
        addBookmarks(20, 15, "kept");
        addBookmarks(5, 15, "removed");
        for (int i = 0; i < 150; ++i) {
            addSites(1, "kept" + std::to_string(i));
            addSites(1, "removed" + std::to_string(i));
        }
        addVisits(3000, "cleared");
        if (!c.earlierRelease) {
            // The store's clear empties the log once the history is off the file: it comes before the log that holds
            // the other deletions.
            ASSERT_TRUE(clearHistoryAndWait());
            addVisits(1500, "kept");
        }
        const fs::path file = DataBase::getDBPath(), log = fs::path(file) += "-wal";
        if (c.inLog) {
            DataBase::finalizeStatements();
            ASSERT_TRUE(DataBase::openDB());
        }
        if (c.earlierRelease) {
            DataBase::finalizeStatements();
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
            const std::string sql =
                "PRAGMA secure_delete = OFF; DELETE FROM bookmark WHERE name LIKE '%removed%'; "
                "DELETE FROM AceptedDomains WHERE domain LIKE '%removed%'; DELETE FROM " +
                History::historyTableName() + ";";
            EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
            sqlite3_close(raw);
        } else {
            for (const std::string& id :
                 queryTexts("SELECT id FROM bookmark WHERE parent = 0 AND name LIKE '%removed%'")) {
                Bookmark folder;
                folder.setType(Bookmark::kFolder);
                ASSERT_TRUE(folder.deleteBookmarksHelper(std::stoi(id)));
            }
            for (int i = 0; i < 150; ++i)
                ASSERT_TRUE(AllowedDomains::deleteDomain(
                    AllowedDomains::siteKey("https://removed" + std::to_string(i) + "-site-0.test:8443/")));
        }
        if (c.earlierRelease) addVisits(1500, "kept");
        const std::string history = History::historyTableName();
        const Rows bookmarks = rowsOf("bookmark"), sites = rowsOf("AceptedDomains"), visits = rowsOf(history);
        ASSERT_EQ(sites.size(), 150u);
        ASSERT_EQ(visits.size(), 1500u);
        const std::int64_t size = pageSize();
        std::vector<std::int64_t> roots;
        const auto findRoots = [&] {
            roots.clear();
            for (const std::string& table : {std::string("bookmark"), std::string("AceptedDomains"), history})
                roots.push_back(rootOf(table));
        };
        findRoots();
        const std::int64_t freePages = queryInt("PRAGMA freelist_count");
        if (c.inLog) sqlite3_db_config(DataBase::getDataBase(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        DataBase::finalizeStatements();
        if (c.unmarked) {
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(raw, "PRAGMA user_version = 0", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(raw);
        }
        if (c.openedFirst) {
            ASSERT_TRUE(DataBase::openDB());
            findRoots();
            DataBase::finalizeStatements();
        }
        ASSERT_EQ(fs::exists(log) && fs::file_size(log) > 0, c.inLog);
        // What of the deleted rows the database's files hold: the bookmarks' names and addresses, the visits'
        // addresses, and with `sites` the sites' keys.
        const auto deletedOnDisk = [&](bool sites) {
            std::string bytes = fileBytes(file);
            if (fs::exists(log)) bytes += fileBytes(log);
            std::vector<std::string> deleted{" removed ", "/removed-", "/cleared/"}, found;
            for (int i = 0; sites && i < 150; ++i) deleted.push_back("://removed" + std::to_string(i) + "-site");
            for (const std::string& d : deleted)
                if (bytes.find(d) != std::string::npos) found.push_back(d);
            return found;
        };
        // (A site's key can stay as the divider of its index's pages.)
        if ((!c.earlierRelease || c.openedFirst) && !c.inLog) {
            EXPECT_THAT(deletedOnDisk(false), testing::IsEmpty());
        }
        if (c.freelist != kWhole) {
            ASSERT_GT(freePages, 0);
        }
        if (c.freelist == kTrunkDamaged) {
            const std::string first = pageOf(file, 1, size);
            const std::uint32_t trunk = big32(reinterpret_cast<const unsigned char*>(first.data()) + 32);
            writeInto(file, static_cast<std::size_t>((trunk - 1) * size) + 4, std::string(4, '\xff'));
        } else if (c.freelist == kFieldsZeroed) {
            writeInto(file, 32, std::string(8, '\0'));
        }
        for (const std::int64_t root : roots) {
            ASSERT_EQ(pageOf(file, root, size)[0], '\x05') << "a root above leaves";
            zeroPage(file, root, size);
        }

        const auto notice = rescue();
        ASSERT_TRUE(notice);
        if (c.freelist == kTrunkDamaged || (c.unmarked && !c.openedFirst)) {
            EXPECT_EQ(notice->fromPages, 0);
        } else {
            EXPECT_TRUE(rowsOf("bookmark") == bookmarks);
            EXPECT_TRUE(rowsOf("AceptedDomains") == sites);
            EXPECT_TRUE(rowsOf(history) == visits);
        }
        EXPECT_EQ(queryInt("SELECT count(*) FROM bookmark WHERE name LIKE '%removed%'"), 0);
        EXPECT_EQ(queryInt("SELECT count(*) FROM AceptedDomains WHERE domain LIKE '%removed%'"), 0);
        DataBase::finalizeStatements();
        EXPECT_THAT(deletedOnDisk(true), testing::IsEmpty()) << "in the file that replaced the damaged one";
    }
}

// The rows a leaf's first cell pointers hide (bent to a later cell, read first, then off the page) from the reading in
// order, the walks, every probe and the pages read on their own (none is, as the freelist does not read whole), and
// that a lookup of each id still finds, are carried whatever the ids: none was looked up once the highest passed
// 16,384.
TEST_F(DataBasePagesTest, RowsOnlyALookupFindsAreCarriedWhateverTheirIds) {
    for (const std::int64_t first : {std::int64_t{2}, std::int64_t{20000}, std::int64_t{1} << 30}) {
        SCOPED_TRACE(first);
        removeDatabaseFiles();
        for (std::int64_t id = first; id < first + 20; ++id) {
            DataBase::Session db;
            Statement add(db.handle(), "INSERT INTO bookmark (id, name, url, parent, type) VALUES (?1, ?2, ?3, 0, 1)");
            add.bindInt(1, id)
                .bindText(2, "bookmark " + std::to_string(id))
                .bindText(3, "http://127.0.0.1/" + std::to_string(id));
            ASSERT_TRUE(add.stepDone());
        }
        const std::int64_t size = pageSize(), leaf = rootOf("bookmark");
        DataBase::finalizeStatements();
        const fs::path file = DataBase::getDBPath();
        const std::string page = pageOf(file, leaf, size);
        ASSERT_EQ(page[0], '\x0d') << "the only leaf";
        const std::size_t cells = static_cast<unsigned char>(page[3]) << 8 | static_cast<unsigned char>(page[4]);
        ASSERT_EQ(cells, 21u);
        // The first pointer leads to the cell of the last row but one, the eight after it to the page's last bytes.
        const std::string offPage{static_cast<char>((size - 3) >> 8), static_cast<char>((size - 3) & 0xff)};
        std::string pointers = page.substr(8 + 2 * (cells - 2), 2);
        for (int i = 0; i < 8; ++i) pointers += offPage;
        writeInto(file, static_cast<std::size_t>((leaf - 1) * size) + 8, pointers);
        // A freelist of one page the header names none of.
        writeInto(file, 36, std::string("\0\0\0\1", 4));
        Rows readable;
        {
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            sqlite3_stmt* st = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT url FROM bookmark WHERE id = ?", -1, &st, nullptr), SQLITE_OK);
            for (std::int64_t id = first; id < first + 20; ++id) {
                sqlite3_bind_int64(st, 1, id);
                if (sqlite3_step(st) == SQLITE_ROW)
                    readable[id] = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                sqlite3_reset(st);
            }
            sqlite3_finalize(st);
            sqlite3_close(raw);
        }
        ASSERT_GT(readable.size(), 10u);

        const auto notice = rescue();
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->fromPages, 0);
        Rows carried;
        for (const std::string& row : queryTexts("SELECT id || ' ' || url FROM bookmark WHERE id > 1"))
            carried[std::stoll(row)] = row.substr(row.find(' ') + 1);
        EXPECT_TRUE(carried == readable) << carried.size() << " carried of " << readable.size() << " that read";
    }
}


// A hostile file costs time and memory that grow with its size, whatever its pointers lead to: no more pages are read
// than twice the file holds, and no more bytes of records held at once than the file's. A cell's overflow chain that
// leads round into itself, from a leaf whose every pointer leads to that cell, was followed up to the file's page
// count for each pointer and each record kept (out of memory at 2 GB for one leaf of a 4 MB cell); every pointer to
// one large cell kept a copy of it; and a page none of the tree's was read again for each pointer leading to it (23 s
// for 6 million). What the hostile page does not hold is carried all the same.
TEST_F(DataBasePagesTest, AHostileFileCostsTimeAndMemoryThatGrowWithItsSize) {
    enum Hostile { kChainIntoItself, kChainIntoItselfNotWhole, kOneLargeCell, kPointersToAPageOfAnotherTree };
    struct Case {
        const char* what;
        Hostile hostile;
    };
    const Case cases[] = {
        {"64 pointers of a leaf to one cell whose record runs on over 16 overflow pages, each the one page that leads "
         "to itself",
         kChainIntoItself},
        {"the same, the record's header claiming a byte more than it holds", kChainIntoItselfNotWhole},
        {"every pointer of a leaf to one cell of 2,000 bytes", kOneLargeCell},
        {"every pointer of the bookmarks' root to a page of their index", kPointersToAPageOfAnotherTree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeDatabaseFiles();
        addInOneCommit(1200);
        ASSERT_FALSE(HasFatalFailure());
        const Rows bookmarks = rowsOf("bookmark");
        const std::int64_t size = pageSize(), root = rootOf("bookmark"), index = rootOf("bookmarkParentIndex");
        const auto leaves =
            queryTexts("SELECT pageno FROM dbstat WHERE name = 'bookmark' AND pagetype = 'leaf' ORDER BY path");
        ASSERT_GE(leaves.size(), 10u);
        DataBase::finalizeStatements();
        const fs::path file = DataBase::getDBPath();
        const auto usable = static_cast<std::size_t>(size);
        std::set<std::int64_t> lost;  // the rows of the page the hostile one took the place of
        if (c.hostile == kPointersToAPageOfAnotherTree) {
            const std::string page = pageOf(file, root, size);
            ASSERT_EQ(page[0], '\x05');
            const std::size_t content = static_cast<unsigned char>(page[5]) << 8 | static_cast<unsigned char>(page[6]);
            const std::string first = page.substr(12, 2);
            const std::size_t count = (content - 12) / 2;
            std::string pointers;
            for (std::size_t i = 0; i < count; ++i) pointers += first;
            writeInto(file, static_cast<std::size_t>((root - 1) * size) + 3, big16Of(count));
            writeInto(file, static_cast<std::size_t>((root - 1) * size) + 12, pointers);
            const std::size_t cell = static_cast<unsigned char>(first[0]) << 8 | static_cast<unsigned char>(first[1]);
            writeInto(file, static_cast<std::size_t>((root - 1) * size) + cell,
                      big32Of(static_cast<std::size_t>(index)));
        } else {
            const std::int64_t middle = std::stoll(leaves[leaves.size() / 2]);
            for (const CellAt& cell : cellsOf(pageOf(file, middle, size))) lost.insert(cell.id);
            zeroPage(file, root, size);
            std::string cell;
            std::size_t count = 64;
            if (c.hostile == kOneLargeCell) {
                // One blob of a record on the page.
                const std::string record = varintOf(3) + varintOf(2 * 1996 + 12) + std::string(1996, 'x');
                cell = varintOf(record.size()) + varintOf(100000) + record;
                count = (usable - 8 - cell.size()) / 2;
            } else {
                // A record of one blob, of which the leaf keeps the least SQLite keeps of a record on the page, and
                // 16 overflow pages hold the rest: each the zeroed root, which leads to itself.
                writeInto(file, static_cast<std::size_t>((root - 1) * size), big32Of(static_cast<std::size_t>(root)));
                const std::size_t least = (usable - 12) * 32 / 255 - 23, length = least + 16 * (usable - 4);
                const std::size_t blob = length - 4 + (c.hostile == kChainIntoItselfNotWhole ? 1 : 0);
                const std::string header = varintOf(4) + varintOf(2 * blob + 12);
                ASSERT_EQ(header.size(), 4u);
                cell = varintOf(length) + varintOf(100000) + header + std::string(least - header.size(), 'x') +
                       big32Of(static_cast<std::size_t>(root));
            }
            std::string page(usable, '\0');
            page[0] = '\x0d';
            page.replace(3, 4, big16Of(count) + big16Of(usable - cell.size()));
            for (std::size_t i = 0; i < count; ++i) page.replace(8 + 2 * i, 2, big16Of(usable - cell.size()));
            page.replace(usable - cell.size(), cell.size(), cell);
            writeInto(file, static_cast<std::size_t>((middle - 1) * size), page);
        }
        const std::uint64_t bytes = fs::file_size(file), pages = bytes / usable;

        const auto notice = rescue();
        ASSERT_TRUE(notice);
        const rescue::PagesSpent spent = rescue::lastPagesSpent();
        EXPECT_LE(spent.read, static_cast<std::int64_t>(2 * pages)) << "pages read, of " << pages;
        EXPECT_LE(spent.mostHeld, bytes) << "bytes of records held at once, of a file of " << bytes;
        Rows kept = bookmarks;
        for (const std::int64_t id : lost) kept.erase(id);
        EXPECT_TRUE(rowsOf("bookmark") == kept);
    }
}

}  // namespace
}  // namespace database_pages_test
