#pragma once
// Addresses with internationalised host names: the ASCII (punycode) form for loading, the Unicode form for display.
// Host names go through IDNA ToASCII / ToUnicode (nameprep and punycode); on an error the host stays unchanged.
// Port, path, query and fragment keep every escape as written: the address loaded and stored is the one given.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quiven {

class UnicodeURL {
public:
    // The loadable form of an address typed or shown in Unicode: the host in ASCII, and only what cannot be sent
    // (blanks, controls, letters beyond ASCII) escaped; nullopt stays nullopt.
    static std::optional<std::string> asciiString(const std::optional<std::string>& url);
    // The address with its host in Unicode and the rest as given: what a tab, its history and its saved entry keep.
    static std::optional<std::string> unicodeString(const std::optional<std::string>& url);
    // What the address field shows: unicodeString, and escapes that spell a visible letter beyond ASCII decoded. Its
    // loadable form is the address given.
    static std::optional<std::string> displayString(const std::optional<std::string>& url);
    // "about:blank" for a missing address, else the ASCII form.
    static std::string URLWithUnicodeString(const std::optional<std::string>& url);
    // The host of a loadable address in its Unicode form ("" when the address has none).
    static std::string unicodeHost(std::string_view url);

    static std::string hostToASCII(const std::string& host);
    static std::string hostToUnicode(const std::string& host);

    // Up to and including the first occurrence of the separator, and the rest; ("", text) without one.
    static std::pair<std::string, std::string> splitAfterString(std::string_view text, std::string_view separator);
    // Split before the first character that is one of `set`; (text, "") without one.
    static std::pair<std::string, std::string> splitBeforeCharactersInSet(std::string_view text, std::string_view set);
};

}  // namespace quiven
