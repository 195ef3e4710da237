#pragma once
// The requests the browser makes for a page on its own (its icon, its source fetched again, a saved copy's
// resources) go only where the page's own requests would: nothing the person's filter answers in the page is asked
// of a server, at the first address or at any redirect.

#include <memory>
#include <string>

#include "http/HttpRequest.h"

namespace quiven {

// A request for the address; none when the filter answers it. Each redirect is asked of the filter before it is
// followed, and one the filter answers fails the request.
std::shared_ptr<HttpRequest> pageFetchRequest(const std::string& url);

}  // namespace quiven
