#include "platform/web/EngineAddress.h"

#include <webkit/webkit.h>

#include <algorithm>
#include <iterator>

#include "platform/web/WebView.h"

namespace quiven {

namespace {

// The ports of other services that browsers never connect to (the fetch standard's "bad ports", the engine's list),
// and port 0, which the engine does not reach either.
constexpr int kRestrictedPorts[] = {
    0,    1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,   42,   43,   53,   69,
    77,   79,   87,   95,   101,  102,  103,  104,  109,  110,  111,  113,  115,  117,  119,  123,  135,  137,  139,
    143,  161,  179,  389,  427,  465,  512,  513,  514,  515,  526,  530,  531,  532,  540,  548,  554,  556,  563,
    587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659, 4045, 4190, 5060, 5061, 6000, 6566, 6665,
    6666, 6667, 6668, 6669, 6679, 6697, 10080};

// The engine's own form of an address (unchanged when it cannot read it).
std::string canonical(const std::string& url) {
    WebKitURIRequest* request = webkit_uri_request_new(url.c_str());
    const char* uri = webkit_uri_request_get_uri(request);
    std::string out = uri ? uri : "";
    g_object_unref(request);
    return out;
}

}  // namespace

// An address with a NUL is none the engine is given whole.
std::optional<WebAddress> engineAddress(const std::string& url) {
    if (url.find('\0') != std::string::npos) return std::nullopt;
    return readWebAddress(canonical(url));
}

std::string engineSecureSite(const std::string& url) {
    if (url.find('\0') != std::string::npos) return {};
    return secureSite(canonical(url));
}

bool restrictedPort(const std::string& url) {
    auto address = engineAddress(url);
    if (!address || address->port < 0 || (address->scheme != "http" && address->scheme != "https")) return false;
    return std::binary_search(std::begin(kRestrictedPorts), std::end(kRestrictedPorts), address->port);
}

Error refusedAddressError(const std::string& url) {
    auto address = engineAddress(url);
    const int port = address ? address->port : -1;
    if (port < 0) return Error{kWebKitErrorDomain, kWebErrorCannotShowURL, "The URL can't be shown: " + url, {}};
    return Error{kWebKitErrorDomain, kWebErrorCannotUseRestrictedPort,
                 "Not allowed to use restricted network port " + std::to_string(port) + ": " + url +
                     " was not loaded, as browsers do not connect to the port of another service.",
                 {}};
}

Error errorFromEngine(const GError* error) {
    Error e;
    e.description = error->message ? error->message : "";
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        e.domain = kURLErrorDomain;
        switch (error->code) {
        case WEBKIT_NETWORK_ERROR_CANCELLED: e.code = kWebErrorCancelled; return e;
        case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST: e.code = -1100; return e;
        case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL: e.code = -1002; return e;
        default: e.code = -1; return e;
        }
    }
    if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_MEDIA_ERROR) {
        // The engine keeps the historical numbers: 100-103 policy, 204 for media that a plug-in (now the engine's
        // player) takes over.
        e.domain = kWebKitErrorDomain;
        e.code = error->code;
        return e;
    }
    if (error->domain == G_RESOLVER_ERROR) {
        // Without a network no name resolves; the browser tells the user about the connection, not the host.
        e.domain = kURLErrorDomain;
        e.code = g_network_monitor_get_network_available(g_network_monitor_get_default())
                     ? kWebErrorCannotFindHost
                     : kWebErrorNotConnectedToInternet;
        return e;
    }
    if (error->domain == G_TLS_ERROR) {
        e.domain = kURLErrorDomain;
        e.code = kWebErrorServerCertificateUntrusted;
        return e;
    }
    if (error->domain == G_IO_ERROR) {
        e.domain = kURLErrorDomain;
        switch (error->code) {
        case G_IO_ERROR_CANCELLED: e.code = kWebErrorCancelled; return e;
        case G_IO_ERROR_TIMED_OUT: e.code = kWebErrorTimedOut; return e;
        case G_IO_ERROR_NETWORK_UNREACHABLE: e.code = kWebErrorNotConnectedToInternet; return e;
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_CONNECTION_REFUSED: e.code = kWebErrorCannotConnectToHost; return e;
        case G_IO_ERROR_HOST_NOT_FOUND: e.code = kWebErrorCannotFindHost; return e;
        default: e.code = -1; return e;
        }
    }
    e.domain = g_quark_to_string(error->domain);
    e.code = error->code;
    return e;
}

}  // namespace quiven
