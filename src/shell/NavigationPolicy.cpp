/*
 * Decides each navigation of a tab's web view from a NavigationInput alone. It returns whether to
 * allow it, the effects the web view must run and the state it must change. decide tries its rules
 * in a fixed order and the first that matches returns: scripts, mail and store links are refused
 * and handed on, new-page requests become OpenNewTab, and the rest are allowed. The helpers turn
 * the new-page marker and "NEWPAGE:" forms back into addresses, and map a "file:" address to a
 * saved page's id by where the file really lies.
 */
#include "shell/NavigationPolicy.h"

#include <algorithm>
#include <cctype>

#include "common/BaseURL.h"
#include "common/TextUtil.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/PageScripts.h"

namespace quiven {

namespace {

// An empty text is contained nowhere, as the platform's search answers it.
bool contains(std::string_view s, std::string_view part) { return !part.empty() && s.find(part) != s.npos; }

// Percent escapes are undone before the text is run or posted.
std::string decoded(std::string_view text) { return BaseURL::urlDecodeValue(text); }

}  // namespace

std::string NavigationSites::transcoderPrefix() {
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // With compression off, a stored prefix is ignored and nothing counts as wrapped.
    if (!defaults.boolForKey("useCompression")) return {};
    return defaults.stringForKey(kTranscoderPrefixKey).value_or("");
}

bool NavigationSites::isStoreLink(const std::string& url) {
    return (startsWith(url, kStoreHostPrefix) && contains(url, "/app/")) ||
           (contains(url, kStoreDomain) && contains(url, kStoreObjectPath));
}

std::string NavigationPolicy::stripNewPageMarker(const std::string& url) {
    std::string s = url;
    const std::string marker = PageScripts::kNewPageMarker;
    if (s.size() >= marker.size() && s.compare(s.size() - marker.size(), marker.size(), marker) == 0)
        s.erase(s.size() - marker.size());
    else if (s.size() >= marker.size() + 1 && s.compare(s.size() - marker.size() - 1, marker.size() + 1, marker + "/") == 0)
        s.erase(s.size() - marker.size() - 1);
    // At most two "NEWPAGE:" prefixes go, in any case: "newpage:NEWPAGE:x" becomes "x".
    for (int i = 0; i < 2 && startsWithNoCase(s, "NEWPAGE:"); ++i) s.erase(0, 8);
    return s;
}

std::optional<std::filesystem::path> NavigationPolicy::filePath(const std::string& url) {
    if (!startsWithNoCase(url, "file://")) return std::nullopt;
    std::string_view path = std::string_view(url).substr(7);
    // Query and fragment are no part of the file.
    path = path.substr(0, path.find_first_of("?#"));
    if (startsWithNoCase(path, "localhost/")) path.remove_prefix(9);
    if (!path.starts_with('/')) return std::nullopt;
    // A path is bytes: each escape is the byte it spells, whatever encoding its name has.
    std::string bytes;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // A '%' counts as an escape only with two hex digits after it; otherwise, as in "100%" or
        // "%zz", it is kept as it stands.
        int hi = i + 2 < path.size() && path[i] == '%' ? hexDigitValue(path[i + 1]) : -1;
        int lo = hi < 0 ? -1 : hexDigitValue(path[i + 2]);
        if (lo < 0) {
            bytes.push_back(path[i]);
            continue;
        }
        // "%C3" becomes the single byte 12 * 16 + 3 = 195, and the loop skips its two digits.
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return std::filesystem::path(bytes);
}

std::optional<long long> NavigationPolicy::savedPageID(const std::string& url,
                                                       const std::filesystem::path& savedPagesFolder) {
    auto file = filePath(url);
    if (!file) return std::nullopt;
    // Judged by where the file is, not by how its address is written: "sp_" elsewhere in the path (a home such as
    // "/home/wasp_user"), doubled slashes, "..", and links all resolve first.
    std::error_code ec;
    // canonical fails for a file that does not exist, so such an address has no id.
    const std::filesystem::path resolved = std::filesystem::canonical(*file, ec);
    if (ec) return std::nullopt;
    const std::filesystem::path folder = std::filesystem::canonical(savedPagesFolder, ec);
    // The file must sit exactly one level below the folder: "<folder>/sp_7/page.html" passes,
    // "<folder>/sp_7/sub/page.html" does not.
    if (ec || resolved.parent_path().parent_path() != folder) return std::nullopt;
    const std::string name = resolved.parent_path().filename().string();
    constexpr std::size_t kPrefix = 3, kMaxDigits = 18;
    // Eighteen digits at most keeps the largest id, 10^18 - 1, inside long long.
    if (!name.starts_with("sp_") || name.size() == kPrefix || name.size() > kPrefix + kMaxDigits) return std::nullopt;
    long long id = 0;
    for (std::size_t i = kPrefix; i < name.size(); ++i) {
        // Any non-digit after "sp_", as in "sp_7a", gives no id.
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
        id = id * 10 + (name[i] - '0');
    }
    return id;
}

NavigationDecision NavigationPolicy::decide(const NavigationInput& in) {
    NavigationDecision d;
    // Both helpers return a copy of d as it stands, so effects and flags set earlier are kept;
    // every allowed navigation also clears the open-in-new-page flag.
    auto finalStep = [&d] {
        d.clearOpenNextInNewPage = true;
        d.allow = true;
        return d;
    };
    if (!in.url) {
        // A request with no address is allowed; on the first load it also drops the inserted
        // scripts.
        if (in.loadCount == 0) d.clearInsertedJavaScript = true;
        return finalStep();
    }
    const std::string& s = *in.url;
    auto refuse = [&d](NavigationEffect::Kind kind, std::string text) {
        d.effects.push_back({kind, std::move(text)});
        d.allow = false;
        return d;
    };

    // Refused here; the SavedPageCheck effect carries the address on to the saved-page check.
    if (startsWith(s, "file:")) return refuse(NavigationEffect::Kind::SavedPageCheck, s);

    if (startsWithNoCase(s, "quivenmod:")) {
        // Application commands only from the user's own click, never from a page's script.
        if (!in.userGesture) return d;
        return refuse(NavigationEffect::Kind::PostCommand, decoded(s));
    }

    if (startsWith(s, "about:blank")) {
        // The search portal is tested first, so a current address containing both sites counts as
        // the portal.
        const char* site = contains(in.currentUrl, NavigationSites::kSearchPortal) ? NavigationSites::kSearchPortal
                           : contains(in.currentUrl, NavigationSites::kAuctionSite) ? NavigationSites::kAuctionSite
                                                                                      : nullptr;
        // A blank frame whose referer names the same site (or, with the keyboard fix, the current
        // address) is refused silently; any other falls through to the rules below.
        if (site) {
            if (contains(in.referer, site)) return d;
        } else if (in.keyboardFix && contains(in.referer, in.currentUrl)) {
            return d;
        }
    }

    if (startsWith(s, "javascript:")) return refuse(NavigationEffect::Kind::EvaluateScript, decoded(s.substr(11)));
    if (startsWith(s, "mailto:")) return refuse(NavigationEffect::Kind::OpenExternal, s);
    if (NavigationSites::isStoreLink(s)) {
        // The tab's address becomes "INVALID" before the store link is handed on.
        d.setCurrentUrl = "INVALID";
        return refuse(NavigationEffect::Kind::OpenExternal, s);
    }

    // Transcoder pages link on through "...=<address>": the text after the first '=' is loaded
    // instead, except for search redirects and addresses without '=', which go on to the
    // first-load rule.
    bool transcoded = startsWith(s, NavigationSites::kMobileTranscoderPrefix);
    if (transcoded) {
        auto eq = s.find('=');
        if (eq != std::string::npos && !contains(s, "searchredirect.aspx"))
            return refuse(NavigationEffect::Kind::PostLoadURL, s.substr(eq + 1));
    } else {
        // A pending open-in-new-page turns this navigation into a new tab and reloads the current
        // page.
        if (in.openNextInNewPage) {
            d.clearOpenNextInNewPage = true;
            d.effects.push_back({NavigationEffect::Kind::OpenNewTab, s});
            return refuse(NavigationEffect::Kind::ReloadPage, {});
        }
        if (contains(s, PageScripts::kNewPageMarker)) {
            std::string target = stripNewPageMarker(s);
            // An address the tab already shows only arms the timer, so the next navigation opens
            // in a new tab instead.
            if (!target.empty() && startsWith(in.currentUrl, target))
                return refuse(NavigationEffect::Kind::ArmNewPageTimer, {});
            return refuse(NavigationEffect::Kind::OpenNewTab, target);
        }
        if (startsWithNoCase(s, "NEWPAGE:")) {
            std::string rest = s.substr(8);
            // "NEWPAGE:BACK:x" and "NEWPAGE:x" both open "x".
            if (startsWithNoCase(rest, "BACK:")) rest.erase(0, 5);
            return refuse(NavigationEffect::Kind::OpenNewTab, rest);
        }
        if (NavigationSites::isStoreLink(s)) return refuse(NavigationEffect::Kind::OpenExternal, s);
    }

    if (in.loadCount == 0) {
        // On the first load, any navigation other than NavigationType::Other, and any https one,
        // asks the page for the link's target; for a non-blank target the address is recorded
        // without the proxy prefix.
        if (in.type != NavigationType::Other || startsWith(s, "https") || startsWith(s, "HTTPS")) {
            std::string current = s;
            const std::string& proxy = in.transcoderPrefix;
            if (!proxy.empty() && startsWith(s, proxy) && s.size() > proxy.size()) current = s.substr(proxy.size());
            d.effects.push_back({NavigationEffect::Kind::AskLinkTarget, s});
            d.currentUrlUnlessBlank = current;
        }
        d.clearInsertedJavaScript = true;
    }
    return finalStep();
}

}  // namespace quiven
