#pragma once
// What a page asks of the browser through its view, as the browser sees it: a login, and what lies under the pointer
// where a menu is asked for. Private to src/platform/web.

#include <webkit/webkit.h>

#include <memory>

#include "platform/web/WebView.h"

namespace quiven {

// The login the engine asks for, answered through the engine's request (once; dropped unanswered, cancelled).
std::shared_ptr<AuthenticationChallenge> authenticationChallenge(WebKitAuthenticationRequest* request);

// What the menu is asked for over, at the pointer's place in the view's coordinates.
ContextMenuTarget contextMenuTarget(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit);

}  // namespace quiven
