#include "DataBaseIndexes.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

#include "DataBaseRescue.h"
#include "DataBaseTables.h"
#include "common/TextUtil.h"
#include "platform/foundation/Log.h"

namespace quiven::rescue {

namespace {

std::uint64_t mixed(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

// By storage class and value; a real that is a whole number as that integer, which SQLite takes for equal.
std::uint64_t valueHash(sqlite3_value* value) {
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL) return mixed(1);
    if (type == SQLITE_INTEGER) return mixed(static_cast<std::uint64_t>(sqlite3_value_int64(value)) + 2);
    if (type == SQLITE_FLOAT) {
        const double number = sqlite3_value_double(value);
        if (number == std::trunc(number) && std::fabs(number) < 9.2e18)
            return mixed(static_cast<std::uint64_t>(static_cast<std::int64_t>(number)) + 2);
        std::uint64_t bits;
        std::memcpy(&bits, &number, sizeof bits);
        return mixed(bits ^ 3);
    }
    const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
    const std::string_view text(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_value_bytes(value)));
    return mixed(std::hash<std::string_view>{}(text) + static_cast<std::uint64_t>(type));
}

}  // namespace

std::uint64_t valuesHash(const Row& row, const std::vector<int>& at) {
    std::uint64_t h = 0;
    for (int i : at) h = mixed(h + valueHash(row[static_cast<std::size_t>(i)]));
    return h;
}

IndexSums::IndexSums(sqlite3* db, const std::string& table, sqlite3_stmt* rows) : table_(table) {
    std::vector<std::string> names;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_index_list(?1) WHERE NOT partial", -1, &st, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW)
            if (const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) names.emplace_back(name);
    }
    sqlite3_finalize(st);
    for (const std::string& name : names) {
        Index index;
        index.name = name;
        bool whole = sqlite3_prepare_v2(db, "SELECT name FROM pragma_index_xinfo(?1) WHERE key ORDER BY seqno", -1, &st,
                                        nullptr) == SQLITE_OK;
        if (whole) sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        while (whole && sqlite3_step(st) == SQLITE_ROW) {
            // An expression has no name; a column the rows do not show cannot be compared.
            const auto* column = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            int at = -1;
            for (int i = 0; column && at < 0 && i < sqlite3_column_count(rows); ++i)
                if (lower(sqlite3_column_name(rows, i)) == lower(column)) at = i;
            whole = at >= 0;
            if (whole) {
                index.columns.emplace_back(column);
                index.at.push_back(at);
            }
        }
        sqlite3_finalize(st);
        st = nullptr;
        index.at.push_back(0);
        if (whole && !index.columns.empty()) indexes_.push_back(std::move(index));
    }
}

void IndexSums::add(const Row& row) {
    for (Index& index : indexes_) {
        index.sum += valuesHash(row, index.at);
        ++index.count;
    }
}

IndexSums::Verdict IndexSums::judge(sqlite3* db) const {
    Verdict verdict = Verdict::Whole;
    for (const Index& index : indexes_) {
        std::string columns;
        std::vector<int> at;
        for (const std::string& column : index.columns) {
            columns += quotedName(column) + ", ";
            at.push_back(static_cast<int>(at.size()));
        }
        at.push_back(static_cast<int>(at.size()));
        const std::string sql =
            "SELECT " + columns + "rowid FROM " + quotedName(table_) + " INDEXED BY " + quotedName(index.name);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            continue;
        }
        std::uint64_t sum = 0;
        std::int64_t count = 0;
        Row row;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            readRow(st, row);
            sum += valuesHash(row, at);
            ++count;
        }
        sqlite3_finalize(st);
        if (rc == SQLITE_DONE && count > index.count) return Verdict::HoldsMore;
        if (isDamage(rc) || (rc == SQLITE_DONE && (sum != index.sum || count != index.count))) verdict = Verdict::Stale;
    }
    return verdict;
}

std::optional<std::string> mendIndexes(sqlite3* db, const std::vector<std::string>& tables) {
    std::string names;
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const std::string& table : tables) {
        if (rc != SQLITE_OK) break;
        rc = sqlite3_exec(db, ("REINDEX " + quotedName(table)).c_str(), nullptr, nullptr, nullptr);
        names += (names.empty() ? "" : ", ") + table;
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        Logf("The indexes of %s did not hold their rows: they were built again", names.c_str());
        return std::nullopt;
    }
    const std::string why = names + ": its indexes could not be built again (" + sqlite3_errmsg(db) + ")";
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (isDamage(rc) || (rc & 0xff) == SQLITE_CONSTRAINT) return why;
    Logf("%s: left for the next check", why.c_str());
    return std::nullopt;
}

}  // namespace quiven::rescue
