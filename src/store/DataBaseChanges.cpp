/*
 * Records which rows the shared connection changes while a damaged file is rescued and still
 * serves, then writes those rows into the new file before it takes the damaged one's place. begin
 * sets a preupdate hook on the shared connection, and through noted and note it keeps each changed
 * row's primary key per table, with whether that key was added. copyBegins marks every key noted
 * so far as not added. endOperation is asked after each store operation. carryInto reads each
 * noted row as the damaged file holds it now and writes it into the new file, or deletes it there,
 * in one transaction, together with the tables made or dropped meanwhile. stopKeeping takes the
 * hook off and keeps what was noted; end also forgets it.
 */
#include "DataBaseChanges.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>

#include "DataBaseRescue.h"
#include "DataBaseTables.h"
#include "platform/foundation/Log.h"

namespace fs = std::filesystem;

namespace quiven::rescue {

namespace {

// The tables of a file as the rescue carries them (never SQLite's own, a virtual table or one of a virtual table's
// own), with their statements and those of their indexes; and its virtual tables.
struct Tables {
    // Each ordinary table's name with its CREATE statement, held in a map so the names come
    // sorted, as carryInto's comparison with tables_ needs.
    std::map<std::string, std::string> ordinary;
    // Keyed by the table an index is on: the CREATE INDEX statements. Indexes SQLite makes for
    // keys have no SQL and are left out below.
    std::map<std::string, std::vector<std::string>> indexes;
    // Virtual table names, used to tell which tables belong to them by the prefix "name_".
    std::vector<std::string> virtuals;
};

// With a virtual table "search", "search_data" counts as its own, but "searches" does not, since
// the underscore is required.
bool ownedByVirtual(const std::vector<std::string>& virtuals, const std::string& table) {
    return std::any_of(virtuals.begin(), virtuals.end(),
                       [&](const std::string& v) { return table.starts_with(v + "_"); });
}

// The schema is read whole first and judged afterwards. The answer is nothing when it does not
// read to its end, so a damaged schema never gives a partial list.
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
        // A NULL column becomes an empty string, so entries without SQL are dropped by the second
        // pass.
        auto column = [&](int i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            return std::string(text ? text : "");
        };
        entries.push_back({column(0), column(1), column(2), column(3)});
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return std::nullopt;
    Tables tables;
    // Virtual tables are collected first, so the second pass can skip their own tables whatever
    // order the schema lists them in.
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

// The schema cookie, which SQLite raises on every schema change; -1 when it cannot be read.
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

// Compares the type first, so integer 5 and real 5.0 are different keys. This and == let keys
// order the rows map.
bool ChangesMeanwhile::KeyValue::operator<(const KeyValue& other) const {
    return std::tie(type, integer, real, bytes) < std::tie(other.type, other.integer, other.real, other.bytes);
}

bool ChangesMeanwhile::KeyValue::operator==(const KeyValue& other) const {
    return std::tie(type, integer, real, bytes) == std::tie(other.type, other.integer, other.real, other.bytes);
}

namespace {

// Copies the value out, since a preupdate value lives only during the hook. The bytes are read
// before their length, as SQLite's docs ask. A zero-length blob has a null pointer and gives an
// empty string.
ChangesMeanwhile::KeyValue keyValue(sqlite3_value* value) {
    ChangesMeanwhile::KeyValue key;
    key.type = sqlite3_value_type(value);
    if (key.type == SQLITE_INTEGER) key.integer = sqlite3_value_int64(value);
    if (key.type == SQLITE_FLOAT) key.real = sqlite3_value_double(value);
    if (key.type == SQLITE_TEXT || key.type == SQLITE_BLOB) {
        const void* bytes = sqlite3_value_blob(value);
        key.bytes.assign(static_cast<const char*>(bytes), bytes ? static_cast<std::size_t>(sqlite3_value_bytes(value)) : 0);
    }
    return key;
}

// The columns of `table`'s primary key, in its order, as their indexes among its columns.
std::vector<int> keyColumns(sqlite3* db, const std::string& table) {
    std::vector<int> key;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT cid FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk", -1, &st, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) key.push_back(sqlite3_column_int(st, 0));
    }
    sqlite3_finalize(st);
    return key;
}

// Whether `table` is one behind a virtual table, named after it.
bool behindVirtual(sqlite3* db, const std::string& table) {
    // Asks the live schema, since the table may have been made after begin read the tables.
    sqlite3_stmt* st = nullptr;
    bool behind = false;
    if (sqlite3_prepare_v2(db,
                           "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND sql LIKE 'CREATE VIRTUAL%' AND "
                           "substr(?1, 1, length(name) + 1) = name || '_'",
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        behind = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    return behind;
}

}  // namespace

// SQLite calls this before each row change of the shared connection. Only the main database
// counts, and sqlite_ tables such as sqlite_sequence are left out. No exception may cross back
// into SQLite, so one thrown (memory for the maps) marks the whole record failed instead.
void ChangesMeanwhile::noted(void* self, sqlite3* db, int op, const char* schema, const char* table, sqlite3_int64,
                             sqlite3_int64) {
    if (std::strcmp(schema, "main") != 0 || std::string_view(table).starts_with("sqlite_")) return;
    auto* changes = static_cast<ChangesMeanwhile*>(self);
    try {
        changes->note(db, op, table);
    } catch (...) {
        changes->failed_ = true;
    }
}

void ChangesMeanwhile::note(sqlite3* db, int op, const std::string& table) {
    // operator[] makes the table's entry at its first change. What it learns holds until
    // endOperation sees the schema version move.
    Changed& changed = changed_[table];
    if (!changed.learnt) {
        changed.derived = behindVirtual(db, table);
        changed.key = keyColumns(db, table);
        changed.learnt = true;
    }
    // Tables behind a virtual table are not carried row by row, and do not count as lost.
    if (changed.derived) return;
    // A table without a key of its own: its rows cannot be told apart in the new file.
    if (changed.key.empty()) {
        changed.kept = false;
        return;
    }
    auto keyOf = [&](bool old, Key& key) {
        for (int column : changed.key) {
            sqlite3_value* value = nullptr;
            // A column index here is a cid from keyColumns, the position of that column in the
            // changed row.
            const int rc = old ? sqlite3_preupdate_old(db, column, &value) : sqlite3_preupdate_new(db, column, &value);
            if (rc != SQLITE_OK || !value) return false;
            key.push_back(keyValue(value));
        }
        return true;
    };
    Key before, after;
    // An insert has only a new key, a delete only an old one, and an update both. A key that does
    // not read loses the table's changes and has endOperation answer false.
    if ((op != SQLITE_INSERT && !keyOf(true, before)) || (op != SQLITE_DELETE && !keyOf(false, after))) {
        changed.kept = false;
        failed_ = true;
        return;
    }
    // try_emplace keeps a key's first note. A row deleted and then inserted again stays not added.
    // A row inserted and then deleted stays added, so carryInto leaves the new file's row under
    // that key alone.
    if (op != SQLITE_INSERT) changed.rows.try_emplace(before, false);
    // An update that keeps its key is noted once, as not added. Example: an update of id 7 to 12
    // notes {7: not added, 12: added}.
    if (op == SQLITE_INSERT || (op == SQLITE_UPDATE && after != before)) changed.rows.try_emplace(after, true);
}

// Answers false, and sets no hook, unless the file keeps a write-ahead log and its schema reads on
// the pin connection. The tables read there are the ones carryInto compares with later, to find
// those made or dropped meanwhile.
bool ChangesMeanwhile::begin(sqlite3* db, const fs::path& file) {
    // end() first, so a second begin starts from an empty record and takes any earlier hook off.
    end();
    sqlite3_stmt* st = nullptr;
    const bool logged = sqlite3_prepare_v2(db, "PRAGMA main.journal_mode", -1, &st, nullptr) == SQLITE_OK &&
                        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) &&
                        sqlite3_stricmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal") == 0;
    sqlite3_finalize(st);
    if (!logged) return false;
    pin_ = openReadOnly(file, true);
    std::optional<Tables> tables;
    // The deferred BEGIN followed by the schema read leaves pin_ in a read transaction, holding
    // that snapshot until stopKeeping closes it.
    if (pin_ && sqlite3_exec(pin_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) tables = readTables(pin_);
    if (!tables) return false;
    for (const auto& [name, sql] : tables->ordinary) tables_.insert(name);
    schemaVersion_ = schemaVersion(db);
    // With no automatic checkpoint and none on close, the shared connection's commits stay in the
    // log and are not copied into the file's pages while followed.
    sqlite3_wal_autocheckpoint(db, 0);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    shared_ = db;
    // The hook is set last, so it never runs before shared_, tables_ and the version are in place.
    sqlite3_preupdate_hook(db, &ChangesMeanwhile::noted, this);
    return true;
}

// A table whose rows could not be told apart counts as changed even with no key noted.
bool ChangesMeanwhile::hasChanges() const {
    return std::any_of(changed_.begin(), changed_.end(),
                       [](const auto& table) { return !table.second.rows.empty() || !table.second.kept; });
}

// Keys noted before the copy begins are read by the copy itself, so none counts as added.
// carryInto moves a new file's row aside only for a key added after this.
void ChangesMeanwhile::copyBegins() {
    for (auto& [table, changed] : changed_)
        for (auto& [key, added] : changed.rows) added = false;
}

// Answers false once any change since begin could not be noted (failed_ stays set until end), and
// true when nothing is followed.
bool ChangesMeanwhile::endOperation() {
    if (!shared_) return true;
    // A table made again, or one now behind a virtual table, is learnt again at its next change.
    if (const int version = schemaVersion(shared_); version != schemaVersion_) {
        for (auto& [table, changed] : changed_) changed.learnt = false;
        schemaVersion_ = version;
    }
    return !failed_;
}

// Closing the pin ends its read transaction. What was noted is kept for carryInto.
void ChangesMeanwhile::stopKeeping() {
    if (shared_) sqlite3_preupdate_hook(shared_, nullptr, nullptr);
    shared_ = nullptr;
    sqlite3_close_v2(pin_);
    pin_ = nullptr;
}

void ChangesMeanwhile::end() {
    stopKeeping();
    changed_.clear();
    tables_.clear();
    schemaVersion_ = 0;
    failed_ = false;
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
    // & 0xff keeps the primary code of an extended one, so a UNIQUE violation counts as
    // SQLITE_CONSTRAINT. A disk or I/O error still counts as a failure.
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) & 0xff;
    return rc == SQLITE_OK || rc == SQLITE_ERROR || rc == SQLITE_CONSTRAINT;
}

using Key = ChangesMeanwhile::Key;

// Resets first, so a statement left on a row can be bound again. Text and blobs are bound without
// a copy, so the key must live until the statement has stepped.
void bindKey(sqlite3_stmt* st, const Key& key) {
    sqlite3_reset(st);
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int at = static_cast<int>(i) + 1;
        const auto& v = key[i];
        switch (v.type) {
            case SQLITE_INTEGER: sqlite3_bind_int64(st, at, v.integer); break;
            case SQLITE_FLOAT: sqlite3_bind_double(st, at, v.real); break;
            case SQLITE_TEXT:
                sqlite3_bind_text(st, at, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_STATIC);
                break;
            case SQLITE_BLOB:
                sqlite3_bind_blob(st, at, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_STATIC);
                break;
            default: sqlite3_bind_null(st, at);
        }
    }
}

// SQLite's answer to a change, SQLITE_OK when it was made.
int done(sqlite3_stmt* st) {
    // Reset after the step, so the statement can run again and stays idle between calls.
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// One table's rows, read by their key from the damaged file and written into the new one: the columns both share.
class TableRows {
public:
    // Columns are matched by name, without case, so one the new file lacks is left out and one
    // only it has gets its default. When a key column of the damaged file is not shared, usable_
    // stays false.
    TableRows(sqlite3* from, sqlite3* to, const std::string& table) : to_(to), table_(table) {
        const std::vector<std::string> theirs = columnsOf(from, table), ours = columnsOf(to, table);
        std::vector<std::string> shared;
        for (const std::string& column : theirs)
            if (std::any_of(ours.begin(), ours.end(),
                            [&](const std::string& c) { return sqlite3_stricmp(c.c_str(), column.c_str()) == 0; }))
                shared.push_back(column);
        std::string where, names, marks;
        const std::vector<int> key = keyColumns(from, table);
        for (std::size_t i = 0; i < key.size(); ++i) {
            const auto column = static_cast<std::size_t>(key[i]);
            if (column >= theirs.size() ||
                std::find(shared.begin(), shared.end(), theirs[column]) == shared.end())
                return;
            where += (i ? " AND " : "") + quotedName(theirs[column]) + " IS ?" + std::to_string(i + 1);
            key_.push_back(theirs[column]);
        }
        for (std::size_t i = 0; i < shared.size(); ++i) {
            names += (i ? ", " : "") + quotedName(shared[i]);
            marks += i ? ", ?" : "?";
        }
        const std::string t = "main." + quotedName(table);
        // Prepared once per table and reused for every key: the read from the damaged file, and
        // the presence check, delete and insert in the new one.
        usable_ = !key_.empty() &&
                  prepare(from, "SELECT " + names + " FROM " + t + " WHERE " + where, read_) &&
                  prepare(to, "SELECT 1 FROM " + t + " WHERE " + where, held_) &&
                  prepare(to, "DELETE FROM " + t + " WHERE " + where, remove_) &&
                  prepare(to, "INSERT INTO " + t + " (" + names + ") VALUES (" + marks + ")", write_);
        columns_ = shared;
    }
    ~TableRows() {
        for (sqlite3_stmt* st : {read_, held_, remove_, write_}) sqlite3_finalize(st);
    }
    TableRows(const TableRows&) = delete;
    TableRows& operator=(const TableRows&) = delete;

    // A key noted earlier must have as many values as the table's key has columns now, or it
    // cannot bind.
    bool usable(std::size_t keySize) const { return usable_ && key_.size() == keySize; }
    // SQLITE_ROW with the row read, SQLITE_DONE when the damaged file holds none, else what failed.
    int read(const Key& key) {
        bindKey(read_, key);
        // The read is left on its row, so value() and write() can use its columns until the next
        // bindKey resets it.
        return sqlite3_step(read_);
    }
    // The value the row read holds in `column`, if it has that column.
    sqlite3_value* value(const std::string& column) const {
        for (std::size_t i = 0; i < columns_.size(); ++i)
            if (sqlite3_stricmp(columns_[i].c_str(), column.c_str()) == 0)
                return sqlite3_column_value(read_, static_cast<int>(i));
        return nullptr;
    }
    // Whether the new file holds a row with the key; nothing when that did not read.
    std::optional<bool> held(const Key& key) {
        bindKey(held_, key);
        const int rc = sqlite3_step(held_);
        sqlite3_reset(held_);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) return rc == SQLITE_ROW;
        return std::nullopt;
    }
    int remove(const Key& key) {
        bindKey(remove_, key);
        return done(remove_);
    }
    // The row read, into the new file.
    int write() {
        // Binds each column of the row read_ is on, so it is meaningful only after read() answered
        // SQLITE_ROW.
        sqlite3_reset(write_);
        for (int i = 0; i < static_cast<int>(columns_.size()); ++i)
            sqlite3_bind_value(write_, i + 1, sqlite3_column_value(read_, i));
        return done(write_);
    }
    // The new file's row of the id `old` takes a free one, beyond every id either file holds, and what names it there
    // follows. SQLITE_RANGE when no id the program can hold is left.
    int move(std::int64_t old) {
        // next_ starts past the largest id in either file and only grows, so ids handed out in one
        // carry never meet. Example: the damaged file's largest id is 40 and the new file's 45, so
        // next_ is 46; an empty table gives 1.
        if (!next_) {
            next_ = 1;
            for (sqlite3* db : {readDb(), to_}) {
                sqlite3_stmt* st = nullptr;
                const std::string sql =
                    "SELECT max(" + quotedName(key_[0]) + ") FROM main." + quotedName(table_);
                if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
                    sqlite3_step(st) == SQLITE_ROW)
                    next_ = std::max<std::int64_t>(*next_, sqlite3_column_int64(st, 0) + 1);
                sqlite3_finalize(st);
            }
        }
        for (;;) {
            const auto taken = held({ChangesMeanwhile::KeyValue{SQLITE_INTEGER, *next_, 0, {}}});
            if (!taken) return SQLITE_ERROR;
            if (!*taken) break;
            ++*next_;
        }
        if (!holdsID(*next_)) return SQLITE_RANGE;  // no id the program holds is left
        const std::int64_t id = (*next_)++;
        // The row takes the new id. Then each (table, column) namesOf gives for it follows from
        // the old id to the new one, stopping at the first failure.
        int rc = change("UPDATE main." + quotedName(table_) + " SET " + quotedName(key_[0]) + " = ?1 WHERE " +
                            quotedName(key_[0]) + " = ?2",
                        id, old);
        for (const auto& [other, column] : namesOf(to_, table_))
            if (rc == SQLITE_OK)
                rc = change("UPDATE main." + quotedName(other) + " SET " + quotedName(column) + " = ?1 WHERE " +
                                quotedName(column) + " = ?2",
                            id, old);
        return rc;
    }

private:
    static bool prepare(sqlite3* db, const std::string& sql, sqlite3_stmt*& st) {
        return sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK;
    }
    // The damaged file's connection, found through the read statement, since only to_ is kept.
    sqlite3* readDb() const { return sqlite3_db_handle(read_); }
    int change(const std::string& sql, std::int64_t id, std::int64_t old) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(to_, sql.c_str(), -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, id);
            sqlite3_bind_int64(st, 2, old);
            rc = done(st);
        }
        sqlite3_finalize(st);
        return rc;
    }

    sqlite3* to_;
    std::string table_;
    std::vector<std::string> key_, columns_;
    bool usable_ = false;
    sqlite3_stmt *read_ = nullptr, *held_ = nullptr, *remove_ = nullptr, *write_ = nullptr;
    std::optional<std::int64_t> next_;
};

}  // namespace

