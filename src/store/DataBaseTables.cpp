#include "DataBaseTables.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include "DataBase.h"
#include "DataBasePages.h"
#include "common/TextUtil.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace quiven::rescue {

// Each double quote inside the name is doubled, so a"b becomes "a""b", and any name, even one with
// quotes or spaces, reads as a single identifier.
std::string quotedName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

namespace {

// A table as this release makes it (each store's own statement, the starter schema's for the tables that come with
// it): its columns are learnt from SQLite, from that statement.
struct OurTable {
    // Matched without regard to case by ourTable; history7 or history12 finds this entry through
    // the numbered pattern.
    const char* name;  // "history" stands for every numbered history table
    // The column list that follows "CREATE TABLE name" both in ourColumns, which learns the
    // columns from it, and in ourDefinition.
    const char* columns;
    // Columns a table of an earlier release lacks, which the store adds on first use.
    std::vector<std::string> addedLater;
    // Its "id" (the row id) is held in an int, and these columns (table, column) name such ids.
    bool listID = false;
    // Pairs of (naming table, column) whose values are ids of this table; renumberIDs follows them
    // when an id moves, and namesOf and idsNamedIn read them.
    std::vector<std::pair<std::string, std::string>> namedBy;
    // Columns holding an address, which the store stores only when it has one, and which comes as a C string.
    std::vector<std::string> addresses;
    // A column naming a folder of the same table (0: none), a row whose "type" is `folderType`.
    std::string parent = "";
    // Entries that give fewer initializers keep "" here and 0 as the folder type, meaning the
    // table has no folders.
    std::int64_t folderType = 0;
};

// Built once on first use and shared; every lookup below returns pointers into this vector, which
// stay valid for the life of the process.
const std::vector<OurTable>& ourTables() {
    static const std::vector<OurTable> tables = {
        {"bookmark",
         "(\"id\" INTEGER PRIMARY KEY NOT NULL, \"name\" VARCHAR, \"url\" VARCHAR, \"parent\" INTEGER NOT NULL DEFAULT "
         "0, \"type\" INTEGER NOT NULL DEFAULT 1, \"position\" INTEGER NOT NULL DEFAULT 9999)",
         {},
         true,
         {{"bookmark", "parent"}},
         {},
         "parent",
         0},
        {"savedPage",
         "(\"id\" INTEGER PRIMARY KEY NOT NULL, \"name\" VARCHAR, \"path\" VARCHAR, \"parent\" INTEGER NOT NULL "
         "DEFAULT 0, \"position\" INTEGER NOT NULL DEFAULT 9999, \"type\" INTEGER NOT NULL DEFAULT 0, \"img_count\" "
         "INTEGER NOT NULL DEFAULT 0)",
         {},
         true,
         {{"savedPage", "parent"}, {"downloads", "savedPageID"}},
         {},
         "parent",
         1},
        {"AceptedDomains", "(\"domain\" VARCHAR PRIMARY KEY NOT NULL, \"certificate\" VARCHAR, \"keyForm\" INTEGER)",
         {"certificate", "keyForm"},
         false,
         {},
         {}},
        {"searchEngines",
         "(\"id\" INTEGER PRIMARY KEY NOT NULL, \"selected\" INTEGER NOT NULL DEFAULT 0, \"name\" VARCHAR, \"url\" "
         "VARCHAR, \"displayOrder\" INTEGER NOT NULL DEFAULT 0, \"favicon\" BLOB)",
         {"favicon"},
         true,
         {},
         {}},
        {"history", "(id INTEGER PRIMARY KEY, name VARCHAR, url VARCHAR, created date, favicon_id INTEGER)", {}, true,
         {}, {"url"}},
        {"favicon", "(id INTEGER PRIMARY KEY, base_url VARCHAR, data BLOB)", {}, false, {{"history", "favicon_id"}}, {}},
        {"formFields", "(\"domain\" VARCHAR PRIMARY KEY NOT NULL, fields varchar)", {}, false, {}, {}},
        {"fonts", "(\"domain\" VARCHAR PRIMARY KEY NOT NULL, \"percent\" INTEGER)", {}, false, {}, {}},
        {"downloads",
         "(\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, \"savedPageID\" INTEGER, \"name\" VARCHAR NOT NULL, "
         "\"path\" VARCHAR NOT NULL, \"status\" INTEGER, size double, size_downloaded double, savePath VARCHAR, "
         "validator VARCHAR)",
         {"validator"},
         true,
         {},
         {}},
        {"filter",
         "(\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, \"filter\" VARCHAR NOT NULL, \"enabled\" BOOL NOT NULL)",
         {},
         true,
         {},
         {}},
    };
    return tables;
}

// The case-insensitive comparison means "Bookmark" and "bookmark" find the same entry; a table
// that is not ours gives null, which every caller treats as "not judged".
const OurTable* ourTable(const std::string& name) {
    static const std::regex numbered("history[0-9]+");
    const std::string key = std::regex_match(name, numbered) ? "history" : name;
    for (const OurTable& t : ourTables())
        if (lower(key) == lower(t.name)) return &t;
    return nullptr;
}

struct Column {
    std::string given;  // as the table names it
    std::string name;   // lower case
    std::string type;  // upper case
    bool notNull = false;
    bool hasDefault = false;
    // True when pk is nonzero, which is the column's position within the primary key.
    bool key = false;  // part of the primary key
};

// An empty result covers three cases alike: the statement did not prepare, the table is missing,
// or it has no readable columns.
std::vector<Column> columnsIn(sqlite3* db, const std::string& table) {
    std::vector<Column> columns;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, upper(type), \"notnull\", dflt_value IS NOT NULL, pk FROM "
                               "pragma_table_info(?1)",
                           -1, &st, nullptr) == SQLITE_OK) {
        // Bound rather than spliced into the SQL, so a table name needs no quoting here.
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            auto text = [&](int i) {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                return std::string(p ? p : "");
            };
            columns.push_back({text(0), lower(text(0)), text(1), sqlite3_column_int(st, 2) != 0,
                               sqlite3_column_int(st, 3) != 0, sqlite3_column_int(st, 4) != 0});
        }
    }
    sqlite3_finalize(st);
    return columns;
}

