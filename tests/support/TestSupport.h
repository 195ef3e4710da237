#pragma once
// Helpers shared by the tests.

#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"

namespace quiven {
// Readable values in test failure messages.
inline void PrintTo(const Value& v, std::ostream* os) { *os << describe(v); }
}  // namespace quiven

namespace quiven::test {

// How long a test waits, in seconds, for the engine (to start a page process, load a page, run its script, end a
// dialog) and a journey for the screen (to show what a click or typed text brings): one limit for both, set with the
// check of every test's TIMEOUT against it (QUIVEN_TEST_WAIT, cmake/Quiven.cmake). A second on a quiet machine is
// more than 20 s on two busy cores.
constexpr double kWait = QUIVEN_TEST_WAIT;

// A secret store that refuses every write, as a locked keyring does.
class RefusingKeychain : public MemoryKeychain {
public:
    bool set(const std::string&, const std::string&, const std::string&, Error* error) override {
        if (error) *error = Error{Keychain::kErrorDomain, -1, "locked", {}};
        return false;
    }
};

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A fresh folder on another file system than `than` (a tmpfs such as /dev/shm when the machine has one), removed
// when the object goes; available() is false when no such folder can be made.
class OtherFileSystemDir {
public:
    explicit OtherFileSystemDir(const std::filesystem::path& than);
    ~OtherFileSystemDir();
    OtherFileSystemDir(const OtherFileSystemDir&) = delete;
    OtherFileSystemDir& operator=(const OtherFileSystemDir&) = delete;
    bool available() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A folder whose path trips code that reads paths as text: "sp_" (the saved pages' folder prefix), blanks,
// brackets, a letter beyond ASCII, and "/." (which a web address drops).
inline const std::filesystem::path kOddFolder = "wasp_ sp_7 B\xC3\xBC" "cher [1]/.";

// Points QUIVEN_HOME (so every application folder) at a fresh temporary folder for its lifetime; `inside`, when
// given, is the home's path inside that folder, spelled as given.
class ScopedHome {
public:
    explicit ScopedHome(const std::filesystem::path& inside = {});
    ~ScopedHome();
    const std::filesystem::path& path() const { return path_; }

private:
    TempDir dir_;
    std::filesystem::path path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Collects log lines for the lifetime of the object.
class LogCapture {
public:
    LogCapture() {
        setLogSink([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { setLogSink(nullptr); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool contains(const std::string& text) const {
        std::lock_guard lock(mutex_);
        for (const std::string& line : lines_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Makes an existing folder unwritable for as long as it lives: nothing can be made, renamed or removed in it, even
// by root (whom the mode does not stop, the immutable flag does). When it stays writable, ok() is false and why()
// says why: root without the right to set the flag has no such folder, and the test skips with why(); anything else
// (the mode or the flag set and not holding) has already failed the test.
class UnwritableFolder {
public:
    explicit UnwritableFolder(std::filesystem::path folder);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }

private:
    // 0, or the errno that kept the flag from being changed.
    int setImmutable(bool on);
    std::filesystem::path folder_;
    bool ok_ = false;
    std::string why_;
};

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& contents);

}  // namespace quiven::test
