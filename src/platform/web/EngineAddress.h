#pragma once
// Addresses as the engine reads them, and its failures in the browser's terms. Private to src/platform/web.

#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/web/RequestFilter.h"

typedef struct _GError GError;

namespace quiven {

// The address in the engine's own form (its URL parser: a host in lower-case ASCII, escapes undone, tabs and line
// breaks gone, the scheme's own port left out), read into scheme, host and port. GLib's or any other reading can end
// the host elsewhere (at a ";", say), and a check that read another host than the engine reaches would check the
// wrong one. None for an address the engine cannot read or that is no web address.
std::optional<WebAddress> engineAddress(const std::string& url);
// The secure site (secureSite()) of the address as the engine reads it; empty for any other address.
std::string engineSecureSite(const std::string& url);

// Whether an http or https address names a port the engine will not use.
bool restrictedPort(const std::string& url);
// The engine's own wording for the addresses it will not fetch, with the address and, for a port, why.
Error refusedAddressError(const std::string& url);

// The engine's failure in the domains and codes the browser tells apart.
Error errorFromEngine(const GError* error);

}  // namespace quiven