// Each of our tables' columns, as SQLite reads this release's statement.
const std::vector<Column>& ourColumns(const OurTable& table) {
    // Learnt once per process, inside a static initializer; a statement that fails to run leaves
    // its table out, and ourColumns then gives the empty list.
    static const std::map<std::string, std::vector<Column>> learnt = [] {
        std::map<std::string, std::vector<Column>> out;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) == SQLITE_OK) {
            for (const OurTable& t : ourTables()) {
                const std::string make = std::string("CREATE TABLE ") + quotedName(t.name) + " " + t.columns;
                if (sqlite3_exec(db, make.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
                    out[t.name] = columnsIn(db, t.name);
            }
        }
        sqlite3_close_v2(db);
        return out;
    }();
    static const std::vector<Column> none;
    auto found = learnt.find(table.name);
    return found == learnt.end() ? none : found->second;
}

// Returns the first difference found, in this order: missing columns and key changes, then the key
// count, then extra columns.
std::optional<std::string> shapeDifference(sqlite3* db, const std::string& table, const OurTable& ours) {
    const std::vector<Column> theirs = columnsIn(db, table);
    // Here an unreadable or vanished table is not judged; other checks find it.
    if (theirs.empty()) return std::nullopt;  // no longer there, or not a table whose columns can be read
    auto find = [&](const std::string& name) -> const Column* {
        auto it = std::find_if(theirs.begin(), theirs.end(), [&](const Column& c) { return c.name == name; });
        return it == theirs.end() ? nullptr : &*it;
    };
    const std::vector<Column>& expected = ourColumns(ours);
    if (expected.empty()) return std::nullopt;  // not learnt: nothing to judge by
    bool earlier = false;  // lacks a column a release adds on first use
    for (const Column& c : expected) {
        const Column* have = find(c.name);
        // A column missing from the file is damage unless it is one the store adds on first use.
        // AceptedDomains lacking "keyForm" only marks the table as an earlier release's.
        if (!have) {
            const bool later = std::any_of(ours.addedLater.begin(), ours.addedLater.end(),
                                           [&](const std::string& name) { return lower(name) == c.name; });
            if (!later) return table + ": it has no column \"" + c.name + "\"";
            earlier = true;
            continue;
        }
        // A key column that is not the row id any more reads every id as nothing.
        if (have->key != c.key || (c.key && c.type == "INTEGER" && have->type != "INTEGER"))
            return table + ": its column \"" + c.name + "\" is not the key it is made as";
    }
    auto keys = [](const std::vector<Column>& columns) {
        return std::count_if(columns.begin(), columns.end(), [](const Column& c) { return c.key; });
    };
    // Catches a composite key in the file, such as (domain, certificate), whose every column also
    // exists in ours.
    if (keys(theirs) != keys(expected)) return table + ": its primary key is not the one it is made with";
    for (const Column& c : theirs) {
        const bool known =
            std::any_of(expected.begin(), expected.end(), [&](const Column& e) { return e.name == c.name; });
        if (known) continue;
        // An earlier release's table holds no column this one does not know; a later release's holds all of ours.
        if (earlier) return table + ": its column \"" + c.name + "\" is not one any release makes";
        // The store's inserts name only its own columns, so such a column would make each of them
        // fail.
        if (c.notNull && !c.hasDefault) return table + ": its column \"" + c.name + "\" refuses every new row";
    }
    return std::nullopt;
}

