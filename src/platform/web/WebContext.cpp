// The engine's context and network session behind the web views, and the page-process extension's set-up.
#include "platform/web/WebContext.h"

#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/web/ExtensionProtocol.h"
#include "platform/web/EngineAddress.h"
#include "platform/web/WebContextImpl.h"

namespace quiven {

namespace {

// Looks first in QUIVEN_WEBEXT_DIR when it is set and non-empty, then beside the executable, one
// level up, and in lib/quiven/webext one level up. The first folder holding the extension library
// wins and is returned in canonical form. If /proc/self/exe cannot be read, only the environment
// folder is tried. An empty path means no folder was found.
std::filesystem::path findExtensionDirectory() {
    const std::string library = std::string(kExtensionLibraryName);
    std::vector<std::filesystem::path> candidates;
    if (const char* env = std::getenv("QUIVEN_WEBEXT_DIR"); env && *env) candidates.emplace_back(env);
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        candidates.push_back(exe.parent_path() / "webext");
        candidates.push_back(exe.parent_path().parent_path() / "webext");
        candidates.push_back(exe.parent_path().parent_path() / "lib" / "quiven" / "webext");  // installed
    }
    for (const auto& dir : candidates)
        if (std::filesystem::exists(dir / library, ec)) return std::filesystem::weakly_canonical(dir, ec);
    return {};
}

}  // namespace

WebContext::WebContext() : WebContext(Configuration{}) {}

// Reads the engine's default user agent from a settings object made only for this and freed
// straight after; a null agent gives an empty string.
std::string WebContext::engineUserAgent() {
    WebKitSettings* settings = webkit_settings_new();
    const char* agent = webkit_settings_get_user_agent(settings);
    std::string text = agent ? agent : "";
    g_object_unref(settings);
    return text;
}

// The network session is made first, ephemeral or on disk, then the context, then the extension,
// message and substitute hookups. Unless configured otherwise, the data and cache folders go under
// the library and caches folders; any error creating them lands in ec and is not acted on here.
WebContext::WebContext(Configuration configuration) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.configuration = std::move(configuration);
    // Web views are widgets; a test or tool may have no application that set up the toolkit.
    if (!gtk_is_initialized()) gtk_init();
    if (d.configuration.ephemeral) {
        d.session.reset(webkit_network_session_new_ephemeral());
    } else {
        auto data = d.configuration.dataDirectory.empty() ? Paths::library() / "WebKit" : d.configuration.dataDirectory;
        auto cache = d.configuration.cacheDirectory.empty() ? Paths::caches() / "WebKit" : d.configuration.cacheDirectory;
        std::error_code ec;
        std::filesystem::create_directories(data, ec);
        std::filesystem::create_directories(cache, ec);
        d.session.reset(webkit_network_session_new(data.c_str(), cache.c_str()));
    }
    // Certificate errors stop the load; the browser decides per site (allowCertificateForSite).
    webkit_network_session_set_tls_errors_policy(d.session.get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);

    d.context.reset(webkit_web_context_new());
    // A configured folder is taken as given, without checking that it holds the library.
    d.extensionDirectory = d.configuration.extensionDirectory.empty() ? findExtensionDirectory()
                                                                      : d.configuration.extensionDirectory;
    // Without the extension the context still works, but no request filter runs in the page
    // processes.
    if (d.extensionDirectory.empty()) {
        Log("web: the page-process extension was not found; pages load unfiltered");
    } else {
        // The page processes run in a sandbox that sees only the folders named to it.
        webkit_web_context_add_path_to_sandbox(d.context.get(), d.extensionDirectory.c_str(), TRUE);
        // The handlers receive the Impl itself as their data; the destructor disconnects
        // everything connected with that pointer.
        g_signal_connect(d.context.get(), "initialize-web-process-extensions", G_CALLBACK(Impl::initializeExtensions),
                         &d);
    }
    g_signal_connect(d.context.get(), "user-message-received", G_CALLBACK(Impl::onMessage), &d);
    // The engine's registration owns a heap copy of the shared substitute map, freed by the
    // destroy lambda, so the map lives as long as that registration does. setSubstitute writes
    // into the same map, so names stored later are served too.
    webkit_web_context_register_uri_scheme(
        d.context.get(), kSubstituteScheme, Impl::serveSubstitute, new std::shared_ptr<Impl::Substitutes>(d.substitutes),
        [](gpointer data) { delete static_cast<std::shared_ptr<Impl::Substitutes>*>(data); });
}

