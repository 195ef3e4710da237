#pragma once
// The engine's navigations as the browser sees them: an action's request and kind, and the name a history entry goes
// by. Private to src/platform/web.

#include <webkit/webkit.h>

#include "platform/web/PageReach.h"
#include "platform/web/WebView.h"

namespace quiven {

// The action's request (address and header lines), kind, user gesture and target frame name. A post that is no form's
// submission comes as FormResubmitted.
NavigationAction navigationAction(WebKitNavigationAction* action);

// The name PageReach knows a history entry by (0 for none).
PageReach::Entry entryOf(WebKitBackForwardListItem* item);

}  // namespace quiven
