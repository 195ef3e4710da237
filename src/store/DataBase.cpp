#include "DataBase.h"

#include <fstream>
#include <sstream>

#include "platform/foundation/Log.h"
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

std::uint64_t generation = 0;

constexpr int kBusyTimeoutMs = 5000;

}  // namespace

std::uint64_t DataBase::connectionGeneration() {
    Guard guard = lock();
    return generation;
}

DataBase::Guard DataBase::lock() { return Guard(storeMutex()); }

sqlite3* DataBase::getDataBase() {
    Guard guard = lock();
    return sharedHandle();
}

fs::path DataBase::getDBPath() { return Paths::library() / kFileName; }

void DataBase::finalizeStatements() {
    Guard guard = lock();
    if (sharedHandle()) {
        sqlite3_close_v2(sharedHandle());
        sharedHandle() = nullptr;
    }
}

bool DataBase::openDB() {
    Guard guard = lock();
    if (sharedHandle()) return true;
    fs::path file = getDBPath();
    std::error_code ec;
    if (!fs::exists(file, ec) && !createInitialDatabase(file)) return false;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Logf("Error opening database '%s'", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Write-ahead logging: a commit costs one append instead of a rewrite of the journal, and a crash of the
    // program loses no committed change.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sharedHandle() = db;
    ++generation;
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