WebContext::~WebContext() {
    // The handlers hold a raw pointer to the Impl, so they are disconnected before impl_ itself is
    // destroyed.
    g_signal_handlers_disconnect_by_data(impl_->context.get(), impl_.get());
}

std::unique_ptr<WebView> WebContext::createWebView() { return makeEngineWebView(*impl_); }

// Keeps the snapshot for filterSnapshot() and pushes it to the page processes at once through
// sendSnapshot.
void WebContext::setFilterSnapshot(const FilterSnapshot& snapshot) {
    impl_->snapshot = snapshot;
    impl_->sendSnapshot();
}

const FilterSnapshot& WebContext::filterSnapshot() const { return impl_->snapshot; }

// Replaces any substitute already stored under the same name.
void WebContext::setSubstitute(const std::string& name, const std::string& mimeType, std::string bytes) {
    (*impl_->substitutes)[name] = Impl::Substitute{mimeType, std::move(bytes)};
}

// Registering a scheme again only swaps the handler inside the shared slot. The engine keeps its
// first registration, which holds a heap copy of the same shared_ptr, so the new handler answers
// from the next request on. Only that first registration also marks the scheme as local with the
// security manager.
void WebContext::registerURIScheme(const std::string& scheme, SchemeHandler handler) {
    auto slot = impl_->schemes.find(scheme);
    if (slot != impl_->schemes.end()) {
        *slot->second = std::move(handler);
        return;
    }
    auto shared = std::make_shared<SchemeHandler>(std::move(handler));
    impl_->schemes[scheme] = shared;
    webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(impl_->context.get()),
                                                         scheme.c_str());
    webkit_web_context_register_uri_scheme(
        impl_->context.get(), scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) {
            const SchemeHandler& serve = **static_cast<std::shared_ptr<SchemeHandler>*>(data);
            std::string uri = str(webkit_uri_scheme_request_get_uri(request));
            std::optional<SchemeResponse> response;
            // An empty handler, or one that returns nothing, is answered with a file-not-found
            // network error naming the URI.
            if (serve) response = serve(uri);
            if (!response) {
                GError* error = g_error_new(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST,
                                            "Not found: %s", uri.c_str());
                webkit_uri_scheme_request_finish_error(request, error);
                g_error_free(error);
                return;
            }
            // The response bytes move into a heap string owned by the GBytes, whose free function
            // deletes it, so the body reaches the stream without a copy.
            auto* held = new std::string(std::move(response->bytes));
            GBytes* bytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                                       [](gpointer p) { delete static_cast<std::string*>(p); }, held);
            GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
            webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                             response->mimeType.c_str());
            g_object_unref(stream);
            g_bytes_unref(bytes);
        },
        new std::shared_ptr<SchemeHandler>(shared),
        [](gpointer data) { delete static_cast<std::shared_ptr<SchemeHandler>*>(data); });
}

void WebContext::setRequestObserver(std::function<void(const RequestReport&)> observer) {
    impl_->requestObserver = std::move(observer);
}

