#pragma once
// Addresses with internationalised host names: the ASCII (punycode) form for loading, the Unicode form for display.
// The parts of an address are found as the engine's URL parser finds them, so the host converted is the host the
// engine reaches. Names go through UTS #46 (IDNA2008, non-transitional); a name the conversion refuses is never handed
// on. A name is shown in Unicode only when it reads as what it is (the UTS #39 checks); otherwise in ASCII.
// Port, path, query and fragment keep every escape as written: the address loaded and stored is the one given.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quiven {

class UnicodeURL {
public:
    // The loadable form of an address typed or shown in Unicode: tabs and line breaks dropped (the engine drops them
    // wherever they stand), the host in ASCII, and only what cannot be sent (blanks, controls, letters beyond ASCII)
    // escaped elsewhere, the user part included; nullopt for nullopt and for an address whose host the name
    // conversion refuses (see refusedHost).
    static std::optional<std::string> asciiString(const std::optional<std::string>& url);
    // The address with its host in Unicode where it reads as what it is (else in ASCII) and the rest as given: what a
    // tab, its history and its saved entry keep. An ASCII address without an internationalised name stays as given.
    static std::optional<std::string> unicodeString(const std::optional<std::string>& url);
    // What the address field shows: unicodeString, and escapes that spell a visible left-to-right letter beyond ASCII
    // decoded. It is drawn in the order it is sent, and its loadable form is the address given.
    static std::optional<std::string> displayString(const std::optional<std::string>& url);
    // "about:blank" for a missing address or one whose host is refused, else the ASCII form.
    static std::string URLWithUnicodeString(const std::optional<std::string>& url);
    // The host of an address that cannot be loaded because the name conversion refuses it (a label longer than 63
    // octets, a letter IDNA2008 disallows, a broken "xn--" label, a separator inside the name), the URL standard
    // does (a control, a blank or another forbidden code point in it, as written or escaped; a number that is no IPv4
    // address), or no site is known by it (a character other than letters, digits, "-" and "_", such as the ";" the
    // engine's network layer ends a host at, or an empty label but a final one), as written but for its tabs and line
    // breaks and with its controls escaped (so it can be shown); nullopt when the address has no such host.
    static std::optional<std::string> refusedHost(std::string_view url);
    // The host of a loadable address as shown ("" when the address has none).
    static std::string unicodeHost(std::string_view url);

    // A host as written (an address's authority without its user part and port) in the engine's own form, the one
    // site keys are made of: escapes read, a name converted to lower-case ASCII with its final "." kept, an IPv4
    // address in dotted decimal ("0x7f.1" is "127.0.0.1"), an IPv6 address in brackets as the URL standard writes it;
    // nullopt for no host and for one refusedHost refuses.
    static std::optional<std::string> engineHost(std::string_view host);
    // A host name in ASCII; an ASCII name, and one the conversion refuses, stay unchanged.
    static std::string hostToASCII(const std::string& host);
    // A host name as shown: Unicode when it reads as what it is, else ASCII; a name that cannot be converted stays
    // unchanged.
    static std::string hostToUnicode(const std::string& host);

    // Up to and including the first occurrence of the separator, and the rest; ("", text) without one.
    static std::pair<std::string, std::string> splitAfterString(std::string_view text, std::string_view separator);
    // Split before the first character that is one of `set`; (text, "") without one.
    static std::pair<std::string, std::string> splitBeforeCharactersInSet(std::string_view text, std::string_view set);
};

}  // namespace quiven
