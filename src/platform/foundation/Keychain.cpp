#include "Keychain.h"

#include <libsecret/secret.h>

#include <atomic>

namespace quiven {

namespace {

std::mutex g_sharedMutex;
std::unique_ptr<Keychain> g_shared;
std::atomic<std::uint64_t> g_refusedRemovals{0};

const SecretSchema* schema() {
    static const SecretSchema s = {"org.quiven.Password",
                                   SECRET_SCHEMA_NONE,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

void fail(Error* error, GError* gerror) {
    if (error) *error = Error{Keychain::kErrorDomain, gerror ? gerror->code : -1, gerror ? gerror->message : "", {}};
    if (gerror) g_error_free(gerror);
}

}  // namespace

Keychain& Keychain::shared() {
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared) g_shared = std::make_unique<SecretServiceKeychain>();
    return *g_shared;
}

MemoryKeychain& Keychain::useMemoryKeychain() {
    std::lock_guard lock(g_sharedMutex);
    auto k = std::make_unique<MemoryKeychain>();
    MemoryKeychain& ref = *k;
    g_shared = std::move(k);
    return ref;
}

std::uint64_t Keychain::refusedRemovals() { return g_refusedRemovals.load(); }

void Keychain::noteRefusedRemoval() { ++g_refusedRemovals; }

void Keychain::install(std::unique_ptr<Keychain> keychain) {
    std::lock_guard lock(g_sharedMutex);
    g_shared = std::move(keychain);
}

// ---- in memory

bool MemoryKeychain::set(const std::string& service, const std::string& account, const std::string& secret, Error*) {
    std::lock_guard lock(mutex_);
    items_[{service, account}] = secret;
    return true;
}

std::optional<std::string> MemoryKeychain::get(const std::string& service, const std::string& account, Error*) {
    std::lock_guard lock(mutex_);
    auto it = items_.find({service, account});
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

bool MemoryKeychain::remove(const std::string& service, const std::string& account, Error*) {
    std::lock_guard lock(mutex_);
    return items_.erase({service, account}) > 0;
}

bool MemoryKeychain::removeAll(const std::string& service, Error*) {
    std::lock_guard lock(mutex_);
    std::erase_if(items_, [&](const auto& item) { return item.first.first == service; });
    return true;
}

std::size_t MemoryKeychain::size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

void MemoryKeychain::clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
}

std::map<std::pair<std::string, std::string>, std::string> MemoryKeychain::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

// ---- secret service

bool SecretServiceKeychain::set(const std::string& service, const std::string& account, const std::string& secret,
                                Error* error) {
    GError* gerror = nullptr;
    std::string label = "Quiven: " + account + " @ " + service;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                             nullptr, &gerror, "service", service.c_str(), "account", account.c_str(),
                                             nullptr);
    if (!ok) fail(error, gerror);
    return ok;
}

std::optional<std::string> SecretServiceKeychain::get(const std::string& service, const std::string& account,
                                                      Error* error) {
    GError* gerror = nullptr;
    gchar* pw = secret_password_lookup_sync(schema(), nullptr, &gerror, "service", service.c_str(), "account",
                                            account.c_str(), nullptr);
    if (gerror) {
        fail(error, gerror);
        return std::nullopt;
    }
    if (!pw) return std::nullopt;
    std::string out = pw;
    secret_password_free(pw);
    return out;
}

bool SecretServiceKeychain::remove(const std::string& service, const std::string& account, Error* error) {
    GError* gerror = nullptr;
    gboolean ok = secret_password_clear_sync(schema(), nullptr, &gerror, "service", service.c_str(), "account",
                                             account.c_str(), nullptr);
    if (gerror) {
        noteRefusedRemoval();
        fail(error, gerror);
        return false;
    }
    return ok;
}

bool SecretServiceKeychain::removeAll(const std::string& service, Error* error) {
    GError* gerror = nullptr;
    // Every item of the schema with this service matches, whatever its account.
    secret_password_clear_sync(schema(), nullptr, &gerror, "service", service.c_str(), nullptr);
    if (gerror) {
        noteRefusedRemoval();
        fail(error, gerror);
        return false;
    }
    return true;
}

}  // namespace quiven
