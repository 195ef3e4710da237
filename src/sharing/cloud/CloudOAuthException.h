#pragma once
// The failures of the cloud-storage OAuth layer, raised with a name and a reason.

#include <stdexcept>
#include <string>

namespace quiven {

class CloudOAuthException : public std::runtime_error {
public:
    CloudOAuthException(std::string name, std::string reason)
        : std::runtime_error(name + ": " + reason), name_(std::move(name)), reason_(std::move(reason)) {}
    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }

private:
    std::string name_;
    std::string reason_;
};

}  // namespace quiven
