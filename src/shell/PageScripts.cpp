/*
 * Builds the JavaScript texts a web view runs in its pages: constant snippets, calls with their
 * arguments formatted in, and resource scripts read from disk once and cached. Each outside text
 * enters a script through literal, so it stays one string literal whatever it holds.
 */
#include "shell/PageScripts.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/foundation/Paths.h"

namespace quiven {

std::string PageScripts::literal(std::string_view text) {
    std::string out;
    // Two bytes for the quotes; escapes can still grow the text past this.
    out.reserve(text.size() + 2);
    out += '\'';
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        // Angle brackets as escapes: the literal can never close a script element or open a comment.
        case '<': out += "\\x3C"; break;
        case '>': out += "\\x3E"; break;
        default:
            // Other control bytes become hex escapes: byte 0x01 becomes "\x01".
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                out += buf;
            } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                       (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                        static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                // Line and paragraph separators end a line in older script engines.
                out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                // Skips the two continuation bytes just written out as the escape.
                i += 2;
            } else {
                // All other bytes, the rest of UTF-8 included, pass through unchanged.
                out += static_cast<char>(c);
            }
        }
    }
    out += '\'';
    return out;
}

const std::string& PageScripts::resource(const std::string& name) {
    // The mutex makes lookup and fill one step across threads; map nodes never move, so a returned
    // reference stays valid after later inserts.
    static std::mutex mutex;
    static std::map<std::string, std::string> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    std::ifstream in(Paths::resource(name), std::ios::binary);
    std::ostringstream text;
    // A resource that cannot be opened is cached as an empty text and not read again.
    if (in) text << in.rdbuf();
    return cache.emplace(name, text.str()).first->second;
}

const char* PageScripts::linkTargetFunction() {
    return "function zeb_nw(u){var l=document.getElementsByTagName('a');"
           "for(var i=0;i<l.length;i++){if(l[i].href==u){return l[i].target||'';}}return '';}";
}

std::string PageScripts::linkTargetOf(std::string_view url) { return "zeb_nw(" + literal(url) + ")"; }

const char* PageScripts::windowOpenRewrite() {
    // Skipped once the site wrapper has set document.__injectionCode. A window with no name or
    // another target becomes a "NEWPAGE:" navigation, which decide opens as a new tab; _self,
    // _parent and _top move that frame instead. Every call returns null.
    return "if(document.__injectionCode!=568795277){"
           "window.open=function(url,name,param){"
           "if(!url){return null;}"
           "if(!name||(name!='_self'&&name!='_parent'&&name!='_top')){window.location='NEWPAGE:'+url;}"
           "else if(name=='_self'){window.location=url;}"
           "else if(name=='_parent'){window.parent.location=url;}"
           "else{window.top.location=url;}"
           "return null;};}";
}

const char* PageScripts::siteWindowOpenWrapper() {
    // Runs only on a page defining _window, and once per document: it appends the new-page marker
    // to each address, points _window at the wrapped function and sets the flag that then also
    // stops windowOpenRewrite.
    return "if(document.__injectionCode!=568795277&&typeof _window=='function'){"
           "var quiven_open=window.open;"
           "window.open=function(url,name,param){return quiven_open(url+'NeWpAgE2134',name,param);};"
           "_window=window.open;document.__injectionCode=568795277;}";
}

const char* PageScripts::touchCalloutOff() { return " document.documentElement.style.webkitTouchCallout = 'none';"; }

std::string PageScripts::setAskForTabWindow(long long otherDomain, long long sameDomain) {
    // The two numbers go into the first call; the two calls after it take no arguments.
    return "QuivenWeb_SetAskForTabWindow(" + std::to_string(otherDomain) + "," + std::to_string(sameDomain) +
           ");QuivenWeb_ModifyLinksWithTarget();QuivenWeb_ModifyOpenWindowHandlers();";
}

std::string PageScripts::contextMenuURLsAt(long long x, long long y) {
    return "quiven_ContextualMenuURLsAt(" + std::to_string(x) + "," + std::to_string(y) + ")";
}

std::string PageScripts::setFormsData(std::string_view data) { return "QuivenWeb_SetFormsData(" + literal(data) + ");"; }

std::string PageScripts::navigatorUserAgent(std::string_view userAgent) {
    // Replaces navigator by an object holding only userAgent.
    return "var zendoNav = new Object();zendoNav.userAgent = " + literal(userAgent) + ";navigator = zendoNav;";
}

std::string PageScripts::orientation(double value) {
    char buf[64];
    // %f writes six decimals: 90 becomes "setOrientation(90.000000);".
    std::snprintf(buf, sizeof buf, "navigator.orientation.setOrientation(%f);", value);
    return buf;
}

}  // namespace quiven
