#pragma once
// The store's tables as this release makes them, for the checks that judge a file and the rescue that carries it
// over: which columns each holds, and which ids the program holds in an int.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quiven::rescue {

// `name` as an SQL identifier, in double quotes.
std::string quotedName(const std::string& name);

// The name a person knows a table's part by ("bookmarks", "history" for every history table); another's own name.
std::string partName(const std::string& table);

// Whether `table` is an index of a history table that a clear's steps made a table (HistoryClear.h): entries of cleared
// visits, no part of the browser's.
bool clearedIndexTable(const std::string& table);

// Whether a write failed for want of room or of a working disk, after which nothing more can be written.
bool cannotWrite(int rc);

// Whether the program can hold a row id of its lists (bookmarks, saved pages, visits, downloads, search engines, ad
// filters): they are ints. No release writes another, so only damage makes one.
bool holdsID(std::int64_t id);

// Why the tables in the file are not those this release makes, or nothing. A table of ours that lacks a column the
// store uses (an earlier release's table lacks only those a release adds on first use, which the store then adds),
// whose primary key differs, or that holds a column refusing the store's rows (NOT NULL without a default); or a list
// with an id the program cannot hold. SQLite reads such a table, and every write to it fails. Cheap: the schema, and
// the first and last id of each list.
std::optional<std::string> tableShapeDamage(sqlite3* db);

// False when `table` is one of ours and its columns are not as this release makes them (see tableShapeDamage).
bool hasOurShape(sqlite3* db, const std::string& table);

// The statement that makes `table` as this release does ("CREATE TABLE IF NOT EXISTS ..."); nothing when it is not
// one of ours.
std::optional<std::string> ourDefinition(const std::string& table);

// The columns the old database's table has beyond the new one's (one a release adds on first use, such as a trusted
// site's key form) are added to the new one, without a type, which keeps every value as it was stored. False when
// writing failed.
bool addColumnsOf(sqlite3* from, sqlite3* to, const std::string& table);

// A row of one of our tables as the store writes it, for rows read from the file's pages without SQLite
// (DataBasePages): the columns that hold an address, the fewest columns a row holds (an earlier release's rows lack
// those added later), and the column naming a folder of the same table ("" when none: 0 is the top), which is a row
// whose "type" is `folderType`. Nothing for a table that is not ours.
struct StoredRow {
    std::vector<std::string> addresses;
    std::size_t fewestColumns = 0;
    std::string parent;
    std::int64_t folderType = 0;
};
std::optional<StoredRow> storedRow(const std::string& table);

// Whether the new database's table has the column (any case; "rowid" always).
bool hasColumn(sqlite3* db, const std::string& table, const std::string& column);

// In the new database: each row of a list whose id the program cannot hold takes the next id it can, and the rows
// that name it (a folder's items, a saved page's downloads) follow, so its tree stays whole; a row with no such id
// left goes, and `lost` is told its table. False when writing failed.
bool renumberIDs(sqlite3* db, const std::function<void(const std::string& table)>& lost);

// The columns of `db` that name rows of `table` by their id (a folder's items, a saved page's downloads, a visit's
// icon), as (table, column); and the columns of `table` that name rows of one of our tables, as (column, table).
std::vector<std::pair<std::string, std::string>> namesOf(sqlite3* db, const std::string& table);
std::vector<std::pair<std::string, std::string>> idsNamedIn(sqlite3* db, const std::string& table);

// The values of the current row of `st`, every column, read once: each sqlite3_column_ call takes the connection's
// lock, sqlite3_value_ calls do not (so the row is for a connection no other thread uses meanwhile, as the checks'
// and the rescue's are). Valid until the statement steps or is reset.
using Row = std::vector<sqlite3_value*>;
void readRow(sqlite3_stmt* st, Row& row);

// Whether values read from a damaged page can be a row of one of our tables, as the store writes them: a column where
// the table keeps text holds text or nothing (SQLite stores a number there as text, and the store binds no blob to
// one), and an address is text, never empty (the store keeps no visit without one) and without a NUL byte (it comes
// as a C string). A table that is not ours is not judged.
class RowCheck {
public:
    // For rows of `table` in `db` read as the columns of `st`, matched by name.
    RowCheck(sqlite3* db, const std::string& table, sqlite3_stmt* st);
    // A row read as the same columns.
    bool couldBe(const Row& row) const;

private:
    std::vector<int> text_, addresses_;
};

}  // namespace quiven::rescue
