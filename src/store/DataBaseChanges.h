#pragma once
// The changes the store makes in a damaged file while a rescue builds the new database on a worker: the rows the
// store's own connection changes are noted (by their keys, through SQLite's preupdate hook), and at the hand-over each
// is made in the new database as the damaged file then holds it, so that what a person stores meanwhile is in the
// file that replaces the damaged one, as the person left it.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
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

    // Starts noting every row `shared` (the store's connection to `file`, no statement open) changes: a read of the
    // file as it lies is held and `shared` makes no checkpoint, so nothing folds the log into the file the copy reads.
    // Only a file kept with a log (a change then goes into the log, never into the file) whose schema reads: false
    // otherwise, and nothing is noted.
    bool begin(sqlite3* shared, const std::filesystem::path& file);
    // As the copy's read of the file begins, with the store lock held: the rows changed so far are in what it reads,
    // as they are now (none of them is a row added after the copy read the file).
    void copyBegins();
    // At the end of every outermost store operation. False once a change could not be noted: `shared` must then make
    // none.
    bool endOperation();
    bool hasChanges() const;
    // Whether the changes `shared` makes now are noted.
    bool keeping() const { return shared_ && !failed_; }

    struct Carried {
        bool written = false;               // false: writing the new database failed, and it is no use
        std::vector<std::string> notKept;  // the parts some change of which could not be carried (partName)
    };
    // Carries the changes into the new database `temp`, whole on the disk: the tables of the damaged file `from` made
    // meanwhile are made there (columns added meanwhile too), those dropped meanwhile dropped, and each row changed
    // meanwhile is written there as `from` holds it now, or goes when `from` holds it no more. A row added meanwhile
    // keeps its id: a row the copy carried under it (one the pages gave back, which the store could not read) takes a
    // free id, and what names it in the new file follows it. A row that one changed names (its folder, a saved page,
    // an icon) and that the copy did not carry is carried from `from` too.
    Carried carryInto(sqlite3* from, const std::filesystem::path& temp);
    // Nothing more is noted, and the read held goes; the changes noted stay.
    void stopKeeping();
    // The changes noted go too.
    void end();

    // A value of a row's key, as the damaged file held it.
    struct KeyValue {
        int type = SQLITE_NULL;
        std::int64_t integer = 0;
        double real = 0;
        std::string bytes;
        bool operator<(const KeyValue& other) const;
        bool operator==(const KeyValue& other) const;
    };
    using Key = std::vector<KeyValue>;

private:
    static void noted(void* self, sqlite3* db, int op, const char* schema, const char* table, sqlite3_int64,
                      sqlite3_int64);
    void note(sqlite3* db, int op, const std::string& table);

    struct Changed {
        bool learnt = false;   // the key's columns are known, for the schema as it is
        bool derived = false;  // a table behind a virtual one (the history's search index): derived data, not noted
        bool kept = true;      // false: a change of it could not be noted (no key, or no memory)
        std::vector<int> key;  // the columns of its primary key, in its order
        std::map<Key, bool> rows;  // the rows changed, true when added since the copy read the file
    };

    sqlite3* shared_ = nullptr;
    // A read of the file as it lay when the rescue began, held to the hand-over.
    sqlite3* pin_ = nullptr;
    int schemaVersion_ = 0;
    bool failed_ = false;
    std::set<std::string> tables_;  // the tables when the rescue began (those the copy carries)
    std::map<std::string, Changed> changed_;
};

}  // namespace quiven::rescue
