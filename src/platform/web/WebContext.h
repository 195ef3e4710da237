#pragma once
// The engine's shared state behind every web view: the network session (cookies, cache, accepted certificates),
// the page-process extension that filters sub-requests, the substitutes it may answer with, and the rules snapshot
// it filters by. Main thread only. Several contexts may live side by side (a private session beside the normal one).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/RequestFilter.h"
#include "platform/web/WebView.h"

namespace quiven {

// One cookie of the engine's session, as the engine keeps it: a domain set by the site starts with ".".
struct WebCookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path;
    std::optional<double> expires;  // seconds since 1970; none: ends with the session
    bool secure = false;
    bool httpOnly = false;
};

class WebContext {
public:
    // Told on the main thread when the engine has finished; false when it reported a failure.
    using Done = std::function<void(bool ok)>;

    struct Configuration {
        // Nothing is written to disk: cookies, cache and site data live in memory only.
        bool ephemeral = false;
        // Where a persistent session keeps its data and cache; empty: Paths::library()/"WebKit" and
        // Paths::caches()/"WebKit".
        std::filesystem::path dataDirectory;
        std::filesystem::path cacheDirectory;
        // The folder holding the page-process extension; empty: found next to the program (see design notes).
        std::filesystem::path extensionDirectory;
    };

    explicit WebContext(Configuration configuration);
    WebContext();
    ~WebContext();
    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;

    // Views must go before their context.
    std::unique_ptr<WebView> createWebView();
    // The user agent a web view sends when none is set on it. Main thread.
    static std::string engineUserAgent();

    // The rules every page process filters by; pages already open get them too.
    void setFilterSnapshot(const FilterSnapshot& snapshot);
    const FilterSnapshot& filterSnapshot() const;

    // Bytes served for "quiven-substitute:NAME", with their real type.
    void setSubstitute(const std::string& name, const std::string& mimeType, std::string bytes);

    // Serves every address of a scheme of our own from the handler (main thread); nullopt answers "not found".
    // The scheme is local: pages of other schemes cannot load or show its addresses. A scheme is registered once per
    // context; the handler may be replaced later.
    struct SchemeResponse {
        std::string mimeType;
        std::string bytes;
    };
    using SchemeHandler = std::function<std::optional<SchemeResponse>(const std::string& uri)>;
    void registerURIScheme(const std::string& scheme, SchemeHandler handler);

    // Told of every request the page processes report, before the view it belongs to (main thread).
    void setRequestObserver(std::function<void(const RequestReport&)> observer);

    // Empties the engine's memory and disk caches, so that nothing loaded under earlier rules comes back from them.
    void clearCache(Done done = {});
    // Deletes the pages' local databases and storage.
    void clearLocalDatabases(Done done = {});
    // Every cookie of the session (false, with none, when the engine could not list them).
    void getAllCookies(std::function<void(std::vector<WebCookie> cookies, bool ok)> done);
    // Deletes the session's cookie of that name, domain and path (there is at most one); deleting one that is gone
    // succeeds.
    void deleteCookie(const WebCookie& cookie, Done done = {});
    // Deletes every cookie of the session.
    void deleteAllCookies(Done done = {});
    // Deletes the session's cookies that would be sent with a request for the address; `done` runs on the main
    // thread when the engine has finished.
    void deleteCookiesForURL(const std::string& url, std::function<void()> done = {});

    // The engine cannot forget a certificate a view accepted for a site (WebView::allowCertificateForSite): it takes
    // it for as long as its session lives, on every port of the host, even from a new session while an earlier
    // connection's TLS session can be resumed. Withdrawing the site of an address (its host and port; the host's other
    // ports keep theirs) makes every view stop its main-frame loads of the site as they start, reported as the
    // untrusted-certificate failure of the certificate accepted before, and the page processes cancel the site's
    // secure sub-requests (frames, pictures, scripts) and the engine refuses its secure sockets, a page's and its
    // dedicated workers' (not a shared worker's: the engine applies no rules there), until one is accepted again.
    // Sockets already open to the site end with the pages that may hold them: each view keeps where its pages went
    // (PageReach). The page shown, if it reached the site or has a dedicated worker whose sockets cannot be seen, is
    // ended with its process and loaded again as it was made, unless a form was posted to bring it: that is not sent
    // again unasked, the view fails with why instead (kSentWithForm). Pages kept for Back that may hold them are
    // dropped, the page shown staying. Every other page keeps its state. A shared or service worker's sockets are
    // beyond that. `done`, when given, is told once the sockets are refused (false: a site's rule list could not be
    // made, also logged). Withdrawing them all ends each such page once.
    void withdrawCertificate(const std::string& address, Done done = {});
    void withdrawAllCertificates(Done done = {});

    // The folder the extension was loaded from (empty when none was found: pages then load unfiltered).
    const std::filesystem::path& extensionDirectory() const;

    struct Impl;

private:
    void withdrawCertificates(const std::vector<std::string>& sites, Done done);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quiven