std::vector<std::string> tableNames(sqlite3* db) {
    std::vector<std::string> names;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            if (name) names.emplace_back(name);
        }
    }
    sqlite3_finalize(st);
    return names;
}

// The first and last row id of a list the program cannot hold, or the damage reading them met.
std::optional<std::string> idDamage(sqlite3* db, const std::string& table) {
    // max comes first, so a row id past INT_MAX is reported before one below INT_MIN; each bound
    // costs one step at an end of the row id tree.
    for (const char* end : {"max", "min"}) {
        sqlite3_stmt* st = nullptr;
        const std::string sql = std::string("SELECT ") + end + "(rowid) FROM " + quotedName(table);
        // A table that cannot be queried is left to the other checks rather than called damage.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return std::nullopt;
        }
        const int rc = sqlite3_step(st);
        std::optional<std::string> why;
        // Example: max(rowid) 2147483648 fails holdsID and is reported; an empty table gives NULL
        // and passes.
        if (rc == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL && !holdsID(sqlite3_column_int64(st, 0)))
            why = table + ": its row id " + std::to_string(sqlite3_column_int64(st, 0)) +
                  " is beyond what the program holds";
        else if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB)
            why = table + ": " + sqlite3_errmsg(db);
        sqlite3_finalize(st);
        if (why) return why;
    }
    return std::nullopt;
}

// Runs one change with its values; SQLite's result (SQLITE_OK when it was made).
int change(sqlite3* db, const std::string& sql, std::initializer_list<std::int64_t> values) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        int i = 0;
        // Values bind to ?1, ?2 and so on, in the order given.
        for (const std::int64_t value : values) sqlite3_bind_int64(st, ++i, value);
        rc = sqlite3_step(st);
    }
    sqlite3_finalize(st);
    // A finished change gives SQLITE_DONE; mapping it to SQLITE_OK lets callers test one value.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Whether `name` is `table`, or one of the numbered history tables when `table` is "history".
bool sameTable(const std::string& name, const std::string& table) {
    // Goes through ourTable so "history9" counts as "history", while the given `table` is compared
    // without regard to case.
    const OurTable* ours = ourTable(name);
    return ours && lower(ours->name) == lower(table);
}

}  // namespace

bool cannotWrite(int rc) {
    // The primary code is compared, so extended codes such as an I/O read or write error also
    // count.
    const int primary = rc & 0xff;
    return primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_NOMEM || primary == SQLITE_READONLY ||
           primary == SQLITE_CANTOPEN;
}

