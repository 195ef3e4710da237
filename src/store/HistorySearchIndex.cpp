#include "HistorySearchIndex.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "Statement.h"
#include "common/BaseURL.h"
#include "platform/foundation/Log.h"

namespace quiven {

std::string tableNameFor(int id) { return "history" + std::to_string(id); }
std::string searchNameFor(int id) { return "historySearch" + std::to_string(id); }

namespace {

// Replaces every "{key}" of the template.
std::string fill(std::string sql, std::initializer_list<std::pair<std::string_view, std::string>> values) {
    for (const auto& [key, value] : values) {
        const std::string marker = "{" + std::string(key) + "}";
        for (std::size_t pos; (pos = sql.find(marker)) != std::string::npos;) sql.replace(pos, marker.size(), value);
    }
    return sql;
}

// Each text is indexed with two padding characters, so that every character of the text starts a trigram; the
// vocabulary then tells at once whether a one- or two-character input occurs at all. The vocabulary is read by
// instance: its first instance in a range of terms comes straight from the index, where the per-term view would
// first count every row of a common term.
constexpr const char* kIndexModule = "fts5(name, url, content='', tokenize='trigram', detail='none')";

// The indexed form of a row's texts; a deletion must give exactly what the insertion gave.
std::string indexedText(const std::string& row) {
    return "IFNULL(" + row + "name, '') || char(31, 31), IFNULL(" + row + "url, '') || char(31, 31)";
}

// The triggers that keep the index in step: name suffix and what follows the name in the schema's text.
std::vector<std::pair<std::string, std::string>> triggers(int id) {
    const auto body = [&](const char* text) {
        return fill(text, {{"NEW", indexedText("new.")},
                           {"OLD", indexedText("old.")},
                           {"S", searchNameFor(id)},
                           {"T", tableNameFor(id)}});
    };
    // Laid out as earlier releases wrote them, so that their indexes are taken as made.
    return {{"Insert", body("AFTER INSERT ON {T} BEGIN\n"
                            "          INSERT INTO {S}(rowid, name, url) VALUES (new.id, {NEW});\n"
                            "        END")},
            {"Delete", body("AFTER DELETE ON {T} BEGIN\n"
                            "          INSERT INTO {S}({S}, rowid, name, url) VALUES ('delete', old.id, {OLD});\n"
                            "        END")},
            {"Update", body("AFTER UPDATE OF name, url ON {T} BEGIN\n"
                            "          INSERT INTO {S}({S}, rowid, name, url) VALUES ('delete', old.id, {OLD});\n"
                            "          INSERT INTO {S}(rowid, name, url) VALUES (new.id, {NEW});\n"
                            "        END")}};
}

// A schema entry: type, name, table, text.
using SchemaRow = std::tuple<std::string, std::string, std::string, std::string>;

constexpr const char* kShapeName = "historySearchShape";

// What this SQLite library makes for such an index: its schema entries and its settings rows, with "{S}" for the
// index's name. Learnt once, from a temporary index; nullopt when the library has no full-text module.
struct Shape {
    std::set<SchemaRow> schema;
    std::set<std::pair<std::string, std::string>> settings;
};

std::string named(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
    return text;
}

const std::optional<Shape>& shape(const DataBase::Session& db) {
    static std::optional<std::optional<Shape>> learnt;  // guarded by the store lock
    if (learnt) return *learnt;
    const std::string name = kShapeName;
    if (sqlite3_exec(db.handle(), ("CREATE VIRTUAL TABLE temp." + name + " USING " + kIndexModule).c_str(), nullptr,
                     nullptr, nullptr) != SQLITE_OK) {
        Logf("History suggestions without an index: '%s'", sqlite3_errmsg(db.handle()));
        return learnt.emplace(std::nullopt);
    }
    Shape made;
    {
        Statement rows(db.handle(), "SELECT type, name, tbl_name, sql FROM temp.sqlite_master WHERE name = ?1 OR "
                                    "substr(name, 1, length(?1) + 1) = ?1 || '_'");
        rows.bindText(1, name);
        while (rows.stepRow())
            made.schema.emplace(rows.text(0).value_or(""), named(rows.text(1).value_or(""), name, "{S}"),
                                named(rows.text(2).value_or(""), name, "{S}"),
                                named(rows.text(3).value_or(""), name, "{S}"));
        Statement settings(db.handle(), "SELECT k, quote(v) FROM temp." + name + "_config");
        while (settings.stepRow()) made.settings.emplace(settings.text(0).value_or(""), settings.text(1).value_or(""));
    }
    sqlite3_exec(db.handle(), ("DROP TABLE temp." + name).c_str(), nullptr, nullptr, nullptr);
    return learnt.emplace(std::move(made));
}

// Every schema entry of the index of table `id`: the index, its tables and its triggers.
std::set<SchemaRow> schemaOf(const DataBase::Session& db, int id) {
    Statement st(db.handle(), "SELECT type, name, tbl_name, sql FROM main.sqlite_master WHERE name = ?1 OR "
                              "substr(name, 1, length(?1) + 1) = ?1 || '_' OR name IN (?1 || 'Insert', "
                              "?1 || 'Delete', ?1 || 'Update')");
    st.bindText(1, searchNameFor(id));
    std::set<SchemaRow> rows;
    while (st.stepRow())
        rows.emplace(st.text(0).value_or(""), st.text(1).value_or(""), st.text(2).value_or(""),
                     st.text(3).value_or(""));
    return rows;
}

// Whether the index is exactly as made here: its schema entries and its settings. Reads only the schema and the
// settings table as a plain table, never the index's own code.
bool asMade(const DataBase::Session& db, int id, const Shape& made, const std::set<SchemaRow>& schema) {
    const std::string search = searchNameFor(id), table = tableNameFor(id);
    std::set<SchemaRow> expected;
    for (const auto& [type, name, tableName, sql] : made.schema)
        expected.emplace(type, named(name, "{S}", search), named(tableName, "{S}", search), named(sql, "{S}", search));
    for (const auto& [suffix, body] : triggers(id))
        expected.emplace("trigger", search + suffix, table, "CREATE TRIGGER " + search + suffix + " " + body);
    if (schema != expected) return false;
    Statement st(db.handle(), "SELECT k, quote(v) FROM main.\"" + search + "_config\"");
    std::set<std::pair<std::string, std::string>> settings;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) settings.emplace(st.text(0).value_or(""), st.text(1).value_or(""));
    return rc == SQLITE_DONE && settings == made.settings;
}

// Whether the index finds rows of the table that it should hold: a few spread over the table, each by a trigram of
// its address. Damage to the index's pages that SQLite reads as sound leaves them out.
bool findsItsRows(const DataBase::Session& db, int id) {
    constexpr int kSamples = 8;
    const std::string search = searchNameFor(id), table = tableNameFor(id);
    Statement range(db.handle(), "SELECT min(id), max(id) FROM " + table);
    if (!range.stepRow()) return false;
    if (range.isNull(0)) return true;
    const std::int64_t oldest = range.int64(0), newest = range.int64(1);
    Statement row(db.handle(), "SELECT id, url FROM " + table + " WHERE id >= ? ORDER BY id LIMIT 1");
    Statement held(db.handle(), "SELECT 1 FROM " + search + " WHERE " + search + " MATCH ? AND rowid = ?");
    std::int64_t last = oldest - 1;
    for (int i = 0; i < kSamples; ++i) {
        const std::int64_t at = oldest + static_cast<std::int64_t>(static_cast<double>(newest - oldest) * i /
                                                                   (kSamples - 1));
        row.bindInt(1, std::max(at, last + 1));
        if (!row.stepRow()) break;
        last = row.int64(0);
        // The last three characters of the address as indexed (padded when it is shorter; an empty one has none).
        const std::string url = row.text(1).value_or("");
        std::size_t start = url.size();
        int chars = 0;
        for (; start > 0 && chars < 3; ++chars)
            while (start > 0 && (static_cast<unsigned char>(url[--start]) & 0xC0) == 0x80) {}
        std::string phrase = "\"";
        for (char c : url.substr(start) + std::string(3 - chars, '\x1f'))
            phrase += c == '"' ? "\"\"" : std::string(1, c);
        phrase += "\"";
        row.reset();
        // Text that is not UTF-8 may be cut otherwise by the index.
        if (chars == 0 || !isValidUTF8(url)) continue;
        held.bindText(1, phrase).bindInt(2, last);
        if (!held.stepRow()) return false;
        held.reset();
    }
    return true;
}

std::string quotedName(const std::string& name) { return "\"" + named(name, "\"", "\"\"") + "\""; }

bool run(const DataBase::Session& db, const std::string& sql) {
    return sqlite3_exec(db.handle(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A savepoint kept when release() is called, else rolled back.
class Savepoint {
public:
    Savepoint(const DataBase::Session& db, std::string name) : db_(db), name_(std::move(name)) {
        began_ = run(db_, "SAVEPOINT " + name_);
    }
    ~Savepoint() {
        if (began_ && !released_) run(db_, "ROLLBACK TO " + name_ + "; RELEASE " + name_);
    }
    bool ok() const { return began_; }
    bool release() { return released_ = began_ && run(db_, "RELEASE " + name_); }

private:
    const DataBase::Session& db_;
    std::string name_;
    bool began_ = false;
    bool released_ = false;
};

// Creates the index and its triggers and fills it from the table; nothing of it may exist.
bool makeSearchIndex(const DataBase::Session& db, int id) {
    const std::string search = searchNameFor(id), table = tableNameFor(id);
    Savepoint sp(db, "searchIndex");
    std::string sql = "CREATE VIRTUAL TABLE " + search + " USING " + kIndexModule + ";";
    for (const auto& [suffix, body] : triggers(id)) sql += "CREATE TRIGGER " + search + suffix + " " + body + ";";
    sql += "INSERT INTO " + search + "(rowid, name, url) SELECT id, " + indexedText("") + " FROM " + table + ";";
    if (sp.ok() && run(db, sql) && sp.release()) return true;
    Logf("History suggestions without an index: '%s'", sqlite3_errmsg(db.handle()));
    return false;
}

// The marker's holders in this process.
struct Marker {
    std::mutex mutex;
    int holders = 0;
    std::string path;
};

Marker& marker() {
    static Marker m;
    return m;
}

// Whether a process that ended while using the index left its marker.
bool markerLeftBehind() {
    Marker& m = marker();
    std::lock_guard lock(m.mutex);
    return m.holders == 0 && ::access(SearchIndexUse::markerPath().c_str(), F_OK) == 0;
}

}  // namespace

std::string SearchIndexUse::markerPath() { return DataBase::getDBPath().string() + "-search-in-use"; }

// The marker only has to outlive the process, not the machine: it is not synced to the disk.
SearchIndexUse::SearchIndexUse() {
    Marker& m = marker();
    std::lock_guard lock(m.mutex);
    if (m.holders++ > 0) return;
    m.path = markerPath();
    const int fd = ::open(m.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

SearchIndexUse::~SearchIndexUse() {
    Marker& m = marker();
    std::lock_guard lock(m.mutex);
    if (--m.holders == 0) ::unlink(m.path.c_str());
}

bool indexMayBeAtFault(int errorCode) {
    switch (errorCode & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
        case SQLITE_FULL:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_READONLY:
        case SQLITE_INTERRUPT:
            return false;
        default:
            return true;
    }
}

bool dropSearchIndex(const DataBase::Session& db, int id) {
    const std::string search = searchNameFor(id);
    Savepoint sp(db, "searchDrop");
    if (!sp.ok()) return false;
    for (const auto& [suffix, body] : triggers(id))
        if (!run(db, "DROP TRIGGER IF EXISTS " + quotedName(search + suffix))) return false;
    // Dropping the index itself would first open it, reading its settings with its own code (and fail on settings
    // of another format): its schema entry goes instead. It owns no pages; its tables are then plain tables.
    bool virtualIndex = false;
    {
        Statement st(db.handle(), "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = ? AND rootpage = 0");
        st.bindText(1, search);
        virtualIndex = st.stepRow();
    }
    if (virtualIndex) {
        int defensive = 0;
        sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
        sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
        bool removed = run(db, "PRAGMA writable_schema = ON");
        if (removed) {
            Statement entry(db.handle(),
                            "DELETE FROM main.sqlite_master WHERE type = 'table' AND name = ? AND rootpage = 0");
            entry.bindText(1, search);
            removed = entry.stepDone();
        }
        // Forgets the schema read so far, which still holds the index, and ends writing it.
        removed = run(db, "PRAGMA writable_schema = RESET") && removed;
        sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, defensive, nullptr);
        if (!removed) return false;
    }
    std::vector<std::pair<std::string, std::string>> rest;
    {
        Statement st(db.handle(), "SELECT type, name FROM main.sqlite_master WHERE name = ?1 OR "
                                  "substr(name, 1, length(?1) + 1) = ?1 || '_'");
        st.bindText(1, search);
        while (st.stepRow()) rest.emplace_back(st.text(0).value_or(""), st.text(1).value_or(""));
    }
    for (const auto& [type, name] : rest) {
        if (type != "table" && type != "index" && type != "view" && type != "trigger") return false;
        if (!run(db, "DROP " + type + " IF EXISTS main." + quotedName(name))) return false;
    }
    return sp.release();
}

bool rebuildSearchIndex(const DataBase::Session& db, int id) {
    {
        Savepoint sp(db, "searchRebuild");
        if (sp.ok() && dropSearchIndex(db, id) && makeSearchIndex(db, id) && sp.release()) return true;
    }
    Logf("History suggestions without an index: it could not be built again ('%s')", sqlite3_errmsg(db.handle()));
    if (dropSearchIndex(db, id)) return false;
    // At least the table's changes stop passing through it.
    for (const auto& [suffix, body] : triggers(id))
        run(db, "DROP TRIGGER IF EXISTS " + quotedName(searchNameFor(id) + suffix));
    return false;
}

bool ensureSearchIndex(const DataBase::Session& db, int id) {
    const std::optional<Shape>& made = shape(db);
    if (!made) return false;
    const bool crashed = markerLeftBehind();
    SearchIndexUse use;
    const std::set<SchemaRow> schema = schemaOf(db, id);
    if (schema.empty()) return makeSearchIndex(db, id);
    if (crashed) {
        Logf("The history's search index was in use when the browser last ended: it is built again");
    } else if (!asMade(db, id, *made, schema)) {
        Logf("The history's search index is not as made here: it is built again");
    } else if (!findsItsRows(db, id)) {
        Logf("The history's search index misses rows of the history: it is built again");
    } else {
        return true;
    }
    return rebuildSearchIndex(db, id);
}

}  // namespace quiven
