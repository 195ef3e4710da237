#include "platform/web/EngineRequests.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/web/WebContextImpl.h"

namespace quiven {

std::shared_ptr<AuthenticationChallenge> authenticationChallenge(WebKitAuthenticationRequest* request) {
    AuthenticationChallenge::Info info;
    info.host = str(webkit_authentication_request_get_host(request));
    info.port = static_cast<int>(webkit_authentication_request_get_port(request));
    info.realm = str(webkit_authentication_request_get_realm(request));
    switch (webkit_authentication_request_get_scheme(request)) {
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC: info.scheme = "Basic"; break;
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST: info.scheme = "Digest"; break;
    case WEBKIT_AUTHENTICATION_SCHEME_NTLM: info.scheme = "NTLM"; break;
    case WEBKIT_AUTHENTICATION_SCHEME_NEGOTIATE: info.scheme = "Negotiate"; break;
    default: info.scheme = "Other"; break;
    }
    info.proxy = webkit_authentication_request_is_for_proxy(request);
    info.retry = webkit_authentication_request_is_retry(request);
    if (WebKitCredential* proposed = webkit_authentication_request_get_proposed_credential(request)) {
        info.proposedUser = str(webkit_credential_get_username(proposed));
        webkit_credential_free(proposed);
    }
    g_object_ref(request);
    return std::make_shared<AuthenticationChallenge>(
        std::move(info), [request](std::optional<std::pair<std::string, std::string>> credential,
                                   CredentialPersistence persistence) {
            if (credential) {
                WebKitCredentialPersistence p = persistence == CredentialPersistence::Permanent
                                                    ? WEBKIT_CREDENTIAL_PERSISTENCE_PERMANENT
                                                : persistence == CredentialPersistence::ForSession
                                                    ? WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION
                                                    : WEBKIT_CREDENTIAL_PERSISTENCE_NONE;
                WebKitCredential* c = webkit_credential_new(credential->first.c_str(), credential->second.c_str(), p);
                webkit_authentication_request_authenticate(request, c);
                webkit_credential_free(c);
            } else {
                webkit_authentication_request_cancel(request);
            }
            g_object_unref(request);
        });
}

ContextMenuTarget contextMenuTarget(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit) {
    ContextMenuTarget target;
    if (webkit_hit_test_result_context_is_link(hit)) target.linkURL = str(webkit_hit_test_result_get_link_uri(hit));
    if (webkit_hit_test_result_context_is_image(hit)) target.imageURL = str(webkit_hit_test_result_get_image_uri(hit));
    if (webkit_hit_test_result_context_is_media(hit)) target.mediaURL = str(webkit_hit_test_result_get_media_uri(hit));
    target.editable = webkit_hit_test_result_context_is_editable(hit);
    target.selection = webkit_hit_test_result_context_is_selection(hit);
    GdkEvent* event = webkit_context_menu_get_event(menu);
    double x = 0, y = 0;
    if (!event || !gdk_event_get_position(event, &x, &y)) return target;
    // Event positions are in the surface; the browser works in the view's coordinates.
    if (GtkNative* native = gtk_widget_get_native(GTK_WIDGET(view))) {
        double nx = 0, ny = 0, wx = 0, wy = 0;
        gtk_native_get_surface_transform(native, &nx, &ny);
        if (gtk_widget_translate_coordinates(GTK_WIDGET(native), GTK_WIDGET(view), x - nx, y - ny, &wx, &wy)) {
            x = wx;
            y = wy;
        }
    }
    target.x = x;
    target.y = y;
    return target;
}

}  // namespace quiven
