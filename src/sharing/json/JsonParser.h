#pragma once
// A recursive-descent JSON reader. The top level must be an object or an array; numbers are 64-bit integers when
// they are whole and fit, otherwise decimals kept as their text. A comma between members or values is optional.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "JsonBase.h"
#include "platform/foundation/Value.h"

namespace quiven {

class JsonParser : public JsonBase {
public:
    // The dictionary or array, or nullopt with the reasons in errorTrace(). A zero byte ends the input;
    // nullptr is "no input".
    std::optional<Value> objectWithString(const char* text);
    std::optional<Value> objectWithString(const std::string& text) { return parse(text.data(), text.size()); }
    // The same; on failure *error receives the last error, chained to the earlier ones.
    std::optional<Value> objectWithString(const char* text, Error* error);
    std::optional<Value> objectWithString(const std::string& text, Error* error);

private:
    using Byte = unsigned char;

    std::optional<Value> parse(const char* text, std::size_t length);
    // Each scan of a value pushes exactly one value onto stack_ when it succeeds.
    bool scanValue();
    // After the opening quote: the string's text, pointing into the input or, when it has escapes, into scratch_.
    bool scanRestOfString(std::string_view& out);
    bool scanRestOfObject();
    bool scanRestOfArray();
    bool scanNumber();
    bool scanUnicodeChar(std::uint32_t& codePoint);
    bool scanHexQuad(std::uint32_t& unit);
    bool expectLiteral(const char* rest, const char* error);
    void skipWhitespace();
    bool hasDuplicateKey(std::size_t first) const;

    const Byte* c_ = nullptr;
    const Byte* end_ = nullptr;
    // The members of the arrays and objects still open, and the keys of the open objects: a container is made
    // once at its final size when it closes, instead of growing member by member. Kept between parses.
    std::vector<Value> stack_;
    std::vector<std::string> keys_;
    mutable std::vector<std::uint32_t> order_;
    std::string scratch_;
};

}  // namespace quiven
