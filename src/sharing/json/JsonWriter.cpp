/*
 * Turns a dictionary or array Value into JSON text by recursion: appendValue dispatches on the
 * value's type, containers call back into it for each member, and every string (keys included)
 * goes through appendString. Each step appends to one output string and returns false at the first
 * value JSON cannot carry, after recording why. depth_ is reset per call and moved by enterLevel
 * and leaveLevel, and appendIndent reads it for the human-readable layout.
 */
#include "JsonWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numeric>

#include "common/TextUtil.h"

namespace quiven {

namespace {

using Byte = unsigned char;

// Bytes written as they are: printable ASCII other than the quote and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
    // Zero-initialised, so every byte starts as needing attention; bytes 0x20 to 0x7F are then
    // marked plain.
    std::array<bool, 256> t{};
    for (int b = 0x20; b < 0x80; ++b) t[b] = true;
    t['"'] = false;
    t['\\'] = false;
    return t;
}();

// Length of the well-formed UTF-8 sequence at p (non-ASCII lead byte), or 0; p + n must stay below end.
int utf8SequenceLength(const Byte* p, const Byte* end) {
    // A continuation byte is 10xxxxxx and must lie before end.
    auto cont = [&](int i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    const Byte b = p[0];
    // C0 and C1 would only make overlong two-byte forms, so two-byte leads start at C2; for
    // example C3 A9 gives 2.
    if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        // E0 with a second byte below A0 is overlong, and ED with A0 or above would encode a
        // UTF-16 surrogate.
        if ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] >= 0xA0)) return 0;
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        // F0 below 90 is overlong, and F4 at 90 or above lies past U+10FFFF.
        if ((b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] >= 0x90)) return 0;
        return 4;
    }
    return 0;
}

// A decimal's text must be a JSON number before it is written as one.
bool isJsonNumber(std::string_view s) {
    // For example "-0.5e+3" passes, while "01", ".5", "1." and "1e" all fail.
    std::size_t i = 0, n = s.size();
    auto digits = [&] {
        std::size_t from = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
        return i > from;
    };
    if (i < n && s[i] == '-') ++i;
    // A leading zero stands alone: "01" stops after the "0", and the final check that every byte
    // was used rejects it.
    if (i < n && s[i] == '0') ++i;
    else if (!digits()) return false;
    if (i < n && s[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == n;
}

// The name used in the error for a type JSON has no form for.
const char* typeName(const Value& v) {
    switch (v.type()) {
        case Value::Type::Data: return "Data";
        case Value::Type::Date: return "Date";
        default: return "Value";
    }
}

}  // namespace

std::optional<std::string> JsonWriter::stringWithObject(const Value& value) {
    clearErrorTrace();
    // Only a container may be the top level. An error in a nested value also falls through to the
    // error below, so the trace ends with it either way.
    if (value.isDictionary() || value.isArray()) {
        depth_ = 0;
        std::string out;
        if (appendValue(value, out)) return out;
    }
    addErrorWithCode(kJsonErrorFragment, "Not valid type for JSON");
    return std::nullopt;
}

std::optional<std::string> JsonWriter::stringWithObject(const Value& value, Error* error) {
    auto result = stringWithObject(value);
    if (!result && error) *error = *lastError();
    return result;
}

void JsonWriter::appendIndent(std::string& out) const {
    out.push_back('\n');
    // Two spaces per level, so at depth 2 a member starts on a new line after four spaces.
    out.append(2 * static_cast<std::size_t>(depth_), ' ');
}

bool JsonWriter::appendValue(const Value& value, std::string& out) {
    switch (value.type()) {
        case Value::Type::Dictionary: return appendDictionary(value.asDictionary(), out);
        case Value::Type::Array: return appendArray(value.asArray(), out);
        case Value::Type::String: return appendString(value.asStringView(), out);
        case Value::Type::Bool: out += value.asBool() ? "true" : "false"; return true;
        case Value::Type::Null: out += "null"; return true;
        case Value::Type::Integer: {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, value.asInteger());
            out.append(buf, r.ptr);
            return true;
        }
        case Value::Type::Double: {
            const double d = value.asDouble();
            if (!std::isfinite(d)) {
                addErrorWithCode(kJsonErrorUnsupported, "JSON serialisation not supported for " + formatDouble(d));
                return false;
            }
            out += formatDouble(d);
            return true;
        }
        case Value::Type::Decimal: {
            // decimalText may place short text in this buffer, so the view is only valid while it
            // exists.
            char buffer[Value::kShortDecimalLength];
            const std::string_view text = value.decimalText(buffer);
            if (!isJsonNumber(text)) {
                addErrorWithCode(kJsonErrorUnsupported, "JSON serialisation not supported for Decimal " + std::string(text));
                return false;
            }
            out += text;
            return true;
        }
        case Value::Type::Data:
        case Value::Type::Date: break;
    }
    addErrorWithCode(kJsonErrorUnsupported, std::string("JSON serialisation not supported for ") + typeName(value));
    return false;
}

