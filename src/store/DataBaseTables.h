#pragma once
// The store's tables as this release makes them, for the checks that judge a file and the rescue that carries it
// over: which columns each holds, and which ids the program holds in an int.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>

namespace quiven::rescue {

// The columns the old database's table has beyond the new one's (one a release adds on first use, such as a trusted
// site's key form) are added to the new one, without a type, which keeps every value as it was stored. False when
// writing failed.
bool addColumnsOf(sqlite3* from, sqlite3* to, const std::string& table);

}  // namespace quiven::rescue
