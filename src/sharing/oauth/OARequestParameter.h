#pragma once

#include <string>
#include <utility>

namespace quiven {

class OARequestParameter {
public:
    OARequestParameter() = default;
    OARequestParameter(std::string name, std::string value) : name_(std::move(name)), value_(std::move(value)) {}
    static OARequestParameter requestParameterWithName(std::string name, std::string value) {
        return OARequestParameter(std::move(name), std::move(value));
    }

    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }
    void setName(std::string n) { name_ = std::move(n); }
    void setValue(std::string v) { value_ = std::move(v); }

    std::string URLEncodedName() const;
    std::string URLEncodedValue() const;
    // "name=value", both percent-encoded.
    std::string URLEncodedNameValuePair() const;

    bool operator==(const OARequestParameter&) const = default;

private:
    std::string name_;
    std::string value_;
};

}  // namespace quiven
