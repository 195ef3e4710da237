#pragma once
// Whether a table's indexes hold its rows, and building them again when they do not. A byte changed in an index
// passes SQLite's quick check and every read of the records: an entry then names other values, and a search through
// the index (a folder's bookmarks) stops at it, hiding every row after it.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DataBaseTables.h"

namespace quiven::rescue {

// The entries a table's rows make in each of its indexes against those the index holds, compared as a count and a sum
// of hashes of each entry's values: reads the rows once (with the rest of the whole-file check) and each index once,
// where SQLite's full check (`PRAGMA integrity_check`) looks each row up in each index (6 s for a million visits).
// Indexes on expressions and partial ones are not compared.
class IndexSums {
public:
    // For the rows of `table` read as the columns of `rows` ("SELECT rowid, * ..."), its first column the row id.
    IndexSums(sqlite3* db, const std::string& table, sqlite3_stmt* rows);
    // Adds the entries a row read as the columns of `rows` makes.
    void add(const Row& row);
    enum class Verdict {
        Whole,     // every index holds the entries added
        Stale,     // one holds fewer or other entries (or meets damage as it is read): building it again mends it
        HoldsMore  // one holds more entries than the rows added: rows the table lost, which only a rescue keeps
    };
    // The indexes against the entries added. In the read transaction the rows were read in: a write between the two
    // reads would tell of a difference that is none.
    Verdict judge(sqlite3* db) const;

private:
    struct Index {
        std::string name;
        std::vector<std::string> columns;
        std::vector<int> at;  // the columns' places among the rows read, the row id last
        std::uint64_t sum = 0;
        std::int64_t count = 0;
    };
    std::string table_;
    std::vector<Index> indexes_;
};

// A hash of the values of `row` at the places `at`, each by its storage class and value.
std::uint64_t valuesHash(const Row& row, const std::vector<int>& at);

// Builds the indexes of `tables` again from their rows (REINDEX), in one transaction. Why they could not be, when
// that is damage (a row the index refuses, a page that does not read), or nothing: when the disk or a lock refused,
// nothing changed and the next check finds them again.
std::optional<std::string> mendIndexes(sqlite3* db, const std::vector<std::string>& tables);

}  // namespace quiven::rescue
