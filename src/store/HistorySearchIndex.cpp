#include "HistorySearchIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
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

// While it is built, the index's pieces are merged only by the build's steps, some tens of kilobytes in each: merging
// as it goes, the index writes many times a batch's pages in one step now and then. FTS5's own setting is written
// back when the build ends; an index holding it is as made.
constexpr const char* kMergesWhileBuilt = "0";
constexpr const char* kMergesAsMade = "4";
constexpr int kMergePages = 16;

// The indexed form of a row's texts; a deletion must give exactly what the insertion gave.
std::string indexedText(const std::string& row) {
    return "IFNULL(" + row + "name, '') || char(31, 31), IFNULL(" + row + "url, '') || char(31, 31)";
}

constexpr const char* kBuildTable = "historySearchBuild";

// The triggers that keep the index in step: name suffix and what follows the name in the schema's text. While it is
// built, they pass on only the changes of rows it holds already (those above the build's low mark).
std::vector<std::pair<std::string, std::string>> triggers(int id, bool building = false) {
    const auto body = [&](const char* text) {
        std::string sql = fill(text, {{"NEW", indexedText("new.")},
                                      {"OLD", indexedText("old.")},
                                      {"S", searchNameFor(id)},
                                      {"T", tableNameFor(id)}});
        if (building) {
            const std::string row = sql.starts_with("AFTER INSERT") ? "new" : "old";
            sql.insert(sql.find(" BEGIN\n"), " WHEN " + row + ".id > (SELECT low FROM " + kBuildTable +
                                                 " WHERE tableId = " + std::to_string(id) + ")");
        }
        return sql;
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
bool asMade(const DataBase::Session& db, int id, const Shape& made, const std::set<SchemaRow>& schema,
            bool building = false) {
    const std::string search = searchNameFor(id), table = tableNameFor(id);
    std::set<SchemaRow> expected;
    for (const auto& [type, name, tableName, sql] : made.schema)
        expected.emplace(type, named(name, "{S}", search), named(tableName, "{S}", search), named(sql, "{S}", search));
    for (const auto& [suffix, body] : triggers(id, building))
        expected.emplace("trigger", search + suffix, table, "CREATE TRIGGER " + search + suffix + " " + body);
    if (schema != expected) return false;
    Statement st(db.handle(), "SELECT k, quote(v) FROM main.\"" + search + "_config\"");
    std::set<std::pair<std::string, std::string>> settings;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) settings.emplace(st.text(0).value_or(""), st.text(1).value_or(""));
    const auto merging = [&](const char* setting) {
        auto with = made.settings;
        with.emplace("automerge", setting);
        return with;
    };
    return rc == SQLITE_DONE && (building ? settings == merging(kMergesWhileBuilt)
                                          : settings == made.settings || settings == merging(kMergesAsMade));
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

// A savepoint kept when release() is called, else rolled back. An `immediate` one outside a transaction takes the
// file for writing at once, waiting for another process that writes (one that read first and then writes would be
// refused at once).
class Savepoint {
public:
    Savepoint(const DataBase::Session& db, std::string name, bool immediate = false)
        : db_(db), name_(std::move(name)), outermost_(immediate && sqlite3_get_autocommit(db.handle()) != 0) {
        began_ = run(db_, outermost_ ? "BEGIN IMMEDIATE" : "SAVEPOINT " + name_);
    }
    ~Savepoint() {
        if (began_ && !released_) run(db_, outermost_ ? "ROLLBACK" : "ROLLBACK TO " + name_ + "; RELEASE " + name_);
    }
    bool ok() const { return began_; }
    bool release() { return released_ = began_ && run(db_, outermost_ ? "COMMIT" : "RELEASE " + name_); }

private:
    const DataBase::Session& db_;
    std::string name_;
    bool outermost_;
    bool began_ = false;
    bool released_ = false;
};

// ---- the markers of use ----

// This process's marker file and how many hold it.
struct Marker {
    std::mutex mutex;
    int holders = 0;
    int fd = -1;
    pid_t pid = 0;
    std::string path;
    std::string prefix;  // the markerPath() it was made under
};

Marker& marker() {
    static Marker m;
    return m;
}

bool lockFile(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

// The process's own marker for the database of the moment, made when missing: under a name no reader takes for a
// marker until it is locked, then renamed into place. Called with the marker's mutex held.
bool ownMarker(Marker& m) {
    const std::string prefix = SearchIndexUse::markerPath();
    struct stat st {};
    // Kept while it is still there to be found (something may have removed the folder's files).
    if (m.fd >= 0 && m.pid == ::getpid() && m.prefix == prefix && ::fstat(m.fd, &st) == 0 && st.st_nlink > 0)
        return true;
    if (m.fd >= 0) {
        // Another home's (it is idle), or the parent's inherited through fork(), which stays its parent's.
        if (m.pid == ::getpid()) ::unlink(m.path.c_str());
        ::close(m.fd);
        m.fd = -1;
    }
    const std::string name = std::filesystem::path(prefix).filename().string();
    std::string temp = (std::filesystem::path(prefix).parent_path() / (name + "-new.XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const std::string path = prefix + "." + temp.substr(temp.size() - 6);
    if (!lockFile(fd) || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        ::close(fd);
        return false;
    }
    m.fd = fd;
    m.pid = ::getpid();
    m.path = path;
    m.prefix = prefix;
    return true;
}

// The markers that ended processes left beside the database, each locked here so that no other process takes it
// meanwhile: `used` says one of them ended while using the index. Removed only once that is recorded.
class EndedMarkers {
public:
    EndedMarkers() {
        const std::filesystem::path prefix = SearchIndexUse::markerPath();
        const std::string name = prefix.filename().string(), made = name + "-new.";
        std::lock_guard lock(marker().mutex);
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(prefix.parent_path(), ec)) {
            const std::string file = entry.path().filename().string();
            if (!file.starts_with(name) || entry.path() == marker().path) continue;
            const int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0) continue;
            struct stat st {};
            if (!lockFile(fd) || ::fstat(fd, &st) != 0) {
                ::close(fd);  // a live process's
                continue;
            }
            // An earlier release's marker said "in use" by being there; ours hold a byte. One never renamed into
            // place was never used.
            if (!file.starts_with(made) && (file == name || st.st_size > 0)) used_ = true;
            files_.emplace_back(entry.path().string(), fd);
        }
    }
    ~EndedMarkers() {
        for (const auto& [path, fd] : files_) ::close(fd);
    }
    EndedMarkers(const EndedMarkers&) = delete;
    EndedMarkers& operator=(const EndedMarkers&) = delete;
    bool used() const { return used_; }
    void remove() {
        for (const auto& [path, fd] : files_) ::unlink(path.c_str());
    }

private:
    std::vector<std::pair<std::string, int>> files_;
    bool used_ = false;
};

// ---- the build ----

constexpr int kFailedBuildsBeforeGivingUp = 2;
// What a build step adds: rows until their texts reach kBatchCharacters (one row at least), at most kBatchRows. The
// index's work, merges included, follows the characters (each starts a trigram): about a millisecond on a quiet core,
// whatever the addresses' lengths, so that a step fits in the share of a core a busy machine gives a thread at once.
constexpr int kBatchRows = 1000;
constexpr std::int64_t kBatchCharacters = 8 * 1024;

// The build of a table's index: the rows above `low` are in it (nullopt: not begun), and how many of its builds
// failed or ended with their process.
struct Build {
    std::optional<std::int64_t> low;
    int failures = 0;
};

bool makeBuildTable(const DataBase::Session& db) {
    return run(db, std::string("CREATE TABLE IF NOT EXISTS ") + kBuildTable +
                       " (tableId INTEGER PRIMARY KEY, low INTEGER, failures INTEGER NOT NULL DEFAULT 0)");
}

std::optional<Build> buildOf(const DataBase::Session& db, int id) {
    Statement st(db.handle(), std::string("SELECT low, failures FROM ") + kBuildTable + " WHERE tableId = ?");
    if (!st.ok()) return std::nullopt;
    st.bindInt(1, id);
    if (!st.stepRow()) return std::nullopt;
    Build build;
    if (!st.isNull(0)) build.low = st.int64(0);
    build.failures = st.integer(1);
    return build;
}

bool setBuild(const DataBase::Session& db, int id, const Build& build) {
    Statement st(db.handle(),
                 std::string("INSERT OR REPLACE INTO ") + kBuildTable + " (tableId, low, failures) VALUES (?, ?, ?)");
    st.bindInt(1, id).bindInt(3, build.failures);
    if (build.low)
        st.bindInt(2, *build.low);
    else
        st.bindNull(2);
    return st.stepDone();
}

bool endBuild(const DataBase::Session& db, int id) {
    Statement st(db.handle(), std::string("DELETE FROM ") + kBuildTable + " WHERE tableId = ?");
    if (!st.ok()) return true;  // no build was ever recorded in this file
    st.bindInt(1, id);
    return st.stepDone();
}

// Takes the index out of the table's way without running its code: its triggers go, and its schema entry, so that
// what is left of it are plain tables.
bool disarm(const DataBase::Session& db, int id) {
    const std::string search = searchNameFor(id);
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
    if (!virtualIndex) return true;
    int defensive = 0;
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
    bool removed = run(db, "PRAGMA writable_schema = ON");
    if (removed) {
        Statement entry(db.handle(), "DELETE FROM main.sqlite_master WHERE type = 'table' AND name = ? AND rootpage = 0");
        entry.bindText(1, search);
        removed = entry.stepDone();
    }
    // Forgets the schema read so far, which still holds the index, and ends writing it.
    removed = run(db, "PRAGMA writable_schema = RESET") && removed;
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, defensive, nullptr);
    return removed;
}

// What is left of an index taken out of the way: its tables (and anything else named as one of them).
std::vector<std::pair<std::string, std::string>> leftovers(const DataBase::Session& db, int id) {
    Statement st(db.handle(), "SELECT type, name FROM main.sqlite_master WHERE name = ?1 OR "
                              "substr(name, 1, length(?1) + 1) = ?1 || '_'");
    st.bindText(1, searchNameFor(id));
    std::vector<std::pair<std::string, std::string>> rest;
    while (st.stepRow()) rest.emplace_back(st.text(0).value_or(""), st.text(1).value_or(""));
    return rest;
}

bool dropLeftover(const DataBase::Session& db, const std::string& type, const std::string& name) {
    if (type != "table" && type != "index" && type != "view" && type != "trigger") return false;
    return run(db, "DROP " + type + " IF EXISTS main." + quotedName(name));
}

// Takes away a piece of what is left of an index taken out of the way: rows of one of its tables (dropping a large
// table frees every page in one go), or a table once it is empty. SQLITE_ROW when a piece went, SQLITE_DONE when
// nothing is left, else the error.
int clearPiece(const DataBase::Session& db, int id) {
    // Rows a piece takes, sized by the pages it frees (a short step: the index's rows are a page each, its sizes a
    // hundred to a page). Guarded by the store lock.
    static std::int64_t pieceRows = 64;
    constexpr std::int64_t kPiecePages = 64;
    const auto rest = leftovers(db, id);
    if (rest.empty()) return SQLITE_DONE;
    const auto& [type, name] = rest.front();
    if (type == "table") {
        const auto freePages = [&] {
            Statement count(db.handle(), "PRAGMA main.freelist_count");
            return count.stepRow() ? count.int64(0) : 0;
        };
        const std::int64_t before = freePages();
        Statement piece(db.handle(), "DELETE FROM main." + quotedName(name) + " WHERE rowid IN (SELECT rowid FROM main." +
                                         quotedName(name) + " LIMIT ?)");
        // A table without row ids is one of the small ones: dropped whole.
        if (piece.ok()) {
            piece.bindInt(1, pieceRows);
            const int rc = piece.step();
            if (rc != SQLITE_DONE) return rc;
            const bool took = sqlite3_changes(db.handle()) > 0;
            const std::int64_t freed = freePages() - before;
            if (freed < kPiecePages / 2) pieceRows = std::min<std::int64_t>(pieceRows * 2, 1 << 20);
            if (freed > kPiecePages) pieceRows = std::max<std::int64_t>(pieceRows / 2, 16);
            if (took) return SQLITE_ROW;
        }
    }
    return dropLeftover(db, type, name) ? SQLITE_ROW : std::max(sqlite3_errcode(db.handle()), SQLITE_ERROR);
}

// Sets one of the index's own settings (through its code).
bool setIndex(const DataBase::Session& db, const std::string& search, const char* setting, const std::string& value) {
    return run(db, "INSERT INTO " + search + "(" + search + ", rank) VALUES('" + setting + "', " + value + ")");
}

// Makes the index empty, with the triggers of its build.
bool makeIndex(const DataBase::Session& db, int id, bool building) {
    const std::string search = searchNameFor(id);
    if (!run(db, "CREATE VIRTUAL TABLE " + search + " USING " + kIndexModule) ||
        (building && !setIndex(db, search, "automerge", kMergesWhileBuilt)))
        return false;
    std::string sql;
    for (const auto& [suffix, body] : triggers(id, building))
        sql += "CREATE TRIGGER " + search + suffix + " " + body + ";";
    return run(db, sql);
}

// Sets the index aside to be built (counting `failed` as a build that failed), within the caller's transaction.
std::optional<SearchIndexState> setAside(const DataBase::Session& db, int id, const std::optional<Build>& was,
                                         bool failed) {
    Build build{std::nullopt, (was ? was->failures : 0) + (failed ? 1 : 0)};
    if (!makeBuildTable(db) || !disarm(db, id) || !setBuild(db, id, build)) return std::nullopt;
    if (build.failures >= kFailedBuildsBeforeGivingUp)
        Logf("The history's search index failed to build %d times: the history is searched without it", build.failures);
    return SearchIndexState::Pending;
}

}  // namespace

std::string SearchIndexUse::markerPath() { return DataBase::getDBPath().string() + "-search-in-use"; }

// The marker only has to outlive the process, not the machine: it is not synced to the disk.
SearchIndexUse::SearchIndexUse() {
    Marker& m = marker();
    std::lock_guard lock(m.mutex);
    if (m.holders++ > 0) return;
    if (ownMarker(m)) (void)!::pwrite(m.fd, "1", 1, 0);
}

SearchIndexUse::~SearchIndexUse() {
    Marker& m = marker();
    std::lock_guard lock(m.mutex);
    if (--m.holders == 0 && m.fd >= 0 && m.pid == ::getpid()) (void)!::ftruncate(m.fd, 0);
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
    Savepoint sp(db, "searchDrop");
    if (!sp.ok() || !disarm(db, id)) return false;
    for (const auto& [type, name] : leftovers(db, id))
        if (!dropLeftover(db, type, name)) return false;
    return endBuild(db, id) && sp.release();
}

SearchIndexStep dropSearchIndexPiece(const DataBase::Session& db, int id) {
    Savepoint sp(db, "searchDropPiece", true);
    if (!sp.ok() || !disarm(db, id)) return SearchIndexStep::Stopped;
    const int rc = clearPiece(db, id);
    if (rc != SQLITE_ROW && (rc != SQLITE_DONE || !endBuild(db, id))) return SearchIndexStep::Stopped;
    if (!sp.release()) return SearchIndexStep::Stopped;
    return rc == SQLITE_ROW ? SearchIndexStep::More : SearchIndexStep::Done;
}

SearchIndexState setSearchIndexAside(const DataBase::Session& db, int id) {
    Savepoint sp(db, "searchAside");
    const std::optional<SearchIndexState> state = sp.ok() ? setAside(db, id, buildOf(db, id), false) : std::nullopt;
    if (state && sp.release()) return *state;
    Logf("History suggestions without an index: it could not be set aside ('%s')", sqlite3_errmsg(db.handle()));
    // At least the table's changes stop passing through it.
    for (const auto& [suffix, body] : triggers(id))
        run(db, "DROP TRIGGER IF EXISTS " + quotedName(searchNameFor(id) + suffix));
    return SearchIndexState::None;
}

SearchIndexState ensureSearchIndex(const DataBase::Session& db, int id) {
    const std::optional<Shape>& made = shape(db);
    if (!made) return SearchIndexState::None;
    const std::string table = tableNameFor(id);
    EndedMarkers ended;
    // Held until the savepoint's end, where the index writes what it was given.
    std::optional<SearchIndexUse> use;
    Savepoint sp(db, "searchEnsure");
    std::optional<Build> build = buildOf(db, id);
    std::optional<SearchIndexState> state;
    if (build && build->failures >= kFailedBuildsBeforeGivingUp) {
        // Given up; what is left of it is taken away in steps.
        state = disarm(db, id) ? std::optional(leftovers(db, id).empty() ? SearchIndexState::None
                                                                          : SearchIndexState::Pending)
                               : std::nullopt;
    } else if (ended.used()) {
        Logf(build ? "The browser ended while building the history's search index: it is built again later"
                   : "The history's search index was in use when the browser last ended: it is built again later");
        state = setAside(db, id, build, build.has_value());
    } else if (build) {
        state = build->low ? SearchIndexState::Building : SearchIndexState::Pending;
    } else {
        use.emplace();
        const std::set<SchemaRow> schema = schemaOf(db, id);
        if (schema.empty()) {
            Statement any(db.handle(), "SELECT 1 FROM " + table + " LIMIT 1");
            const int rc = any.step();
            if (rc == SQLITE_DONE && makeIndex(db, id, false))
                state = SearchIndexState::Ready;
            else if (rc == SQLITE_ROW)
                state = setAside(db, id, build, false);
        } else if (!asMade(db, id, *made, schema)) {
            Logf("The history's search index is not as made here: it is built again later");
            state = setAside(db, id, build, false);
        } else if (!findsItsRows(db, id)) {
            Logf("The history's search index misses rows of the history: it is built again later");
            state = setAside(db, id, build, false);
        } else {
            state = SearchIndexState::Ready;
        }
    }
    if (state && sp.release()) {
        // What they said is recorded now: a process that ends from here on leaves markers of its own.
        ended.remove();
        return *state;
    }
    Logf("History suggestions without an index: '%s'", sqlite3_errmsg(db.handle()));
    return SearchIndexState::None;
}

SearchIndexStep buildSearchIndexStep(const DataBase::Session& db, int id, SearchIndexState& state) {
    // The connection and table whose partly built index was checked; guarded by the store lock.
    static std::pair<std::uint64_t, int> checked;
    const std::optional<Shape>& made = shape(db);
    if (!made) {
        state = SearchIndexState::None;
        return SearchIndexStep::Done;
    }
    const std::string search = searchNameFor(id), table = tableNameFor(id);
    int rc = SQLITE_OK;
    {
        // Held until the savepoint's end, where the index writes what it was given.
        std::optional<SearchIndexUse> use;
        Savepoint sp(db, "searchBuild", true);
        if (!sp.ok()) return SearchIndexStep::Stopped;
        std::optional<Build> build = buildOf(db, id);
        if (!build) {
            // Ended meanwhile (by another process on this home, say).
            state = asMade(db, id, *made, schemaOf(db, id)) ? SearchIndexState::Ready : SearchIndexState::None;
            return SearchIndexStep::Done;
        }
        SearchIndexState next = state;
        bool more = true;
        if (build->failures >= kFailedBuildsBeforeGivingUp || !build->low) {
            // What is left of the index set aside goes first, a piece at a time.
            rc = clearPiece(db, id);
            if (rc == SQLITE_DONE && build->failures >= kFailedBuildsBeforeGivingUp) {
                next = SearchIndexState::None;
                more = false;
                rc = SQLITE_OK;
            } else if (rc == SQLITE_DONE) {
                // Begun: from here the triggers keep every row above the newest one's id, new ones included.
                use.emplace();
                Statement newest(db.handle(), "SELECT max(id) FROM " + table);
                rc = newest.step();
                build->low = rc == SQLITE_ROW && !newest.isNull(0) ? newest.int64(0) : 0;
                if (rc == SQLITE_ROW)
                    rc = makeIndex(db, id, true) && setBuild(db, id, *build) ? SQLITE_OK : sqlite3_errcode(db.handle());
                next = SearchIndexState::Building;
            } else if (rc == SQLITE_ROW) {
                rc = SQLITE_OK;
            }
        } else if (checked != std::pair(DataBase::connectionGeneration(), id) &&
                   !asMade(db, id, *made, schemaOf(db, id), true)) {
            // Not what an earlier run of this build left (a file made anew, say): begun again.
            Logf("The history's search index was not as its build left it: it is built again");
            rc = disarm(db, id) && setBuild(db, id, Build{std::nullopt, build->failures}) ? SQLITE_OK
                                                                                         : sqlite3_errcode(db.handle());
            next = SearchIndexState::Pending;
        } else {
            checked = {DataBase::connectionGeneration(), id};
            use.emplace();
            // The next batch, newest first: the rows below the mark down to the one that fills it.
            Statement edge(db.handle(), "SELECT id, IFNULL(length(name), 0) + IFNULL(length(url), 0) FROM " + table +
                                            " WHERE id <= ? ORDER BY id DESC");
            edge.bindInt(1, *build->low);
            std::int64_t from = INT64_MIN, characters = 0;
            for (int rows = 0; rows < kBatchRows && characters < kBatchCharacters && (rc = edge.step()) == SQLITE_ROW;
                 ++rows) {
                from = edge.int64(0);
                characters += edge.int64(1);
            }
            const bool last = rc == SQLITE_DONE;
            if (last) from = INT64_MIN;
            edge.reset();
            if (rc == SQLITE_ROW || last) {
                Statement add(db.handle(), "INSERT INTO " + search + "(rowid, name, url) SELECT id, " +
                                               indexedText("") + " FROM " + table + " WHERE id >= ? AND id <= ?");
                add.bindInt(1, from).bindInt(2, *build->low);
                rc = add.step();
                // A piece of the merging; it did some when it changed two rows or more.
                bool merged = false;
                if (rc == SQLITE_DONE) {
                    const sqlite3_int64 before = sqlite3_total_changes64(db.handle());
                    rc = setIndex(db, search, "merge", std::to_string(kMergePages)) ? SQLITE_DONE
                                                                                  : sqlite3_errcode(db.handle());
                    merged = sqlite3_total_changes64(db.handle()) - before >= 2;
                }
                if (rc == SQLITE_DONE && (!last || merged)) {
                    // Every row is in once the mark is below any id (they fit an int); the merging goes on.
                    build->low = last ? INT64_MIN : from - 1;
                    rc = setBuild(db, id, *build) ? SQLITE_OK : sqlite3_errcode(db.handle());
                } else if (rc == SQLITE_DONE) {
                    // Every row is in and merged: the index merges as it goes again, the triggers pass on every
                    // change from now on, and the build is over.
                    bool handed = setIndex(db, search, "automerge", kMergesAsMade);
                    for (const auto& [suffix, body] : triggers(id)) {
                        handed = handed && run(db, "DROP TRIGGER IF EXISTS " + quotedName(search + suffix)) &&
                                 run(db, "CREATE TRIGGER " + search + suffix + " " + body);
                    }
                    rc = handed && endBuild(db, id) ? SQLITE_OK : sqlite3_errcode(db.handle());
                    next = SearchIndexState::Ready;
                    more = false;
                }
            }
        }
        if (rc == SQLITE_OK && sp.release()) {
            state = next;
            return more ? SearchIndexStep::More : SearchIndexStep::Done;
        }
        if (rc == SQLITE_OK) rc = sqlite3_errcode(db.handle());
    }
    Logf("The history's search index could not be built ('%s')", sqlite3_errstr(rc));
    if (!indexMayBeAtFault(rc)) return SearchIndexStep::Stopped;
    // A failed build: counted, and begun again from nothing (or given up). What is left of one given up and fails to
    // go stays as plain tables.
    Savepoint sp(db, "searchFailed", true);
    const std::optional<Build> was = sp.ok() ? buildOf(db, id) : std::nullopt;
    if (was && was->failures >= kFailedBuildsBeforeGivingUp) {
        state = SearchIndexState::None;
        return SearchIndexStep::Done;
    }
    const std::optional<SearchIndexState> aside = sp.ok() ? setAside(db, id, was, true) : std::nullopt;
    if (!aside || !sp.release()) return SearchIndexStep::Stopped;
    state = *aside;
    return SearchIndexStep::More;
}

}  // namespace quiven
