#pragma once
// What DataBase does with a damaged file: the checks that judge it, and carrying what still reads into the new
// database that takes its place.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quiven::rescue {

// Whether a result code tells of damage: a page or record that does not read, or a record whose header claims a value
// past SQLite's limits ("too big": none of ours ever is). Out of memory, a busy or failing disk say nothing of the
// file.
bool isDamage(int rc);

// Whether the file starts as every SQLite database does. One that does not is judged without SQLite, which would
// take its journal files for its own and rework them.
bool looksLikeDatabase(const std::filesystem::path& file);

// A read-only connection that judges the file: through its write-ahead log when it has one, never folding the log
// into the file and never writing beside it. `inUse`: the shared connection has the file open and may write it
// meanwhile, so it is always read through the log. `oneThread`: only ever used by one thread at a time, so its calls
// take no lock. Null when it does not open.
sqlite3* openReadOnly(const std::filesystem::path& file, bool inUse = false, bool oneThread = false);

// Why the file cannot serve at all, or nothing: its header and schema do not read, or it holds no table. Cheap (a
// few pages), and the first thing any statement does, so it decides at open. A header claiming auto-vacuum, which our
// files never use, also has the whole file's pages checked. A table of ours that is not as this release makes it, or a
// list with an id the program cannot hold, is damage too (tableShapeDamage).
std::optional<std::string> schemaDamage(sqlite3* db);

// Damage within the tables, read page by page and record by record: SQLite's quick check of every page and every
// column of every row of the ordinary tables (a damaged record header passes the page check). Its first complaint,
// or nothing. The tables whose indexes do not hold their rows (IndexSums), which the quick check passes over, are
// added to `stale`: building their indexes again mends them. An index that holds more entries than its table has rows
// holds rows the table lost (a page that lost a cell passes the quick check): that is damage, whose rows the rescue
// cannot carry, and the table's part is added to `lost`. Costs a whole read of the file: never on the way to the
// first page.
std::optional<std::string> contentDamage(sqlite3* db, std::vector<std::string>& stale, std::vector<std::string>& lost);

// The same for one table, for the small ones whose damage a person would meet first, with SQLite's full check of its
// pages and indexes (each row looked up in each index). When only its indexes fail that check, it is added to `stale`.
std::optional<std::string> tableDamage(sqlite3* db, const std::string& table, std::vector<std::string>& stale,
                                       std::vector<std::string>& lost);

// For tests: runs in the whole-file check between the read of a table's rows and that of its indexes, where a test
// writes as the browser may meanwhile.
void setIndexesReadHook(std::function<void()> hook);

// For tests: runs on the thread of a copy once its read of the damaged file has begun (carryOver), before it carries
// a row, where a test writes as the browser may meanwhile.
void setReadBegunHook(std::function<void()> hook);

// Copies every row of `from` that still reads into the open database `to` (built from the starter schema): the
// bookmarks first, then the history, saved pages, downloads, trusted sites, text sizes and the rest, one row at a
// time, past the rows that no longer read; then the rows that still lie readable on pages the tables' trees no longer
// lead to, or lead to past damage (PageRows), whose number is added to `fromPages`. All are read as `from` lay in one
// moment: `holdWrites`, when given, holds off every write to it (the store lock) while that read begins. The names of
// the parts that lost rows (or were lost whole) are added to `unreadable`. `to` is left unsynced, built without a
// journal on the disk: the caller syncs it once whole, and builds it again when a death cuts it short. False when
// writing `to` failed (a full disk): then `to` is no use.
bool carryOver(const std::filesystem::path& from, sqlite3* to, std::vector<std::string>& unreadable,
               std::int64_t* fromPages = nullptr,
               const std::function<std::unique_lock<std::recursive_mutex>()>& holdWrites = {});

// The probes the copies of this process have spent finding where the reading starts again past damage (each one
// lookup in the damaged file): what their searching costs, as a test counts it.
std::int64_t probesSpent();

}  // namespace quiven::rescue