std::string partName(const std::string& table) {
    static const std::regex history("history[0-9]+");
    // Every numbered history table shares one part name, so a loss in several of them is reported
    // once as "history".
    if (std::regex_match(table, history)) return "history";
    static const std::pair<const char*, const char*> names[] = {
        {"bookmark", "bookmarks"},       {"savedPage", "saved pages"},        {"downloads", "downloads"},
        {"AceptedDomains", "trusted sites"}, {"fonts", "text sizes"},      {"searchEngines", "search engines"},
        {"formFields", "form fields"},   {"favicon", "site icons"},           {"filter", "ad filters"},
    };
    for (const auto& [t, part] : names)
        if (table == t) return part;
    // A table with no name a person knows is reported by its own name.
    return table;
}

bool clearedIndexTable(const std::string& table) {
    // Matches names such as "nameIndexhistory3" or "urlIndexhistory12", and nothing else.
    static const std::regex index("(name|url)Indexhistory[0-9]+");
    return std::regex_match(table, index);
}

// Bounded by the range of int: INT_MAX itself is held, INT_MAX + 1 is not.
bool holdsID(std::int64_t id) { return id >= INT_MIN && id <= INT_MAX; }

std::vector<std::pair<std::string, std::string>> namesOf(sqlite3* db, const std::string& table) {
    std::vector<std::pair<std::string, std::string>> out;
    const OurTable* ours = ourTable(table);
    if (!ours) return out;
    const std::vector<std::string> names = tableNames(db);
    // Example: namesOf(db, "savedPage") gives ("savedPage", "parent"), plus ("downloads",
    // "savedPageID") when downloads exists with that column.
    for (const auto& [other, column] : ours->namedBy)
        for (const std::string& name : names)
            if (sameTable(name, other) && hasColumn(db, name, column)) out.emplace_back(name, column);
    return out;
}

std::vector<std::pair<std::string, std::string>> idsNamedIn(sqlite3* db, const std::string& table) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const OurTable& named : ourTables())
        for (const auto& [other, column] : named.namedBy)
            if (sameTable(table, other) && hasColumn(db, table, column)) out.emplace_back(column, named.name);
    return out;
}

std::optional<std::string> tableShapeDamage(sqlite3* db) {
    // Tables that are not ours are skipped, and the first table found wrong decides the result.
    for (const std::string& name : tableNames(db)) {
        const OurTable* ours = ourTable(name);
        if (!ours) continue;
        if (auto why = shapeDifference(db, name, *ours)) return why;
        // Only lists keep their ids in an int, so only their first and last ids are read.
        if (ours->listID)
            if (auto why = idDamage(db, name)) return why;
    }
    return std::nullopt;
}

bool hasOurShape(sqlite3* db, const std::string& table) {
    const OurTable* ours = ourTable(table);
    // A table that is not ours always passes.
    return !ours || !shapeDifference(db, table, *ours);
}

std::optional<std::string> ourDefinition(const std::string& table) {
    const OurTable* ours = ourTable(table);
    if (!ours) return std::nullopt;
    // IF NOT EXISTS, so running it on a database that already has the table changes nothing.
    return "CREATE TABLE IF NOT EXISTS " + quotedName(table) + " " + ours->columns;
}

std::optional<StoredRow> storedRow(const std::string& table) {
    const OurTable* ours = ourTable(table);
    if (!ours) return std::nullopt;
    const std::size_t columns = ourColumns(*ours).size();
    // min keeps the subtraction from going below zero. Worked: AceptedDomains has 3 columns, 2 of
    // them added later, so its rows hold at least 1; downloads has 9, with 1 added later, so 8.
    return StoredRow{ours->addresses, columns - std::min(columns, ours->addedLater.size()), ours->parent,
                     ours->folderType};
}

bool hasColumn(sqlite3* db, const std::string& table, const std::string& column) {
    const std::string name = lower(column);
    if (name == "rowid" || name == "oid" || name == "_rowid_") return true;
    const std::vector<Column> columns = columnsIn(db, table);
    return std::any_of(columns.begin(), columns.end(), [&](const Column& c) { return c.name == name; });
}

