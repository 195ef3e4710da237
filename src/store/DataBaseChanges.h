#pragma once
// The changes the store makes in a damaged file while a rescue builds the new database on a worker: kept with SQLite's
// session extension on the store's own connection, and carried into the new database at the hand-over, so that what a
// person stores meanwhile is in the file that replaces the damaged one.

#include <sqlite3.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace quiven::rescue {

class ChangesMeanwhile {
public:
    ChangesMeanwhile() = default;
    ~ChangesMeanwhile() { end(); }
    ChangesMeanwhile(const ChangesMeanwhile&) = delete;
    ChangesMeanwhile& operator=(const ChangesMeanwhile&) = delete;

    // Starts keeping every change `shared` (the store's connection to `file`, no statement open) makes: a read of the
    // file as it lies is held and `shared` makes no checkpoint, so nothing folds the log into the file the copy reads.
    // Only a file kept with a log (a change then goes into the log, never into the file) whose schema reads: false
    // otherwise, and nothing is kept.
    bool begin(sqlite3* shared, const std::filesystem::path& file);
    // The changes kept since the last piece become one: a session holding a table since dropped would make no changeset
    // at all. At the end of every outermost store operation, and before the hand-over. False when the changes can no
    // longer be kept: `shared` must then make none.
    bool takePiece(sqlite3* shared);
    bool hasPieces() const { return !pieces_.empty(); }
    // Carries the pieces into the new database `temp`, whole on the disk: the tables of the damaged file `from` made
    // meanwhile are made there (columns added meanwhile too), those dropped meanwhile dropped, and each piece applied
    // in its order. A change of a row the new file holds otherwise replaces it; one of a row it does not hold (lost
    // with the damage) adds nothing. False when writing failed.
    bool carryInto(sqlite3* from, const std::filesystem::path& temp);
    // Nothing more is kept, and the read held goes; the pieces taken stay.
    void stopKeeping();
    // The pieces go too.
    void end();

private:
    bool keepNext(sqlite3* shared);

    // A read of the file as it lay when the rescue began, held to the hand-over.
    sqlite3* pin_ = nullptr;
    // The changes since the last piece was taken, and the pieces taken, in their order.
    sqlite3_session* session_ = nullptr;
    std::vector<std::string> pieces_;
    int schemaVersion_ = 0;
    std::set<std::string> tables_;       // the tables when the rescue began (those the copy carries)
    std::vector<std::string> virtuals_;  // virtual tables, whose own tables hold derived data: no change kept
};

}  // namespace quiven::rescue
