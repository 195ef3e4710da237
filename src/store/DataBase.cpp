#include "DataBase.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <optional>

#include "DataBaseChanges.h"
#include "DataBaseHandOver.h"
#include "DataBaseIndexes.h"
#include "DataBasePages.h"
#include "DataBaseRescue.h"
#include "DataBaseTables.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"

namespace fs = std::filesystem;

namespace quiven {

namespace {

std::recursive_mutex& storeMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

sqlite3*& sharedHandle() {
    static sqlite3* handle = nullptr;
    return handle;
}

std::uint64_t sharedOpens = 0;

constexpr int kBusyTimeoutMs = 5000;

// The read-only connection and what it was opened for; guarded by readerMutex().
struct Reader {
    sqlite3* db = nullptr;
    std::uint64_t sharedGeneration = 0;  // of the shared connection it follows
    std::uint64_t generation = 0;        // its own opens
};

std::mutex& readerMutex() {
    static std::mutex mutex;
    return mutex;
}

Reader& reader() {
    static Reader r;
    return r;
}

// The connection checkpoint() copies the log with, and the shared connection's open it was made for. Held while it
// copies, and taken after the store lock to close it: the file is never replaced (nor closed) in the middle of a copy.
struct Checkpointer {
    sqlite3* db = nullptr;
    std::uint64_t sharedGeneration = 0;
};

std::mutex& checkpointerMutex() {
    static std::mutex mutex;
    return mutex;
}

Checkpointer& checkpointer() {
    static Checkpointer c;
    return c;
}

// Closed before the shared connection, so that it is never the file's last one, which would copy the log on closing.
void closeCheckpointer() {
    std::lock_guard guard(checkpointerMutex());
    sqlite3_close_v2(checkpointer().db);
    checkpointer().db = nullptr;
}

// Damage a statement met on the shared or the read-only connection, acted on by the next outermost open (never
// under a statement still in use). An "out of memory" from a damaged record and one from a real shortage look
// alike: that one is only suspected until the whole file is checked.
struct Noted {
    std::string why;
    bool suspected = false;
    std::vector<std::string> lost = {};  // parts a check found rows of lost, beside those the rescue finds
};

std::mutex& notedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<Noted>& noted() {
    static std::optional<Noted> value;
    return value;
}

// Tables whose indexes the whole-file check found not to hold their rows, built again by the next outermost open.
// Guarded by notedMutex().
std::vector<std::string>& staleIndexes() {
    static std::vector<std::string> tables;
    return tables;
}

// Guarded by the store lock: Sessions now open (nested ones on one thread), and whether a damaged file could not
// be replaced in this run (it is then left alone until the next start).
int sessionDepth = 0;
bool replaceFailed = false;
bool checking = false;  // a whole-file check is under way

// A rescue under way: the new database is built on a worker while the store goes on serving from the damaged file,
// whose changes meanwhile go into the new one at the hand-over (startRescue). Guarded by the store lock.
struct Rescuing {
    std::uint64_t id = 0;  // none under way
    std::string why;
    // For the main thread once it ended; the second instead at the program's end, when the rescue is given up.
    std::vector<std::pair<std::function<void()>, std::function<void()>>> then;
    bool madeLog = false;  // the file had no log before the store served from it for the rescue
};

Rescuing& rescuing() {
    static Rescuing r;
    return r;
}

// The shared connection's changes while the rescue runs. Guarded by the store lock.
rescue::ChangesMeanwhile& meanwhile() {
    static rescue::ChangesMeanwhile changes;
    return changes;
}

std::uint64_t rescues = 0;
// The rescue under way, also read without the store lock: a caller off the main thread waits for it to end on
// rescueEnded(), under endedMutex().
std::atomic<std::uint64_t> underWay{0};
// Workers still building a new database (one given up on too).
std::atomic<int> building{0};

std::mutex& endedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& rescueEnded() {
    static std::condition_variable ended;
    return ended;
}

std::function<void(bool)>& copyHook() {
    static std::function<void(bool)> hook;
    return hook;
}

std::function<void()>& checkpointHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

std::uint64_t DataBase::connectionGeneration() {
    Guard guard = lock();
    return sharedOpens;
}

bool DataBase::replacedSince(std::uint64_t generation) {
    std::uint64_t running;
    {
        Guard guard = lock();
        if (sessionDepth != 0) return false;
        if (openDB() && sharedOpens != generation) return true;
        running = underWay;
    }
    // The window's thread never waits for a copy; any other waits for the rescue to end (the main thread's loop ends
    // it, or the store's closing gives it up).
    if (!running || MainQueue::isMainThread()) return false;
    {
        std::unique_lock waiting(endedMutex());
        rescueEnded().wait(waiting, [&] { return underWay != running; });
    }
    Guard guard = lock();
    return sessionDepth == 0 && openDB() && sharedOpens != generation;
}

bool DataBase::rescueUnderWay() { return underWay != 0 || building > 0; }

bool DataBase::changesCarried() {
    Guard guard = lock();
    return underWay && sharedHandle() && meanwhile().keeping();
}

bool DataBase::changeKept(const std::function<bool(const Session&)>& change) {
    std::uint64_t generation;
    {
        Session db;
        generation = sharedOpens;
        if (db && change(db)) return true;
    }
    Guard guard = lock();
    if (sessionDepth != 0) return false;
    // Damage the change met has its rescue begin here.
    if (openDB() && sharedOpens != generation) {
        Session db;
        return db && change(db);
    }
    if (!rescuing().id) return false;
    rescuing().then.emplace_back(
        [change] {
            Session db;
            if (!db || !change(db))
                Log("A change made while the database was rescued could not be made in the new one");
        },
        // The program's end gives the rescue up first: the damaged file, which failed the change, is all there is.
        [] { Log("A change made while the database was rescued was lost: the program ended before the new file"); });
    return true;
}

void DataBase::afterRescue(std::function<void()> then, std::function<void()> atEnd) {
    {
        Guard guard = lock();
        if (rescuing().id) {
            rescuing().then.emplace_back(std::move(then), std::move(atEnd));
            return;
        }
    }
    MainQueue::post(std::move(then));
}

void DataBase::setCopyHook(std::function<void(bool copied)> hook) { copyHook() = std::move(hook); }

void DataBase::setCheckpointHook(std::function<void()> hook) { checkpointHook() = std::move(hook); }

DataBase::Guard DataBase::lock() { return Guard(storeMutex()); }

bool DataBase::readWhole(const std::function<bool(const Session&)>& read) {
    for (bool again = false;; again = true) {
        std::uint64_t generation;
        {
            // One that does not open may be a file being replaced that cannot serve meanwhile.
            Session db;
            generation = sharedOpens;
            if (db && read(db)) return true;
        }
        if (again || !replacedSince(generation)) return false;
    }
}

bool DataBase::KnownTable::ensure(const std::function<bool()>& make) {
    if (generation_ == connectionGeneration()) return true;
    if (!make()) return false;
    generation_ = connectionGeneration();
    return true;
}

sqlite3* DataBase::getDataBase() {
    Guard guard = lock();
    return sharedHandle();
}

fs::path DataBase::getDBPath() { return Paths::library() / kFileName; }

void DataBase::finalizeStatements() {
    std::vector<std::pair<std::function<void()>, std::function<void()>>> then;
    bool givenUp;
    {
        Guard guard = lock();
        closeCheckpointer();
        // A rescue under way is given up (the program ends): the damaged file stays, with the changes made meanwhile
        // in its log, and the next start rescues it again (the new database it finds without a record says so). What
        // waited for the new file and must outlive the program is kept now, while the damaged file still serves.
        givenUp = rescuing().id != 0;
        if (givenUp) {
            then = std::move(rescuing().then);
            for (auto& [later, atEnd] : then) {
                if (!atEnd) continue;
                atEnd();
                later = {};
            }
            meanwhile().end();
            rescuing() = Rescuing{};
            std::lock_guard ending(endedMutex());
            underWay = 0;
        }
        {
            // Before the shared connection, which is then the file's last and folds the log into it as it closes: the
            // log holds what changes deleted since the last copy (a clear cut short before it emptied the log).
            std::lock_guard reading(readerMutex());
            sqlite3_close_v2(reader().db);
            reader().db = nullptr;
        }
        if (sharedHandle()) {
            if (givenUp) sqlite3_db_config(sharedHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_close_v2(sharedHandle());
            sharedHandle() = nullptr;
        }
        replaceFailed = false;
    }
    rescueEnded().notify_all();
    if (givenUp) {
        // The copy stops at its next write (copyInBackground): no worker is left inside SQLite once the program ends.
        std::unique_lock waiting(endedMutex());
        rescueEnded().wait(waiting, [] { return building == 0; });
    }
    for (auto& [later, atEnd] : then)
        if (later) MainQueue::post(std::move(later));
    std::lock_guard noting(notedMutex());
    noted().reset();
    staleIndexes().clear();
}

namespace {

sqlite3* openFile(const fs::path& file) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Logf("Error opening database '%s'", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // What is deleted or freed is overwritten with zeros (in the log first): a cleared history or a removed bookmark
    // can never be read back from the disk, nor brought back by a rescue that reads the pages themselves.
    sqlite3_exec(db, "PRAGMA secure_delete = ON", nullptr, nullptr, nullptr);
    return db;
}

// `aside`: the file goes aside as it lies, the log moves with it, never into it. Otherwise it stays where it is, and
// the last close folds the log into it as any does.
void closeShared(bool aside = true) {
    closeCheckpointer();
    meanwhile().stopKeeping();
    {
        std::lock_guard guard(readerMutex());
        sqlite3_close_v2(reader().db);
        reader().db = nullptr;
    }
    if (!sharedHandle()) return;
    sqlite3_db_config(sharedHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, aside ? 1 : 0, nullptr);
    sqlite3_close_v2(sharedHandle());
    sharedHandle() = nullptr;
}

// Builds the indexes of `tables` again on a connection of its own, before the shared one opens: why that is damage,
// or nothing. The file is never folded with its log here: when it is damage, it is set aside as it lay.
std::optional<std::string> mendIndexes(const fs::path& file, const std::vector<std::string>& tables) {
    sqlite3* db = openFile(file);
    if (!db) return std::nullopt;  // the shared connection does not open either
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    auto why = rescue::mendIndexes(db, tables);
    sqlite3_close_v2(db);
    return why;
}

// A file without the mark of one whose freed bytes are zeros (an earlier release's, which left what it deleted on its
// freed pages and in its pages' free space, where a rescue reading the pages could take it for rows): rewritten once,
// what the rewrite frees overwritten, its log folded into it and emptied, then marked. Why it is damage, or nothing: a
// busy or full disk leaves it for the next open (meanwhile a rescue reads none of its pages on their own).
std::optional<std::string> cleanFreedBytes(const fs::path& file) {
    sqlite3* db = openFile(file);
    if (!db) return std::nullopt;
    // Folded only once cleaned: a file found damaged meanwhile is set aside as it lay.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_stmt* st = nullptr;
    const bool marked = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
                        sqlite3_step(st) == SQLITE_ROW &&
                        static_cast<std::uint32_t>(sqlite3_column_int(st, 0)) == rescue::kFreedBytesZeroed;
    sqlite3_finalize(st);
    std::optional<std::string> why;
    if (!marked) {
        const std::string mark = "PRAGMA user_version = " + std::to_string(rescue::kFreedBytesZeroed);
        // Marked only once the rewrite is whole: a death between the two rewrites it again.
        int rc = sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, mark.c_str(), nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            if (rescue::isDamage(rc)) why = sqlite3_errmsg(db);
            Logf("The database could not be cleaned of what an earlier release deleted: %s", sqlite3_errmsg(db));
        }
    }
    sqlite3_close_v2(db);
    return why;
}

bool refuse(const fs::path& file, const std::string& why, const std::string& reason) {
    Logf("The database is damaged (%s) and was left in place: %s", why.c_str(), reason.c_str());
    replaceFailed = true;
    NotificationCenter::defaultCenter().postNotificationName(
        DataBase::kDatabaseNotReplaced, {}, Dictionary{{"path", file.string()}, {"reason", reason}});
    return false;
}

// Puts the recorded new database in the damaged one's place (see DataBaseHandOver.h) and tells of it.
bool handOver(const fs::path& file, const rescue::HandOver& recorded) {
    if (auto failed = rescue::finishHandOver(file, recorded)) return refuse(file, recorded.why, *failed);
    Logf("The database was damaged (%s): it was moved to %s and a new one was made", recorded.why.c_str(),
         recorded.aside.c_str());
    Array lost, notKept;
    for (const std::string& part : recorded.unreadable) lost.push_back(Value(part));
    for (const std::string& part : recorded.notKept) notKept.push_back(Value(part));
    NotificationCenter::defaultCenter().postNotificationName(
        DataBase::kDatabaseSetAside, {},
        Dictionary{{"path", recorded.aside.string()},
                   {"unreadable", Value(std::move(lost))},
                   {"fromPages", Value(recorded.fromPages)},
                   {"notKept", Value(std::move(notKept))}});
    return true;
}

// Opens the shared connection on a file found fit to serve.
bool openShared(const fs::path& file) {
    sqlite3* db = openFile(file);
    if (!db) return false;
    // Write-ahead logging: a commit costs one append instead of a rewrite of the journal, and a crash of the
    // program loses no committed change.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sharedHandle() = db;
    ++sharedOpens;
    return true;
}

// ---- The rescue, off the window's thread ----

// At the end of a store operation while a rescue runs: when its changes could not all be noted, none more must be
// made: the store closes until the hand-over.
void endOperation() {
    if (meanwhile().endOperation()) return;
    Log("The changes made while the database is rescued can no longer be kept: the store waits for the new file");
    closeShared();
}

// Onto the disk itself.
bool syncFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::mutex& copyMutex() {
    static std::mutex mutex;
    return mutex;
}

void finishRescue(std::uint64_t id, bool made, std::vector<std::string> unreadable, std::int64_t fromPages);

// On a worker: the new database beside the damaged one ("HistoryDatabase.sql.rescue"), from the starter schema and
// every row that still reads, synced to the disk; then the main thread hands over.
void copyInBackground(const fs::path& file, std::vector<std::string> unreadable, std::uint64_t id) {
    ++building;
    Worker::detach([file, unreadable = std::move(unreadable), id]() mutable {
        bool made;
        std::int64_t fromPages = 0;
        {
            // One at a time: one given up on (the store closed meanwhile) may still be writing the new file.
            std::lock_guard one(copyMutex());
            if (copyHook()) copyHook()(false);
            const fs::path temp = rescue::newDatabase(file);
            std::error_code ec;
            for (const char* suffix : {"", "-journal"}) fs::remove(fs::path(temp) += suffix, ec);
            made = DataBase::createInitialDatabase(temp);
            if (made) {
                sqlite3* to = nullptr;
                // Used by one thread at a time (the rescue's writes hand it back and forth), without a lock per call.
                const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
                // The changes noted until the copy's read begins are in what it reads (a copy given up on reads for
                // no rescue).
                const auto holdWrites = [id] {
                    DataBase::Guard guard = DataBase::lock();
                    if (rescuing().id == id) meanwhile().copyBegins();
                    return guard;
                };
                made = sqlite3_open_v2(temp.c_str(), &to, flags, nullptr) == SQLITE_OK;
                if (made) {
                    // A rescue the program's end gives up stops at the copy's next write.
                    sqlite3_progress_handler(
                        to, 1000,
                        [](void* rescue) { return underWay != reinterpret_cast<std::uintptr_t>(rescue) ? 1 : 0; },
                        reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
                    made = rescue::carryOver(file, to, unreadable, &fromPages, holdWrites);
                }
                made = sqlite3_close(to) == SQLITE_OK && made;
            }
            // Given up, the new file is left as the sign of a rescue cut short: the next start makes it again.
            const bool givenUp = underWay != id;
            // Synced here, the hand-over's sync has only the changes made meanwhile left to write.
            made = made && !givenUp && syncFile(temp);
            if (!made && !givenUp)
                for (const char* suffix : {"", "-journal"}) fs::remove(fs::path(temp) += suffix, ec);
            if (copyHook()) copyHook()(true);
        }
        MainQueue::post([unreadable = std::move(unreadable), id, made, fromPages]() mutable {
            finishRescue(id, made, std::move(unreadable), fromPages);
        });
        {
            std::lock_guard ending(endedMutex());
            --building;
        }
        rescueEnded().notify_all();
    });
}

// A damaged database is never deleted: a new one is built beside it, on a worker (copyInBackground), and only once it
// is whole does the main thread hand over (finishRescue): the damaged file is kept under a dated name with its journal
// files (what it holds may still be rescued), and the new one takes its place. Meanwhile the store serves from the
// damaged file when it can (rescue::ChangesMeanwhile), its changes carried into the new one; else store calls fail at
// once until the hand-over. A second rescue asked for meanwhile is this one. Called with the store lock held and no
// statement open. Whether the store serves meanwhile. `lost`: the parts the check that found the damage knows lost
// rows.
bool startRescue(const fs::path& file, const std::string& why, std::vector<std::string> lost) {
    // A copy of the log under way (a long job's, without the store lock) would change the file the copy reads and the
    // rescue keeps as it lay: it stops at once, and is waited for below; none begins until the hand-over.
    if (checkpointer().db) sqlite3_interrupt(checkpointer().db);
    Rescuing& r = rescuing();
    r = Rescuing{};
    r.id = ++rescues;
    r.why = why;
    underWay = r.id;
    closeCheckpointer();
    Logf("The database is damaged (%s): a new one is made from what still reads", why.c_str());
    // Said at once, before the worker begins: a start after an end of the program that cut this short rescues again.
    std::ofstream(rescue::newDatabase(file), std::ios::app);
    if (!sharedHandle() && rescue::looksLikeDatabase(file)) {
        // Found at open: the damaged file serves as the open would have had it.
        std::error_code ec;
        r.madeLog = !fs::exists(fs::path(file) += "-wal", ec);
        if ((sharedHandle() = openFile(file))) ++sharedOpens;
    }
    // A log the store made only to serve goes again with its connection (nothing was written into it).
    if (sharedHandle() && !meanwhile().begin(sharedHandle(), file)) closeShared(!r.madeLog);
    copyInBackground(file, std::move(lost), r.id);
    return sharedHandle() != nullptr;
}

// On the main thread once the new database is built: the changes made meanwhile are carried into it and the hand-over
// made; or, when it could not be made (a full disk), the damaged file stays where it is, nothing more is tried in this
// run and the person is told.
void finishRescue(std::uint64_t id, bool made, std::vector<std::string> unreadable, std::int64_t fromPages) {
    std::vector<std::pair<std::function<void()>, std::function<void()>>> then;
    {
        DataBase::Guard guard = DataBase::lock();
        Rescuing& r = rescuing();
        if (r.id != id) return;  // given up when the store closed: the next start rescues the file again
        if (sessionDepth != 0) {
            // Turned from within a store operation: after it.
            MainQueue::after(0.01, [id, made, unreadable, fromPages]() mutable {
                finishRescue(id, made, std::move(unreadable), fromPages);
            });
            return;
        }
        const fs::path file = DataBase::getDBPath(), temp = rescue::newDatabase(file);
        // Read through the shared connection, or, when it was closed meanwhile, as it lies with its log.
        sqlite3* opened = sharedHandle() || !meanwhile().hasChanges() ? nullptr : rescue::openReadOnly(file, true);
        rescue::ChangesMeanwhile::Carried carried;
        if (made) carried = meanwhile().carryInto(sharedHandle() ? sharedHandle() : opened, temp);
        made = made && carried.written;
        sqlite3_close_v2(opened);
        meanwhile().end();
        const std::string why = r.why;
        then = std::move(r.then);
        // A file that stays keeps what was written into it meanwhile; in a log of its own, unless the store made one
        // only to serve meanwhile.
        closeShared(made || !r.madeLog);
        r = Rescuing{};
        {
            std::lock_guard noting(notedMutex());
            noted().reset();
            staleIndexes().clear();
        }
        {
            // Ended before the person is told: what the notice has read again reads the new file.
            std::lock_guard ending(endedMutex());
            underWay = 0;
        }
        std::error_code ec;
        if (!made) {
            for (const char* suffix : {"", "-journal"}) fs::remove(fs::path(temp) += suffix, ec);
            refuse(file, why, "a new database could not be made beside it");
        } else {
            rescue::handOverStep();
            const rescue::HandOver record{DataBase::setAsideName(file, std::time(nullptr)), why, std::move(unreadable),
                                          fromPages, std::move(carried.notKept)};
            if (auto failed = rescue::recordHandOver(file, record)) {
                fs::remove(temp, ec);
                refuse(file, why, *failed);
            } else if (handOver(file, record) && !sharedHandle()) {
                // Built from what read, it needs no judging (unless one told of it has opened it already).
                openShared(file);
            }
        }
    }
    rescueEnded().notify_all();
    for (auto& [later, atEnd] : then) later();
}

// Before the file is read: a hand-over a death cut short is finished, and journal files left without their database
// never meet a new one.
bool settleLeftovers(const fs::path& file) {
    if (auto recorded = rescue::recordedHandOver(file)) {
        if (recorded->aside.empty()) recorded->aside = DataBase::setAsideName(file, std::time(nullptr));
        Logf("A rescue of the damaged database was cut short: it is finished now");
        if (!handOver(file, *recorded)) return false;
    }
    std::error_code ec;
    return fs::exists(file, ec) || rescue::settleMissing(file, DataBase::setAsideName(file, std::time(nullptr)));
}

}  // namespace

fs::path DataBase::setAsideName(const fs::path& file, std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    fs::path base = file;
    base += std::string(".damaged-") + stamp;
    fs::path candidate = base;
    std::error_code ec;
    for (int n = 2; fs::exists(candidate, ec) || fs::exists(fs::path(candidate) += "-wal", ec); ++n) {
        candidate = base;
        candidate += "-" + std::to_string(n);
    }
    return candidate;
}

void DataBase::noteFailure(sqlite3* db, int rc) {
    const int primary = rc & 0xff;
    if (!db || (primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB && primary != SQLITE_NOMEM &&
                primary != SQLITE_TOOBIG))
        return;
    // A damaged search index is the history's own to build again.
    if (rc == SQLITE_CORRUPT_VTAB) return;
    // Out of memory or a value too big may be just that, or a damaged record's header: the whole file decides.
    const bool suspected = primary == SQLITE_NOMEM || primary == SQLITE_TOOBIG;
    std::lock_guard guard(notedMutex());
    if (!noted() || noted()->suspected) noted() = Noted{sqlite3_errmsg(db), suspected};
}

void DataBase::noteDamage(const std::string& why) {
    std::lock_guard guard(notedMutex());
    noted() = Noted{why, false};
}

bool DataBase::openDB() {
    Guard guard = lock();
    fs::path file = getDBPath();
    if (sharedHandle()) {
        std::optional<Noted> found;
        std::vector<std::string> stale;
        if (sessionDepth == 0) {
            std::lock_guard noting(notedMutex());
            found.swap(noted());
            stale.swap(staleIndexes());
        }
        // The rescue under way replaces the file: what is met in it meanwhile changes nothing.
        if (underWay) return true;
        if (!found && !stale.empty())
            if (auto why = rescue::mendIndexes(sharedHandle(), stale)) found = Noted{*why, false};
        if (!found) return true;
        if (found->suspected) {
            // Only a whole check tells a damaged record from a real shortage of memory, and it reads the whole file:
            // never on the way of a store call. It sets the file aside when it finds damage.
            if (!checking) checkInBackground();
            return true;
        }
        return startRescue(file, found->why, found->lost);
    } else {
        // A rescue begun at open whose file cannot serve meanwhile.
        if (underWay) return false;
        if (replaceFailed || !settleLeftovers(file)) return false;
        std::error_code ec;
        if (!fs::exists(file, ec) && !createInitialDatabase(file)) return false;
        // Only what is cheap and decides whether the file can serve: its header and schema, and the lists a
        // person keeps by hand, which stay small (not the history, which grows with every visit), with their
        // indexes, which are built again when only they fail. The whole file is read later, off the way to the
        // first page (checkInBackground), and damage a statement meets is acted on at the next open.
        std::optional<std::string> why;
        std::vector<std::string> stale, lost;
        if (!fs::is_regular_file(file, ec)) {
            // Not ours to move (a folder in its place): the open below fails, as it will every time.
        } else if (!rescue::looksLikeDatabase(file)) {
            why = "it is no database";
        } else if (sqlite3* judge = rescue::openReadOnly(file)) {
            why = rescue::schemaDamage(judge);
            for (const char* table : {"bookmark", "savedPage", "AceptedDomains", "searchEngines", "downloads", "fonts"})
                if (!why) why = rescue::tableDamage(judge, table, stale, lost);
            sqlite3_close_v2(judge);
        }
        {
            std::lock_guard noting(notedMutex());
            noted().reset();
            staleIndexes().clear();
        }
        // A new database without a record beside the file: a rescue the end of the program cut short.
        if (!why && fs::exists(rescue::newDatabase(file), ec)) why = "its rescue was cut short";
        if (!why && !stale.empty()) why = mendIndexes(file, stale);
        if (!why && fs::is_regular_file(file, ec)) why = cleanFreedBytes(file);
        if (why) return startRescue(file, *why, lost);
    }
    return openShared(file);
}

void DataBase::checkInBackground(std::function<void(bool sound)> done) {
    fs::path file;
    std::uint64_t generation;
    {
        Guard guard = lock();
        // A file being replaced is not read whole: the check is over when the new one serves.
        if (!openDB() || underWay) {
            if (done) afterRescue([done] { done(false); });
            return;
        }
        file = getDBPath();
        generation = sharedOpens;
        checking = true;
    }
    Worker::detach([file, generation, done] {
        std::optional<std::string> why;
        std::vector<std::string> stale, lost;
        if (sqlite3* judge = rescue::openReadOnly(file, true)) {
            why = rescue::contentDamage(judge, stale, lost);
            sqlite3_close_v2(judge);
        }
        MainQueue::post([why, stale, lost, generation, done] {
            {
                Guard guard = lock();
                checking = false;
            }
            if (why || !stale.empty()) {
                Guard guard = lock();
                // Judged on the file the shared connection still has open; set aside (or its indexes built again)
                // now unless a store operation is under way, else at its end.
                if (sharedOpens == generation && sharedHandle()) {
                    {
                        std::lock_guard noting(notedMutex());
                        if (why)
                            noted() = Noted{*why, false, lost};
                        else
                            staleIndexes() = stale;
                    }
                    openDB();
                }
            }
            // After the rescue it started, if it did.
            if (done) afterRescue([done, sound = !why && stale.empty()] { done(sound); });
        });
    });
}

namespace {

// The checkpointer's connection, opened for the shared connection's file when it has none. Called with the store lock
// and the checkpointer's lock held.
sqlite3* openCheckpointer() {
    Checkpointer& c = checkpointer();
    if (c.db && c.sharedGeneration != sharedOpens) {
        sqlite3_close_v2(c.db);
        c.db = nullptr;
    }
    if (!c.db) {
        sqlite3* db = openFile(DataBase::getDBPath());
        if (!db) return nullptr;
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        // A connection learns that the file has a log only by reading it; until then a checkpoint does nothing.
        // Read while the store lock keeps the file in place.
        sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
        c.db = db;
        c.sharedGeneration = sharedOpens;
    }
    return c.db;
}

enum class Emptying { Emptied, Held, Closed, Rescued };

// One try at emptying the log of the shared connection's open `generation`.
Emptying emptyLogNow(std::uint64_t generation) {
    std::unique_lock<std::mutex> copying;
    {
        DataBase::Guard guard = DataBase::lock();
        if (underWay) return Emptying::Rescued;
        if (!sharedHandle() || sharedOpens != generation) return Emptying::Closed;
        copying = std::unique_lock(checkpointerMutex());
        if (!openCheckpointer()) return Emptying::Held;
    }
    sqlite3_wal_checkpoint_v2(checkpointer().db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    copying.unlock();
    DataBase::Guard guard = DataBase::lock();
    if (underWay) return Emptying::Rescued;
    if (!sharedHandle() || sharedOpens != generation) return Emptying::Closed;
    sqlite3_busy_timeout(sharedHandle(), 0);
    const int rc = sqlite3_wal_checkpoint_v2(sharedHandle(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(sharedHandle(), kBusyTimeoutMs);
    return rc == SQLITE_OK ? Emptying::Emptied : Emptying::Held;
}

// Tries on a worker; `wait`: before the next try, growing.
void emptyLogOn(std::uint64_t generation, std::function<void(bool)> done, double wait) {
    Worker::detach([generation, done = std::move(done), wait]() mutable {
        const Emptying now = emptyLogNow(generation);
        MainQueue::post([now, generation, done = std::move(done), wait]() mutable {
            switch (now) {
                case Emptying::Emptied:
                case Emptying::Closed:
                    if (done) done(now == Emptying::Emptied);
                    return;
                case Emptying::Rescued:
                    DataBase::afterRescue([done = std::move(done)]() mutable { DataBase::emptyLog(std::move(done)); });
                    return;
                case Emptying::Held:
                    MainQueue::after(wait, [generation, done = std::move(done), wait]() mutable {
                        emptyLogOn(generation, std::move(done), std::min(wait * 2, 1.0));
                    });
                    return;
            }
        });
    });
}

}  // namespace

void DataBase::checkpoint() {
    std::unique_lock<std::mutex> copying;
    {
        Guard guard = lock();
        // A file being rescued keeps its log apart until it is set aside.
        if (!openDB() || underWay) return;
        copying = std::unique_lock(checkpointerMutex());
        if (!openCheckpointer()) return;
    }
    if (checkpointHook()) checkpointHook()();
    // A passive checkpoint waits for no one: what a reader still needs is left to the next one.
    sqlite3_wal_checkpoint_v2(checkpointer().db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void DataBase::emptyLog(std::function<void(bool emptied)> done) {
    std::uint64_t generation;
    {
        Guard guard = lock();
        if (!openDB() && !underWay) {
            if (done) MainQueue::post([done = std::move(done)] { done(false); });
            return;
        }
        generation = sharedOpens;
    }
    emptyLogOn(generation, std::move(done), 0.01);
}

DataBase::CheckpointsLeft::CheckpointsLeft(const Session& db, int logPages)
    : db_(db.handle()), generation_(sharedOpens) {
    if (!db_) return;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA wal_autocheckpoint", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        pages_ = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    if (pages_ <= 0) return;
    logPages_ = std::max(logPages, pages_);
    // Takes the place of the commits' own copying (one hook serves both): it only notes the log's length.
    sqlite3_wal_hook(
        db_,
        [](void* self, sqlite3*, const char*, int frames) {
            static_cast<CheckpointsLeft*>(self)->frames_ = frames;
            return SQLITE_OK;
        },
        this);
}

DataBase::CheckpointsLeft::~CheckpointsLeft() {
    if (pages_ > 0 && generation_ == sharedOpens && db_ == sharedHandle() && !underWay)
        sqlite3_wal_autocheckpoint(db_, pages_);
}

bool DataBase::CheckpointsLeft::holds(const Session& db) const {
    return db.handle() && db.handle() == db_ && generation_ == sharedOpens;
}

DataBase::WhenReplaced::WhenReplaced(std::function<void()> readAgain) {
    token_ = NotificationCenter::defaultCenter().addObserver(
        this, kDatabaseSetAside, [alive = std::weak_ptr<bool>(alive_), readAgain](const Notification&) {
            // Posted with the store lock held: the list is read once it is let go.
            MainQueue::post([alive, readAgain] {
                if (alive.lock()) readAgain();
            });
        });
}

DataBase::WhenReplaced::~WhenReplaced() { NotificationCenter::defaultCenter().removeObserver(token_); }

DataBase::Session::Session() : guard_(lock()) {
    if (openDB()) db_ = sharedHandle();
    ++sessionDepth;
}

DataBase::Session::~Session() {
    if (--sessionDepth == 0 && underWay) endOperation();
}

DataBase::ReadSession::ReadSession() {
    // The shared connection first (it makes a missing or damaged file good), then this one's lock: never both.
    std::uint64_t shared;
    fs::path file;
    {
        Guard store = lock();
        if (!openDB()) return;
        shared = sharedOpens;
        file = getDBPath();
    }
    guard_ = std::unique_lock(readerMutex());
    Reader& r = reader();
    if (r.db && r.sharedGeneration != shared) {
        sqlite3_close_v2(r.db);
        r.db = nullptr;
    }
    if (!r.db) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
            Logf("Error opening database for reading '%s'", db ? sqlite3_errmsg(db) : "out of memory");
            sqlite3_close_v2(db);
            return;
        }
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        r.db = db;
        r.sharedGeneration = shared;
        ++r.generation;
    }
    db_ = r.db;
    generation_ = r.generation;
}

bool DataBase::Session::exec(const char* sql) const {
    if (!db_) return false;
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    const bool ok = rc == SQLITE_OK;
    if (!ok) {
        Logf("SQL error '%s'", message ? message : "");
        noteFailure(db_, rc);
    }
    sqlite3_free(message);
    return ok;
}

std::optional<int> DataBase::Session::insertedID(const std::string& table) const {
    if (!db_) return std::nullopt;
    const sqlite3_int64 id = sqlite3_last_insert_rowid(db_);
    if (rescue::holdsID(id)) return static_cast<int>(id);
    std::string quoted = "\"";
    for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    sqlite3_stmt* st = nullptr;
    const std::string remove = "DELETE FROM " + quoted + "\" WHERE rowid = ?";
    if (sqlite3_prepare_v2(db_, remove.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, id);
        sqlite3_step(st);
    }
    sqlite3_finalize(st);
    const std::string why = table + ": a new row's id " + std::to_string(id) + " is beyond what the program holds";
    Logf("%s", why.c_str());
    noteDamage(why);
    return std::nullopt;
}

std::string DataBase::Session::errorMessage() const { return db_ ? sqlite3_errmsg(db_) : "database not open"; }

}  // namespace quiven
