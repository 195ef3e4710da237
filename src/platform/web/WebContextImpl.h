#pragma once
// The engine's side of WebContext, shared by the context and its views. Private to src/platform/web.

#include <webkit/webkit.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/ExtensionProtocol.h"
#include "platform/web/WebContext.h"

namespace quiven {

// Holds one GObject reference.
template <typename T>
class GRef {
public:
    GRef() = default;
    explicit GRef(T* adopted) : p_(adopted) {}
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GRef& operator=(GRef&& o) noexcept {
        reset(std::exchange(o.p_, nullptr));
        return *this;
    }
    ~GRef() { reset(); }
    static GRef retain(T* p) { return GRef(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }
    void reset(T* p = nullptr) {
        if (p_) g_object_unref(p_);
        p_ = p;
    }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

inline std::string str(const char* s) { return s ? s : ""; }

class EngineWebView;

struct WebContext::Impl {
    Configuration configuration;
    std::set<EngineWebView*> views;
    GRef<WebKitWebContext> context;
    GRef<WebKitNetworkSession> session;
    std::filesystem::path extensionDirectory;
    FilterSnapshot snapshot;
    struct Substitute {
        std::string mimeType;
        std::string bytes;
    };
    // Shared with the engine's scheme handler, which lives as long as the engine's context, possibly longer than
    // this object (a widget left in a container holds the context).
    using Substitutes = std::map<std::string, Substitute>;
    std::shared_ptr<Substitutes> substitutes = std::make_shared<Substitutes>();
    // Our own schemes; shared with the engine's handlers, which may outlive this object.
    std::map<std::string, std::shared_ptr<SchemeHandler>> schemes;
    // Per secure site (secureSite(): host and port): the certificate last refused there, kept so that the browser can
    // accept it afterwards; those the engine was told to accept; and those the browser took back since: the engine
    // keeps accepting those for its session (on every port of the host), so their sites' loads are refused here.
    std::map<std::string, GRef<GTlsCertificate>> refusedCertificates;
    std::map<std::string, GRef<GTlsCertificate>> acceptedCertificates;
    std::map<std::string, GRef<GTlsCertificate>> withdrawnCertificates;

    // Secure sockets ("wss:") go past the page processes' request filter, and the engine takes the certificate it
    // accepted for them too: per accepted site a rule list of the engine refuses them (a page's and its dedicated
    // workers'; a shared worker's are beyond the views' rule lists), added to every view while the site is
    // withdrawn. It is compiled when the certificate is accepted, so that a withdrawal takes hold at once.
    struct SocketRefusal {
        WebKitUserContentFilter* rules = nullptr;  // none until compiled
        bool failed = false;                       // its compilation failed (tried again when refused)
        bool refused = false;
        std::vector<WebContext::Done> waiting;  // told once every view refuses the host's sockets
    };
    std::map<std::string, SocketRefusal> socketRefusals;
    GRef<WebKitUserContentFilterStore> socketRuleStore;
    std::filesystem::path socketRuleFolder;  // the store's, private to this context
    GRef<GCancellable> socketRulesCancellable{g_cancellable_new()};
    // The views' content managers, which take the rule lists.
    std::set<WebKitUserContentManager*> contentManagers;

    // Compiles the site's rule list unless it is there or on its way; false when it cannot.
    bool prepareSocketRefusal(const std::string& site);
    // Adds the site's rule list to every view, or takes it away; `done` (may be empty) is told when that holds.
    void refuseSockets(const std::string& site, bool refused, WebContext::Done done = {});
    void applySocketRefusal(const std::string& site);
    void addRefusedSocketRules(WebKitUserContentManager* manager) const;
    // What may hold something open to one of the sites ends (EngineWebView::endWhatMayHold); the rest keeps its
    // state.
    void endWhatMayHold(const std::vector<std::string>& sites);
    ~Impl();

    // The browser's rules with the withdrawn sites, whose sub-requests the page processes refuse.
    GVariant* snapshotVariant() const {
        FilterSnapshot rules = snapshot;
        for (const auto& [site, certificate] : withdrawnCertificates) rules.refusedSecureSites.push_back(site);
        std::string bytes = rules.encode();
        return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    }
    // New page processes take the rules from their start-up data; running ones get them now.
    void sendSnapshot() const {
        if (extensionDirectory.empty()) return;
        WebKitUserMessage* message = webkit_user_message_new(kFilterSnapshotMessage, snapshotVariant());
        webkit_web_context_send_message_to_all_extensions(context.get(), message);
    }

    static void initializeExtensions(WebKitWebContext* context, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (self->extensionDirectory.empty()) return;
        webkit_web_context_set_web_process_extensions_directory(context, self->extensionDirectory.c_str());
        webkit_web_context_set_web_process_extensions_initialization_user_data(context, self->snapshotVariant());
    }

    std::function<void(const RequestReport&)> requestObserver;
    static gboolean onMessage(WebKitWebContext*, WebKitUserMessage* message, gpointer data);
    // Reports (and addresses reached, kPageReachedMessage) that came for a page id no view has (yet).
    std::deque<std::pair<guint64, RequestReport>> unclaimedReports;
    std::deque<std::pair<guint64, std::string>> unclaimedReached;
    void claimReports(EngineWebView* view);
    // The view whose page has that id; none while the page moves to a fresh process.
    EngineWebView* viewOfPage(guint64 page) const;

    static void serveSubstitute(WebKitURISchemeRequest* request, gpointer data) {
        const Substitutes& substitutes = **static_cast<std::shared_ptr<Substitutes>*>(data);
        std::string name = str(webkit_uri_scheme_request_get_path(request));
        auto it = substitutes.find(name);
        if (it == substitutes.end()) {
            GError* error = g_error_new(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST,
                                        "No substitute called \"%s\"", name.c_str());
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        GBytes* bytes = g_bytes_new(it->second.bytes.data(), it->second.bytes.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(it->second.bytes.size()),
                                         it->second.mimeType.c_str());
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }
};

// The WebView on a WebKitWebView of the context.
std::unique_ptr<WebView> makeEngineWebView(WebContext::Impl& context);

}  // namespace quiven
