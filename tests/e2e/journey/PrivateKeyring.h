#pragma once
// A session bus and an unlocked keyring of a journey's own, as a desktop session has, so that the program keeps
// secrets where it does on a desktop and the journey can read them back.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Keychain.h"

namespace quiven::journey {

// The bus offers no services to start, so nothing but this keyring answers for secrets; both go with the object.
// This process asks the same bus from then on.
class PrivateKeyring {
public:
    explicit PrivateKeyring(const std::filesystem::path& dir);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    bool ok() const { return ok_; }
    // What the program needs in its environment to use this keyring.
    std::map<std::string, std::string> environment() const { return {{"DBUS_SESSION_BUS_ADDRESS", address_}}; }
    std::optional<std::string> secret(const std::string& service, const std::string& account);

private:
    std::vector<std::string> environmentFor() const;
    // Starts a program of the session with `input` on its standard input and its output in a log beside it.
    int spawn(std::vector<std::string> argv, const std::string& input);

    std::filesystem::path dir_;
    std::string address_;
    int bus_ = -1, keyring_ = -1;
    bool ok_ = false;
    SecretServiceKeychain keychain_;
};

}  // namespace quiven::journey