namespace {

// Carries a completion through the engine's asynchronous calls.
WebContext::Done* carry(WebContext::Done done) { return new WebContext::Done(std::move(done)); }
// Takes back ownership of the Done made by carry and frees it after the call; an empty Done is
// freed without being called.
void finish(gpointer data, bool ok) {
    std::unique_ptr<WebContext::Done> done(static_cast<WebContext::Done*>(data));
    if (*done) (*done)(ok);
}

// A time span of 0 clears the given data of any age; the completion hears true only when the
// engine reports success, and any failure is also logged.
void clearWebsiteData(WebKitNetworkSession* session, WebKitWebsiteDataTypes types, WebContext::Done done) {
    WebKitWebsiteDataManager* manager = webkit_network_session_get_website_data_manager(session);
    webkit_website_data_manager_clear(
        manager, types, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            bool ok = webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
            if (!ok) {
                Logf("web: clearing site data failed: %s", error ? error->message : "unknown error");
                g_clear_error(&error);
            }
            finish(data, ok);
        },
        carry(std::move(done)));
}

// expires is set only when the cookie has an expiry, as whole seconds since the Unix epoch;
// session cookies keep the WebCookie default.
WebCookie toWebCookie(SoupCookie* c) {
    WebCookie cookie;
    cookie.name = str(soup_cookie_get_name(c));
    cookie.value = str(soup_cookie_get_value(c));
    cookie.domain = str(soup_cookie_get_domain(c));
    cookie.path = str(soup_cookie_get_path(c));
    if (GDateTime* expires = soup_cookie_get_expires(c)) cookie.expires = static_cast<double>(g_date_time_to_unix(expires));
    cookie.secure = soup_cookie_get_secure(c);
    cookie.httpOnly = soup_cookie_get_http_only(c);
    return cookie;
}

// Lists the session's cookies and hands them over as the engine's own objects (freed after `use`).
void withAllCookies(WebKitNetworkSession* session, std::function<void(WebKitCookieManager*, GList*, bool)> use) {
    // `use` lives on the heap until the listing finishes and is freed then by the unique_ptr. It
    // receives ok false when the listing fails. It must copy whatever it keeps, because the
    // cookies are freed right after it returns.
    WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(session);
    using Use = std::function<void(WebKitCookieManager*, GList*, bool)>;
    webkit_cookie_manager_get_all_cookies(
        manager, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Use> use(static_cast<Use*>(data));
            GError* error = nullptr;
            GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
            bool ok = error == nullptr;
            if (error) {
                Logf("web: listing cookies failed: %s", error->message);
                g_clear_error(&error);
            }
            (*use)(WEBKIT_COOKIE_MANAGER(source), cookies, ok);
            g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        },
        new Use(std::move(use)));
}

}  // namespace

// Clears the memory and disk caches of every site.
void WebContext::clearCache(Done done) {
    clearWebsiteData(impl_->session.get(),
                     static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE),
                     std::move(done));
}

// Local storage, IndexedDB and session storage are cleared together.
void WebContext::clearLocalDatabases(Done done) {
    clearWebsiteData(impl_->session.get(),
                     static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_LOCAL_STORAGE |
                                                         WEBKIT_WEBSITE_DATA_INDEXEDDB_DATABASES |
                                                         WEBKIT_WEBSITE_DATA_SESSION_STORAGE),
                     std::move(done));
}

void WebContext::deleteAllCookies(Done done) {
    clearWebsiteData(impl_->session.get(), WEBKIT_WEBSITE_DATA_COOKIES, std::move(done));
}

// Each SoupCookie is copied into a WebCookie inside the listing callback, before the list is
// freed; when the listing fails, done gets whatever list came back, with ok false.
void WebContext::getAllCookies(std::function<void(std::vector<WebCookie>, bool)> done) {
    withAllCookies(impl_->session.get(), [done = std::move(done)](WebKitCookieManager*, GList* cookies, bool ok) {
        std::vector<WebCookie> list;
        for (GList* c = cookies; c; c = c->next) list.push_back(toWebCookie(static_cast<SoupCookie*>(c->data)));
        if (done) done(std::move(list), ok);
    });
}

