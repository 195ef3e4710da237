#pragma once
// Small string operations on addresses, shared across the browser.

#include <optional>
#include <string>
#include <string_view>

namespace quiven {

class BaseURL {
public:
    // "http://" and "https://" removed wherever they occur (case-sensitive), then cut before the first "/".
    static std::string domain(std::string_view url);
    // Scheme and host of a full address (the port and all after it dropped); a text with one ":" or none unchanged.
    static std::string removePort(std::string_view url);
    // The directory of the address, ending in "/".
    static std::string getBase(std::string_view url);
    // The last path component, without the query.
    static std::string fileName(std::string_view url);
    // Cut before the first "?".
    static std::string removeVars(std::string_view url);
    // Percent-escapes (UTF-8) everything but letters, digits and "-_.~".
    static std::string urlEncodeValue(std::string_view value);
    // Replaces percent escapes (UTF-8); the input unchanged when an escape is malformed or the result is not UTF-8.
    static std::string urlDecodeValue(std::string_view value);
    static bool isVideo(std::string_view text);
    static bool isHTML(std::string_view mimeOrText);

    // XML character and entity references decoded. Text after a parse error is dropped, as the parser stops there.
    // Each object accumulates its results: a second call returns the text of both calls.
    std::string convertEntiesInString(const std::optional<std::string>& text);
    const std::string& resultString() const { return resultString_; }

private:
    std::string resultString_;
};

// Entity decoding without logging; a missing text gives the empty string.
class EntitiesConverter {
public:
    std::string convertEntiesInString(const std::optional<std::string>& text);

private:
    std::string resultString_;
};

class FavIcon {
public:
    // "http://<domain>/favicon.ico", or "" for an empty address.
    static std::string getFaviconURL(const std::optional<std::string>& pageURL);
};

// Percent-decoding as the platform does it: nullopt for a malformed escape or a result that is not UTF-8.
std::optional<std::string> percentDecodeUTF8(std::string_view text);
// True when the bytes are well-formed UTF-8.
bool isValidUTF8(std::string_view text);

}  // namespace quiven
