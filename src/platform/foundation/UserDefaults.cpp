#include "UserDefaults.h"

#include <map>
#include <memory>
#include <utility>

#include "FileMove.h"
#include "Log.h"
#include "Paths.h"
#include "PropertyList.h"

namespace quiven {

UserDefaults& UserDefaults::standardUserDefaults() {
    static std::mutex m;
    static std::unique_ptr<UserDefaults> shared;
    std::lock_guard lock(m);
    std::filesystem::path file = Paths::preferences() / "defaults.plist";
    if (!shared || shared->file() != file) shared = std::make_unique<UserDefaults>(file);
    return *shared;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) { load(); }

UserDefaults::~UserDefaults() {
    {
        std::lock_guard lock(behindMutex_);
        ending_ = true;
    }
    behindWake_.notify_one();
    if (behind_.joinable()) behind_.join();
}

UserDefaults& UserDefaults::keptStore(const std::string& name, const std::vector<std::string>& keys) {
    static std::mutex m;
    static std::map<std::string, std::unique_ptr<UserDefaults>> stores;
    UserDefaults* store = nullptr;
    {
        std::lock_guard lock(m);
        std::filesystem::path file = Paths::preferences() / (name + ".plist");
        auto& kept = stores[name];
        if (!kept || kept->file() != file) kept = std::make_unique<UserDefaults>(file);
        store = kept.get();
    }
    UserDefaults& settings = standardUserDefaults();
    for (const auto& key : keys) {
        std::optional<Value> old;
        {
            std::lock_guard lock(settings.mutex_);
            if (const Value* v = settings.values_.find(key)) old = *v;
        }
        if (!old) continue;
        // What this store holds already is newer than a copy left in the settings file. The copy there goes only
        // once this store has it on disk.
        if (!store->hasKey(key)) store->setObject(key, std::move(*old));
        if (store->synchronize()) settings.removeObjectForKey(key);
    }
    return *store;
}

void UserDefaults::load() {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    auto v = PropertyList::readFile(file_);
    if (v && v->isDictionary()) {
        values_ = v->asDictionary();
        return;
    }
    moveAsideLocked("cannot be read");
}

void UserDefaults::setAside(const std::string& why) {
    std::lock_guard lock(mutex_);
    values_ = Dictionary();
    ++version_;
    moveAsideLocked(why);
}

void UserDefaults::moveAsideLocked(const std::string& why) {
    // Keep the damaged file for whoever wants to look at it; the next write would replace it.
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    std::optional<std::filesystem::path> aside = setAsideDamagedFile(file_, ec);
    if (!aside) {
        Logf("user defaults: %s %s and cannot be moved aside (%s); changes are not saved", file_.c_str(),
             why.c_str(), ec.message().c_str());
        writable_ = false;
        return;
    }
    Logf("user defaults: %s %s; moved to %s, starting with defaults", file_.c_str(), why.c_str(), aside->c_str());
    damagedFileMovedTo_ = aside;
}

std::optional<std::filesystem::path> UserDefaults::takeDamagedFileNotice() {
    std::lock_guard lock(mutex_);
    return std::exchange(damagedFileMovedTo_, std::nullopt);
}

std::optional<Value> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (const Value* v = values_.find(key)) return *v;
    if (const Value* v = registered_.find(key)) return *v;
    return std::nullopt;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto v = objectForKey(key);
    return v ? v->toBool() : false;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto v = objectForKey(key);
    return v ? v->toInteger() : 0;
}

float UserDefaults::floatForKey(const std::string& key) const { return static_cast<float>(doubleForKey(key)); }

double UserDefaults::doubleForKey(const std::string& key) const {
    auto v = objectForKey(key);
    return v ? v->toDouble() : 0.0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v) return std::nullopt;
    if (v->isString()) return v->asString();
    if (v->isNumber()) return v->toString();
    return std::nullopt;
}

std::optional<Array> UserDefaults::arrayForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->isArray()) return std::nullopt;
    return v->asArray();
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->isDictionary()) return std::nullopt;
    return v->asDictionary();
}

std::optional<Data> UserDefaults::dataForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->isData()) return std::nullopt;
    return v->asData();
}

void UserDefaults::setBool(const std::string& key, bool value) { setObject(key, Value(value)); }
void UserDefaults::setInteger(const std::string& key, std::int64_t value) {
    setObject(key, Value(static_cast<long long>(value)));
}
void UserDefaults::setFloat(const std::string& key, float value) { setObject(key, Value(value)); }
void UserDefaults::setDouble(const std::string& key, double value) { setObject(key, Value(value)); }
void UserDefaults::setString(const std::string& key, const std::string& value) { setObject(key, Value(value)); }

void UserDefaults::setObject(const std::string& key, Value value) {
    std::lock_guard lock(mutex_);
    if (value.isNull())
        values_.remove(key);
    else
        values_.set(key, std::move(value));
    ++version_;
    persistLocked();
}

void UserDefaults::setObjectWrittenBehind(const std::string& key, Value value) {
    {
        std::lock_guard lock(mutex_);
        if (value.isNull()) {
            if (!values_.remove(key)) return;
        } else {
            values_.set(key, std::move(value));
        }
        ++version_;
    }
    {
        std::lock_guard lock(behindMutex_);
        behindAsked_ = true;
        if (!behind_.joinable()) behind_ = std::thread([this] { writeBehind(); });
    }
    behindWake_.notify_one();
}

void UserDefaults::writeBehind() {
    std::unique_lock lock(behindMutex_);
    for (;;) {
        behindWake_.wait(lock, [this] { return behindAsked_ || ending_; });
        // What was asked for before the end is still written.
        if (!behindAsked_) return;
        behindAsked_ = false;
        lock.unlock();
        Value values;
        std::uint64_t version = 0;
        bool writable = false;
        std::function<void()> hook;
        {
            std::lock_guard valuesLock(mutex_);
            values = Value(values_);
            version = version_;
            writable = writable_;
            hook = writeBehindHook_;
        }
        if (hook) hook();
        if (writable) write(values, version);
        lock.lock();
    }
}

void UserDefaults::setWriteBehindHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    writeBehindHook_ = std::move(hook);
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (!values_.remove(key)) return;
    ++version_;
    persistLocked();
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < defaults.size(); ++i) registered_.set(defaults.keys()[i], defaults.values()[i]);
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    return persistLocked();
}

bool UserDefaults::persistLocked() {
    if (!writable_) return false;
    return write(Value(values_), version_);
}

bool UserDefaults::write(const Value& values, std::uint64_t version) {
    std::lock_guard lock(writeMutex_);
    if (version < written_) return true;
    if (!PropertyList::writeFile(values, file_, PropertyList::Format::Xml)) {
        Logf("user defaults: could not write %s", file_.c_str());
        return false;
    }
    written_ = version;
    return true;
}

}  // namespace quiven
