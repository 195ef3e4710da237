#include "History.h"

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "IconFetcher.h"
#include "SuggestionLookup.h"
#include "Statement.h"
#include "common/BaseURL.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

namespace quiven {

std::string tableNameFor(int id) { return "history" + std::to_string(id); }
std::string searchNameFor(int id) { return "historySearch" + std::to_string(id); }

namespace {

constexpr const char* kHistoryTableKey = "historyTable";

std::mutex& clockMutex() {
    static std::mutex m;
    return m;
}

std::function<std::time_t()>& clockFunction() {
    static std::function<std::time_t()> f;
    return f;
}

std::time_t now() {
    std::lock_guard lock(clockMutex());
    return clockFunction() ? clockFunction()() : std::time(nullptr);
}

// Private mode with "PM_DisableHistory": nothing of the browsing is stored.
bool historyDisabled() {
    auto& d = UserDefaults::standardUserDefaults();
    return static_cast<int>(d.floatForKey("privateMode")) != 0 &&
           static_cast<int>(d.floatForKey("PM_DisableHistory")) != 0;
}


// Replaces every "{key}" of the template.
std::string fill(std::string sql, std::initializer_list<std::pair<std::string_view, std::string>> values) {
    for (const auto& [key, value] : values) {
        const std::string marker = "{" + std::string(key) + "}";
        for (std::size_t pos; (pos = sql.find(marker)) != std::string::npos;) sql.replace(pos, marker.size(), value);
    }
    return sql;
}

// The indexed form of a row's texts; a deletion must give exactly what the insertion gave.
std::string indexedText(const std::string& row) {
    return "IFNULL(" + row + "name, '') || char(31, 31), IFNULL(" + row + "url, '') || char(31, 31)";
}

// The suggestion index of a history table: a trigram full-text index holding only the index (no copy of the
// text), kept in step by triggers. Each text is indexed with two padding characters, so that every character of
// the text starts a trigram; the vocabulary then tells at once whether a one- or two-character input occurs at all.
// The vocabulary is read by instance: its first instance in a range of terms comes straight from the index, where
// the per-term view would first count every row of a common term.
// Returns false (and leaves nothing behind) when the SQLite library has no full-text module.
bool createSearchIndex(const DataBase::Session& db, int id) {
    const std::string table = tableNameFor(id), search = searchNameFor(id);
    bool existed;
    {
        Statement st(db.handle(), "SELECT 1 FROM sqlite_master WHERE name = ?");
        st.bindText(1, search);
        existed = st.stepRow();
    }
    // A damaged index fails every visit's insertion (through the trigger) and every search: its own check, once
    // per connection, and a damaged one is emptied and filled again from the table below, in one savepoint.
    bool damaged = false;
    if (existed) {
        const std::string check = fill("INSERT INTO {S}({S}) VALUES('integrity-check');", {{"S", search}});
        char* message = nullptr;
        if (sqlite3_exec(db.handle(), check.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            Logf("The history's search index is damaged ('%s'): it is built again", message ? message : "");
            damaged = true;
        }
        sqlite3_free(message);
    }
    if (damaged) {
        sqlite3_exec(db.handle(), "SAVEPOINT searchRebuild;", nullptr, nullptr, nullptr);
        // The index's own way to empty itself needs its structure record; when that is what broke, the index is
        // opened no more, so its tables are set back to those of a new, empty index (format version 4).
        const std::string empty = fill("INSERT INTO {S}({S}) VALUES('delete-all');", {{"S", search}});
        const std::string reset = fill(R"(
            DELETE FROM {S}_data; DELETE FROM {S}_idx; DELETE FROM {S}_docsize;
            INSERT INTO {S}_data(id, block) VALUES (1, X''), (10, X'00000000000000');)",
                                       {{"S", search}});
        bool emptied = sqlite3_exec(db.handle(), empty.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!emptied) {
            Statement version(db.handle(), "SELECT v FROM " + search + "_config WHERE k = 'version'");
            emptied = version.stepRow() && version.integer(0) == 4 &&
                      sqlite3_exec(db.handle(), reset.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        }
        if (!emptied) {
            Logf("History suggestions without an index: the damaged index could not be emptied");
            sqlite3_exec(db.handle(), "ROLLBACK TO searchRebuild; RELEASE searchRebuild;", nullptr, nullptr, nullptr);
            return false;
        }
    }
    const std::string sql =
        fill(R"(
        SAVEPOINT searchIndex;
        CREATE VIRTUAL TABLE IF NOT EXISTS {S} USING fts5(name, url, content='', tokenize='trigram', detail='none');
        CREATE TRIGGER IF NOT EXISTS {S}Insert AFTER INSERT ON {T} BEGIN
          INSERT INTO {S}(rowid, name, url) VALUES (new.id, {NEW});
        END;
        CREATE TRIGGER IF NOT EXISTS {S}Delete AFTER DELETE ON {T} BEGIN
          INSERT INTO {S}({S}, rowid, name, url) VALUES ('delete', old.id, {OLD});
        END;
        CREATE TRIGGER IF NOT EXISTS {S}Update AFTER UPDATE OF name, url ON {T} BEGIN
          INSERT INTO {S}({S}, rowid, name, url) VALUES ('delete', old.id, {OLD});
          INSERT INTO {S}(rowid, name, url) VALUES (new.id, {NEW});
        END;
        {BACKFILL}
        RELEASE searchIndex;)",
             {{"BACKFILL", existed && !damaged ? "" : "INSERT INTO {S}(rowid, name, url) SELECT id, {ROW} FROM {T};"},
              {"NEW", indexedText("new.")},
              {"OLD", indexedText("old.")},
              {"ROW", indexedText("")},
              {"S", search},
              {"T", table}});
    char* message = nullptr;
    if (sqlite3_exec(db.handle(), sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) {
        if (damaged) sqlite3_exec(db.handle(), "RELEASE searchRebuild;", nullptr, nullptr, nullptr);
        return true;
    }
    Logf("History suggestions without an index: '%s'", message ? message : "");
    sqlite3_free(message);
    sqlite3_exec(db.handle(), "ROLLBACK TO searchIndex; RELEASE searchIndex;", nullptr, nullptr, nullptr);
    if (damaged)
        sqlite3_exec(db.handle(), "ROLLBACK TO searchRebuild; RELEASE searchRebuild;", nullptr, nullptr, nullptr);
    return false;
}

struct TableState {
    std::uint64_t generation = 0;
    int id = 0;
    bool searchIndex = false;
};

// Guarded by the store lock.
TableState& tableState() {
    static TableState state;
    return state;
}

bool createHistoryTable(const DataBase::Session& db, int id, bool* searchIndex = nullptr) {
    const std::string sql = fill(R"(
        CREATE TABLE IF NOT EXISTS {T} (id INTEGER PRIMARY KEY, name VARCHAR, url VARCHAR, created date,
                                        favicon_id INTEGER);
        CREATE INDEX IF NOT EXISTS nameIndex{T} ON {T}(name);
        CREATE INDEX IF NOT EXISTS urlIndex{T} ON {T}(url);)",
                                 {{"T", tableNameFor(id)}});
    if (!db.exec(sql.c_str())) return false;
    bool indexed = createSearchIndex(db, id);
    if (searchIndex) *searchIndex = indexed;
    return true;
}

bool createFaviconTable(const DataBase::Session& db) {
    return db.exec(
        "CREATE TABLE IF NOT EXISTS favicon (id INTEGER PRIMARY KEY, base_url VARCHAR, data BLOB);"
        "CREATE INDEX IF NOT EXISTS base_urlIndex ON favicon (base_url);");
}

// The current history table, created (with the favicon table) when the connection has not seen it yet.
// Called with the session's lock held, which also guards the cache.
std::string currentTable(const DataBase::Session& db) {
    int id = History::historyTableID();
    std::uint64_t generation = DataBase::connectionGeneration();
    TableState& known = tableState();
    if (known.generation == generation && known.id == id) return tableNameFor(id);
    bool searchIndex = false;
    if (createHistoryTable(db, id, &searchIndex) && createFaviconTable(db)) {
        known = TableState{generation, id, searchIndex};
    }
    return tableNameFor(id);
}

History entryFromRow(const Statement& st, int nameCol, int urlCol, int createdCol, int faviconCol) {
    History h;
    h.setName(st.text(nameCol).value_or(""));
    h.setUrl(st.text(urlCol).value_or(""));
    if (createdCol >= 0) h.setCreated(st.text(createdCol).value_or(""));
    if (!st.isNull(faviconCol)) h.setFavicon(History::getFavIconBlob(st.int64(faviconCol)));
    return h;
}

}  // namespace

// ---- visits ----

void History::addHistory() {
    {
        Session db;
        if (!db) return;
        if (url_.empty()) return;
        if (name_.empty()) name_ = url_;
        std::string table = currentTable(db);
        if (!historyDisabled()) {
            created_ = dayText(now());
            Statement st(db.handle(), "INSERT INTO " + table + "(name, url, created) VALUES(?, ?, ?)");
            st.bindText(1, name_).bindText(2, url_).bindText(3, created_);
            if (st.stepDone()) {
                historyID_ = static_cast<int>(sqlite3_last_insert_rowid(db.handle()));
                tableID_ = historyTableID();
            } else {
                Logf("Error while inserting history. '%s'", st.errorMessage().c_str());
            }
        }
    }
    if (!IconFetcher::available()) return;
    History entry = *this;
    IconFetcher::enqueue([entry] { entry.updateImageThread(); });
}

void History::updateImageThread() const {
    std::string iconURL = IconFetcher::iconURLForPage(url_);
    std::optional<Data> data = IconFetcher::fetch(iconURL);
    // The icon is stored and announced on the main thread, where the tabs take it up.
    History entry = *this;
    MainQueue::post([entry, iconURL, data]() mutable {
        if (!historyDisabled()) {
            Dictionary info;
            if (data) info.set("data", *data);
            info.set("favIconUrl", iconURL);
            entry.updateFavIcon(info);
        }
        Dictionary userInfo;
        userInfo.set("url", entry.url());
        if (data) userInfo.set("faviconData", *data);
        NotificationCenter::defaultCenter().postNotificationName(kFaviconComplete, entry, std::move(userInfo));
    });
}

void History::updateFavIcon(const Dictionary& info) {
    const Value* urlValue = info.find("favIconUrl");
    if (!urlValue || !urlValue->isString()) return;
    const std::string& iconURL = urlValue->asString();
    const Value* dataValue = info.find("data");
    std::optional<Data> data;
    if (dataValue && dataValue->isData()) data = dataValue->asData();

    Session db;
    if (!db) return;
    std::string table = currentTable(db);
    std::int64_t id = getFavIconId(iconURL);
    if (id != 0) {
        // A failed download leaves the stored bytes as they are.
        if (data && !data->empty()) {
            Statement st(db.handle(), "UPDATE favicon SET data = ? WHERE id = ?");
            st.bindBlob(1, *data).bindInt(2, id);
            if (!st.stepDone()) Logf("Error while updating favicon. '%s'", st.errorMessage().c_str());
        }
    } else {
        Statement st(db.handle(), "INSERT INTO favicon (data, base_url) VALUES(?, ?)");
        if (data) {
            st.bindBlob(1, *data);
        } else {
            st.bindNull(1);
        }
        st.bindText(2, iconURL);
        if (!st.stepDone()) {
            Logf("Error while inserting favicon. '%s'", st.errorMessage().c_str());
            return;
        }
        id = sqlite3_last_insert_rowid(db.handle());
    }
    // A history cleared since the visit was recorded has no row for it any more.
    if (id < 1 || historyID_ < 1 || tableID_ != historyTableID()) return;
    Statement st(db.handle(), "UPDATE " + table + " SET favicon_id = ? WHERE id = ?");
    st.bindInt(1, id).bindInt(2, historyID_);
    if (!st.stepDone()) Logf("Error while linking favicon. '%s'", st.errorMessage().c_str());
}

bool History::updateName(const std::string& name) {
    if (name.empty() || historyID_ < 1) return false;
    Session db;
    if (!db) return false;
    std::string table = currentTable(db);
    if (tableID_ != historyTableID()) return false;
    Statement st(db.handle(), "UPDATE " + table + " SET name = ? WHERE id = ?");
    st.bindText(1, name).bindInt(2, historyID_);
    if (!st.stepDone()) {
        Logf("Error while updating history. '%s'", st.errorMessage().c_str());
        return false;
    }
    name_ = name;
    return true;
}

bool History::remove() const {
    Session db;
    if (!db) return false;
    Statement st(db.handle(), "DELETE FROM " + currentTable(db) + " WHERE url = ? AND created = ?");
    st.bindText(1, url_).bindText(2, created_);
    if (st.stepDone()) return true;
    Logf("Error while deleting history. '%s'", st.errorMessage().c_str());
    return false;
}

// ---- tables and sizes ----

void History::updateTables() {
    Session db;
    if (!db) return;
    clearHistory();
    createFaviconTable(db);
    db.exec("DROP TABLE IF EXISTS history");
}

int History::MaxHistoryIntValue(std::int64_t index) {
    switch (index) {
        case 1: return 50;
        case 2: return 100;
        case 3: return 150;
        case 4: return 200;
        case 5: return 250;
        case 6: return 300;
        case 7: return 500;
        default: return 0;
    }
}

std::string History::MaxHistoryString(std::int64_t index) {
    int n = MaxHistoryIntValue(index);
    return n == 0 ? "Unlimited" : std::to_string(n);
}

int History::historyTableID() {
    std::int64_t id = UserDefaults::standardUserDefaults().integerForKey(kHistoryTableKey);
    // The number becomes part of SQL text: only a plain positive integer is used.
    return id >= 1 && id < INT_MAX ? static_cast<int>(id) : 1;
}

std::string History::historyTableName() { return tableNameFor(historyTableID()); }

void History::UpdateHistoryTableID() {
    UserDefaults::standardUserDefaults().setInteger(kHistoryTableKey, historyTableID() + 1);
}

// ---- icons ----

std::optional<Data> History::getFavIconBlob(std::int64_t faviconID) {
    Session db;
    if (!db) return std::nullopt;
    currentTable(db);
    Statement st(db.handle(), "SELECT data FROM favicon WHERE id = ? LIMIT 1");
    st.bindInt(1, faviconID);
    if (!st.stepRow()) return std::nullopt;
    return st.blob(0);
}

std::int64_t History::getFavIconId(const std::string& iconURL) {
    Session db;
    if (!db) return 0;
    currentTable(db);
    Statement st(db.handle(), "SELECT id FROM favicon WHERE base_url = ? LIMIT 1");
    st.bindText(1, iconURL);
    return st.stepRow() ? st.int64(0) : 0;
}

// ---- clearing and trimming ----

bool History::clearHistory() { return ClearHistoryHelper(false); }

bool History::ClearHistoryHelper(bool log) {
    std::string outcome;
    bool ok = false;
    {
        Session db;
        if (!db) {
            outcome = "Error connecitng to history database";
        } else {
            // Drop, create and renumber under the store lock in one transaction: a visit recorded meanwhile
            // waits and lands in the new table, and a failure leaves the old table in use.
            currentTable(db);
            const int oldID = historyTableID();
            const std::string drop =
                "DROP TABLE IF EXISTS " + tableNameFor(oldID) + "; DROP TABLE IF EXISTS " + searchNameFor(oldID) + ";";
            Transaction tx(db.handle());
            if (!tx.ok()) {
                outcome = "Error creating clear history sql statement";
            } else if (!db.exec(drop.c_str())) {
                outcome = "Error executing clear history sql statement";
            } else if (!createHistoryTable(db, oldID + 1)) {
                outcome = "Error preparing history database";
            } else if (!db.exec("DELETE FROM favicon")) {
                outcome = "Error removing icons";
            } else if (!tx.commit()) {
                outcome = "Error executing clear history sql statement";
            } else {
                UpdateHistoryTableID();
                ok = true;
            }
        }
    }
    if (log && !outcome.empty()) Log(outcome);
    return ok;
}

void History::removeLimit() {
    int limit = MaxHistoryIntValue(UserDefaults::standardUserDefaults().integerForKey(maxHistoryKey()));
    if (limit == 0) return;
    Session db;
    if (!db) return;
    std::string table = currentTable(db);
    // The (limit+1)-th newest distinct day-and-address pair, by its newest visit.
    Statement st(db.handle(), "SELECT MAX(id) AS newest FROM " + table +
                                  " GROUP BY created, url ORDER BY newest DESC LIMIT 1 OFFSET ?");
    st.bindInt(1, limit);
    if (!st.stepRow()) return;
    std::int64_t newest = st.int64(0);
    Statement del(db.handle(), "DELETE FROM " + table + " WHERE id < ?");
    del.bindInt(1, newest);
    if (!del.stepDone()) Logf("Error executing clear history sql statement. '%s'", del.errorMessage().c_str());
}

void History::removeHistoryBefore(const std::string& url, const std::string& day) {
    Session db;
    if (!db) return;
    std::string table = currentTable(db);
    Statement st(db.handle(), "SELECT id FROM " + table + " WHERE url = ? AND created = ? ORDER BY id DESC LIMIT 1");
    st.bindText(1, url).bindText(2, day);
    if (!st.stepRow()) return;
    std::int64_t id = st.int64(0);
    if (id == 0) return;
    Statement del(db.handle(), "DELETE FROM " + table + " WHERE id < ?");
    del.bindInt(1, id);
    if (!del.stepDone()) Logf("Error executing clear history sql statement. '%s'", del.errorMessage().c_str());
}

bool History::removeDate(const std::string& day) {
    Session db;
    if (!db) return false;
    Statement st(db.handle(), "DELETE FROM " + currentTable(db) + " WHERE created = ?");
    st.bindText(1, day);
    if (st.stepDone()) return true;
    Logf("Error while deleting history. '%s'", st.errorMessage().c_str());
    return false;
}

bool History::removeId(std::int64_t id) {
    Session db;
    if (!db) return false;
    Statement st(db.handle(), "DELETE FROM " + currentTable(db) + " WHERE id = ?");
    st.bindInt(1, id);
    return st.stepDone();
}

// ---- listings ----

std::optional<std::string> History::lastURL() {
    Session db;
    if (!db) return std::nullopt;
    Statement st(db.handle(), "SELECT url FROM " + currentTable(db) + " ORDER BY id DESC LIMIT 1");
    if (!st.stepRow()) return std::nullopt;
    return st.text(0);
}

std::vector<std::string> History::getDateArray() {
    std::vector<std::string> days;
    Session db;
    if (!db) return days;
    // Each day is placed by its newest visit.
    Statement st(db.handle(), "SELECT created FROM " + currentTable(db) + " GROUP BY created ORDER BY MAX(id) DESC");
    while (st.stepRow()) days.push_back(st.text(0).value_or(""));
    return days;
}

std::vector<History> History::getHistoryForToken(const std::string& text) {
    int id;
    bool indexed;
    {
        // Only to make sure the tables exist: the lookup itself reads on the read-only connection.
        Session db;
        if (!db) return {};
        currentTable(db);
        id = historyTableID();
        indexed = tableState().searchIndex && tableState().id == id;
    }
    ReadSession reader;
    if (!reader) return {};
    return lookUpSuggestions(reader, id, indexed, text);
}

std::vector<History> History::getHistoryLimit(int count) {
    std::vector<History> entries;
    Session db;
    if (!db) return entries;
    Statement st(db.handle(), "SELECT name, url, created, favicon_id FROM " + currentTable(db) +
                                  " GROUP BY name, url, created, favicon_id ORDER BY MAX(id) DESC LIMIT ?");
    st.bindInt(1, count);
    while (st.stepRow()) entries.push_back(entryFromRow(st, 0, 1, 2, 3));
    return entries;
}

std::vector<History> History::getHistoryForDate(const std::string& day) {
    std::vector<History> entries;
    Session db;
    if (!db) return entries;
    Statement st(db.handle(), "SELECT name, url, created, favicon_id FROM " + currentTable(db) +
                                  " WHERE created = ? GROUP BY name, url, created, favicon_id ORDER BY MAX(id) DESC");
    st.bindText(1, day);
    while (st.stepRow()) entries.push_back(entryFromRow(st, 0, 1, 2, 3));
    return entries;
}

// ---- days ----

std::string History::dayText(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char month[64];
    if (std::strftime(month, sizeof month, "%B", &local) == 0) month[0] = '\0';
    return std::string(month) + " " + std::to_string(local.tm_mday) + ", " + std::to_string(local.tm_year + 1900);
}

void History::setClock(std::function<std::time_t()> clock) {
    std::lock_guard lock(clockMutex());
    clockFunction() = std::move(clock);
}

}  // namespace quiven