// A cookie matches on name, domain and path, and only the first match is deleted; value and expiry
// play no part. When the listing fails or nothing matches, done hears the listing's result, so a
// cookie that is already gone reports true with no deletion.
void WebContext::deleteCookie(const WebCookie& wanted, Done done) {
    withAllCookies(impl_->session.get(), [wanted, done = std::move(done)](WebKitCookieManager* manager, GList* cookies,
                                                                         bool ok) mutable {
        SoupCookie* match = nullptr;
        for (GList* c = cookies; c && !match; c = c->next) {
            auto* cookie = static_cast<SoupCookie*>(c->data);
            if (str(soup_cookie_get_name(cookie)) == wanted.name && str(soup_cookie_get_domain(cookie)) == wanted.domain &&
                str(soup_cookie_get_path(cookie)) == wanted.path)
                match = cookie;
        }
        if (!ok || !match) {
            if (done) done(ok);
            return;
        }
        // The Done moves into a carried heap object, which the deletion callback frees through
        // finish.
        webkit_cookie_manager_delete_cookie(
            manager, match, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GError* error = nullptr;
                bool deleted = webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
                if (!deleted) {
                    Logf("web: deleting a cookie failed: %s", error ? error->message : "unknown error");
                    g_clear_error(&error);
                }
                finish(data, deleted);
            },
            carry(std::move(done)));
    });
}

// Withdraws a single site through the same path used for several.
void WebContext::withdrawCertificate(const std::string& address, Done done) {
    withdrawCertificates({engineSecureSite(address)}, std::move(done));
}

// The site names are copied out first because withdrawCertificates erases entries from
// acceptedCertificates while it walks its list.
void WebContext::withdrawAllCertificates(Done done) {
    std::vector<std::string> sites;
    for (const auto& [site, certificate] : impl_->acceptedCertificates) sites.push_back(site);
    withdrawCertificates(sites, std::move(done));
}

// Only sites with an accepted certificate are withdrawn, and their certificate moves to
// withdrawnCertificates. If none qualify, done(true) comes at once and no snapshot is sent.
void WebContext::withdrawCertificates(const std::vector<std::string>& sites, Done done) {
    std::vector<std::string> withdrawn;
    for (const std::string& site : sites) {
        auto accepted = impl_->acceptedCertificates.find(site);
        if (accepted == impl_->acceptedCertificates.end()) continue;
        impl_->withdrawnCertificates[site] = std::move(accepted->second);
        impl_->acceptedCertificates.erase(accepted);
        withdrawn.push_back(site);
    }
    if (withdrawn.empty()) {
        if (done) done(true);
        return;
    }
    impl_->sendSnapshot();
    // Sockets already open to the sites passed no rule: once new ones are refused, the pages that may hold them are
    // ended, once for all the sites (the engine can neither close a socket nor tell which page holds one: each view
    // keeps where its pages went).
    struct Withdrawal {
        Impl* impl;
        std::vector<std::string> sites;
        std::size_t left;
        bool refused;
        Done done;
    };
    // One shared record counts the sites still waiting on refuseSockets, and each callback lowers
    // `left`. The last callback runs endWhatMayHold once for all withdrawn sites and reports true
    // only if every refusal succeeded. Example: with three sites where the second fails,
    // done(false) comes after the third callback, and the pages are ended either way.
    auto withdrawal =
        std::make_shared<Withdrawal>(Withdrawal{impl_.get(), withdrawn, withdrawn.size(), true, std::move(done)});
    for (const std::string& site : withdrawn)
        impl_->refuseSockets(site, true, [withdrawal, site](bool refused) {
            if (!refused)
                Logf("web: secure sockets to %s are not refused: their rule list could not be made", site.c_str());
            withdrawal->refused = withdrawal->refused && refused;
            if (--withdrawal->left > 0) return;
            withdrawal->impl->endWhatMayHold(withdrawal->sites);
            if (withdrawal->done) withdrawal->done(withdrawal->refused);
        });
}

