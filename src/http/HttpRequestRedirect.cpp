#include "http/HttpRequest.h"

#include "http/HttpRequestInternal.h"
#include "http/HttpURL.h"

// Redirects: which answers are followed, what the next request keeps of the last one, the limit on hops and the
// caller's check of each.

namespace quiven {

using namespace http_detail;

// Follows a Location on 301, 302, 303 and 307; 303 (and, unless asked to keep it, 301 and 302) turns into a GET.
void HttpRequest::applyRedirectRules() {
    int status = responseStatusCode_;
    const std::string* location = header(responseHeaders_, "Location");
    if (shouldRedirect_ && location && ((status > 300 && status <= 303) || status == 307)) {
        std::string next = HttpURL::resolve(url_, *location);
        auto from = HttpURL::parse(url_);
        auto to = HttpURL::parse(next);
        if (to && (to->scheme == "http" || to->scheme == "https")) {
            bool sameOrigin = from && from->sameOrigin(*to);
            if (status == 307 || (shouldUseRFC2616RedirectBehaviour_ && status != 303)) {
                // Method, body and headers stay; the cookies are those of the new address.
                requestHeaders_.erase("Cookie");
                if (!sameOrigin) requestHeaders_.erase("Authorization");
            } else {
                requestMethod_ = "GET";
                postBody_.clear();
                compressedPostBody_.reset();
                shouldStreamPostDataFromDisk_ = false;
                postLength_ = 0;
                HttpHeaders kept;
                if (auto* ua = header(requestHeaders_, "User-Agent")) kept["User-Agent"] = *ua;
                requestHeaders_ = std::move(kept);
                haveBuiltRequestHeaders_ = false;
            }
            if (!sameOrigin) {
                // Credentials belong to the old host.
                username_.clear();
                password_.clear();
                domain_.clear();
                requestAuthentication_.reset();
                requestCredentials_.reset();
                authenticationScheme_.clear();
                authenticationRealm_.reset();
                messageAuthorization_ = {};
            }
            url_ = next;
            needsRedirect_ = true;
            requestCookies_.clear();
        }
    }
}

void HttpRequest::performRedirect() {
    // The caller's check runs outside the request's lock, which a cancel from another thread takes.
    const bool allowed = !redirectCheck_ || redirectCheck_(url());
    std::lock_guard lock(cancelledLock_);
    complete_ = true;
    needsRedirect_ = false;
    ++redirectCount_;
    if (redirectCount_ >= 6) {
        failWithError(makeError(TooMuchRedirectionErrorType, "The request failed because it redirected too many times"));
        complete_ = true;
    } else if (!allowed) {
        failWithError(makeError(RedirectRefusedErrorType, "The request was not allowed to follow its redirect"));
        complete_ = true;
    } else {
        main();
    }
}

}  // namespace quiven
