#include "History.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

#include "HistoryClear.h"
#include "HistorySearchIndex.h"
#include "IconFetcher.h"
#include "SuggestionLookup.h"
#include "Statement.h"
#include "common/BaseURL.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

namespace quiven {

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

struct TableState {
    std::uint64_t generation = 0;
    int id = 0;
    SearchIndexState index = SearchIndexState::None;
};

// Guarded by the store lock.
TableState& tableState() {
    static TableState state;
    return state;
}

bool createHistoryTable(const DataBase::Session& db, int id, SearchIndexState* index = nullptr) {
    const std::string t = tableNameFor(id);
    const std::string sql = "CREATE TABLE IF NOT EXISTS " + t +
                            " (id INTEGER PRIMARY KEY, name VARCHAR, url VARCHAR, created date, favicon_id INTEGER);"
                            "CREATE INDEX IF NOT EXISTS nameIndex" + t + " ON " + t + "(name);"
                            "CREATE INDEX IF NOT EXISTS urlIndex" + t + " ON " + t + "(url);";
    if (!db.exec(sql.c_str())) return false;
    const SearchIndexState state = ensureSearchIndex(db, id);
    if (index) *index = state;
    return true;
}

bool createFaviconTable(const DataBase::Session& db) {
    return db.exec(
        "CREATE TABLE IF NOT EXISTS favicon (id INTEGER PRIMARY KEY, base_url VARCHAR, data BLOB);"
        "CREATE INDEX IF NOT EXISTS base_urlIndex ON favicon (base_url);");
}

// Whether changes of the table run the index's code (its triggers).
bool indexRuns(SearchIndexState state) {
    return state == SearchIndexState::Ready || state == SearchIndexState::Building;
}

bool toBuild(SearchIndexState state) {
    return state == SearchIndexState::Pending || state == SearchIndexState::Building;
}

// The history's work on a worker, in short steps, one worker at a time: what a clear left in the file is taken away
// (HistoryClear.h), and search indexes are built once the browser allows it (after its first page). Lock order: the
// store lock, then this mutex.
struct Builds {
    std::mutex mutex;
    std::condition_variable changed;
    bool allowed = false;         // builds
    bool clearing = false;        // what a clear left may be in the file
    std::uint64_t stoppedOn = 0;  // the connection on which no step runs any more (the program's end), or 0
    bool running = false;
    std::vector<std::function<void()>> idle;         // told on the main thread once no step runs
    std::vector<std::function<void(bool)>> cleared;  // told once nothing a clear left is on the disk
};

Builds& builds() {
    static Builds b;
    return b;
}

void runBuilds();

// Called with the store lock held.
void startSteps(const TableState& known) {
    const std::uint64_t generation = DataBase::connectionGeneration();
    Builds& b = builds();
    std::lock_guard lock(b.mutex);
    if (b.running || b.stoppedOn == generation || !(b.clearing || (b.allowed && toBuild(known.index)))) return;
    b.running = true;
    Worker::detach(runBuilds);
}

void storeKeptVisits(const DataBase::Session& db, int table);

// The current history table, created (with the favicon table) when the connection has not seen it yet; what a clear
// left beside it is taken away from then on, and visits a rescue's end left waiting are stored.
// Called with the session's lock held, which also guards the cache.
std::string currentTable(const DataBase::Session& db) {
    int id = History::historyTableID();
    std::uint64_t generation = DataBase::connectionGeneration();
    TableState& known = tableState();
    if (known.generation == generation && known.id == id) return tableNameFor(id);
    SearchIndexState index = SearchIndexState::None;
    if (createHistoryTable(db, id, &index) && createFaviconTable(db)) {
        known = TableState{generation, id, index};
        if (clearedHistoryLeft(db, id)) {
            std::lock_guard lock(builds().mutex);
            builds().clearing = true;
        }
        startSteps(known);
        storeKeptVisits(db, id);
    }
    return tableNameFor(id);
}

// The steps, each under the store lock, with a pause as long as the step between them (at most a quarter of a
// second), so that the store's other callers get their turn and the work takes half of a core at most. A step is a few
// milliseconds of work, which a busy machine's scheduler lets run in one go: a step that loses its core holds the
// store until it gets one back.
// The log is copied into the file between two steps, without the store lock, once it is kLogPagesWhileBuilt long;
// the commits meanwhile (the steps' and the window's) leave it to the worker. A commit that copies it itself (megabytes
// and a sync of the disk) holds the store for as long, and every copy of the whole log has the next commit begin it
// anew, with a sync of the disk under the store lock.
constexpr int kLogPagesWhileBuilt = 4000;

void runBuilds() {
    Builds& b = builds();
    std::vector<std::function<void()>> idle;
    // For the whole work: made, asked and ended with the store lock held.
    std::unique_ptr<DataBase::CheckpointsLeft> copiedAfter;
    for (;;) {
        std::chrono::steady_clock::duration took{};
        bool copy = false, rescued = false, ended = false;
        std::optional<bool> cleared;  // the clearing ended: whether nothing of it is left in the file
        std::vector<std::function<void(bool)>> told;
        std::uint64_t generation;
        {
            DataBase::Session db;
            generation = DataBase::connectionGeneration();
            bool allowed, clearing, more = false;
            {
                std::lock_guard lock(b.mutex);
                allowed = b.allowed && b.stoppedOn != generation;
                clearing = b.clearing && b.stoppedOn != generation;
            }
            if (clearing && DataBase::rescueUnderWay()) {
                // Taken away in the file that replaces it: each row deleted meanwhile would be kept for the hand-over.
                rescued = true;
            } else if (db && (allowed || clearing)) {
                currentTable(db);
                TableState& known = tableState();
                const auto began = std::chrono::steady_clock::now();
                if (!copiedAfter || !copiedAfter->holds(db)) {
                    copiedAfter.reset();
                    copiedAfter = std::make_unique<DataBase::CheckpointsLeft>(db, kLogPagesWhileBuilt);
                }
                if (clearing) {
                    const ClearStep step = clearHistoryStep(db, known.id);
                    // Ended, the work goes on with the builds, if any.
                    more = true;
                    if (step != ClearStep::More) {
                        // Under the store lock, so that a clear asked for meanwhile is one its steps met.
                        std::lock_guard lock(b.mutex);
                        b.clearing = false;
                        told = std::exchange(b.cleared, {});
                        cleared = step == ClearStep::Done;
                    }
                } else if (toBuild(known.index) && known.generation == generation) {
                    more = buildSearchIndexStep(db, known.id, known.index) == SearchIndexStep::More;
                }
                copy = copiedAfter->due();
                took = std::chrono::steady_clock::now() - began;
            }
            if (!more) {
                ended = true;
                copiedAfter.reset();
                // Under the store lock, so that an index set aside meanwhile finds no build about to end.
                std::lock_guard lock(b.mutex);
                b.running = false;
                idle = std::exchange(b.idle, {});
                b.changed.notify_all();
            }
        }
        if (cleared && *cleared) {
            // Nothing of it is in the file: what the log still holds of it goes too.
            DataBase::emptyLog([told](bool emptied) {
                for (const auto& done : told) done(emptied);
            });
        } else {
            for (auto& done : told) MainQueue::post([done = std::move(done)] { done(false); });
        }
        if (rescued)
            DataBase::afterRescue([] {
                DataBase::Session db;
                if (!db) return;
                currentTable(db);
                startSteps(tableState());
            });
        if (ended) break;
        if (copy) DataBase::checkpoint();
        std::unique_lock lock(b.mutex);
        b.changed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(took, std::chrono::milliseconds(250)),
                           [&] { return b.stoppedOn == generation; });
    }
    for (auto& done : idle) MainQueue::post(std::move(done));
}

