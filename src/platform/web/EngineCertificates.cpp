/*
 * Keeps the certificates a context has refused, accepted and withdrawn, keyed by the engine's
 * secure site of each address, and looks at a server's certificate on a connection of its own.
 * refuseCertificate stores the refused certificate under its site; acceptCertificateForSite later
 * hands exactly that one to the network session and records it as accepted.
 * withdrawnCertificateError turns a withdrawn site's load back into a refusal.
 * certificatesTakenUnasked compares sites by host alone, because the engine's acceptance covers
 * every port of a host.
 */
#include "platform/web/EngineCertificates.h"

#include <memory>

#include "platform/web/EngineAddress.h"

namespace quiven {

namespace {

// A look has this long to meet the certificate; one that takes longer lets the engine go on and check it itself.
constexpr guint kLookTimeout = 10;

// A site's host as its key (secureSite()) writes it.
std::string hostOfSite(const std::string& site) { return site.substr(0, site.rfind(':')); }

// One look's state. Every TLS handshake on the client writes into failed, and done gets failed
// once the connect ends, empty when no handshake was refused.
struct Look {
    std::function<void(GRef<GTlsCertificate>)> done;
    GRef<GTlsCertificate> failed;
};

// The certificate failed the checks: taken, and the handshake refused, so the connection ends there.
gboolean onAcceptCertificate(GTlsConnection*, GTlsCertificate* certificate, GTlsCertificateFlags, gpointer data) {
    // Retained because the certificate would otherwise go away with the failed connection; a later
    // handshake's failure replaces an earlier one.
    static_cast<Look*>(data)->failed = GRef<GTlsCertificate>::retain(certificate);
    return FALSE;
}

// Hooks each TLS connection the client starts, so that its certificate check reaches
// onAcceptCertificate with the same Look.
void onClientEvent(GSocketClient*, GSocketClientEvent event, GSocketConnectable*, GIOStream* connection,
                   gpointer data) {
    if (event == G_SOCKET_CLIENT_TLS_HANDSHAKING && G_IS_TLS_CONNECTION(connection))
        g_signal_connect(connection, "accept-certificate", G_CALLBACK(onAcceptCertificate), data);
}

}  // namespace

// The DER bytes come from the certificate's property as a reference the caller unrefs; there is no
// fingerprint when the certificate has no DER form.
std::optional<std::string> fingerprintOf(GTlsCertificate* certificate) {
    GByteArray* der = nullptr;
    g_object_get(certificate, "certificate", &der, nullptr);
    if (!der) return std::nullopt;
    gchar* sha = g_compute_checksum_for_data(G_CHECKSUM_SHA256, der->data, der->len);
    std::string fingerprint = str(sha);
    g_free(sha);
    g_byte_array_unref(der);
    return fingerprint;
}

Error refuseCertificate(WebContext::Impl& context, const std::string& address, GTlsCertificate* certificate) {
    Error error{kURLErrorDomain, kWebErrorServerCertificateUntrusted, "The certificate for this server is invalid.",
                {}};
    auto read = engineAddress(address);
    const std::string site = engineSecureSite(address);
    // An address with no host or no secure site gets the plain refusal and is kept nowhere, so it
    // can never be accepted later.
    if (!read || site.empty()) return error;
    // A second refusal of the same site replaces the kept certificate, so only the latest one can
    // be accepted.
    context.refusedCertificates[site] = GRef<GTlsCertificate>::retain(certificate);
    // Which certificate was refused where, so that the browser can remember exactly that one.
    error.userInfo.set("host", read->host);
    error.userInfo.set("address", address);
    if (auto fingerprint = fingerprintOf(certificate)) error.userInfo.set("certificateFingerprint", *fingerprint);
    return error;
}

// Returns false when nothing was refused for the site. Otherwise the certificate becomes accepted
// and leaves the withdrawn set, and the site's sockets stop being refused.
bool acceptCertificateForSite(WebContext::Impl& context, const std::string& address) {
    const std::string site = engineSecureSite(address);
    auto it = context.refusedCertificates.find(site);
    if (site.empty() || it == context.refusedCertificates.end()) return false;
    // The engine takes a certificate for every port of the host: the sites it is not trusted for are refused by the
    // views.
    webkit_network_session_allow_tls_certificate_for_host(context.session.get(), it->second.get(),
                                                          engineAddress(address)->host.c_str());
    context.acceptedCertificates[site] = GRef<GTlsCertificate>::retain(it->second.get());
    if (context.withdrawnCertificates.erase(site)) context.sendSnapshot();
    context.refuseSockets(site, false);
    return true;
}

std::optional<Error> withdrawnCertificateError(WebContext::Impl& context, const std::string& url) {
    if (context.withdrawnCertificates.empty()) return std::nullopt;
    auto withdrawn = context.withdrawnCertificates.find(engineSecureSite(url));
    if (withdrawn == context.withdrawnCertificates.end()) return std::nullopt;
    return refuseCertificate(context, url, withdrawn->second.get());
}

std::vector<GRef<GTlsCertificate>> certificatesTakenUnasked(const WebContext::Impl& context, const std::string& url) {
    std::vector<GRef<GTlsCertificate>> taken;
    const std::string site = engineSecureSite(url);
    // Empty when the site itself was accepted. Otherwise, for keys example.com:8443 and
    // example.com:443, hostOfSite reads example.com for both, so a certificate kept under either
    // is returned for the other.
    if (site.empty() || context.acceptedCertificates.count(site)) return taken;
    for (const auto* sites : {&context.acceptedCertificates, &context.withdrawnCertificates})
        for (const auto& [other, certificate] : *sites)
            if (other != site && hostOfSite(other) == hostOfSite(site))
                taken.push_back(GRef<GTlsCertificate>::retain(certificate.get()));
    return taken;
}

void lookAtCertificate(const std::string& url, GCancellable* cancellable,
                       std::function<void(GRef<GTlsCertificate>)> done) {
    auto address = engineAddress(url);
    // An address the engine cannot read counts as passed, and no connection is made.
    if (!address) return done({});
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_tls(client, TRUE);
    g_socket_client_set_timeout(client, kLookTimeout);
    // Freed by the connect callback, which GIO runs once whether the connect succeeds, fails or is
    // cancelled.
    auto* look = new Look{std::move(done), {}};
    g_signal_connect(client, "event", G_CALLBACK(onClientEvent), look);
    GSocketConnectable* server =
        g_network_address_new(address->host.c_str(), static_cast<guint16>(address->effectivePort()));
    g_socket_client_connect_async(
        client, server, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Look> look(static_cast<Look*>(data));
            GError* error = nullptr;
            // Refused at the certificate, or passed: nothing goes over a connection made.
            GSocketConnection* connection = g_socket_client_connect_finish(G_SOCKET_CLIENT(source), result, &error);
            if (connection) {
                // A connection whose certificate passed is closed at once, so nothing is sent on
                // it.
                g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
                g_object_unref(connection);
            }
            if (error) g_error_free(error);
            g_object_unref(source);
            look->done(std::move(look->failed));
        },
        look);
    g_object_unref(server);
}

}  // namespace quiven
