#pragma once
// Which navigations a tab's web view allows, which it turns into new tabs, hands to other applications or refuses.
// A pure function of the navigation and the web view's state, so that it can be tested alone; the web view carries
// out the effects it names.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/WebView.h"

namespace quiven {

// Site values the rules compare addresses with.
struct NavigationSites {
    // The compression proxy's address prefix, the setting "transcoderPrefix" (such as "http://host/gwt/x?u="): an
    // address it wraps is this followed by the escaped address. None is set at first, and then nothing is wrapped.
    static constexpr const char* kTranscoderPrefixKey = "transcoderPrefix";
    // The prefix in force: the setting while "useCompression" is on; empty otherwise.
    static std::string transcoderPrefix();
    // The mobile transcoder whose result pages link on through "...=<address>".
    static constexpr const char* kMobileTranscoderPrefix = "http://mobile.transcoder.quiven.invalid/";
    // The application store: its http host prefix (links with "/app/") and its web-object path on its domain.
    static constexpr const char* kStoreHostPrefix = "http://apps.store.quiven.invalid";
    static constexpr const char* kStoreDomain = "store.quiven.invalid";
    static constexpr const char* kStoreObjectPath = "/WebObjects/MZStore.woa";
    // The blank-frame rule's sites: a search portal (tested first) and an auction site.
    static constexpr const char* kSearchPortal = "portal.search.quiven.invalid";
    static constexpr const char* kAuctionSite = "auction.quiven.invalid";

    // True for an address of the application store.
    static bool isStoreLink(const std::string& url);
};

struct NavigationInput {
    std::optional<std::string> url;  // nullopt: the request has no address
    NavigationType type = NavigationType::Other;
    std::string referer;
    bool userGesture = false;
    // The web view's state.
    std::string currentUrl;
    long loadCount = 0;
    bool openNextInNewPage = false;
    // Settings.
    bool keyboardFix = false;
    std::string transcoderPrefix;  // the compression proxy in force; empty: none
};

struct NavigationEffect {
    enum class Kind {
        SavedPageCheck,   // "file:": deceideToLaunch decides (the verdict comes from there)
        PostLoadURL,      // "LoadURL" with text
        PostCommand,      // "LoadURL" with an application command the user's own click started
        EvaluateScript,   // run text in the page
        OpenExternal,     // another application opens text
        OpenNewTab,       // postNewWindow with text
        ReloadPage,       // reload the current page
        ArmNewPageTimer,  // set openNextInNewPage, clear it after 0.5 s
        AskLinkTarget,    // evaluate zeb_nw(text); "_blank" opens a new tab and refuses, else continue (below)
    };
    Kind kind;
    std::string text;
};

struct NavigationDecision {
    bool allow = false;
    std::vector<NavigationEffect> effects;
    // State changes to make before the effects run.
    std::optional<std::string> setCurrentUrl;
    bool clearInsertedJavaScript = false;
    bool clearOpenNextInNewPage = false;
    // With an AskLinkTarget effect: what to do when the target is not "_blank" (the verdict above is then allow).
    std::optional<std::string> currentUrlUnlessBlank;
};

class NavigationPolicy {
public:
    static NavigationDecision decide(const NavigationInput& in);
    // The address after the new-page marker and the "NEWPAGE:" prefixes are removed.
    static std::string stripNewPageMarker(const std::string& url);
    // The file a "file:" address names (escapes decoded byte by byte); nullopt for any other address.
    static std::optional<std::filesystem::path> filePath(const std::string& url);
    // The saved-page id of a "file:" address whose file, links and other spellings resolved, lies directly in an
    // item's folder "sp_<id>" of `savedPagesFolder`; nullopt for any other address or a file that is not there.
    static std::optional<long long> savedPageID(const std::string& url, const std::filesystem::path& savedPagesFolder);
};

}  // namespace quiven