// After a statement that reached the search index failed: the index is set aside to be built again from the table
// (or taken away), and the connection's record of it follows.
void reindex(const DataBase::Session& db, int id) {
    const SearchIndexState index = setSearchIndexAside(db, id);
    TableState& known = tableState();
    if (known.generation != DataBase::connectionGeneration() || known.id != id) return;
    known.index = index;
    startSteps(known);
}

// Runs one change of the current history table (`bind` sets its parameters), which its triggers pass on to the
// search index. A failure that may be the index's builds the index again from the table, and the change runs once
// more: a damaged index never stops the history. Nullopt when it was made, else SQLite's message.
std::optional<std::string> changeHistory(const DataBase::Session& db, const std::string& sql,
                                         const std::function<void(Statement&)>& bind) {
    for (bool retried = false;; retried = true) {
        std::string error;
        int rc;
        {
            std::optional<SearchIndexUse> use;
            if (indexRuns(tableState().index)) use.emplace();
            Statement st(db.handle(), sql);
            rc = st.ok() ? SQLITE_OK : sqlite3_errcode(db.handle());
            if (st.ok()) {
                bind(st);
                rc = st.step();
                if (rc == SQLITE_DONE) return std::nullopt;
            }
            error = st.errorMessage();
        }
        const TableState& known = tableState();
        if (retried || !indexRuns(known.index) || known.generation != DataBase::connectionGeneration() ||
            !indexMayBeAtFault(rc))
            return error;
        Logf("A change of the history failed ('%s'): its search index is built again", error.c_str());
        reindex(db, known.id);
    }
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

namespace {

// Whether the file holds the visit as it was stored.
bool holdsVisit(const History& visit) {
    DataBase::Session db;
    if (!db) return false;
    Statement st(db.handle(),
                 "SELECT 1 FROM " + currentTable(db) + " WHERE id = ? AND name = ? AND url = ? AND created = ?");
    st.bindInt(1, visit.historyID()).bindText(2, visit.name()).bindText(3, visit.url()).bindText(4, visit.created());
    return st.stepRow();
}

// Visits that waited for the new file of a rescue the program's end gave up, each with its day and the number of
// its history: kept beside the database until a file serves with no rescue under way, and stored there then (unless
// the history was cleared since).
std::filesystem::path keptVisitsFile() { return std::filesystem::path(DataBase::getDBPath()) += ".visits"; }

void keepForNextStart(const History& visit, const std::string& day, int table) {
    if (historyDisabled()) return;
    const std::filesystem::path file = keptVisitsFile();
    Array visits;
    if (auto kept = PropertyList::readFile(file); kept && kept->isArray()) visits = kept->asArray();
    visits.push_back(Value(Dictionary{{"name", visit.name().empty() ? visit.url() : visit.name()},
                                      {"url", visit.url()},
                                      {"created", visit.created().empty() ? day : visit.created()},
                                      {"table", Value(static_cast<long long>(table))}}));
    if (!PropertyList::writeFile(Value(std::move(visits)), file, PropertyList::Format::Xml))
        Logf("A visit made while the database was rescued could not be kept: %s", visit.url().c_str());
}

// Called with the store lock held.
void storeKeptVisits(const DataBase::Session& db, int table) {
    const std::filesystem::path file = keptVisitsFile();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec) || DataBase::rescueUnderWay()) return;
    const std::optional<Value> kept = PropertyList::readFile(file);
    bool stored = db.exec("SAVEPOINT keptVisits");
    for (std::size_t i = 0; stored && kept && kept->isArray() && i < kept->asArray().size(); ++i) {
        const Value& visit = kept->at(i);
        if (visit["table"].toInteger() != table) continue;
        stored = !changeHistory(db, "INSERT INTO " + tableNameFor(table) + "(name, url, created) VALUES(?, ?, ?)",
                                [&](Statement& st) {
                                    st.bindText(1, visit["name"].toString())
                                        .bindText(2, visit["url"].toString())
                                        .bindText(3, visit["created"].toString());
                                });
    }
    if (stored && db.exec("RELEASE keptVisits")) {
        std::filesystem::remove(file, ec);
    } else {
        db.exec("ROLLBACK TO keptVisits; RELEASE keptVisits");
    }
}

