#pragma once
// The engine's navigations as the browser sees them. Private to src/platform/web.

#include <webkit/webkit.h>

#include "platform/web/WebView.h"

namespace quiven {

// The action's request (address and header lines), kind, user gesture and target frame name.
NavigationAction navigationAction(WebKitNavigationAction* action);

}  // namespace quiven
