#include "DataBaseRescue.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "DataBaseIndexes.h"
#include "DataBasePages.h"
#include "DataBaseTables.h"
#include "DataBaseWrites.h"
#include "common/TextUtil.h"
#include "platform/foundation/Log.h"
#include <fstream>

namespace fs = std::filesystem;

namespace quiven::rescue {

namespace {

struct Table {
    std::string name;
    std::string sql;
    bool rowid = true;
};

struct Schema {
    std::vector<Table> tables;  // ordinary tables, those a person misses most first
    std::vector<std::string> indexes;
};

int rank(const std::string& table) {
    static const std::regex history("history[0-9]+");
    if (table == "bookmark") return 0;
    if (std::regex_match(table, history)) return 1;
    if (table == "savedPage") return 2;
    if (table == "downloads") return 3;
    if (table == "AceptedDomains") return 4;
    if (table == "fonts") return 5;
    return 6;
}

// The ordinary tables and their indexes of the schema's rows: never SQLite's own, never a virtual table (the history's
// search index, derived data its store builds again from the history) or the tables behind one, never the indexes of a
// cleared history a clear's steps made tables (their entries are visits the person cleared: the clear goes on in the
// new file without them). Nothing without a table.
std::optional<Schema> schemaOf(const std::vector<PagedSchemaRow>& rows) {
    std::vector<Table> all;
    std::vector<std::string> virtuals, indexes;
    for (const auto& [type, name, sql] : rows) {
        if (name.starts_with("sqlite_") || sql.empty()) continue;
        std::string upper = sql;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        if (type == "index") indexes.push_back(sql);
        if (type != "table" || clearedIndexTable(name)) continue;
        if (upper.starts_with("CREATE VIRTUAL")) {
            virtuals.push_back(name);
            continue;
        }
        all.push_back({name, sql, upper.find("WITHOUT ROWID") == std::string::npos});
    }
    Schema schema;
    for (Table& t : all) {
        const bool shadow = std::any_of(virtuals.begin(), virtuals.end(),
                                        [&](const std::string& v) { return t.name.starts_with(v + "_"); });
        if (!shadow) schema.tables.push_back(std::move(t));
    }
    if (schema.tables.empty()) return std::nullopt;
    std::stable_sort(schema.tables.begin(), schema.tables.end(),
                     [](const Table& a, const Table& b) { return rank(a.name) < rank(b.name); });
    schema.indexes = std::move(indexes);
    return schema;
}

std::optional<Schema> readSchema(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_master", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return std::nullopt;
    }
    std::vector<PagedSchemaRow> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        auto column = [&](int i) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            return std::string(p ? p : "");
        };
        rows.push_back({column(0), column(1), column(2)});
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return std::nullopt;
    return schemaOf(rows).value_or(Schema{});
}

std::function<void()>& readBegunHook() {
    static std::function<void()> hook;
    return hook;
}

std::function<void()>& indexesReadHook() {
    static std::function<void()> hook;
    return hook;
}

// Reads every column of every row of `table` (a record whose header lies fails here): its first damage, or nothing.
// With `stale`, the table is told to it when its indexes do not hold its rows (IndexSums); an index that holds more
// entries than the table has rows tells of rows the table lost, which is damage, and its part is told to `lost`.
std::optional<std::string> readEveryRecord(sqlite3* db, const std::string& table,
                                           std::vector<std::string>* stale = nullptr,
                                           std::vector<std::string>* lost = nullptr) {
    sqlite3_stmt* st = nullptr;
    std::optional<std::string> why;
    // The rows and the indexes they are compared with are read in one snapshot: the browser writes meanwhile. Without
    // it (no transaction could begin) the indexes get no verdict: a row written between the two reads once had a sound
    // history set aside.
    const bool snapshot = stale && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (sqlite3_prepare_v2(db, ((stale ? "SELECT rowid, * FROM " : "SELECT * FROM ") + quotedName(table)).c_str(), -1,
                           &st, nullptr) == SQLITE_OK) {
        std::optional<IndexSums> sums;
        if (snapshot) sums.emplace(db, table, st);
        Row row;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (!sums) continue;
            readRow(st, row);
            sums->add(row);
        }
        if (rc != SQLITE_DONE && isDamage(rc)) why = table + ": " + sqlite3_errmsg(db);
        if (rc == SQLITE_DONE && stale && indexesReadHook()) indexesReadHook()();
        const auto verdict = rc == SQLITE_DONE && sums ? sums->judge(db) : IndexSums::Verdict::Whole;
        if (verdict == IndexSums::Verdict::Stale) stale->push_back(table);
        if (verdict == IndexSums::Verdict::HoldsMore) {
            why = table + ": its indexes hold rows it lacks";
            lost->push_back(partName(table));
        }
    } else if (isDamage(sqlite3_errcode(db))) {
        why = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    if (snapshot) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return why;
}

std::atomic<std::int64_t> probesSoFar{0};

// Ids the copy found made up by damage (rows read that no lookup of their id reads): a probe never starts at one.
using MadeUp = std::set<std::int64_t>;

