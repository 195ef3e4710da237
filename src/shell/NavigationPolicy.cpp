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

std::string decoded(std::string_view text) { return BaseURL::urlDecodeValue(text); }

}  // namespace

std::string NavigationSites::transcoderPrefix() {
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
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
    for (int i = 0; i < 2 && startsWithNoCase(s, "NEWPAGE:"); ++i) s.erase(0, 8);
    return s;
}

std::optional<long long> NavigationPolicy::savedPageID(const std::string& url) {
    auto at = url.find("sp_");
    if (at == std::string::npos) return std::nullopt;
    std::string rest = url.substr(at + 3);
    auto slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    // The leading digits, as the platform's integer value reads them.
    long long id = 0;
    size_t i = 0;
    for (; i < slash && std::isdigit(static_cast<unsigned char>(rest[i])); ++i) id = id * 10 + (rest[i] - '0');
    return id;
}

NavigationDecision NavigationPolicy::decide(const NavigationInput& in) {
    NavigationDecision d;
    auto finalStep = [&d] {
        d.clearOpenNextInNewPage = true;
        d.allow = true;
        return d;
    };
    if (!in.url) {
        if (in.loadCount == 0) d.clearInsertedJavaScript = true;
        return finalStep();
    }
    const std::string& s = *in.url;
    auto refuse = [&d](NavigationEffect::Kind kind, std::string text) {
        d.effects.push_back({kind, std::move(text)});
        d.allow = false;
        return d;
    };

    if (startsWith(s, "file:")) return refuse(NavigationEffect::Kind::SavedPageCheck, s);

    if (startsWithNoCase(s, "quivenmod:")) {
        // Application commands only from the user's own click, never from a page's script.
        if (!in.userGesture) return d;
        return refuse(NavigationEffect::Kind::PostCommand, decoded(s));
    }

    if (startsWith(s, "about:blank")) {
        const char* site = contains(in.currentUrl, NavigationSites::kSearchPortal) ? NavigationSites::kSearchPortal
                           : contains(in.currentUrl, NavigationSites::kAuctionSite) ? NavigationSites::kAuctionSite
                                                                                      : nullptr;
        if (site) {
            if (contains(in.referer, site)) return d;
        } else if (in.keyboardFix && contains(in.referer, in.currentUrl)) {
            return d;
        }
    }

    if (startsWith(s, "javascript:")) return refuse(NavigationEffect::Kind::EvaluateScript, decoded(s.substr(11)));
    if (startsWith(s, "mailto:")) return refuse(NavigationEffect::Kind::OpenExternal, s);
    if (NavigationSites::isStoreLink(s)) {
        d.setCurrentUrl = "INVALID";
        return refuse(NavigationEffect::Kind::OpenExternal, s);
    }

    bool transcoded = startsWith(s, NavigationSites::kMobileTranscoderPrefix);
    if (transcoded) {
        auto eq = s.find('=');
        if (eq != std::string::npos && !contains(s, "searchredirect.aspx"))
            return refuse(NavigationEffect::Kind::PostLoadURL, s.substr(eq + 1));
    } else {
        if (in.openNextInNewPage) {
            d.clearOpenNextInNewPage = true;
            d.effects.push_back({NavigationEffect::Kind::OpenNewTab, s});
            return refuse(NavigationEffect::Kind::ReloadPage, {});
        }
        if (contains(s, PageScripts::kNewPageMarker)) {
            std::string target = stripNewPageMarker(s);
            if (!target.empty() && startsWith(in.currentUrl, target))
                return refuse(NavigationEffect::Kind::ArmNewPageTimer, {});
            return refuse(NavigationEffect::Kind::OpenNewTab, target);
        }
        if (startsWithNoCase(s, "NEWPAGE:")) {
            std::string rest = s.substr(8);
            if (startsWithNoCase(rest, "BACK:")) rest.erase(0, 5);
            return refuse(NavigationEffect::Kind::OpenNewTab, rest);
        }
        if (NavigationSites::isStoreLink(s)) return refuse(NavigationEffect::Kind::OpenExternal, s);
    }

    if (in.loadCount == 0) {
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