namespace {

// The engine's rule list (its content-blocker form) that blocks every secure socket to the site (secureSite()),
// whatever its path or user name. The engine writes a socket's address in its own form: its port only when it is
// not the scheme's own, and a "/" after it.
std::string socketRefusalRules(const std::string& site) {
    // rfind finds the port's colon even in "[::1]:443", whose host holds colons too. Example:
    // "example.com:443" drops the port and becomes the regex example\.com, while
    // "example.com:8443" keeps it as example\.com:8443.
    const std::size_t colon = site.rfind(':');
    const std::string authority = site.substr(colon + 1) == "443" ? site.substr(0, colon) : site;
    std::string pattern;
    for (char c : authority) {
        // Each regex special character gets two backslashes in the text: JSON reads them as one,
        // which the regex then takes as an escape.
        if (std::string_view(".[]()*+?^$\\|{}").find(c) != std::string_view::npos) pattern += "\\\\";
        pattern += c;
    }
    // The optional ([^/@]*@)? skips a user part, and the closing "/" makes the site end exactly
    // there, so "a.com" matches neither "a.com.example" nor "a.com:8443".
    return R"([{"trigger": {"url-filter": "^wss://([^/@]*@)?)" + pattern +
           R"(/"}, "action": {"type": "block"}}])";
}

}  // namespace

// Returns true once a compile for the site is under way or done, and false only when no folder
// could be made for the rule store. The store is created lazily, once, in a fresh temporary
// folder, with g_mkdtemp filling in the XXXXXX in place.
bool WebContext::Impl::prepareSocketRefusal(const std::string& site) {
    if (socketRefusals.contains(site)) return true;
    if (!socketRuleStore) {
        std::string folder = (Paths::tmp() / "socket-rules-XXXXXX").string();
        if (!g_mkdtemp(folder.data())) {
            Logf("web: no folder for the socket rules: %s", g_strerror(errno));
            return false;
        }
        socketRuleFolder = folder;
        socketRuleStore.reset(webkit_user_content_filter_store_new(folder.c_str()));
    }
    // The entry is made before the asynchronous save so that another call for the same site
    // returns early instead of compiling twice.
    socketRefusals[site];
    const std::string rules = socketRefusalRules(site);
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    struct Compile {
        Impl* impl;
        std::string site;
    };
    // Saves are stored under the site's name, and socketRulesCancellable lets the destructor stop
    // any save still running.
    webkit_user_content_filter_store_save(
        socketRuleStore.get(), ("refused-sockets-" + site).c_str(), source, socketRulesCancellable.get(),
        [](GObject* store, GAsyncResult* result, gpointer data) {
            // The Compile record is freed whatever the outcome.
            std::unique_ptr<Compile> compile(static_cast<Compile*>(data));
            GError* error = nullptr;
            WebKitUserContentFilter* rules =
                webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
            if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {  // the context is gone
                g_error_free(error);
                if (rules) webkit_user_content_filter_unref(rules);
                return;
            }
            // On failure, every waiting completion hears false and the entry stays marked failed
            // until refuseSockets retries it. On success, the compiled rules are applied with
            // whatever `refused` holds by now.
            SocketRefusal& refusal = compile->impl->socketRefusals[compile->site];
            if (!rules) {
                Logf("web: the socket rules for %s do not compile: %s", compile->site.c_str(),
                     error ? error->message : "unknown error");
                g_clear_error(&error);
                refusal.failed = true;
                for (auto& done : std::exchange(refusal.waiting, {}))
                    if (done) done(false);
                return;
            }
            refusal.rules = rules;
            compile->impl->applySocketRefusal(compile->site);
        },
        new Compile{this, site});
    g_bytes_unref(source);
    return true;
}

// Records the wanted state and queues done. The state is applied at once when the rules are
// already compiled, or when sockets are being let through again, since then nothing needs adding.
// Otherwise the compile callback applies it, so the last call made during compiling decides the
// final state.
void WebContext::Impl::refuseSockets(const std::string& site, bool refused, Done done) {
    // A rule list that failed to compile is tried again; failing again, the one who asked hears of it.
    if (auto failed = socketRefusals.find(site); failed != socketRefusals.end() && failed->second.failed)
        socketRefusals.erase(failed);
    if (!prepareSocketRefusal(site)) {
        if (done) done(false);
        return;
    }
    SocketRefusal& refusal = socketRefusals[site];
    refusal.refused = refused;
    refusal.waiting.push_back(std::move(done));
    if (refusal.rules || !refused) applySocketRefusal(site);
}