// Visits to be stored once a damaged file is replaced, by their number, each with its day and the number of its
// history; a removal or a clear of the history meanwhile takes them back.
struct Waiting {
    History visit;
    std::string day;
    int table;
};

struct AfterRescue {
    std::mutex mutex;
    std::uint64_t last = 0;
    std::map<std::uint64_t, Waiting> visits;
};

AfterRescue& afterRescue() {
    static AfterRescue waiting;
    return waiting;
}

std::optional<Waiting> takeWaiting(std::uint64_t number) {
    std::lock_guard lock(afterRescue().mutex);
    auto waiting = afterRescue().visits.find(number);
    if (waiting == afterRescue().visits.end()) return std::nullopt;
    Waiting taken = std::move(waiting->second);
    afterRescue().visits.erase(waiting);
    return taken;
}

// A visit recorded while a damaged file is replaced that the changes carried into the new one do not hold: it could
// not be stored, its insertion met the damage, or it was stored before the rescue began (into a page the rescue may
// not read). Once the new file serves, the visit is there, or stored again. When the program ends first, one the
// damaged file does not hold is kept for the next start (which rescues that file again).
void storeAfterRescue(const History& visit) {
    Waiting waiting{visit, History::dayText(now()), History::historyTableID()};
    std::uint64_t number;
    {
        std::lock_guard lock(afterRescue().mutex);
        number = ++afterRescue().last;
        afterRescue().visits.emplace(number, std::move(waiting));
    }
    DataBase::afterRescue(
        [number] {
            std::optional<Waiting> entry = takeWaiting(number);
            if (!entry || (entry->visit.historyID() > 0 && holdsVisit(entry->visit))) return;
            entry->visit.setHistoryID(0);
            entry->visit.addHistory();
        },
        [number] {
            const std::optional<Waiting> entry = takeWaiting(number);
            if (entry && (entry->visit.historyID() <= 0 || !holdsVisit(entry->visit)))
                keepForNextStart(entry->visit, entry->day, entry->table);
        });
}