bool JsonWriter::appendDictionary(const Dictionary& dict, std::string& out) {
    if (!enterLevel()) {
        addErrorWithCode(kJsonErrorDepth, "Nested too deep");
        return false;
    }
    out.push_back('{');
    const auto& keys = dict.keys();
    const auto& values = dict.values();
    // Sorting indices leaves the dictionary's keys and values untouched and keeps each key with
    // its value.
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // std::string comparison orders by byte, so "B" (0x42) comes before "a" (0x61).
    if (sortKeys_) std::sort(order.begin(), order.end(), [&](auto a, auto b) { return keys[a] < keys[b]; });
    bool first = true;
    for (std::size_t i : order) {
        if (!first) out.push_back(',');
        first = false;
        if (humanReadable_) appendIndent(out);
        if (!appendString(keys[i], out)) return false;
        out += humanReadable_ ? " : " : ":";
        if (!appendValue(values[i], out)) {
            addErrorWithCode(kJsonErrorUnsupported, "Unsupported value for key " + keys[i] + " in object");
            return false;
        }
    }
    // The closing indent comes after leaving the level, so it uses the enclosing depth; an empty
    // object stays "{}" on one line.
    leaveLevel();
    if (humanReadable_ && !keys.empty()) appendIndent(out);
    out.push_back('}');
    return true;
}

bool JsonWriter::appendArray(const Array& array, std::string& out) {
    if (!enterLevel()) {
        addErrorWithCode(kJsonErrorDepth, "Nested too deep");
        return false;
    }
    out.push_back('[');
    bool first = true;
    for (const Value& v : array) {
        if (!first) out.push_back(',');
        first = false;
        if (humanReadable_) appendIndent(out);
        if (!appendValue(v, out)) return false;
    }
    leaveLevel();
    if (humanReadable_ && !array.empty()) appendIndent(out);
    out.push_back(']');
    return true;
}

bool JsonWriter::appendString(std::string_view text, std::string& out) {
    const Byte* p = reinterpret_cast<const Byte*>(text.data());
    const Byte* end = p + text.size();
    out.push_back('"');
    while (p < end) {
        const Byte* run = p;
        // Plain ASCII and well-formed multibyte UTF-8 sequences build one run that is copied in a
        // single append; only ASCII bytes that need escaping end it.
        for (;;) {
            while (p < end && kPlain[*p]) ++p;
            if (p == end || *p < 0x80) break;
            const int n = utf8SequenceLength(p, end);
            if (n == 0) {
                addErrorWithCode(kJsonErrorUnsupported, "JSON serialisation not supported for text that is not UTF-8");
                return false;
            }
            p += n;
        }
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (p == end) break;
        const Byte b = *p++;
        switch (b) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default: {
                out += "\\u00";
                out.push_back(kHexDigits[b >> 4]);
                out.push_back(kHexDigits[b & 0xF]);
            }
        }
    }
    out.push_back('"');
    return true;
}

}  // namespace quiven
