#include "DataBaseTables.h"

#include <algorithm>
#include <vector>

#include "common/TextUtil.h"

namespace quiven::rescue {

namespace {

std::string quotedName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The names of a table's columns, or none when it has no such table.
std::vector<std::string> tableColumns(sqlite3* db, const std::string& table) {
    std::vector<std::string> names;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?1)", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            names.emplace_back(name ? name : "");
        }
    }
    sqlite3_finalize(st);
    return names;
}

}  // namespace

bool addColumnsOf(sqlite3* from, sqlite3* to, const std::string& table) {
    std::vector<std::string> have = tableColumns(to, table);
    for (std::string& name : have) name = lower(std::move(name));
    for (const std::string& column : tableColumns(from, table)) {
        if (std::find(have.begin(), have.end(), lower(column)) != have.end()) continue;
        const std::string add = "ALTER TABLE " + quotedName(table) + " ADD COLUMN " + quotedName(column);
        // A name the new table refuses only loses that column's values; a write that fails for want of room or of a
        // working disk ends the rescue.
        const int rc = sqlite3_exec(to, add.c_str(), nullptr, nullptr, nullptr);
        const int primary = rc & 0xff;
        if (rc != SQLITE_OK && primary != SQLITE_ERROR && primary != SQLITE_CONSTRAINT) return false;
    }
    return true;
}

}  // namespace quiven::rescue