// Whether the reading of `read` (rowid first, from the id bound to ?1 up) starts at `from`: its first row reads and
// lies there or beyond, or there is none.
bool startsAt(sqlite3_stmt* read, std::int64_t from, const MadeUp& madeUp) {
    ++probesSoFar;
    sqlite3_bind_int64(read, 1, from);
    const int rc = sqlite3_step(read);
    const bool ok = rc == SQLITE_DONE || (rc == SQLITE_ROW && sqlite3_column_int64(read, 0) >= from &&
                                          !madeUp.contains(sqlite3_column_int64(read, 0)));
    sqlite3_reset(read);
    return ok;
}

// How far `to` lies past `from`, whichever their signs.
std::uint64_t distance(std::int64_t from, std::int64_t to) {
    return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
}

std::int64_t movedBy(std::int64_t from, std::uint64_t by) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + by);
}

// What the probes set apart (firstStart) may spend in one rescue, and in one search: a probe costs about a microsecond
// in the rescue's read transaction, so they take half a second at most, however far apart the ids lie.
constexpr std::int64_t kSearchProbes = std::int64_t{1} << 19;
constexpr std::int64_t kProbesPerSearch = std::int64_t{1} << 16;
// The ids not carried that a rescue may look up in a table that met damage, one by one: some milliseconds.
constexpr std::int64_t kEachIDLookups = std::int64_t{1} << 14;

// What SQLite's page statistics tell of a damaged table's sound leaves. They read a damaged page as one and go on, in
// the order of the tree, which is that of the ids.
struct SoundLeaves {
    // The fewest rows of a run of sound leaves lying between two damaged pages; nothing when no run lies so.
    std::optional<std::int64_t> fewestBetweenDamage;
    std::int64_t rows = 0;  // all they hold
};

// What is known when the statistics tell nothing: any run may be a single row, and rows may lie anywhere.
const SoundLeaves kUnknownLeaves{1, std::numeric_limits<std::int64_t>::max()};

// kUnknownLeaves when the statistics do not read whole: a page number past the file, or more pages than the file
// holds (a tree that leads back into itself).
SoundLeaves soundLeaves(sqlite3* db, const std::string& table) {
    sqlite3_stmt* st = nullptr;
    std::int64_t pages = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        pages = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT pagetype, ncell FROM dbstat WHERE name = ?1 LIMIT ?2", -1, &st, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(st);
        return kUnknownLeaves;
    }
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, pages);
    SoundLeaves leaves;
    std::int64_t run = 0, seen = 0;
    bool afterDamage = false;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++seen;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const std::string type = text ? text : "";
        if (type == "leaf") {
            run += sqlite3_column_int64(st, 1);
            leaves.rows += sqlite3_column_int64(st, 1);
        } else if (type != "internal" && type != "overflow") {
            if (afterDamage && run > 0)
                leaves.fewestBetweenDamage = std::min(leaves.fewestBetweenDamage.value_or(run), run);
            afterDamage = true;
            run = 0;
        }
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE || seen >= pages) return kUnknownLeaves;
    return leaves;
}

// The first id past `lo` from which the reading starts, or nothing. Probes at growing distances from lo find one that
// starts. They may pass over a run of sound leaves lying between two damaged pages, which spans at least as many ids
// as it has rows: probes that many ids apart (`apart`, when the table has such a run) find the first, up to the start
// found or, when none started but `more` rows may lie ahead, as far as the allowance takes them. Halving the distance
// back from the first start found to the last probe that failed before it then gives the first id from which the
// reading starts, as no whole run lies between the two. With more ids to cover than the allowance, the probes lie
// further apart and a run narrower than their distance can be passed over (only ids far apart, which no release
// writes, make one so wide), as can rows that read between damaged rows of one page (the walk of the keys before the
// start finds those of the page before it).
std::optional<std::int64_t> firstStart(sqlite3_stmt* read, std::int64_t lo, std::optional<std::int64_t> apart,
                                       bool more, std::int64_t& left, const MadeUp& madeUp) {
    constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> failed{lo};
    std::optional<std::int64_t> starts;
    for (int k = -1; k < 62 && !starts; ++k) {
        const std::int64_t step = k < 0 ? 1 : 1 + (std::int64_t{1} << k);
        if (lo > kLast - step) break;
        if (startsAt(read, lo + step, madeUp))
            starts = lo + step;
        else
            failed.push_back(lo + step);
    }
    if (apart && (starts || more) && left > 0) {
        const std::int64_t allowance = std::min(left, kProbesPerSearch);
        std::uint64_t by = static_cast<std::uint64_t>(*apart);
        if (starts) by = std::max(by, distance(lo, *starts) / static_cast<std::uint64_t>(allowance) + 1);
        std::int64_t at = lo;
        for (std::int64_t n = 0; n < allowance && distance(at, starts.value_or(kLast)) > by; ++n) {
            at = movedBy(at, by);
            --left;
            if (startsAt(read, at, madeUp)) {
                starts = at;
                break;
            }
            failed.push_back(at);
        }
    }
    if (!starts) return std::nullopt;
    std::int64_t behind = lo;
    for (std::int64_t id : failed)
        if (id < *starts) behind = std::max(behind, id);
    while (distance(behind, *starts) > 1) {
        const std::int64_t middle = movedBy(behind, distance(behind, *starts) / 2);
        (startsAt(read, middle, madeUp) ? *starts : behind) = middle;
    }
    return starts;
}

