#pragma once
// The scripts a web view runs in its pages: the fixed short ones, the larger ones kept as resources, and the safe
// way to put a text from outside (an address, form data, a user agent) into a script.

#include <string>
#include <string_view>

namespace quiven {

class PageScripts {
public:
    // The text as a JavaScript string literal in single quotes: backslashes, quotes, line ends, U+2028/U+2029, NUL
    // and "</" are escaped, so the text can never end the literal, the statement or an enclosing script element.
    static std::string literal(std::string_view text);

    // The text of a resource script ("zds.js", ...); empty when it cannot be read. Read once, then kept.
    static const std::string& resource(const std::string& name);

    // Defines zeb_nw(u): the target of the first link whose href is u, "" when none.
    static const char* linkTargetFunction();
    // zeb_nw(<url>).
    static std::string linkTargetOf(std::string_view url);
    // Replaces window.open so that other windows become "NEWPAGE:" navigations of this page.
    static const char* windowOpenRewrite();
    // The wrapper for the search portal's stream pages: window.open gets the new-page marker appended.
    static const char* siteWindowOpenWrapper();
    static const char* touchCalloutOff();
    static std::string setAskForTabWindow(long long otherDomain, long long sameDomain);
    static std::string contextMenuURLsAt(long long x, long long y);
    static std::string setFormsData(std::string_view data);
    static std::string navigatorUserAgent(std::string_view userAgent);
    static std::string orientation(double value);

    // The marker the site wrapper appends to addresses it opens.
    static constexpr const char* kNewPageMarker = "NeWpAgE2134";
};

}  // namespace quiven
