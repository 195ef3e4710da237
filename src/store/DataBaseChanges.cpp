#include "DataBaseChanges.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "DataBaseRescue.h"
#include "DataBaseTables.h"
#include "platform/foundation/Log.h"

namespace fs = std::filesystem;

namespace quiven::rescue {

namespace {

// The tables of a file as the rescue carries them (never SQLite's own, a virtual table or one of a virtual table's
// own), with their statements and those of their indexes; and its virtual tables.
struct Tables {
    std::map<std::string, std::string> ordinary;
    std::map<std::string, std::vector<std::string>> indexes;
    std::vector<std::string> virtuals;
};

bool ownedByVirtual(const std::vector<std::string>& virtuals, const std::string& table) {
    return std::any_of(virtuals.begin(), virtuals.end(),
                       [&](const std::string& v) { return table.starts_with(v + "_"); });
}

std::optional<Tables> readTables(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM main.sqlite_master", -1, &st, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(st);
        return std::nullopt;
    }
    struct Entry {
        std::string type, name, table, sql;
    };
    std::vector<Entry> entries;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        auto column = [&](int i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            return std::string(text ? text : "");
        };
        entries.push_back({column(0), column(1), column(2), column(3)});
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return std::nullopt;
    Tables tables;
    for (const Entry& e : entries)
        if (e.type == "table" && sqlite3_strnicmp(e.sql.c_str(), "CREATE VIRTUAL", 14) == 0)
            tables.virtuals.push_back(e.name);
    for (const Entry& e : entries) {
        if (e.sql.empty() || e.name.starts_with("sqlite_") || ownedByVirtual(tables.virtuals, e.table)) continue;
        if (e.type == "table" && sqlite3_strnicmp(e.sql.c_str(), "CREATE VIRTUAL", 14) != 0)
            tables.ordinary[e.name] = e.sql;
        if (e.type == "index") tables.indexes[e.table].push_back(e.sql);
    }
    return tables;
}

int schemaVersion(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA main.schema_version", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return version;
}

}  // namespace

// A new session, keeping the changes of every table but a virtual table's own.
bool ChangesMeanwhile::keepNext(sqlite3* shared) {
    if (sqlite3session_create(shared, "main", &session_) != SQLITE_OK) {
        session_ = nullptr;
        return false;
    }
    sqlite3session_table_filter(
        session_,
        [](void* self, const char* table) {
            const auto& virtuals = static_cast<const ChangesMeanwhile*>(self)->virtuals_;
            return std::string_view(table).starts_with("sqlite_") || ownedByVirtual(virtuals, table) ? 0 : 1;
        },
        this);
    return sqlite3session_attach(session_, nullptr) == SQLITE_OK;
}

bool ChangesMeanwhile::begin(sqlite3* db, const fs::path& file) {
    end();
    sqlite3_stmt* st = nullptr;
    const bool logged = sqlite3_prepare_v2(db, "PRAGMA main.journal_mode", -1, &st, nullptr) == SQLITE_OK &&
                        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) &&
                        sqlite3_stricmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal") == 0;
    sqlite3_finalize(st);
    if (!logged) return false;
    pin_ = openReadOnly(file, true);
    std::optional<Tables> tables;
    if (pin_ && sqlite3_exec(pin_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) tables = readTables(pin_);
    if (!tables) return false;
    for (const auto& [name, sql] : tables->ordinary) tables_.insert(name);
    virtuals_ = tables->virtuals;
    schemaVersion_ = schemaVersion(db);
    sqlite3_wal_autocheckpoint(db, 0);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return keepNext(db);
}

bool ChangesMeanwhile::takePiece(sqlite3* db) {
    if (!session_ || !db || !sqlite3_get_autocommit(db) || sqlite3session_isempty(session_)) return true;
    int size = 0;
    void* bytes = nullptr;
    const int rc = sqlite3session_changeset(session_, &size, &bytes);
    if (rc == SQLITE_OK && size > 0)
        pieces_.emplace_back(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
    sqlite3_free(bytes);
    if (rc != SQLITE_OK) Logf("Changes made while the database was rescued could not be kept: %s", sqlite3_errstr(rc));
    sqlite3session_delete(session_);
    session_ = nullptr;
    if (const int version = schemaVersion(db); version != schemaVersion_) {
        if (auto tables = readTables(db)) virtuals_ = tables->virtuals;
        schemaVersion_ = version;
    }
    return keepNext(db);
}

void ChangesMeanwhile::stopKeeping() {
    if (session_) sqlite3session_delete(session_);
    session_ = nullptr;
    sqlite3_close_v2(pin_);
    pin_ = nullptr;
}

void ChangesMeanwhile::end() {
    stopKeeping();
    pieces_.clear();
    tables_.clear();
    virtuals_.clear();
    schemaVersion_ = 0;
}

namespace {

std::vector<std::string> columnsOf(sqlite3* db, const std::string& table) {
    std::vector<std::string> columns;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, ("PRAGMA main.table_info(" + quotedName(table) + ")").c_str(), -1, &st, nullptr) ==
        SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            columns.emplace_back(name ? name : "");
        }
    sqlite3_finalize(st);
    return columns;
}