// Copies the rows of one table that read: what a lookup of each id (`WHERE rowid = ?`) reads, when its values can be
// the table's (RowCheck). Rows are read in rowid order. A damaged page can read as rows that are none of the table's
// (ids far off, values of other bytes): a row is carried as read while its id rises, and one whose id does not rise
// means that it, or rows carried before it, are such rows: those are looked up, the highest first, and taken back
// until one reads, and of the row itself what its id reads is carried. Past a row or a page that does not read, the
// keys that follow (ids read without their values, which read wherever a page's cells still do) are walked, carrying
// each row a lookup of its key reads; where the cells do not read either, probes find where the reading starts again
// (firstStart: never at an id found made up, so that every pass moves on); either way the keys before that start are
// walked back. A small table that met damage then has each of its ids looked up (lookUpEachID). Every lookup, step
// of a walk and probe set apart comes out of `left`: without any left, a row in doubt is damage the reading stops at,
// as a run of more rows in doubt than a leaf holds (a tree that leads back into itself) is. False only when writing
// failed; `lost` says whether any row could not be read.
class TableCopy {
public:
    TableCopy(sqlite3* from, sqlite3* to, Writes& writes, const Table& table, bool& lost, std::int64_t& left)
        : from_(from), to_(to), writes_(writes), table_(table), lost_(lost), left_(left) {}

    // The rows are written on the thread of the writes while the damaged file is read; all are made when this
    // returns.
    bool run() {
        const bool copied = copy();
        return made() && copied;
    }

