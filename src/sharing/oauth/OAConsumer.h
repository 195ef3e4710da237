#pragma once

#include <string>
#include <utility>

namespace quiven {

// The application's OAuth identity at a service.
class OAConsumer {
public:
    OAConsumer() = default;
    OAConsumer(std::string key, std::string secret) : key_(std::move(key)), secret_(std::move(secret)) {}

    const std::string& key() const { return key_; }
    const std::string& secret() const { return secret_; }

private:
    std::string key_;
    std::string secret_;
};

}  // namespace quiven
