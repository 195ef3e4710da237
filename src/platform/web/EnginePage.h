#pragma once
// What a view asks of the page it shows, and the script of our own that tells it about the page: scripts run and
// their results as text, a snapshot of what shows, the engine's copy of a resource. Private to src/platform/web.

#include <webkit/webkit.h>

#include <cstddef>
#include <memory>
#include <string>

#include "platform/web/WebView.h"

namespace quiven {

// The script world of our own queries, out of reach of the page's scripts.
inline constexpr const char* kScriptWorld = "quiven";
// The channel our own page script (kPageWatcher, run in our script world at each page's start) tells us through: a
// typing field taking ("focus") or losing ("blur") the focus, and the page coming to rest ("scrolled") 150 ms after
// it showed, scrolled or changed size. The page can neither see the channel nor speak on it.
inline constexpr const char* kPageChannel = "quivenPage";
extern const char* const kPageWatcher;

// A script's result as WebView::evaluateJavaScript gives it.
std::string resultText(JSCValue* value);

// Each completion is told unless `alive` has expired by then (the view went).
void runPageScript(WebKitWebView* view, const std::string& script, GCancellable* cancellable, std::weak_ptr<int> alive,
                   WebView::ScriptCompletion completion);
void snapshotPage(WebKitWebView* view, const std::string& pngPath, GCancellable* cancellable, std::weak_ptr<int> alive,
                  WebView::FileCompletion completion);
// The bytes of a resource the page loaded (none for a null one), as WebView::pageResource gives them.
void readPageResource(WebKitWebResource* resource, std::size_t maxBytes, GCancellable* cancellable,
                      std::weak_ptr<int> alive, WebView::ResourceCompletion completion);

}  // namespace quiven
