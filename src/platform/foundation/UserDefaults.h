#pragma once
// The settings store: flat string keys to typed values, persisted as a property list in the preferences folder.
// Every change is written at once (atomically), so a crash loses nothing; a change asked to be written behind is
// written by a thread of the store's own, the newest values last. A registration domain supplies values
// for keys that were never set; it is consulted on reads and never persisted. A file that cannot be read is moved
// aside under a dated name (never deleted) and the store starts empty.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Value.h"

namespace quiven {

class UserDefaults {
public:
    // The shared store of the application, in Paths::preferences(). If the preferences folder changes
    // (a test points QUIVEN_HOME elsewhere) the next call loads the store of the new folder.
    static UserDefaults& standardUserDefaults();

    explicit UserDefaults(std::filesystem::path file);
    // Waits for a write behind that is under way or asked for.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // A store of its own, "<name>.plist" beside the settings file and kept the same way, for values a damaged
    // settings file must not take with it. `keys` are the keys it holds: one still found in the settings file (where
    // an earlier release kept it) moves here when read, and is removed there. Follows the preferences folder as
    // standardUserDefaults() does.
    static UserDefaults& keptStore(const std::string& name, const std::vector<std::string>& keys);

    // The stored value, else the registered one, else nullopt.
    std::optional<Value> objectForKey(const std::string& key) const;
    bool hasKey(const std::string& key) const { return objectForKey(key).has_value(); }

    // Absent keys read as false / 0 / 0.0; numbers convert between kinds and strings are parsed.
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    float floatForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    // nullopt when absent; numbers are given as text, other kinds as nullopt.
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<Array> arrayForKey(const std::string& key) const;
    std::optional<Dictionary> dictionaryForKey(const std::string& key) const;
    std::optional<Data> dataForKey(const std::string& key) const;

    void setBool(const std::string& key, bool value);
    void setInteger(const std::string& key, std::int64_t value);
    void setFloat(const std::string& key, float value);
    void setDouble(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);
    // A null value removes the key.
    void setObject(const std::string& key, Value value);
    // The same, read back at once, but written to the file behind the caller: for a value changed so often on the
    // main thread (the tab list, at every switch) that waiting for the disk would hold the window back. Writes that
    // come quicker than the disk are taken together; an older state never lands after a newer one.
    void setObjectWrittenBehind(const std::string& key, Value value);
    void removeObjectForKey(const std::string& key);

    // Values used for keys that were never set; replaces earlier registrations of the same keys.
    void registerDefaults(const Dictionary& defaults);

    // Flushes to disk; returns false when the file could not be written.
    bool synchronize();

    const std::filesystem::path& file() const { return file_; }

    // Where an unreadable settings file was moved when this store was loaded: "<name>.damaged-YYYYMMDD-HHMMSS".
    // Given once (later calls answer nullopt), so that the user is told once.
    std::optional<std::filesystem::path> takeDamagedFileNotice();
    // A file that reads but holds what its owner finds damaged (`why`, for the log): moved aside and told the same
    // way, and the store starts empty.
    void setAside(const std::string& why);

    // For tests: runs on the store's own thread after it took the values to write behind and before it writes them,
    // where a test holds it while it makes a newer write.
    void setWriteBehindHook(std::function<void()> hook);

private:
    void load();
    void moveAsideLocked(const std::string& why);
    bool persistLocked();
    // Writes the values as they were at `version`, unless a later state is on the file already.
    bool write(const Value& values, std::uint64_t version);
    void writeBehind();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    Dictionary values_;
    Dictionary registered_;
    std::optional<std::filesystem::path> damagedFileMovedTo_;
    bool writable_ = true;  // false while an unreadable file that could not be moved aside is still in the way
    std::uint64_t version_ = 0;  // counts the changes of values_

    std::mutex writeMutex_;  // held while the file is written
    std::uint64_t written_ = 0;  // the version on the file

    std::mutex behindMutex_;
    std::condition_variable behindWake_;
    bool behindAsked_ = false, ending_ = false;
    std::thread behind_;
    std::function<void()> writeBehindHook_;  // guarded by mutex_
};

// The standard store: what screens and services read and write.
inline UserDefaults& userDefaults() { return UserDefaults::standardUserDefaults(); }

// The saved tab list ("savedTabs") and the passcode lock ("passcode") each live in a file of their own: a damaged
// settings file is set aside with everything in it, and neither may be lost with it.
inline UserDefaults& savedTabsStore() { return UserDefaults::keptStore("savedTabs", {"savedTabs"}); }
inline UserDefaults& passcodeStore() { return UserDefaults::keptStore("passcode", {"passcode"}); }

}  // namespace quiven