    ~TableCopy() {
        writes_.wait();
        for (sqlite3_stmt* st : {read_, write_, lookup_, keys_, keysBack_, remove_}) sqlite3_finalize(st);
    }

private:
    bool copy() {
        const std::string name = quotedName(table_.name);
        const std::string read = table_.rowid ? "SELECT rowid, * FROM " + name + " WHERE rowid >= ?1 ORDER BY rowid"
                                              : "SELECT * FROM " + name;
        if (sqlite3_prepare_v2(from_, read.c_str(), -1, &read_, nullptr) != SQLITE_OK) {
            lost_ = true;
            return true;
        }
        // The columns the new table has: those of a damaged shape that it lacks are not carried.
        std::string names, marks;
        for (int i = 0; i < sqlite3_column_count(read_); ++i) {
            if (!hasColumn(to_, table_.name, sqlite3_column_name(read_, i))) continue;
            names += (columns_.empty() ? "" : ", ") + quotedName(sqlite3_column_name(read_, i));
            marks += columns_.empty() ? "?" : ", ?";
            columns_.push_back(i);
        }
        const std::string write = "INSERT OR REPLACE INTO " + name + " (" + names + ") VALUES (" + marks + ")";
        if (int rc = sqlite3_prepare_v2(to_, write.c_str(), -1, &write_, nullptr); rc != SQLITE_OK) {
            lost_ = true;
            return !writeFailed(rc) || (rc & 0xff) == SQLITE_ERROR;  // a table of another shape: its rows are lost
        }
        check_.emplace(from_, table_.name, read_);
        if (!table_.rowid) return readAll();
        if (sqlite3_prepare_v2(from_, ("SELECT rowid, * FROM " + name + " WHERE rowid = ?1").c_str(), -1, &lookup_,
                               nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(from_, ("SELECT rowid FROM " + name + " WHERE rowid >= ?1 ORDER BY rowid").c_str(), -1,
                               &keys_, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(from_, ("SELECT rowid FROM " + name + " WHERE rowid < ?1 ORDER BY rowid DESC").c_str(),
                               -1, &keysBack_, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(to_, ("DELETE FROM " + name + " WHERE rowid = ?1").c_str(), -1, &remove_, nullptr) !=
                SQLITE_OK) {
            lost_ = true;
            return true;
        }
        // A row read replaces the starter row of its id (the reserved bookmark row, a built-in search engine) only as
        // its lookup reads it, so that a starter row is never taken back; the starter rows stay where none was read.
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(to_, ("SELECT rowid FROM " + name).c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) starters_.push_back(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        // A leaf holds at most this many rows (SQLite's own bound): the rows one damaged page makes up, and so the
        // longest run of rows in doubt a damaged leaf explains. A longer run is a tree that leads back into itself.
        if (sqlite3_prepare_v2(from_, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            pageRows_ = std::max<std::int64_t>(1, (sqlite3_column_int64(st, 0) - 8) / 6);
        sqlite3_finalize(st);
        if (!readByID() || !made()) return false;
        return !lost_ || lookUpEachID();
    }

    // Waits for the writes asked for: whether nothing failed for want of room or disk. A row refused is lost.
    bool made() {
        const Writes::Outcome outcome = writes_.wait();
        if (outcome.refused > 0) lost_ = true;
        if (outcome.failed) failed_ = true;
        return !failed_;
    }

    // A table without row ids: every row that reads, up to the first that does not.
    bool readAll() {
        int rc;
        while ((rc = sqlite3_step(read_)) == SQLITE_ROW) {
            readRow(read_, row_);
            if (!carry()) return false;
        }
        if (rc != SQLITE_DONE) lost_ = true;
        return true;
    }

    bool readByID() {
        std::optional<std::int64_t> resumed;
        std::optional<SoundLeaves> leaves;  // learnt at the first damage the reading meets
        std::int64_t rows = 0;              // read
        sqlite3_bind_int64(read_, 1, std::numeric_limits<std::int64_t>::min());
        for (;;) {
            int rc;
            std::int64_t doubtful = 0;  // rows in doubt in a row
            // The highest id carried before this pass met a row in doubt (below where it began, when a walk had it
            // begin below the rows settled), and whether it met one.
            std::optional<std::int64_t> clean = last();
            if (resumed && clean && *resumed <= *clean && *resumed > std::numeric_limits<std::int64_t>::min())
                clean = *resumed - 1;
            bool doubted = false;
            while ((rc = sqlite3_step(read_)) == SQLITE_ROW) {
                ++rows;
                const std::int64_t id = sqlite3_column_int64(read_, 0);
                if (last() && id <= *last()) settle(id);
                const bool rises = !last() || id > *last();
                const bool starter = std::find(starters_.begin(), starters_.end(), id) != starters_.end();
                readRow(read_, row_);
                if (rises && !starter && check_->couldBe(row_)) {
                    if (!carry(true)) return false;
                    unsettled_.push_back({id, valuesHash(row_, columns_)});
                    if (!doubted) clean = id;
                    doubtful = 0;
                    if (unsettled_.size() > static_cast<std::size_t>(2 * pageRows_)) {
                        // Only the rows of the last leaf or so can be damage read as rows still to be found out.
                        floor_ = unsettled_[unsettled_.size() - static_cast<std::size_t>(pageRows_) - 1].first;
                        unsettled_.erase(unsettled_.begin(), unsettled_.end() - pageRows_);
                    }
                    continue;
                }
                // A row in doubt: one that does not rise, a starter row's id, values no row of the table holds (whose
                // id no probe starts at again, so that every pass moves on).
                if (rises && !starter) madeUp_.insert(id);
                if (left_ <= 0 || ++doubtful > pageRows_) {
                    rc = SQLITE_CORRUPT;
                    break;
                }
                if (starter && rises) {
                    if (lookUp(id, true))
                        settledAt(id);
                    else
                        madeUp_.insert(id);
                } else {
                    // Damage read as a row, or a row behind it: what its id reads is carried, and the part named.
                    doubted = true;
                    lost_ = true;
                    if (rises)
                        --left_;
                    else
                        lookUp(id, true);
                }
                if (failed_) return false;
            }
            if (rc != SQLITE_DONE) lost_ = true;
            sqlite3_reset(read_);
            settle(std::numeric_limits<std::int64_t>::min());
            if (failed_) return false;
            if (rc == SQLITE_DONE) return true;
            if (!leaves) leaves = soundLeaves(from_, table_.name);
            // More rows read than the sound leaves hold: the statistics took a page the reading gets through for
            // damaged.
            if (rows > leaves->rows) leaves = kUnknownLeaves;
            // Its first row lies at `next` or beyond, so the ids read still rise; a start that failed before its
            // first row is passed too, so every pass moves on.
            const std::int64_t at = last().value_or(0);
            const std::int64_t from = resumed && *resumed > at ? *resumed : at;
            // Past rows in doubt the cells may lie out of the order of their ids (a pointer of the page's that leads
            // to a cell further on): the keys are walked from, and back to, the last row carried before them. A start
            // the walk finds no further than this pass's is passed over, so every pass moves on. Damaged cells can
            // read as three keys of rows far on, so the keys before a start the walk finds are walked back too.
            std::optional<std::int64_t> before = last();
            if (doubted && (!clean || !before || *clean < *before)) before = clean;
            std::optional<std::int64_t> next = walkOn(doubted ? before.value_or(0) : from);
            if (next && resumed && *next <= *resumed) next.reset();
            if (!next) {
                next = firstStart(read_, from, leaves->fewestBetweenDamage, rows < leaves->rows, left_, madeUp_);
                if (!next) return true;
            }
            walkBack(*next, before);
            if (failed_) return false;
            resumed = next;
            sqlite3_bind_int64(read_, 1, *next);
        }
    }

    // A table that met damage has the ids up to the highest one shown that were not carried looked up, and carries
    // what reads: a leaf's first cell pointers, bent to a later cell and off the page, hide the rows behind them from
    // the reading in order, the walks and every probe, while a lookup of each id still finds them. The lookups are
    // bounded, not the ids (none was made once the highest id passed 16,384): the ids nearest those carried first, as
    // the rows a leaf hides lie beside those it shows, from both ends of every gap between them in turn.
    bool lookUpEachID() {
        std::vector<std::int64_t> carried;
        sqlite3_stmt* st = nullptr;
        const std::string ids = "SELECT rowid FROM " + quotedName(table_.name) + " WHERE rowid > 0 ORDER BY rowid";
        if (sqlite3_prepare_v2(to_, ids.c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) carried.push_back(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        std::int64_t highest = carried.empty() ? 0 : carried.back();
        // The highest key the tree shows, if a lookup reads it: damage can show any key.
        sqlite3_bind_int64(keysBack_, 1, std::numeric_limits<std::int64_t>::max());
        std::optional<std::int64_t> shown;
        if (sqlite3_step(keysBack_) == SQLITE_ROW) shown = sqlite3_column_int64(keysBack_, 0);
        sqlite3_reset(keysBack_);
        if (shown && *shown > highest && lookUp(*shown, false, std::nullopt, false)) highest = *shown;
        std::int64_t lookups = kEachIDLookups;
        // A starter row stays only where no row of the damaged file reads.
        for (const std::int64_t id : starters_)
            if (id >= 1 && id <= highest && lookups-- > 0) lookUp(id, true, std::nullopt, false);
        // The ids not carried, as runs from..to, each looked up from both ends inwards.
        std::vector<std::pair<std::int64_t, std::int64_t>> gaps;
        std::int64_t next = 1;
        for (const std::int64_t id : carried) {
            if (id > next) gaps.push_back({next, id - 1});
            if (id == std::numeric_limits<std::int64_t>::max()) break;
            next = id + 1;
        }
        if (highest >= next && (carried.empty() || carried.back() < highest)) gaps.push_back({next, highest});
        while (!gaps.empty() && lookups > 0 && left_ > 0 && !failed_) {
            for (auto& [from, to] : gaps) {
                if (from > to || lookups <= 0 || left_ <= 0 || failed_) continue;
                --lookups;
                lookUp(from, true, std::nullopt, false);
                if (from == to) {
                    to = from - 1;  // from is at least 1
                    continue;
                }
                ++from;
                if (lookups <= 0) continue;
                --lookups;
                lookUp(to--, true, std::nullopt, false);
            }
            std::erase_if(gaps, [](const auto& gap) { return gap.first > gap.second; });
        }
        return !failed_;
    }

    // Walks the keys past `from`, ids read without their values, which still read on a page whose cells do where the
    // values do not, and carries each row a lookup of its key reads. A damaged cell may read as any key, one far ahead
    // too: the reading starts again at the first of three keys in a row that rise and read. Nothing when the keys stop
    // reading first, where a page's cells no longer do.
    std::optional<std::int64_t> walkOn(std::int64_t from) {
        if (from == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
        constexpr std::size_t kRun = 3;
        sqlite3_bind_int64(keys_, 1, from + 1);
        std::vector<std::int64_t> run;
        // As far as a damaged page's cells and a run after them, not round a tree that leads back into itself.
        for (std::int64_t steps = 4 * pageRows_; run.size() < kRun && left_ > 0 && steps > 0 && !failed_; --steps) {
            ++probesSoFar;
            --left_;
            if (sqlite3_step(keys_) != SQLITE_ROW) break;
            const std::int64_t id = sqlite3_column_int64(keys_, 0);
            if (id <= from) continue;
            if (!lookUp(id, true))
                run.clear();
            else if (!run.empty() && id <= run.back())
                run.assign(1, id);
            else
                run.push_back(id);
        }
        sqlite3_reset(keys_);
        if (run.size() < kRun) return std::nullopt;
        return run.front();
    }

    // The rows before `to` (where the walk or the probes found the reading to start again) that they passed over: the
    // keys before it are walked back while the cells read, down to the key `settled` (only that exact id stops the
    // walk: a damaged cell may read as any key), and each row a lookup of its key reads is carried.
    void walkBack(std::int64_t to, std::optional<std::int64_t> settled) {
        sqlite3_bind_int64(keysBack_, 1, to);
        std::optional<std::int64_t> highest;
        for (std::int64_t steps = kProbesPerSearch; left_ > 0 && steps > 0 && !failed_; --steps) {
            ++probesSoFar;
            --left_;
            if (sqlite3_step(keysBack_) != SQLITE_ROW) break;
            const std::int64_t id = sqlite3_column_int64(keysBack_, 0);
            if (id == settled) break;
            if (id < to && lookUp(id, true)) highest = std::max(highest.value_or(id), id);
        }
        sqlite3_reset(keysBack_);
        if (highest && (!last() || *highest > *last())) settledAt(*highest);
    }

    // The highest id carried (or settled) so far.
    std::optional<std::int64_t> last() const {
        return unsettled_.empty() ? floor_ : std::optional<std::int64_t>(unsettled_.back().first);
    }

    void settledAt(std::int64_t id) {
        floor_ = id;
        unsettled_.clear();
    }

    // Writes the row read last (row_), or says that it was lost when its values cannot be the table's.
    bool carry(bool checked = false) {
        if (!checked && !check_->couldBe(row_)) {
            lost_ = true;
            return true;
        }
        writes_.write(write_);
        for (const int i : columns_) writes_.add(row_[static_cast<std::size_t>(i)]);
        if (writes_.failed()) failed_ = true;
        return !failed_;
    }

    // Whether a row reads by the id (with `values`, one of those values); with `carry`, what it reads is carried. A
    // probe of the search for where the reading starts again, unless `probe` is false.
    bool lookUp(std::int64_t id, bool carry, std::optional<std::uint64_t> values = std::nullopt, bool probe = true) {
        if (probe) ++probesSoFar;
        --left_;
        sqlite3_bind_int64(lookup_, 1, id);
        bool found = sqlite3_step(lookup_) == SQLITE_ROW;
        if (found) readRow(lookup_, row_);
        if (found && values) found = valuesHash(row_, columns_) == *values;
        if (found && carry) this->carry();
        sqlite3_reset(lookup_);
        return found;
    }

    // Takes back the rows carried as read, from `from` up, that a lookup of their id does not read as they were read,
    // the highest first, up to one that it does, which settles those below it. (A damaged cell may read as a row of
    // the id of one further on: that one is carried when the reading gets to it.)
    void settle(std::int64_t from) {
        while (!unsettled_.empty() && unsettled_.back().first >= from && left_ > 0 && !failed_) {
            const auto [id, values] = unsettled_.back();
            if (lookUp(id, false, values)) return settledAt(id);
            madeUp_.insert(id);
            writes_.write(remove_);
            writes_.addInteger(id);
            if (writes_.failed()) failed_ = true;
            lost_ = true;
            unsettled_.pop_back();
        }
    }

    sqlite3* from_;
    sqlite3* to_;
    Writes& writes_;
    const Table& table_;
    bool& lost_;
    std::int64_t& left_;
    sqlite3_stmt* read_ = nullptr;
    sqlite3_stmt* write_ = nullptr;
    sqlite3_stmt* lookup_ = nullptr;
    sqlite3_stmt* keys_ = nullptr;
    sqlite3_stmt* keysBack_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    std::vector<int> columns_;
    Row row_;  // the last row read, by the scan or a lookup
    std::optional<RowCheck> check_;
    std::vector<std::int64_t> starters_;
    std::int64_t pageRows_ = 1;
    // Ids carried as read since the last settled one, rising, with a hash of their values.
    std::vector<std::pair<std::int64_t, std::uint64_t>> unsettled_;
    std::optional<std::int64_t> floor_;    // the highest id settled below them
    MadeUp madeUp_;
    bool failed_ = false;
};

}  // namespace

std::int64_t probesSpent() { return probesSoFar; }

void setIndexesReadHook(std::function<void()> hook) { indexesReadHook() = std::move(hook); }

void setReadBegunHook(std::function<void()> hook) { readBegunHook() = std::move(hook); }

bool isDamage(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_TOOBIG;
}

bool looksLikeDatabase(const fs::path& file) {
    char header[16] = {};
    std::ifstream in(file, std::ios::binary);
    return in.read(header, sizeof header) && std::string(header, sizeof header) == std::string("SQLite format 3", 16);
}

sqlite3* openReadOnly(const fs::path& file, bool inUse, bool oneThread) {
    // With a log, read through it as every later connection will; without one, the file alone is the whole truth and
    // is read as it lies, needing no shared-memory file beside it (which a full disk would refuse).
    std::error_code ec;
    fs::path log = fs::path(file) += "-wal";
    const bool logged = inUse || (fs::exists(log, ec) && fs::file_size(log, ec) > 0);
    const std::string uri = "file:" + escapedPath(file.string()) + (logged ? "" : "?immutable=1");
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | (oneThread ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX);
    if (sqlite3_open_v2(uri.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    // Never folded into the file: a damaged one is set aside as it lay.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db, 5000);
    return db;
}

std::optional<std::string> pageDamage(sqlite3* db, const std::string& pragma);

namespace {

// Whether SQLite can have a block of some megabytes now (under its own limit too).
bool memoryToSpare() {
    void* block = sqlite3_malloc64(std::uint64_t{16} << 20);
    sqlite3_free(block);
    return block != nullptr;
}

}  // namespace

std::optional<std::string> schemaDamage(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    auto count = [&] {
        sqlite3_finalize(st);
        st = nullptr;
        const int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr);
        return rc == SQLITE_OK ? sqlite3_step(st) : rc;
    };
    int rc = count();
    std::optional<std::string> why;
    // An out of memory this read of a few pages meets again and again with memory to spare is no shortage but a
    // schema record whose header claims more than any allocation holds: damage, which once left a file nobody could
    // use at every start.
    for (int tries = 1; (rc & 0xff) == SQLITE_NOMEM && memoryToSpare(); ++tries) {
        if (tries == 3) {
            why = "its schema reads as out of memory";
            break;
        }
        rc = count();
    }
    if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT || rc == SQLITE_ERROR)
        why = sqlite3_errmsg(db);
    else if (rc == SQLITE_ROW && sqlite3_column_int64(st, 0) == 0)
        why = "it holds no tables";
    sqlite3_finalize(st);
    // Our files never use auto-vacuum: a header that says so is damage the one-table checks never read (they skip the
    // pointer maps, which every new page then consults), so such a file gets the whole check at once.
    if (!why && sqlite3_prepare_v2(db, "PRAGMA auto_vacuum", -1, &st, nullptr) == SQLITE_OK) {
        rc = sqlite3_step(st);
        const bool autoVacuum = rc == SQLITE_ROW && sqlite3_column_int64(st, 0) != 0;
        sqlite3_finalize(st);
        if (autoVacuum) why = pageDamage(db, "PRAGMA quick_check");
    }
    if (!why) why = tableShapeDamage(db);
    return why;
}

namespace {

// A line of the check that tells of a page it could not get at all (no memory, a busy or failing disk), not of one
// it read and found wrong.
bool pageNotHad(const std::string& line) {
    static const std::regex code("error code[= ]([0-9]+)");
    std::smatch found;
    if (std::regex_search(line, found, code)) return !isDamage(std::stoi(found[1].str()));
    return line.find("failed to get page") != std::string::npos;
}

}  // namespace

// SQLite's first complaint about the pages (of the whole file, or of one table and its indexes), or nothing. A check
// cut short by a page it could not get is no verdict: the pages it never reached then read as never used, so only what
// it found on the pages it read counts.
std::optional<std::string> pageDamage(sqlite3* db, const std::string& pragma) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, pragma.c_str(), -1, &st, nullptr);
    std::vector<std::string> found;
    bool cutShort = false;
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(st);
        if (rc != SQLITE_ROW) break;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        for (const std::string& line : split(text ? text : "", "\n")) {
            if (line == "ok" || line.empty() || line.starts_with("*** in database")) continue;
            if (pageNotHad(line))
                cutShort = true;
            else
                found.push_back(line);
        }
    }
    if (isDamage(rc))
        found.push_back(sqlite3_errmsg(db));
    else if (rc != SQLITE_DONE && rc != SQLITE_ERROR)  // an error: a table that is not there
        cutShort = true;
    sqlite3_finalize(st);
    if (cutShort) {
        Logf("The database could not be checked whole (%s): only what the check read is judged", sqlite3_errmsg(db));
        std::erase_if(found, [](const std::string& line) { return line.find("never used") != std::string::npos; });
    }
    if (found.empty()) return std::nullopt;
    return found.front();
}

std::optional<std::string> tableDamage(sqlite3* db, const std::string& table, std::vector<std::string>& stale,
                                       std::vector<std::string>& lost) {
    const std::string name = quotedName(table);
    if (!pageDamage(db, "PRAGMA integrity_check(" + name + ")")) return readEveryRecord(db, table);
    if (auto why = pageDamage(db, "PRAGMA quick_check(" + name + ")")) return why;
    // The full check also fails on an index that holds rows the table lost: those are damage.
    std::vector<std::string> differing;
    if (auto why = readEveryRecord(db, table, &differing, &lost)) return why;
    stale.push_back(table);
    return std::nullopt;
}

std::optional<std::string> contentDamage(sqlite3* db, std::vector<std::string>& stale, std::vector<std::string>& lost) {
    if (auto why = schemaDamage(db)) return why;
    if (auto why = pageDamage(db, "PRAGMA quick_check")) return why;
    auto schema = readSchema(db);
    if (!schema) return isDamage(sqlite3_errcode(db)) ? std::optional<std::string>(sqlite3_errmsg(db)) : std::nullopt;
    for (const Table& t : schema->tables)
        if (auto damaged = readEveryRecord(db, t.name, t.rowid ? &stale : nullptr, &lost)) return damaged;
    return std::nullopt;
}

namespace {

// Syncs what SQLite handed the file so far on a thread of its own, again and again until it ends: the sync after the
// build then waits for little more than the last pages, the disk's work done while the indexes are sorted. (Asked to
// write back without a wait, the disk went on writing after the build, and the sync waited for it.) A sync that fails
// clears `synced`: the failure it saw is told to no later sync of the file.
class Flushing {
public:
    Flushing(sqlite3* db, bool& synced) : synced_(synced) {
        const char* name = sqlite3_db_filename(db, "main");
        fd_ = name ? ::open(name, O_RDONLY | O_CLOEXEC) : -1;
        if (fd_ >= 0) thread_ = std::thread([this] { run(); });
    }
    ~Flushing() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        ended_.notify_all();
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    Flushing(const Flushing&) = delete;
    Flushing& operator=(const Flushing&) = delete;

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!ending_) {
            lock.unlock();
            if (::fdatasync(fd_) != 0) synced_ = false;
            lock.lock();
            // A pause between syncs, as each has the disk empty its cache too.
            ended_.wait_for(lock, std::chrono::milliseconds(20), [this] { return ending_; });
        }
    }

    bool& synced_;
    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace

bool carryOver(const fs::path& from, sqlite3* to, std::vector<std::string>& unreadable, std::int64_t* fromPages,
               const std::function<std::unique_lock<std::recursive_mutex>()>& holdWrites) {
    auto lose = [&](const std::string& part) {
        if (std::find(unreadable.begin(), unreadable.end(), part) == unreadable.end()) unreadable.push_back(part);
    };
    sqlite3* old = nullptr;
    PageRows pages(from);
    std::optional<Schema> schema;
    {
        // The copy's read begins (one read transaction for the whole copy: a probe is then a lookup, not also the
        // taking of the file's locks) and the pages' log is read while nothing writes the file: the pages then hold
        // the very commits the copy reads, and a row written or deleted after them comes only with the changes the
        // store keeps meanwhile, never twice, nor back from the pages once deleted.
        std::unique_lock<std::recursive_mutex> held;
        if (holdWrites) held = holdWrites();
        old = looksLikeDatabase(from) ? openReadOnly(from, false, true) : nullptr;
        if (old) {
            sqlite3_exec(old, "BEGIN", nullptr, nullptr, nullptr);
            schema = readSchema(old);
        }
        // Through the log as the copy reads it: a file without a log when the copy began is read as it lies alone.
        pages.begin(!old || !sqlite3_uri_boolean(sqlite3_db_filename(old, "main"), "immutable", 0));
    }
    if (readBegunHook()) readBegunHook()();
    // A schema SQLite cannot read (a record whose header claims more than any allocation holds): the one its pages
    // hold, whose tables' rows only the pages give.
    if (!schema) schema = schemaOf(pages.schema());
    if (!schema) {
        sqlite3_close_v2(old);
        // Nothing of it reads (random bytes, an empty file): what the person keeps in it is what was lost.
        for (const char* table : {"bookmark", "history1", "savedPage", "downloads", "AceptedDomains", "fonts"})
            lose(partName(table));
        return true;
    }
    // What the new file frees holds nothing of the rows taken back or renumbered. Nothing reads the new file before it
    // is whole, and the caller syncs it once whole (a build a death cuts short is made again from the start): its
    // journal is kept in memory, and SQLite syncs nothing while it is built. Its indexes are sorted on helper threads.
    sqlite3_exec(to, "PRAGMA secure_delete = ON; PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; "
                 "PRAGMA threads = 2", nullptr, nullptr, nullptr);
    bool ok = sqlite3_exec(to, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    // The rows are written on a thread of their own while the damaged file is read; nothing else uses `to` meanwhile.
    Writes writes(to);
    std::int64_t left = kSearchProbes;
    std::vector<std::string> damaged;  // the tables the copy lost rows of
    for (const Table& t : schema->tables) {
        if (!ok) break;
        // A table a release adds on first use: made here with the shape it had, or as this release makes it when
        // damage changed its columns (which then carries the columns the two share).
        const bool shaped = !old || hasOurShape(old, t.name);
        const std::string make = shaped
                                     ? "CREATE TABLE IF NOT EXISTS " + t.sql.substr(std::string("CREATE TABLE ").size())
                                     : *ourDefinition(t.name);
        if (!shaped) lose(partName(t.name));
        if (int rc = sqlite3_exec(to, make.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) {
            if (writeFailed(rc) && (rc & 0xff) != SQLITE_ERROR) ok = false;
            lose(partName(t.name));
            continue;
        }
        if (old && shaped && !addColumnsOf(old, to, t.name)) {
            ok = false;
            break;
        }
        bool lost = !old;
        if (old) ok = TableCopy(old, to, writes, t, lost, left).run();
        if (lost) {
            lose(partName(t.name));
            damaged.push_back(t.name);
        }
    }
    // Rows the trees no longer lead to, or lead to past damage a lookup does not get by, read from the pages.
    std::int64_t read = 0;
    ok = ok && pages.carry(to, writes, damaged, read);
    if (read > 0) Logf("%lld rows were read from the damaged database's pages", static_cast<long long>(read));
    if (fromPages) *fromPages += read;
    ok = ok && renumberIDs(to, [&](const std::string& table) { lose(partName(table)); });
    bool synced = true;
    if (ok) {
        Flushing flushing(to, synced);
        for (const std::string& index : schema->indexes) {
            // One the starter schema made already, or one the rows read no longer allow: the store makes what it needs.
            int rc = sqlite3_exec(to, index.c_str(), nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_ERROR && (rc & 0xff) != SQLITE_CONSTRAINT) ok = false;
        }
    }
    ok = ok && synced;
    ok = ok && sqlite3_exec(to, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        Logf("The readable rows could not be written into the new database: %s", sqlite3_errmsg(to));
        sqlite3_exec(to, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(old);
    return ok;
}

}  // namespace quiven::rescue