bool addColumnsOf(sqlite3* from, sqlite3* to, const std::string& table) {
    for (const Column& column : columnsIn(from, table)) {
        if (hasColumn(to, table, column.name)) continue;
        // Quoted from the old table's own spelling of the name. With no type the column has no
        // affinity, so each carried value keeps the storage class it had.
        const std::string add = "ALTER TABLE " + quotedName(table) + " ADD COLUMN " + quotedName(column.given);
        // A name the new table refuses only loses that column's values.
        if (cannotWrite(sqlite3_exec(to, add.c_str(), nullptr, nullptr, nullptr))) return false;
    }
    return true;
}

bool renumberIDs(sqlite3* db, const std::function<void(const std::string& table)>& lost) {
    const std::vector<std::string> names = tableNames(db);
    // Only lists are renumbered; each row with an id outside int's range is handled in turn,
    // lowest id first.
    for (const std::string& name : names) {
        const OurTable* ours = ourTable(name);
        if (!ours || !ours->listID) continue;
        const std::string table = quotedName(name);
        std::vector<std::int64_t> outside;
        {
            sqlite3_stmt* st = nullptr;
            // Two searches of the row ids, in their order (a NOT BETWEEN read a million visits whole).
            const std::string sql = "SELECT rowid FROM " + table + " WHERE rowid < " + std::to_string(INT_MIN) +
                                    " UNION ALL SELECT rowid FROM " + table + " WHERE rowid > " +
                                    std::to_string(INT_MAX);
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW) outside.push_back(sqlite3_column_int64(st, 0));
            sqlite3_finalize(st);
        }
        // The next id is looked up again for each row, because the row just moved became the new
        // maximum.
        for (const std::int64_t old : outside) {
            std::int64_t next = 1;
            sqlite3_stmt* st = nullptr;
            const std::string last =
                "SELECT max(rowid) FROM " + table + " WHERE rowid BETWEEN 1 AND " + std::to_string(INT_MAX);
            // With no id in 1..INT_MAX, max() gives NULL, which reads as 0, so next is 1. Example:
            // ids 1 to 5 and 3000000000 give 3000000000 the id 6.
            if (sqlite3_prepare_v2(db, last.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                next = sqlite3_column_int64(st, 0) + 1;
            sqlite3_finalize(st);
            int rc;
            // When INT_MAX is already taken, next is INT_MAX + 1, which no row can hold, so the
            // row is deleted and counted as lost.
            if (!holdsID(next)) {
                rc = change(db, "DELETE FROM " + table + " WHERE rowid = ?", {old});
                lost(name);
            } else {
                // Its items keep their folder: what names the old id names the new one.
                rc = change(db, "UPDATE " + table + " SET rowid = ?1 WHERE rowid = ?2", {next, old});
                // For bookmarks this moves the items of a folder that was renumbered; for saved
                // pages it also moves their downloads. The loop stops at the first failed change.
                for (const auto& [other, column] : ours->namedBy) {
                    if (rc != SQLITE_OK || !hasColumn(db, other, column)) continue;
                    rc = change(db, "UPDATE " + quotedName(other) + " SET " + quotedName(column) + " = ?1 WHERE " +
                                        quotedName(column) + " = ?2",
                                {next, old});
                }
            }
            // A change that fails for any other reason only loses that table's row.
            if (rc != SQLITE_OK) {
                if (cannotWrite(rc)) return false;
                lost(name);
            }
        }
    }
    return true;
}

// Only columns that both the statement and the file's table name are judged; a table that is not
// ours leaves both lists empty, so couldBe accepts every row.
RowCheck::RowCheck(sqlite3* db, const std::string& table, sqlite3_stmt* st) {
    const OurTable* ours = ourTable(table);
    if (!ours) return;
    // As the file declares them: what SQLite stored follows the table it stored into.
    const std::vector<Column> columns = columnsIn(db, table);
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const std::string name = lower(sqlite3_column_name(st, i));
        auto column = std::find_if(columns.begin(), columns.end(), [&](const Column& c) { return c.name == name; });
        if (column == columns.end()) continue;
        // SQLite's rule for a column's affinity: a type naming INT is numeric before one naming text is text.
        const std::string& type = column->type;
        // Worked: "VARCHAR" and "TEXT" have text affinity; "INTEGER" and "DATE" do not; "BLOB" is
        // not text either, so a favicon's data is never tested.
        const bool text = type.find("INT") == std::string::npos &&
                          (type.find("CHAR") != std::string::npos || type.find("CLOB") != std::string::npos ||
                           type.find("TEXT") != std::string::npos);
        // Positions are the statement's column indexes, which are how couldBe reaches into a Row.
        if (text) text_.push_back(i);
        if (std::any_of(ours->addresses.begin(), ours->addresses.end(),
                        [&](const std::string& address) { return lower(address) == name; }))
            addresses_.push_back(i);
    }
}

