#pragma once
// The passcode lock's stored value. "passcode" non-empty still means the lock is on, but it holds a salted
// PBKDF2 hash, never the code itself; a code stored in clear by an earlier release (four digits) is hashed on first
// read. It is kept in a file of its own (passcodeStore()), so that a damaged settings file does not switch the lock
// off. A file that cannot be read, or holds a value this program did not write (another iteration count among them,
// or a clear text that is not four digits), is set aside: the lock is off then, and start-up says so.

#include <filesystem>
#include <optional>
#include <string>

namespace quiven {

class Passcode {
public:
    static constexpr const char* kKey = "passcode";
    // The iteration counts a stored hash may have: what this program writes, give or take. Each code typed at the
    // lock costs them all.
    static constexpr int kMinIterations = 100000;
    static constexpr int kMaxIterations = 1000000;

    // True when a passcode is set (the lock is on).
    static bool isSet();
    // Where a damaged passcode file was moved at this start (the stored value checked first); given once.
    static std::optional<std::filesystem::path> takeSetAsideNotice();
    // The stored (hashed) value, empty when none is set.
    static std::string storedValue();
    // Stores the hash of the code; an empty code turns the lock off.
    static void set(const std::string& code);
    static void clear();
    // Whether the code matches the stored one. False when none is set.
    static bool verify(const std::string& code);
    // Replaces a clear-text value by its hash. Returns true when it changed the stored value.
    static bool migrateIfNeeded();

    // The stored form of a code with a given salt (exposed for tests).
    static std::string hash(const std::string& code, const std::string& saltHex, int iterations);
    static bool isHashed(const std::string& stored);
};

}  // namespace quiven