// A removal of the page's visits of a day (every visit when `url` is empty) takes those waiting back too.
void forgetAfterRescue(const std::string& url, const std::string& created) {
    std::lock_guard lock(afterRescue().mutex);
    std::erase_if(afterRescue().visits, [&](const auto& waiting) {
        return url.empty() || (waiting.second.visit.url() == url && waiting.second.visit.created() == created);
    });
}

}  // namespace

void History::addHistory() {
    bool carried = false;  // with the changes a rescue under way carries into the new file
    for (bool again = false;; again = true) {
        std::uint64_t generation;
        bool stored = false;
        carried = false;
        {
            Session db;
            if (!db) {
                if (!url_.empty() && DataBase::rescueUnderWay()) storeAfterRescue(*this);
                return;
            }
            if (url_.empty()) return;
            if (name_.empty()) name_ = url_;
            std::string table = currentTable(db);
            if (historyDisabled()) break;
            generation = DataBase::connectionGeneration();
            created_ = dayText(now());
            const auto error = changeHistory(db, "INSERT INTO " + table + "(name, url, created) VALUES(?, ?, ?)",
                                             [&](Statement& st) {
                                                 st.bindText(1, name_).bindText(2, url_).bindText(3, created_);
                                             });
            if (error) {
                Logf("Error while inserting history. '%s'", error->c_str());
            } else if (auto id = db.insertedID(table)) {
                historyID_ = *id;
                tableID_ = historyTableID();
                stored = true;
                carried = DataBase::changesCarried();
            }
        }
        // Damage the insertion met replaces the file: the visit goes into the new one rather than being lost. Also
        // when the insertion went through after it (once the search index was set aside): a page a write still goes
        // into may be one the rescue cannot read.
        if (again || !DataBase::replacedSince(generation) || (stored && holdsVisit(*this))) break;
        historyID_ = 0;
    }
    if (!carried && DataBase::rescueUnderWay() && !historyDisabled()) storeAfterRescue(*this);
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
    // The icon of a visit whose history was cleared since goes with it.
    if (historyID_ > 0 && tableID_ > 0 && tableID_ != historyTableID()) return;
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
    // An entry of another table has no row in this one.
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
    if (const auto error = changeHistory(db, "UPDATE " + table + " SET name = ? WHERE id = ?",
                                         [&](Statement& st) { st.bindText(1, name).bindInt(2, historyID_); })) {
        Logf("Error while updating history. '%s'", error->c_str());
        return false;
    }
    name_ = name;
    return true;
}

