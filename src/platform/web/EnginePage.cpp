/*
 * Runs the engine's asynchronous page calls (script evaluation, snapshots of the visible region,
 * reading a loaded resource's bytes) and holds the script that reports focus and scrolling from
 * each page. Each call puts its state on the heap with the owner's weak token and the completion.
 * The engine's callback takes ownership of that state, frees what the engine returned, and calls
 * the completion only while the token still lives.
 */
#include "platform/web/EnginePage.h"

#include <optional>

#include "platform/web/WebContextImpl.h"

namespace quiven {

// Posts focus when an element that takes typing gains focus, blur once focus rests outside such
// elements, and scrolled 150 ms after the last scroll, resize or page show. The blur check waits a
// zero timeout, so moving from one field to the next posts neither blur nor a second focus. The
// focused flag keeps focus and blur alternating.
const char* const kPageWatcher = R"JS((function () {
  var post = function (m) { try { window.webkit.messageHandlers.quivenPage.postMessage(m); } catch (e) {} };
  var typing = function (e) {
    if (!e || !e.tagName) return false;
    var t = e.tagName.toLowerCase();
    if (t === 'textarea' || t === 'select') return true;
    if (t === 'input') {
      var k = (e.getAttribute('type') || 'text').toLowerCase();
      return ['button', 'submit', 'reset', 'image', 'checkbox', 'radio', 'hidden', 'file', 'range', 'color']
        .indexOf(k) < 0;
    }
    return !!e.isContentEditable;
  };
  var focused = false;
  document.addEventListener('focusin', function (ev) {
    if (typing(ev.target) && !focused) { focused = true; post('focus'); }
  }, true);
  document.addEventListener('focusout', function () {
    setTimeout(function () {
      if (focused && !typing(document.activeElement)) { focused = false; post('blur'); }
    }, 0);
  }, true);
  var rest = 0;
  var settle = function () {
    clearTimeout(rest);
    rest = setTimeout(function () { post('scrolled'); }, 150);
  };
  window.addEventListener('scroll', settle, true);
  window.addEventListener('resize', settle);
  window.addEventListener('pageshow', settle);
})();)JS";

namespace {

template <typename Completion>
struct Pending {
    // Expires when the owner is destroyed; a callback that finds it expired reports nothing.
    std::weak_ptr<int> alive;
    Completion completion;
    // Used only by snapshots, as the file the PNG is written to.
    std::string path;
};

}  // namespace

// Undefined, null or no value give empty text. Strings, numbers and booleans give their plain text
// (the number 3 gives "3"), and other values give their unindented JSON.
std::string resultText(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return {};
    if (jsc_value_is_string(value) || jsc_value_is_number(value) || jsc_value_is_boolean(value)) {
        char* s = jsc_value_to_string(value);
        std::string out = str(s);
        g_free(s);
        return out;
    }
    char* json = jsc_value_to_json(value, 0);
    std::string out = str(json);
    g_free(json);
    return out;
}

void runPageScript(WebKitWebView* view, const std::string& script, GCancellable* cancellable, std::weak_ptr<int> alive,
                   WebView::ScriptCompletion completion) {
    auto* call = new Pending<WebView::ScriptCompletion>{std::move(alive), std::move(completion), {}};
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending<WebView::ScriptCompletion>> call(
                static_cast<Pending<WebView::ScriptCompletion>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // With the owner gone or no completion, the results are freed and nothing is reported,
            // not even an error.
            if (call->alive.expired() || !call->completion) {
                if (error) g_error_free(error);
                if (value) g_object_unref(value);
                return;
            }
            if (error) {
                // Keeps the engine's code and message under a domain of its own; the completion
                // gets no text.
                Error e{"ScriptErrorDomain", error->code, str(error->message), {}};
                g_error_free(error);
                call->completion({}, e);
                return;
            }
            std::string text = resultText(value);
            g_object_unref(value);
            call->completion(text, std::nullopt);
        },
        call);
}

void snapshotPage(WebKitWebView* view, const std::string& pngPath, GCancellable* cancellable, std::weak_ptr<int> alive,
                  WebView::FileCompletion completion) {
    auto* call = new Pending<WebView::FileCompletion>{std::move(alive), std::move(completion), pngPath};
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending<WebView::FileCompletion>> call(
                static_cast<Pending<WebView::FileCompletion>*>(data));
            GError* error = nullptr;
            GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            std::optional<Error> failure;
            if (!texture) {
                // A missing texture with no error still fails, with code 0 and a fixed message.
                failure = Error{"SnapshotErrorDomain", error ? error->code : 0,
                                error ? str(error->message) : "no snapshot", {}};
            } else if (!gdk_texture_save_to_png(texture, call->path.c_str())) {
                failure = Error{"SnapshotErrorDomain", 1, "Could not write " + call->path, {}};
            }
            if (error) g_error_free(error);
            if (texture) g_object_unref(texture);
            // The file may already be written when the owner is gone; only the report is skipped.
            if (!call->alive.expired() && call->completion) call->completion(failure);
        },
        call);
}

void readPageResource(WebKitWebResource* resource, std::size_t maxBytes, GCancellable* cancellable,
                      std::weak_ptr<int> alive, WebView::ResourceCompletion completion) {
    WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
    // Only a successful reply is the resource (an error page's body is not the picture); an address without a status
    // (data:, file:) has its bytes or none.
    const guint status = response ? webkit_uri_response_get_status_code(response) : 0;
    // Before any bytes are read, a missing reply, a status outside 200 to 299 (a 404, say) or a
    // declared length above maxBytes gets nothing at once. That answer comes before this function
    // returns and skips the alive check.
    if (!response || (status != 0 && (status < 200 || status > 299)) ||
        webkit_uri_response_get_content_length(response) > maxBytes) {
        completion(std::nullopt);
        return;
    }
    struct Call {
        std::weak_ptr<int> alive;
        WebView::ResourceCompletion completion;
        std::size_t maxBytes;
        std::string mimeType;
        guint64 length;  // as the reply said; 0 unknown
    };
    // The declared length is kept for the zero-byte test below; 0 means unknown, and such a reply
    // passes the size check above.
    auto* call = new Call{std::move(alive), std::move(completion), maxBytes,
                          str(webkit_uri_response_get_mime_type(response)),
                          webkit_uri_response_get_content_length(response)};
    webkit_web_resource_get_data(
        resource, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            gsize length = 0;
            guchar* bytes = webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &length, nullptr);
            std::optional<PageResource> read;
            // Of a resource it keeps no bytes for (a frame's document, a picture it could not decode, an empty reply)
            // the engine hands out one zero byte: that is the resource only if its reply said one byte.
            const bool held = bytes && !(length == 1 && bytes[0] == 0 && call->length != 1);
            // The length is checked again on the bytes actually read, since a reply of unknown
            // length passed the earlier check unmeasured.
            if (held && length <= call->maxBytes)
                read = PageResource{std::string(reinterpret_cast<const char*>(bytes), length), call->mimeType};
            g_free(bytes);
            if (!call->alive.expired() && call->completion) call->completion(std::move(read));
        },
        call);
}

}  // namespace quiven
