#include "Statement.h"

#include <limits>

#include "DataBase.h"

namespace quiven {

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    if (!db_ || sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
        // The extended code: a damaged search index (whose own code failed) is not the file's damage.
        DataBase::noteFailure(db_, sqlite3_extended_errcode(db_));
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

std::string Statement::errorMessage() const { return db_ ? sqlite3_errmsg(db_) : "database not open"; }

Statement& Statement::bindText(int index, std::string_view text) {
    if (stmt_) sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

Statement& Statement::bindOptionalText(int index, const std::optional<std::string>& text) {
    return text ? bindText(index, std::string_view(*text)) : bindNull(index);
}

Statement& Statement::bindInt(int index, std::int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement& Statement::bindBlob(int index, const Data& bytes) {
    if (stmt_) sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (stmt_) sqlite3_bind_null(stmt_, index);
    return *this;
}

int Statement::step() {
    if (!stmt_) return SQLITE_MISUSE;
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) DataBase::noteFailure(db_, sqlite3_extended_errcode(db_));
    return rc;
}

void Statement::reset() {
    if (stmt_) sqlite3_reset(stmt_);
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

int Statement::integer(int column) const { return sqlite3_column_int(stmt_, column); }

std::optional<std::string> Statement::text(int column) const {
    const unsigned char* p = sqlite3_column_text(stmt_, column);
    if (!p) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

Data Statement::blob(int column) const {
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    int n = sqlite3_column_bytes(stmt_, column);
    if (!p || n <= 0) return {};
    return Data(p, p + n);
}

Transaction::Transaction(sqlite3* db) : db_(db) {
    const int rc = db_ ? sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) : SQLITE_MISUSE;
    began_ = rc == SQLITE_OK;
    if (!began_) DataBase::noteFailure(db_, rc);
}

Transaction::~Transaction() {
    if (began_ && !done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool Transaction::commit() {
    if (!began_ || done_) return false;
    const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    done_ = rc == SQLITE_OK;
    if (!done_) DataBase::noteFailure(db_, rc);
    return done_;
}

}  // namespace quiven