// With `from` the damaged file's connection (it may be null) and `temp` the new file. Everything
// is written in one transaction, so a failure leaves the new file as the copy made it. `written`
// tells whether it committed or there was nothing to write, and notKept names the parts, through
// partName, that lost a change.
ChangesMeanwhile::Carried ChangesMeanwhile::carryInto(sqlite3* from, const fs::path& temp) {
    Carried carried;
    std::set<std::string> lost;
    auto lose = [&](const std::string& table) { lost.insert(partName(table)); };
    auto told = [&] {
        for (const std::string& part : lost)
            Logf("Changes made to the %s while the database was rescued could not all be kept", part.c_str());
        carried.notKept.assign(lost.begin(), lost.end());
        return carried;
    };
    // Tables whose keys could not be noted lose their part even when every other change carries.
    for (const auto& [table, changed] : changed_)
        if (!changed.kept) lose(table);
    std::optional<Tables> now;
    if (from) now = readTables(from);
    if (!now) {
        // Nothing made meanwhile reads: the new file holds what the copy read, and the person hears what is missing.
        for (const auto& [table, changed] : changed_)
            if (!changed.rows.empty()) lose(table);
        carried.written = true;
        return told();
    }
    // The tables at begin and now, compared name by name in sorted order. std::equal over both
    // ranges also requires the same count.
    const bool sameTables = std::equal(tables_.begin(), tables_.end(), now->ordinary.begin(), now->ordinary.end(),
                                       [](const std::string& a, const auto& b) { return a == b.first; });
    // With nothing noted and the same tables, the new file needs nothing and is not opened.
    if (!hasChanges() && sameTables && tables_.size() == now->ordinary.size()) {
        carried.written = true;
        return carried;
    }
    sqlite3* to = nullptr;
    // The new file must exist already. BEGIN IMMEDIATE takes its write lock at once, so everything
    // below commits or rolls back together.
    bool ok = sqlite3_open_v2(temp.c_str(), &to, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              // What was deleted meanwhile is overwritten in the new file too, as the store does in every file.
              exec(to, "PRAGMA secure_delete = ON") && exec(to, "BEGIN IMMEDIATE");
    const std::optional<Tables> built = ok ? readTables(to) : std::nullopt;
    ok = ok && built;
    for (const auto& [table, sql] : now->ordinary) {
        if (!ok) break;
        // A table made meanwhile is created here with its indexes. written() lets a name already
        // taken pass.
        if (!built->ordinary.contains(table)) {
            ok = written(to, sql);
            for (const std::string& index : now->indexes[table]) ok = ok && written(to, index);
        }
        ok = ok && addColumnsOf(from, to, table);
    }

    std::map<std::string, std::unique_ptr<TableRows>> rowsOf;
    // Each table's statements are prepared at first need and kept until rowsOf is cleared.
    auto rows = [&](const std::string& table) -> TableRows& {
        auto& made = rowsOf[table];
        if (!made) made = std::make_unique<TableRows>(from, to, table);
        return *made;
    };
    // A failure of the disk ends it all; any other loses that change only.
    auto result = [&](int rc, const std::string& table) {
        if (rc == SQLITE_OK) return true;
        if (cannotWrite(rc)) ok = false;
        lose(table);
        return false;
    };
    // The rows changed meanwhile, each table's (dropped since: none), once their key can be read in both files.
    std::vector<std::pair<std::string, const Changed*>> tables;
    for (const auto& [table, changed] : changed_) {
        // A table not in the schema now was dropped meanwhile and carries nothing. The size of its
        // first noted key is the size checked.
        if (!ok || changed.rows.empty() || !now->ordinary.contains(table)) continue;
        if (rows(table).usable(changed.rows.begin()->first.size()))
            tables.emplace_back(table, &changed);
        else
            lose(table);
    }
    // A row added meanwhile keeps its id: the one the copy carried under it, which the store never read, moves.
    for (const auto& [table, changed] : tables)
        for (const auto& [key, added] : changed->rows) {
            // Only added rows with one integer key are weighed here.
            if (!ok || !added || key.size() != 1 || key[0].type != SQLITE_INTEGER) continue;
            TableRows& r = rows(table);
            const auto taken = r.held(key);
            const int rc = r.read(key);
            if (!taken || (rc != SQLITE_ROW && rc != SQLITE_DONE)) {
                lose(table);
            } else if (*taken && rc == SQLITE_ROW) {
                // With no id left for it, that row goes rather than the person's.
                int moved = r.move(key[0].integer);
                // When no id is left, the new file's row is deleted instead, and the answer is
                // kept as SQLITE_RANGE so the table still counts as not kept.
                if (moved == SQLITE_RANGE && (moved = r.remove(key)) == SQLITE_OK) moved = SQLITE_RANGE;
                result(moved, table);
            }
        }
    // Each row as the damaged file holds it now; then the rows it names that the copy did not carry (a folder a
    // bookmark was moved into), and those that these name.
    std::deque<std::pair<std::string, std::int64_t>> named;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> naming;
    auto carry = [&](const std::string& table, TableRows& r) {
        if (!result(r.write(), table)) return;
        auto columns = naming.find(table);
        // idsNamedIn is asked once per table for its (column, table named) pairs.
        if (columns == naming.end()) columns = naming.emplace(table, idsNamedIn(to, table)).first;
        for (const auto& [column, other] : columns->second)
            if (sqlite3_value* id = r.value(column); id && sqlite3_value_type(id) == SQLITE_INTEGER)
                named.emplace_back(other, sqlite3_value_int64(id));
    };
    for (const auto& [table, changed] : tables)
        for (const auto& [key, added] : changed->rows) {
            if (!ok) break;
            TableRows& r = rows(table);
            // A row the damaged file still holds replaces the new file's row under that key. One
            // it no longer holds, and that was not added, was deleted meanwhile and goes from the
            // new file too. One added and gone again leaves the new file as it is.
            const int rc = r.read(key);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
                lose(table);
            } else if (rc == SQLITE_ROW) {
                if (result(r.remove(key), table)) carry(table, r);
            } else if (!added) {
                result(r.remove(key), table);
            }
        }
    // seen keeps each (table, id) to one visit, so rows that name each other cannot loop. Ids of 0
    // or below are skipped.
    std::set<std::pair<std::string, std::int64_t>> seen;
    while (ok && !named.empty()) {
        const auto [table, id] = named.front();
        named.pop_front();
        if (id <= 0 || !seen.insert({table, id}).second || !now->ordinary.contains(table)) continue;
        const Key key{KeyValue{SQLITE_INTEGER, id, 0, {}}};
        TableRows& r = rows(table);
        if (!r.usable(1)) continue;
        const auto held = r.held(key);
        // Only an id the new file lacks is read from the damaged file. One it holds already counts
        // as carried.
        const int rc = held && !*held ? r.read(key) : SQLITE_DONE;
        if (!held || (rc != SQLITE_ROW && rc != SQLITE_DONE))
            lose(table);
        else if (rc == SQLITE_ROW)
            carry(table, r);
    }
    // Every statement on both files is finalized before the drops and the commit. This also ends a
    // read left on its row in the damaged file.
    rowsOf.clear();
    // Tables present at begin and gone now are dropped from the new file as well.
    for (const std::string& table : tables_)
        if (ok && !now->ordinary.contains(table)) ok = written(to, "DROP TABLE IF EXISTS " + quotedName(table));
    ok = ok && exec(to, "COMMIT");
    if (!ok) {
        Logf("The changes made while the database was rescued could not be written into the new one: %s",
             to ? sqlite3_errmsg(to) : "out of memory");
        if (to) exec(to, "ROLLBACK");
    }
    // sqlite3_close_v2 accepts a null handle, as when the open could not allocate one.
    sqlite3_close_v2(to);
    carried.written = ok;
    return told();
}

}  // namespace quiven::rescue
