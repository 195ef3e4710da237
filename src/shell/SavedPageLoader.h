#pragma once
// The shell's side of saved pages: collecting a page from its web view, fetching its resources with the HTTP
// library, and showing a saved web archive offline.
//
// The engine cannot open an archive file, so an archive is served through a scheme of ours: the page saved from
// "http://host:port/dir/page" is shown at "quiven-saved://<id>-<origin in hex>/dir/page". Relative addresses in the
// page and its style sheets then resolve to archived resources of the same origin, and absolute addresses of
// archived resources are rewritten to this form as they are served. Nothing goes to the network.

#include <optional>
#include <string>
#include <utility>

#include "platform/web/WebContext.h"
#include "platform/web/WebView.h"
#include "shell/BrowserPage.h"
#include "store/SavedPage.h"

namespace quiven {

class SavedPageLoader {
public:
    static constexpr const char* kScheme = "quiven-saved";

    // Where the archive of item `savedPageID` shows the resource saved from `url`.
    static std::string archiveURL(int savedPageID, const std::string& url);
    // The item and the saved address behind an archive address; nullopt for anything else.
    static std::optional<std::pair<int, std::string>> savedURL(const std::string& archiveURL);
    // What the scheme answers for an archive address: the archived bytes with their type; pages and style sheets
    // with their archived addresses rewritten. nullopt when the item, its archive or the resource is missing.
    static std::optional<WebContext::SchemeResponse> serve(const std::string& archiveURL);
    // What a person sees for an archive address (the address field, history, the saved tab list): the "file://"
    // address of the stored archive, as every other saved item shows the address of its file. Opening that address
    // opens the saved item again. nullopt for any other address.
    static std::optional<std::string> shownAddress(const std::string& url);
    // Registers the scheme on the context.
    static void install(WebContext& context);

    // One resource, completely, with the type the server gave it; nullopt on failure or a status other than 2xx.
    // Blocking: for worker threads.
    static std::optional<SavedPage::Fetched> fetch(const std::string& url);
    // Makes fetch() the saved pages' fetcher.
    static void installFetcher();

    // Reads the page's markup and resource list from the web view and saves the page into the item (whose row
    // exists; path() is the page's address). Main thread.
    static void storeCurrentWebPage(WebView& webView, const SavedPage& item, SavedPage::SaveObserver observer);
    // The same for a tab's page.
    static void storeCurrentPage(BrowserPage& page, const SavedPage& item, SavedPage::SaveObserver observer);
    // The page's markup; empty for a document that is not markup (a text or PDF file the engine shows), which is
    // then fetched again as it is.
    static const char* sourceScript();
    // Lists, for every image, script with a source, style sheet link and frame with a source, "[[CHUNK]]" and its
    // address.
    static const char* downloadableContentScript();
};

}  // namespace quiven
