// The extension the engine loads into every page process. It filters each request a page is about to send by the
// rules snapshot the UI process gave it, and tells the page's view about every request and every socket.
#include <webkit/webkit-web-process-extension.h>

#include <memory>
#include <string>

#include "platform/web/ExtensionProtocol.h"
#include "platform/web/RequestFilter.h"

namespace {

// One set of rules per page process, replaced as a whole when the UI process sends new ones.
quiven::RequestFilter& filter() {
    static quiven::RequestFilter f;
    return f;
}

void takeSnapshot(GVariant* bytes) {
    if (!bytes || !g_variant_is_of_type(bytes, G_VARIANT_TYPE_BYTESTRING)) return;
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(bytes, &size, 1);
    quiven::FilterSnapshot s;
    if (quiven::FilterSnapshot::decode(std::string_view(static_cast<const char*>(data), size), s))
        filter().setRules(std::move(s));
}

std::string str(const char* s) { return s ? s : ""; }

WebKitWebProcessExtension*& extension() {
    static WebKitWebProcessExtension* e = nullptr;
    return e;
}

// Where a page went that its request reports do not say.
void reportReached(guint64 page, const char* url) {
    GVariant* params = g_variant_new(quiven::kPageReachedSignature, page, url ? url : "");
    webkit_web_process_extension_send_message_to_context(
        extension(), webkit_user_message_new(quiven::kPageReachedMessage, params), nullptr, nullptr, nullptr);
}

gboolean onSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
    quiven::RequestInfo info;
    info.url = str(webkit_uri_request_get_uri(request));
    info.method = str(webkit_uri_request_get_http_method(request));
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request))
        info.contentType = str(soup_message_headers_get_one(headers, "Content-Type"));
    info.mainResource = info.url == str(webkit_web_page_get_uri(page));

    quiven::RequestDecision decision = filter().decide(info);
    guint32 outcome = 0;
    switch (decision.kind) {
    case quiven::RequestDecision::Kind::Pass: outcome = 0; break;
    case quiven::RequestDecision::Kind::Block: outcome = 1; break;
    case quiven::RequestDecision::Kind::Replace: outcome = 2; break;
    }
    // To the context rather than the view: a page still being set up in a fresh process (the engine moves pages
    // between processes across sites) cannot reach its view yet, and its document is one of the requests.
    if (decision.report) {
        GVariant* params = g_variant_new(quiven::kRequestReportSignature, webkit_web_page_get_id(page),
                                         info.url.c_str(), outcome, static_cast<gboolean>(info.mainResource));
        webkit_web_process_extension_send_message_to_context(
            extension(), webkit_user_message_new(quiven::kRequestReportMessage, params), nullptr, nullptr, nullptr);
    } else {
        // Not counted, yet it goes out: the view still hears where its page went.
        reportReached(webkit_web_page_get_id(page), info.url.c_str());
    }
    if (!decision.substituteURL.empty()) {
        webkit_uri_request_set_uri(request, decision.substituteURL.c_str());
        return FALSE;
    }
    return decision.kind == quiven::RequestDecision::Kind::Block ? TRUE : FALSE;
}

// Installed in every frame's page world before the page's scripts run: each socket the page makes, and each dedicated
// worker (whose sockets cannot be seen from here), is told through `report`. The constructors are replaced by proxies
// wherever a page could reach the originals (the global and the prototypes' "constructor"), and the watcher keeps
// its own copies of what it calls, so a page can neither escape nor silence it. Each frame has its own globals.
constexpr const char* kSocketWatcher = R"JS((function (report) {
  'use strict';
  var construct = Reflect.construct, apply = Reflect.apply, define = Object.defineProperty;
  var socketURL = Object.getOwnPropertyDescriptor(WebSocket.prototype, 'url').get;
  var watch = function (name, tell) {
    var original = globalThis[name];
    if (typeof original !== 'function') return;
    var proxy = new Proxy(original, {
      construct: function (target, args, newTarget) {
        var made = construct(target, args, newTarget);
        tell(made);
        return made;
      }
    });
    define(original.prototype, 'constructor', {value: proxy, writable: true, configurable: true, enumerable: false});
    define(globalThis, name, {value: proxy, writable: true, configurable: true, enumerable: false});
  };
  watch('WebSocket', function (socket) { report(apply(socketURL, socket, [])); });
  watch('Worker', function () { report(''); });
}))JS";

void reportSocket(const char* url, gpointer page) { reportReached(*static_cast<guint64*>(page), url); }

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (!context) return;
    auto* id = g_new(guint64, 1);
    *id = webkit_web_page_get_id(page);
    JSCValue* report =
        jsc_value_new_function(context, nullptr, G_CALLBACK(reportSocket), id, g_free, G_TYPE_NONE, 1, G_TYPE_STRING);
    JSCValue* watcher = jsc_context_evaluate(context, kSocketWatcher, -1);
    if (watcher && jsc_value_is_function(watcher)) {
        JSCValue* done = jsc_value_function_call(watcher, JSC_TYPE_VALUE, report, G_TYPE_NONE);
        if (done) g_object_unref(done);
    }
    // A failure leaves an exception on the context, which the page must not see.
    jsc_context_clear_exception(context);
    if (watcher) g_object_unref(watcher);
    g_object_unref(report);
    g_object_unref(context);
}

void onPageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
}

void onMessage(WebKitWebProcessExtension*, WebKitUserMessage* message, gpointer) {
    if (str(webkit_user_message_get_name(message)) == quiven::kFilterSnapshotMessage)
        takeSnapshot(webkit_user_message_get_parameters(message));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* ext, GVariant* userData) {
    extension() = ext;
    takeSnapshot(userData);
    g_signal_connect(ext, "page-created", G_CALLBACK(onPageCreated), nullptr);
    g_signal_connect(ext, "user-message-received", G_CALLBACK(onMessage), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                     nullptr);
}