bool History::remove() const {
    Session db;
    if (!db) return false;
    const auto error = changeHistory(db, "DELETE FROM " + currentTable(db) + " WHERE url = ? AND created = ?",
                                     [&](Statement& st) { st.bindText(1, url_).bindText(2, created_); });
    if (!error) {
        forgetAfterRescue(url_, created_);
        return true;
    }
    Logf("Error while deleting history. '%s'", error->c_str());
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

bool History::clearHistory(std::function<void(bool cleared)> done) { return ClearHistoryHelper(false, std::move(done)); }

bool History::ClearHistoryHelper(bool log, std::function<void(bool cleared)> done) {
    std::string outcome;
    bool ok = false;
    {
        Session db;
        if (!db) {
            outcome = "Error connecitng to history database";
        } else {
            // The lists read the next numbered table from now on, and a visit recorded from here on goes there, under
            // the store lock; what the cleared table holds is taken away on the history's worker, a step at a time.
            currentTable(db);
            const int oldID = historyTableID();
            UpdateHistoryTableID();
            currentTable(db);
            const TableState& known = tableState();
            if (known.id != oldID + 1 || known.generation != DataBase::connectionGeneration()) {
                UserDefaults::standardUserDefaults().setInteger(kHistoryTableKey, oldID);
                outcome = "Error preparing history database";
            } else {
                ok = true;
                // Visits waiting for a rescue's end, or that one the program's end cut short left, belong to the
                // history cleared.
                forgetAfterRescue("", "");
                std::error_code ec;
                std::filesystem::remove(keptVisitsFile(), ec);
                {
                    std::lock_guard lock(builds().mutex);
                    builds().clearing = true;
                    builds().stoppedOn = 0;
                    if (done) builds().cleared.push_back(std::move(done));
                }
                startSteps(known);
            }
        }
    }
    if (log && !outcome.empty()) Log(outcome);
    if (!ok && done) MainQueue::post([done = std::move(done)] { done(false); });
    return ok;
}

void History::removeLimit() {
    int limit = MaxHistoryIntValue(UserDefaults::standardUserDefaults().integerForKey(maxHistoryKey()));
    if (limit == 0) return;
    Session db;
    if (!db) return;
    std::string table = currentTable(db);
    std::int64_t newest;
    {
        // The (limit+1)-th newest distinct day-and-address pair, by its newest visit.
        Statement st(db.handle(), "SELECT MAX(id) AS newest FROM " + table +
                                      " GROUP BY created, url ORDER BY newest DESC LIMIT 1 OFFSET ?");
        st.bindInt(1, limit);
        if (!st.stepRow()) return;
        newest = st.int64(0);
    }
    if (const auto error = changeHistory(db, "DELETE FROM " + table + " WHERE id < ?",
                                         [&](Statement& del) { del.bindInt(1, newest); }))
        Logf("Error executing clear history sql statement. '%s'", error->c_str());
}

void History::removeHistoryBefore(const std::string& url, const std::string& day) {
    Session db;
    if (!db) return;
    std::string table = currentTable(db);
    std::int64_t id;
    {
        Statement st(db.handle(),
                     "SELECT id FROM " + table + " WHERE url = ? AND created = ? ORDER BY id DESC LIMIT 1");
        st.bindText(1, url).bindText(2, day);
        if (!st.stepRow()) return;
        id = st.int64(0);
    }
    if (id == 0) return;
    if (const auto error = changeHistory(db, "DELETE FROM " + table + " WHERE id < ?",
                                         [&](Statement& del) { del.bindInt(1, id); }))
        Logf("Error executing clear history sql statement. '%s'", error->c_str());
}

bool History::removeDate(const std::string& day) {
    Session db;
    if (!db) return false;
    const auto error = changeHistory(db, "DELETE FROM " + currentTable(db) + " WHERE created = ?",
                                     [&](Statement& st) { st.bindText(1, day); });
    if (!error) return true;
    Logf("Error while deleting history. '%s'", error->c_str());
    return false;
}

bool History::removeId(std::int64_t id) {
    Session db;
    if (!db) return false;
    return !changeHistory(db, "DELETE FROM " + currentTable(db) + " WHERE id = ?",
                          [&](Statement& st) { st.bindInt(1, id); });
}

// ---- the search index's builds ----

void History::startSearchIndexBuilds(std::function<void()> idle) {
    {
        std::lock_guard lock(builds().mutex);
        builds().allowed = true;
        builds().stoppedOn = 0;
    }
    Session db;
    if (db) {
        currentTable(db);
        startSteps(tableState());
    }
    if (!idle) return;
    std::lock_guard lock(builds().mutex);
    if (builds().running)
        builds().idle.push_back(std::move(idle));
    else
        MainQueue::post(std::move(idle));
}

void History::stopSearchIndexBuilds() {
    const std::uint64_t generation = DataBase::connectionGeneration();
    Builds& b = builds();
    std::unique_lock lock(b.mutex);
    b.allowed = false;
    // What a clear left is found in the file again at the next open.
    b.clearing = false;
    b.stoppedOn = generation;
    b.changed.notify_all();
    b.changed.wait(lock, [&] { return !b.running; });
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
    DataBase::readWhole([&](const Session& db) {
        days.clear();
        // Each day is placed by its newest visit.
        Statement st(db.handle(),
                     "SELECT created FROM " + currentTable(db) + " GROUP BY created ORDER BY MAX(id) DESC");
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) days.push_back(st.text(0).value_or(""));
        return rc == SQLITE_DONE;
    });
    return days;
}

