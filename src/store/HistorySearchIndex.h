#pragma once
// The search index of a history table: a trigram full-text index holding only the index (no copy of the text),
// kept in step with the table by triggers. It is derived data. SQLite's own code for such an index may crash on
// damaged index data, so it is never asked to check one: whenever the index is in doubt it is built again from the
// table, and it is taken apart without its own code.
//
// Building an index over a long history takes many seconds, so it is never done on the way to the first page: an
// index in doubt is only set aside at once (the table's changes stop passing through it, and the history is searched
// without it), and built again later in short steps (buildSearchIndexStep) that a worker runs. A build that twice
// ends with the process (or fails twice) gives the table's index up for good.

#include <string>

#include "DataBase.h"

namespace quiven {

// The names of history table `id` and of its search index.
std::string tableNameFor(int id);
std::string searchNameFor(int id);

enum class SearchIndexState {
    Ready,     // searched, and kept by the table's triggers
    Pending,   // to be built; the table's changes do not reach it, and the history is searched without it
    Building,  // built in steps: the rows done so far are kept by the triggers, the history is searched without it
    None,      // no index (no full-text module in this SQLite, or given up for this table)
};

// The index of table `id` on this connection's first use of it, without building it: made at once for an empty
// table; kept when it is as made here and finds its rows; otherwise (missing over rows, in doubt, or an earlier
// process ended while using it) set aside to be built. Cheap whatever the table's size.
SearchIndexState ensureSearchIndex(const DataBase::Session& db, int id);
// After a statement on the index failed: sets it aside to be built again. Pending, or None when even that failed.
SearchIndexState setSearchIndexAside(const DataBase::Session& db, int id);

// One short step of the build of table `id`'s index, in a transaction of its own: takes a piece of what is left of
// an index set aside, makes the new index, or adds a batch of rows to it (the newest first) and, with the last,
// hands it to the triggers. `state` follows. More: call again; Done: nothing is left to do (`state` is Ready or
// None); Stopped: the file took no writes (a full disk, a lock), tried again at the next start.
enum class SearchIndexStep { More, Done, Stopped };
SearchIndexStep buildSearchIndexStep(const DataBase::Session& db, int id, SearchIndexState& state);

// Takes away everything of the index of table `id` (triggers, index, its tables, its build) without running the
// index's code.
bool dropSearchIndex(const DataBase::Session& db, int id);
// The same in short steps, each a transaction of its own: the triggers and the index's schema entry go with the first
// (the index's code no longer runs), then its tables a piece at a time (some tens of pages freed), and its build's
// record with the last. More: a piece went; Done: nothing is left; Stopped: the file took no write.
SearchIndexStep dropSearchIndexPiece(const DataBase::Session& db, int id);

// Whether a failed statement's error code can come from the index's data (rather than a full disk or a lock).
bool indexMayBeAtFault(int errorCode);

// Held while a statement may run the index's code. Each process has a marker file of its own beside the database,
// locked for the life of the process, which says "in use" while one is held; a marker whose lock is free is one an
// ended process left, and when it says "in use" the index is built again. A live process's marker is never taken
// for a crash.
class SearchIndexUse {
public:
    SearchIndexUse();
    ~SearchIndexUse();
    SearchIndexUse(const SearchIndexUse&) = delete;
    SearchIndexUse& operator=(const SearchIndexUse&) = delete;
    // What the markers of the database file are named after: "<file>-search-in-use", then ".<this process's own>".
    static std::string markerPath();
};

}  // namespace quiven