// Removes the site's filter by identifier from every content manager and adds it back only when
// refused, so no manager holds it twice and letting sockets through takes it out. Every queued
// completion then hears true, even when no rules exist yet because only letting through was asked.
void WebContext::Impl::applySocketRefusal(const std::string& site) {
    SocketRefusal& refusal = socketRefusals[site];
    if (refusal.rules) {
        const char* id = webkit_user_content_filter_get_identifier(refusal.rules);
        for (WebKitUserContentManager* manager : contentManagers) {
            webkit_user_content_manager_remove_filter_by_id(manager, id);
            if (refusal.refused) webkit_user_content_manager_add_filter(manager, refusal.rules);
        }
    }
    for (auto& done : std::exchange(refusal.waiting, {}))
        if (done) done(true);
}

// Gives a content manager every compiled refusal currently in force.
void WebContext::Impl::addRefusedSocketRules(WebKitUserContentManager* manager) const {
    for (const auto& [host, refusal] : socketRefusals)
        if (refusal.refused && refusal.rules) webkit_user_content_manager_add_filter(manager, refusal.rules);
}

// Cancelling first makes pending save callbacks see G_IO_ERROR_CANCELLED and return without
// touching this Impl; the compiled rules are released next, and the temporary folder is removed
// with errors ignored.
WebContext::Impl::~Impl() {
    g_cancellable_cancel(socketRulesCancellable.get());
    for (auto& [host, refusal] : socketRefusals)
        if (refusal.rules) webkit_user_content_filter_unref(refusal.rules);
    socketRuleStore.reset();
    std::error_code ec;
    if (!socketRuleFolder.empty()) std::filesystem::remove_all(socketRuleFolder, ec);
}


// Deletes every cookie the session would send to url. Job counts outstanding operations, one for
// the listing plus one per cookie, and each release lowers the count; the release that reaches
// zero calls done and deletes the Job. Example: with two cookies the count goes 1 then 3, and done
// runs after whichever of the three releases comes last. With no cookies, the listing's own
// release calls done. The manager is retained so it stays alive for the deletions, and failures
// are only logged.
void WebContext::deleteCookiesForURL(const std::string& url, std::function<void()> done) {
    struct Job {
        GRef<WebKitCookieManager> manager;
        std::function<void()> done;
        int outstanding = 1;  // the listing itself
        void release() {
            if (--outstanding == 0) {
                if (done) done();
                delete this;
            }
        }
    };
    WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(impl_->session.get());
    auto* job = new Job{GRef<WebKitCookieManager>::retain(manager), std::move(done)};
    webkit_cookie_manager_get_cookies(
        manager, url.c_str(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* job = static_cast<Job*>(data);
            GError* error = nullptr;
            GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
            if (error) {
                Logf("web: listing cookies failed: %s", error->message);
                g_clear_error(&error);
            }
            for (GList* c = cookies; c; c = c->next) {
                ++job->outstanding;
                webkit_cookie_manager_delete_cookie(
                    job->manager.get(), static_cast<SoupCookie*>(c->data), nullptr,
                    [](GObject* source, GAsyncResult* result, gpointer data) {
                        GError* error = nullptr;
                        if (!webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
                            Logf("web: deleting a cookie failed: %s", error ? error->message : "unknown error");
                            g_clear_error(&error);
                        }
                        static_cast<Job*>(data)->release();
                    },
                    job);
            }
            g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            job->release();
        },
        job);
}

const std::filesystem::path& WebContext::extensionDirectory() const { return impl_->extensionDirectory; }

}  // namespace quiven