std::vector<History> History::getHistoryForToken(const std::string& text) {
    // A lookup whose index failed builds it again and looks once more; should that fail too, without the index.
    bool replaced = false;
    for (int attempt = 0;; ++attempt) {
        int id;
        bool indexed;
        std::uint64_t generation;
        {
            // Only to make sure the tables exist: the lookup itself reads on the read-only connection.
            Session db;
            if (!db) return {};
            generation = DataBase::connectionGeneration();
            currentTable(db);
            id = historyTableID();
            indexed = attempt < 2 && tableState().index == SearchIndexState::Ready && tableState().id == id;
        }
        bool indexFailed = false;
        std::vector<History> found;
        {
            ReadSession reader;
            if (!reader) return {};
            std::optional<SearchIndexUse> use;
            if (indexed) use.emplace();
            found = lookUpSuggestions(reader, id, indexed, text, &indexFailed);
        }
        if (!indexFailed) {
            // A read of the table that met damage ends as if the table did: the file is replaced at once and looked
            // up again there, never a list cut short.
            if (replaced || !DataBase::replacedSince(generation)) return found;
            replaced = true;
            continue;
        }
        if (attempt > 0) continue;
        Logf("A search of the history's index failed: it is built again");
        Session db;
        if (!db) return found;
        currentTable(db);
        if (tableState().id == id && tableState().index == SearchIndexState::Ready) reindex(db, id);
    }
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
    DataBase::readWhole([&](const Session& db) {
        entries.clear();
        Statement st(db.handle(),
                     "SELECT name, url, created, favicon_id FROM " + currentTable(db) +
                         " WHERE created = ? GROUP BY name, url, created, favicon_id ORDER BY MAX(id) DESC");
        st.bindText(1, day);
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) entries.push_back(entryFromRow(st, 0, 1, 2, 3));
        return rc == SQLITE_DONE;
    });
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
