#pragma once
// The search index of a history table: a trigram full-text index holding only the index (no copy of the text),
// kept in step with the table by triggers. It is derived data. SQLite's own code for such an index may crash on
// damaged index data, so it is never asked to check one: whenever the index is in doubt it is built again from the
// table, and it is taken apart without its own code.

#include <string>

#include "DataBase.h"

namespace quiven {

// The names of history table `id` and of its search index.
std::string tableNameFor(int id);
std::string searchNameFor(int id);

// The index of table `id` on this connection's first use of it: made (and filled from the table) when missing,
// built again when it is in doubt (its schema, triggers or settings not as made here, or an earlier process ended
// while using it). False when the table has no index (it is then searched without one).
bool ensureSearchIndex(const DataBase::Session& db, int id);
// Builds the index of table `id` again from the table, after a statement on it failed. False when that failed too:
// the index is then taken away, so that the table's changes no longer pass through it.
bool rebuildSearchIndex(const DataBase::Session& db, int id);
// Takes away everything of the index of table `id` (triggers, index, its tables) without running the index's code.
bool dropSearchIndex(const DataBase::Session& db, int id);

// Whether a failed statement's error code can come from the index's data (rather than a full disk or a lock).
bool indexMayBeAtFault(int errorCode);

// Held while a statement may run the index's code: a marker file beside the database says so for as long as one
// is held in this process. A marker found with none held is one a crashed process left: its index is built again.
class SearchIndexUse {
public:
    SearchIndexUse();
    ~SearchIndexUse();
    SearchIndexUse(const SearchIndexUse&) = delete;
    SearchIndexUse& operator=(const SearchIndexUse&) = delete;
    // Where the marker of the database file lies.
    static std::string markerPath();
};

}  // namespace quiven
