#pragma once
// Moving a finished file into place when the two folders may lie on different file systems.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace quiven {

enum class MoveMode {
    kReplace,    // a file already under the target name is replaced
    kExclusive,  // a file already under the target name stays; the move fails with EEXIST
};

// Renames `from` to `to`; when a rename cannot cross file systems, copies and then removes the source. On failure
// no partial target is left and the source stays as it was. Returns the error, empty on success.
std::error_code moveFile(const std::string& from, const std::string& to, MoveMode mode = MoveMode::kReplace);

// The copy half of moveFile, usable on its own so that the copy path can be exercised on one file system.
std::error_code copyThenRemove(const std::string& from, const std::string& to, MoveMode mode = MoveMode::kReplace);

// Where a file that cannot be read is kept: "<name>.damaged-YYYYMMDD-HHMMSS" beside it, in local time, with "-2",
// "-3" ... while that name is taken.
std::filesystem::path damagedFilePath(const std::filesystem::path& file, std::time_t when);
// Moves a file that cannot be read to damagedFilePath (never over another file): it is kept, never deleted, for
// whoever wants to rescue what it holds. Returns where it went; none, with the error, when it could not be moved.
std::optional<std::filesystem::path> setAsideDamagedFile(const std::filesystem::path& file, std::error_code& error);

}  // namespace quiven