bool exec(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A statement the new file refuses as it stands (a name taken, a column there already) is no failure to write it.
bool written(sqlite3* db, const std::string& sql) {
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) & 0xff;
    return rc == SQLITE_OK || rc == SQLITE_ERROR || rc == SQLITE_CONSTRAINT;
}

}  // namespace

bool ChangesMeanwhile::carryInto(sqlite3* from, const fs::path& temp) {
    std::optional<Tables> now;
    if (from) now = readTables(from);
    if (!now) {
        if (!pieces_.empty())
            Log("The changes made while the database was rescued could not be carried: its tables no longer read");
        return true;
    }
    const bool sameTables = std::equal(tables_.begin(), tables_.end(), now->ordinary.begin(), now->ordinary.end(),
                                       [](const std::string& a, const auto& b) { return a == b.first; });
    if (pieces_.empty() && sameTables && tables_.size() == now->ordinary.size()) return true;
    sqlite3* to = nullptr;
    bool ok = sqlite3_open_v2(temp.c_str(), &to, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              // What was deleted meanwhile is overwritten in the new file too, as the store does in every file.
              exec(to, "PRAGMA secure_delete = ON") && exec(to, "BEGIN IMMEDIATE");
    const std::optional<Tables> built = ok ? readTables(to) : std::nullopt;
    ok = ok && built;
    // Each table's changes apply only to one whose columns are the same, in the same order.
    std::set<std::string> fit;
    for (const auto& [table, sql] : now->ordinary) {
        if (!ok) break;
        if (!built->ordinary.contains(table)) {
            ok = written(to, sql);
            for (const std::string& index : now->indexes[table]) ok = ok && written(to, index);
        }
        const std::vector<std::string> columns = columnsOf(from, table);
        for (std::size_t i = columnsOf(to, table).size(); ok && i < columns.size(); ++i)
            ok = written(to, "ALTER TABLE " + quotedName(table) + " ADD COLUMN " + quotedName(columns[i]));
        const std::vector<std::string> have = columnsOf(to, table);
        if (have == columns)
            fit.insert(table);
        else
            Logf("%s: the changes made to it while the database was rescued could not be carried", table.c_str());
    }
    for (const std::string& piece : pieces_) {
        if (!ok) break;
        const int rc = sqlite3changeset_apply(
            to, static_cast<int>(piece.size()), const_cast<char*>(piece.data()),
            [](void* tables, const char* table) {
                return static_cast<const std::set<std::string>*>(tables)->contains(table) ? 1 : 0;
            },
            [](void*, int conflict, sqlite3_changeset_iter*) {
                switch (conflict) {
                    case SQLITE_CHANGESET_DATA:      // the row the copy read then holds other values
                    case SQLITE_CHANGESET_CONFLICT:  // a row the copy read already holds the key
                        return SQLITE_CHANGESET_REPLACE;
                    case SQLITE_CHANGESET_NOTFOUND:  // a row lost with the damage
                        return SQLITE_CHANGESET_OMIT;
                    default:
                        Log("A change made while the database was rescued breaks a constraint of the new one");
                        return SQLITE_CHANGESET_OMIT;
                }
            },
            &fit);
        ok = rc == SQLITE_OK;
    }
    for (const std::string& table : tables_)
        if (ok && !now->ordinary.contains(table)) ok = written(to, "DROP TABLE IF EXISTS " + quotedName(table));
    ok = ok && exec(to, "COMMIT");
    if (!ok) {
        Logf("The changes made while the database was rescued could not be written into the new one: %s",
             to ? sqlite3_errmsg(to) : "out of memory");
        if (to) exec(to, "ROLLBACK");
    }
    sqlite3_close_v2(to);
    return ok;
}

}  // namespace quiven::rescue
