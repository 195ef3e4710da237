#pragma once
// The moment a new database takes the place of a damaged one. The name always holds a whole database, whatever step a
// death cuts: the damaged file and its journal files are kept under their set-aside name by links first, its old
// journals leave the name before the new file comes (SQLite would read an old log into it), and the new file is
// renamed over the damaged one. A record written once the new file is whole lets the next start finish what a death
// cut short.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quiven::rescue {

struct HandOver {
    std::filesystem::path aside;          // where the damaged file is kept; empty when a record did not say
    std::string why;                      // the damage found
    std::vector<std::string> unreadable;  // the parts that lost rows
    std::int64_t fromPages = 0;           // the rows read from pages no tree reached
    std::vector<std::string> notKept;     // the parts some change of which made meanwhile could not be carried
};

// "<file>.rescue": where the new database is built, beside the damaged one.
std::filesystem::path newDatabase(const std::filesystem::path& file);

// Records that the new database, now whole, is to take the place of `file`. The reason it could not be, or nothing.
std::optional<std::string> recordHandOver(const std::filesystem::path& file, const HandOver& handOver);

// The hand-over recorded beside `file` that a death left unfinished, if any.
std::optional<HandOver> recordedHandOver(const std::filesystem::path& file);

// Puts the recorded new database in place of `file`, each step only if it was not made already, so that it also
// finishes a hand-over a death cut short, and then drops the record. The reason it could not be, or nothing. Failing
// before the old journals leave, it undoes what it did and drops the new database: the damaged file stays, whole.
// Failing after, the record stays for the next start to finish.
std::optional<std::string> finishHandOver(const std::filesystem::path& file, const HandOver& handOver);

// Journal files beside a missing `file`, kept under their set-aside name `aside` so that no new file meets them; then
// a new database an earlier release built and never put in place (it moved the damaged file away first) takes its
// place. False when a journal could not be moved: no new database may be made then.
bool settleMissing(const std::filesystem::path& file, const std::filesystem::path& aside);

// For tests: runs after each change to the files of a hand-over, where a test ends a child process as a death would.
void setHandOverStepHook(std::function<void()> hook);
void handOverStep();

}  // namespace quiven::rescue
