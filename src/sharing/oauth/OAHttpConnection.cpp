#include "OAHttpConnection.h"

#include <strings.h>

namespace quiven {

std::unique_ptr<OAURLConnection> OAHttpConnection::start(const MutableURLRequest& source, Callbacks callbacks) {
    auto request = HttpRequest::requestWithURL(source.URL());
    if (!request) return nullptr;
    request->setRequestMethod(source.HTTPMethod());
    // The library sets the length from the body itself.
    for (const auto& [name, value] : source.allHTTPHeaderFields())
        if (strcasecmp(name.c_str(), "Content-Length") != 0) request->addRequestHeader(name, value);
    if (!source.HTTPBody().empty()) request->setPostBody(Data(source.HTTPBody().begin(), source.HTTPBody().end()));
    request->setTimeOutSeconds(source.timeoutInterval());
    // Signed requests carry a fresh nonce; no cached reply can answer them.
    request->setDownloadCache(nullptr);
    std::unique_ptr<OAHttpConnection> connection(new OAHttpConnection(std::move(request), std::move(callbacks)));
    connection->request_->setDelegate(connection.get());
    connection->request_->startAsynchronous();
    return connection;
}

OAHttpConnection::OAHttpConnection(std::shared_ptr<HttpRequest> request, Callbacks callbacks)
    : request_(std::move(request)), callbacks_(std::move(callbacks)) {}

OAHttpConnection::~OAHttpConnection() { cancel(); }

void OAHttpConnection::cancel() {
    if (!request_) return;
    request_->setDelegate(nullptr);
    if (!request_->complete()) request_->cancel();
    request_.reset();
}

void OAHttpConnection::requestFinished(HttpRequest& request) {
    // The handlers may destroy this connection: take what they need first.
    Callbacks callbacks = callbacks_;
    const HttpHeaders headers = request.responseHeaders();
    HTTPURLResponse response(request.url(), request.responseStatusCode(),
                             std::vector<std::pair<std::string, std::string>>(headers.begin(), headers.end()));
    const Data body = request.responseData().value_or(Data{});
    if (callbacks.didReceiveResponse) callbacks.didReceiveResponse(response);
    if (callbacks.didReceiveData && !body.empty())
        callbacks.didReceiveData(reinterpret_cast<const char*>(body.data()), body.size());
    if (callbacks.didFinishLoading) callbacks.didFinishLoading();
}

void OAHttpConnection::requestFailed(HttpRequest& request) {
    // A 401 or 407 the library could not answer with a login (none given, or a challenge it does not know, such
    // as OAuth's own) is still a reply: the caller reads its status and body.
    if (const auto e = request.error();
        e && e->domain == NetworkRequestErrorDomain &&
        (e->code == AuthenticationErrorType || e->code == InternalErrorWhileApplyingCredentialsType) &&
        request.responseStatusCode() >= 400)
        return requestFinished(request);
    Callbacks callbacks = callbacks_;
    const Error error = request.error().value_or(Error{NetworkRequestErrorDomain, ConnectionFailureErrorType,
                                                       "The request failed", {}});
    if (request.responseStatusCode() > 0 && callbacks.didReceiveResponse) {
        const HttpHeaders headers = request.responseHeaders();
        callbacks.didReceiveResponse(HTTPURLResponse(
            request.url(), request.responseStatusCode(),
            std::vector<std::pair<std::string, std::string>>(headers.begin(), headers.end())));
    }
    if (callbacks.didFailWithError) callbacks.didFailWithError(error);
}

}  // namespace quiven
