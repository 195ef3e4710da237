#include "platform/web/EngineNavigation.h"

#include <cstdint>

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

// Given the first time it is asked, kept with the entry's object, which the view's history holds as long as the entry
// is in it: an address a freed entry leaves names no other.
PageReach::Entry entryOf(WebKitBackForwardListItem* item) {
    static const GQuark key = g_quark_from_static_string("quiven-page-entry");
    static PageReach::Entry last = 0;
    if (!item) return 0;
    if (gpointer known = g_object_get_qdata(G_OBJECT(item), key)) return reinterpret_cast<std::uintptr_t>(known);
    g_object_set_qdata(G_OBJECT(item), key, reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(++last)));
    return last;
}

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
    // A post that is no form's submission sends an earlier one again: Back or Forward to its page (the engine does not
    // tell whether it still keeps that page, which then comes back without a request), a reload of it, or its history
    // entry loaded in a new page process.
    const bool posted = g_strcmp0(webkit_uri_request_get_http_method(request), "POST") == 0;
    if (posted && out.type != NavigationType::FormSubmitted) out.type = NavigationType::FormResubmitted;
    out.userGesture = webkit_navigation_action_is_user_gesture(action);
    out.targetFrameName = str(webkit_navigation_action_get_frame_name(action));
    return out;
}

}  // namespace quiven
