#pragma once
// The certificate side of the engine's views: the refusals the browser may accept afterwards, what the browser took
// back, what the engine takes for a site without the browser having accepted it there, and a look at the certificate
// a site shows. Private to src/platform/web.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/web/WebContextImpl.h"

namespace quiven {

// SHA-256 of the certificate (lower-case hex), as the browser lists it.
std::optional<std::string> fingerprintOf(GTlsCertificate* certificate);

// The refusal of a site's certificate (the address's host and port), kept so that the browser may accept exactly
// that certificate afterwards (acceptCertificateForSite).
Error refuseCertificate(WebContext::Impl& context, const std::string& address, GTlsCertificate* certificate);
bool acceptCertificateForSite(WebContext::Impl& context, const std::string& address);
// A secure address of a site whose accepted certificate the browser withdrew: the refusal its load gets instead of
// the engine's, which would take the certificate again.
std::optional<Error> withdrawnCertificateError(WebContext::Impl& context, const std::string& url);

// The certificates the engine takes for a secure address's site though the browser did not accept them there: those
// accepted (or withdrawn since) for another port of its host, which the engine takes on every port.
std::vector<GRef<GTlsCertificate>> certificatesTakenUnasked(const WebContext::Impl& context, const std::string& url);

// Looks at the certificate a secure address's server shows, through a connection of our own that goes no further
// than the handshake (nothing of a request is sent on it), through the proxy the engine would take. `done` gets it
// when the certificate failed the system's checks, and nothing when it passed them or none came.
void lookAtCertificate(const std::string& url, GCancellable* cancellable,
                       std::function<void(GRef<GTlsCertificate> failed)> done);

}  // namespace quiven
