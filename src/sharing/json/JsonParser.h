#pragma once
// A recursive-descent JSON reader. The top level must be an object or an array; numbers are 64-bit integers when
// they are whole and fit, otherwise decimals kept as their text. A comma between members or values is optional.

#include <optional>
#include <string>

#include "JsonBase.h"
#include "platform/foundation/Value.h"

namespace quiven {

class JsonParser : public JsonBase {
public:
    // The dictionary or array, or nullopt with the reasons in errorTrace(). A zero byte ends the input;
    // nullptr is "no input".
    std::optional<Value> objectWithString(const char* text);
    std::optional<Value> objectWithString(const std::string& text) { return objectWithString(text.c_str()); }
    // The same; on failure *error receives the last error, chained to the earlier ones.
    std::optional<Value> objectWithString(const char* text, Error* error);
    std::optional<Value> objectWithString(const std::string& text, Error* error) {
        return objectWithString(text.c_str(), error);
    }

private:
    using Byte = unsigned char;

    bool scanValue(Value& out);
    bool scanRestOfString(std::string& out);
    bool scanRestOfObject(Value& out);
    bool scanRestOfArray(Value& out);
    bool scanNumber(Value& out);
    bool scanUnicodeChar(std::uint32_t& codePoint);
    bool scanHexQuad(std::uint32_t& unit);
    bool expectLiteral(const char* rest, const char* error);
    void skipWhitespace();

    const Byte* c_ = nullptr;
    const Byte* end_ = nullptr;
};

}  // namespace quiven
