#pragma once
// The percent-encoding of OAuth (RFC 5849 / RFC 3986): every byte of the UTF-8 text except letters, digits and
// "-._~" becomes "%" and two upper-case hexadecimal digits.

#include <string>
#include <string_view>

namespace quiven {

std::string URLEncodedString(std::string_view text);
// Every percent escape decoded as UTF-8; a text with a malformed escape, or one that decodes to bytes that are
// not UTF-8, stays as it is.
std::string URLDecodedString(std::string_view text);

// The pieces of an absolute address, as written (no normalisation).
struct URLParts {
    std::string scheme;     // "http"
    std::string authority;  // "user@host:port", "" when absent
    std::string host;       // "host", without brackets of an IPv6 literal
    std::string path;       // "/a/b", "" when absent
    std::string query;      // without "?"
    bool hasQuery = false;
    std::string fragment;   // without "#"
    bool hasFragment = false;

    static URLParts parse(std::string_view url);
};

// The address up to (not including) the first "?".
std::string URLStringWithoutQuery(std::string_view url);

}  // namespace quiven
