#include "DataBase.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "common/TextUtil.h"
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

}  // namespace

std::uint64_t DataBase::connectionGeneration() {
    Guard guard = lock();
    return sharedOpens;
}

DataBase::Guard DataBase::lock() { return Guard(storeMutex()); }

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
    {
        Guard guard = lock();
        if (sharedHandle()) {
            sqlite3_close_v2(sharedHandle());
            sharedHandle() = nullptr;
        }
    }
    std::lock_guard guard(readerMutex());
    sqlite3_close_v2(reader().db);
    reader().db = nullptr;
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
    return db;
}

// Why the file cannot be the browser's database, or nothing when it can. Reading the schema is cheap and is the
// first thing any statement does: damage there makes every statement fail. A header SQLite refuses ("unsupported
// file format") fails the same way. A file without any table (an empty one) never held the starter tables.
std::optional<std::string> damage(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    std::optional<std::string> why;
    if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT || rc == SQLITE_ERROR)
        why = sqlite3_errmsg(db);
    else if (rc == SQLITE_ROW && sqlite3_column_int64(st, 0) == 0)
        why = "it holds no tables";
    sqlite3_finalize(st);
    return why;
}

// Damage inside the tables under an intact schema (a page of a table or an index), which would leave lists empty
// and every write failing: SQLite's quick check of every page, read through the file's own journal. Its first
// complaint, or nothing.
std::optional<std::string> damageWithin(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    std::optional<std::string> why;
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        std::string first = text ? text : "";
        if (first != "ok") why = first;
    } else if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT || rc == SQLITE_ERROR) {
        why = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    return why;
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

namespace {

// Moves a damaged file aside with its journal files, builds a new database in its place and announces it.
bool setAside(const fs::path& file, const std::string& why) {
    // Kept, never deleted: what it holds may still be rescued. Its journal files go with it, so that the new database
    // never takes them for its own.
    std::error_code ec;
    fs::path aside = DataBase::setAsideName(file, std::time(nullptr));
    fs::rename(file, aside, ec);
    if (ec) {
        Logf("The database is damaged (%s) and could not be moved aside: %s", why.c_str(), ec.message().c_str());
        return false;
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        fs::path companion = fs::path(file) += suffix;
        if (fs::exists(companion, ec)) fs::rename(companion, fs::path(aside) += suffix, ec);
    }
    Logf("The database was damaged (%s): it was moved to %s and a new one was made", why.c_str(), aside.c_str());
    if (!DataBase::createInitialDatabase(file)) return false;
    NotificationCenter::defaultCenter().postNotificationName(DataBase::kDatabaseSetAside, {},
                                                             Dictionary{{"path", aside.string()}});
    return true;
}

}  // namespace

bool DataBase::openDB() {
    Guard guard = lock();
    if (sharedHandle()) return true;
    fs::path file = getDBPath();
    std::error_code ec;
    if (!fs::exists(file, ec) && !createInitialDatabase(file)) return false;
    // Judged on the file alone, as it lies (no journal, no locks, no writes): any other connection could rework a
    // damaged file or its journal before it is set aside.
    std::optional<std::string> why;
    std::string probeURI = "file:" + escapedPath(file.string()) + "?immutable=1";
    if (sqlite3* probe = nullptr;
        sqlite3_open_v2(probeURI.c_str(), &probe, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        why = damage(probe);
        sqlite3_close_v2(probe);
    } else {
        sqlite3_close_v2(probe);
    }
    if (why && !setAside(file, *why)) return false;
    sqlite3* db = openFile(file);
    if (!db) return false;
    // The pages are checked with the journal's changes in view (the file alone may lie half way through a
    // checkpoint), before anything is written; a damaged file is closed without a checkpoint, so it is set aside
    // as it was.
    if (!why) {
        if (auto within = damageWithin(db)) {
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_close_v2(db);
            if (!setAside(file, *within)) return false;
            db = openFile(file);
            if (!db) return false;
        }
    }
    // Write-ahead logging: a commit costs one append instead of a rewrite of the journal, and a crash of the
    // program loses no committed change.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sharedHandle() = db;
    ++sharedOpens;
    return true;
}

bool DataBase::createInitialDatabase(const fs::path& file) {
    std::error_code ec;
    if (fs::exists(file, ec)) return true;
    std::ifstream in(Paths::resource(kInitialSchemaResource), std::ios::binary);
    if (!in) {
        Logf("Missing resource %s", kInitialSchemaResource);
        return false;
    }
    std::ostringstream sql;
    sql << in.rdbuf();

    // Built beside the target and renamed into place, so a failure never leaves a half-made database.
    fs::create_directories(file.parent_path(), ec);
    fs::path temp = file;
    temp += ".new";
    fs::remove(temp, ec);
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    if (ok) {
        std::string script = "BEGIN;\n" + sql.str() + "\nCOMMIT;";
        char* message = nullptr;
        ok = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
        if (!ok) Logf("Error creating the database '%s'", message ? message : "");
        sqlite3_free(message);
    }
    sqlite3_close_v2(db);
    if (ok) {
        fs::rename(temp, file, ec);
        ok = !ec;
    }
    if (!ok) fs::remove(temp, ec);
    return ok;
}

DataBase::Session::Session() : guard_(lock()) {
    if (openDB()) db_ = sharedHandle();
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
    bool ok = sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok) Logf("SQL error '%s'", message ? message : "");
    sqlite3_free(message);
    return ok;
}

std::string DataBase::Session::errorMessage() const { return db_ ? sqlite3_errmsg(db_) : "database not open"; }

}  // namespace quiven
