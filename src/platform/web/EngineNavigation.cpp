#include "platform/web/EngineNavigation.h"

#include "platform/web/WebContextImpl.h"

namespace quiven {

namespace {

NavigationType navigationType(WebKitNavigationType t) {
    switch (t) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::FormResubmitted;
    default: return NavigationType::Other;
    }
}

}  // namespace

NavigationAction navigationAction(WebKitNavigationAction* action) {
    NavigationAction out;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    out.request.url = str(webkit_uri_request_get_uri(request));
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&it, &name, &value)) out.request.headers.emplace_back(name, value);
    }
    out.type = navigationType(webkit_navigation_action_get_navigation_type(action));
    out.userGesture = webkit_navigation_action_is_user_gesture(action);
    out.targetFrameName = str(webkit_navigation_action_get_frame_name(action));
    return out;
}

}  // namespace quiven
