#pragma once
// A prepared SQLite statement, finalized when it goes. Outside values are always bound, never formatted into SQL.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace quiven {

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // False when the prepare failed (errorMessage() says why).
    bool ok() const { return stmt_ != nullptr; }
    std::string errorMessage() const;

    // Parameters are 1-based. A missing text or blob binds NULL.
    Statement& bindText(int index, std::string_view text);
    Statement& bindOptionalText(int index, const std::optional<std::string>& text);
    Statement& bindInt(int index, std::int64_t value);
    Statement& bindBlob(int index, const Data& bytes);
    Statement& bindNull(int index);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    bool stepRow() { return step() == SQLITE_ROW; }
    bool stepDone() { return step() == SQLITE_DONE; }
    void reset();

    // Columns are 0-based.
    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    int integer(int column) const;
    std::optional<std::string> text(int column) const;
    Data blob(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE on construction; rolled back unless commit() succeeded. Hold the store lock around it.
class Transaction {
public:
    explicit Transaction(sqlite3* db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool ok() const { return began_; }
    bool commit();

private:
    sqlite3* db_;
    bool began_ = false;
    bool done_ = false;
};

}  // namespace quiven