// Expects a Row read from the same statement, with at least as many values as that statement has
// columns.
bool RowCheck::couldBe(const Row& row) const {
    for (int i : text_) {
        const int type = sqlite3_value_type(row[static_cast<std::size_t>(i)]);
        if (type != SQLITE_TEXT && type != SQLITE_NULL) return false;
    }
    for (int i : addresses_) {
        sqlite3_value* value = row[static_cast<std::size_t>(i)];
        if (sqlite3_value_type(value) != SQLITE_TEXT) return false;
        // The raw bytes, so that a NUL inside the value is found; sqlite3_value_bytes gives their
        // length without any terminator.
        const auto* text = static_cast<const char*>(sqlite3_value_blob(value));
        const int length = sqlite3_value_bytes(value);
        // Example: an empty url, or "a\0b" with a length of 3, rejects the row.
        if (length == 0 || std::memchr(text, '\0', static_cast<std::size_t>(length))) return false;
    }
    return true;
}

void readRow(sqlite3_stmt* st, Row& row) {
    // Holds the statement's protected values; they stay valid only until the next step or reset.
    row.resize(static_cast<std::size_t>(sqlite3_column_count(st)));
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = sqlite3_column_value(st, static_cast<int>(i));
}

}  // namespace quiven::rescue

namespace quiven {

// The starter file: the tables as this release makes them.
bool DataBase::createInitialDatabase(const std::filesystem::path& file) {
    std::error_code ec;
    // An existing file is left as it is and counts as success; its contents are not checked here.
    if (std::filesystem::exists(file, ec)) return true;
    std::ifstream in(Paths::resource(kInitialSchemaResource), std::ios::binary);
    if (!in) {
        Logf("Missing resource %s", kInitialSchemaResource);
        return false;
    }
    std::ostringstream sql;
    sql << in.rdbuf();

    // Built beside the target and renamed into place, so a failure never leaves a half-made database.
    std::filesystem::create_directories(file.parent_path(), ec);
    std::filesystem::path temp = file;
    temp += ".new";
    // Clears a ".new" left behind by an earlier failed attempt, so the build starts from an empty
    // file.
    std::filesystem::remove(temp, ec);
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    if (ok) {
        // Made by this release, which overwrites what it frees: its pages may be read on their own by a rescue.
        std::string script = "BEGIN;\n" + sql.str() + "\nPRAGMA user_version = " +
                             std::to_string(rescue::kFreedBytesZeroed) + ";\nCOMMIT;";
        char* message = nullptr;
        ok = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
        if (!ok) Logf("Error creating the database '%s'", message ? message : "");
        sqlite3_free(message);
    }
    // Closed before the rename, so nothing still holds the temporary file open when it moves.
    sqlite3_close_v2(db);
    if (ok) {
        std::filesystem::rename(temp, file, ec);
        ok = !ec;
    }
    // After any failure, including a failed rename, the partial file is removed and the target
    // stays missing.
    if (!ok) std::filesystem::remove(temp, ec);
    return ok;
}

}  // namespace quiven
