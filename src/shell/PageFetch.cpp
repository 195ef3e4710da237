/*
 * Builds page fetches that never reach a server for an address the filter answers, whether first
 * or after a redirect.
 */
#include "PageFetch.h"

#include "store/FilteredCache.h"

namespace quiven {

std::shared_ptr<HttpRequest> pageFetchRequest(const std::string& url) {
    if (FilteredCache::answersLocally(url)) return nullptr;
    auto request = HttpRequest::requestWithURL(url);
    request->setRedirectCheck([](const std::string& next) { return !FilteredCache::answersLocally(next); });
    return request;
}

}  // namespace quiven
