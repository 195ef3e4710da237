#pragma once
// Generic passwords by service and account. The program keeps them in the desktop's secret service (libsecret);
// tests install an in-memory double, so no secret ever lands in a clear-text file.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Error.h"

namespace quiven {

class Keychain {
public:
    virtual ~Keychain() = default;

    // Stores or replaces the secret. Returns false (and sets error) when the store refused.
    virtual bool set(const std::string& service, const std::string& account, const std::string& secret,
                     Error* error = nullptr) = 0;
    // nullopt when there is no such item (no error) or the store failed (error set).
    virtual std::optional<std::string> get(const std::string& service, const std::string& account,
                                           Error* error = nullptr) = 0;
    // Returns true when an item was deleted.
    virtual bool remove(const std::string& service, const std::string& account, Error* error = nullptr) = 0;
    // Deletes every item of the service, whatever its account. Returns false (and sets error) when the store refused.
    virtual bool removeAll(const std::string& service, Error* error = nullptr) = 0;

    // The shared keychain: the secret service unless a test double was installed.
    static Keychain& shared();
    // Installs an in-memory keychain as the shared one and returns it (tests).
    static class MemoryKeychain& useMemoryKeychain();
    // Installs any keychain as the shared one (tests: a store that fails).
    static void install(std::unique_ptr<Keychain> keychain);

    static constexpr const char* kErrorDomain = "KeychainErrorDomain";

    // How many deletions the store has refused in this run (a desktop without a running keyring refuses them all):
    // a caller that deletes through code it does not see compares the count before and after.
    static std::uint64_t refusedRemovals();

protected:
    static void noteRefusedRemoval();
};

class MemoryKeychain : public Keychain {
public:
    bool set(const std::string& service, const std::string& account, const std::string& secret,
             Error* error = nullptr) override;
    std::optional<std::string> get(const std::string& service, const std::string& account,
                                   Error* error = nullptr) override;
    bool remove(const std::string& service, const std::string& account, Error* error = nullptr) override;
    bool removeAll(const std::string& service, Error* error = nullptr) override;

    std::size_t size() const;
    void clear();
    // Every stored (service, account) -> secret, for tests that check where secrets went.
    std::map<std::pair<std::string, std::string>, std::string> items() const;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> items_;
};

class SecretServiceKeychain : public Keychain {
public:
    bool set(const std::string& service, const std::string& account, const std::string& secret,
             Error* error = nullptr) override;
    std::optional<std::string> get(const std::string& service, const std::string& account,
                                   Error* error = nullptr) override;
    bool remove(const std::string& service, const std::string& account, Error* error = nullptr) override;
    bool removeAll(const std::string& service, Error* error = nullptr) override;
};

}  // namespace quiven
