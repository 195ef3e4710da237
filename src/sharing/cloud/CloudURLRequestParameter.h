#pragma once
// A name/value pair with the escaping, ordering and parsing rules of OAuth.

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace quiven {

class CloudURLRequestParameter {
public:
    CloudURLRequestParameter() = default;
    CloudURLRequestParameter(std::string name, std::optional<std::string> value)
        : name_(std::move(name)), value_(std::move(value)) {}
    virtual ~CloudURLRequestParameter() = default;

    const std::string& name() const { return name_; }
    const std::optional<std::string>& value() const { return value_; }

    // "name=value", both escaped; "name=" for a missing value.
    std::string URLEncodedParameterString() const;
    // By name, then by value (a missing value first); negative, zero or positive.
    int compare(const CloudURLRequestParameter& other) const;
    bool operator<(const CloudURLRequestParameter& other) const { return compare(other) < 0; }
    bool operator==(const CloudURLRequestParameter& other) const { return compare(other) == 0; }
    // "<CloudURLRequestParameter: 0x... name=value>".
    std::string description() const;

    // One parameter per entry, in the dictionary's order (values as text).
    static std::vector<CloudURLRequestParameter> parametersFromDictionary(const Dictionary& dict);
    // The encoded forms joined by "&", in the given order.
    static std::string parameterStringForParameters(const std::vector<CloudURLRequestParameter>& parameters);
    static std::string parameterStringForDictionary(const Dictionary& dict);
    // "name=value&..." read back: values percent-decoded (UTF-8), names as they are. A piece without "=" is a
    // name with an empty value; empty pieces are skipped.
    static std::vector<CloudURLRequestParameter> parametersFromString(std::string_view text);
    // The same as a dictionary (later equal names win); empty for a missing text.
    static Dictionary parameterDictionaryFromString(const std::optional<std::string>& text);

protected:
    std::string name_;
    std::optional<std::string> value_;
};

}  // namespace quiven
