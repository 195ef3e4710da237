#pragma once
// Writes a dictionary or an array as JSON text, compact or one member per line, with keys in their own or sorted
// order. Values that JSON cannot carry (data, dates, NaN, infinities, text that is not UTF-8) are refused.

#include <optional>
#include <string>

#include "JsonBase.h"
#include "platform/foundation/Value.h"

namespace quiven {

class JsonWriter : public JsonBase {
public:
    // The text, or nullopt with the reasons in errorTrace().
    std::optional<std::string> stringWithObject(const Value& value);
    // The same; on failure *error receives the last error, chained to the earlier ones.
    std::optional<std::string> stringWithObject(const Value& value, Error* error);

    bool humanReadable() const { return humanReadable_; }
    void setHumanReadable(bool on) { humanReadable_ = on; }
    // Keys in byte order (code point order), so "B" comes before "a".
    bool sortKeys() const { return sortKeys_; }
    void setSortKeys(bool on) { sortKeys_ = on; }

private:
    bool appendValue(const Value& value, std::string& out);
    bool appendDictionary(const Dictionary& dict, std::string& out);
    bool appendArray(const Array& array, std::string& out);
    bool appendString(std::string_view text, std::string& out);
    void appendIndent(std::string& out) const;

    bool humanReadable_ = false;
    bool sortKeys_ = false;
};

}  // namespace quiven
