#include "ShareRequest.h"

#include <utility>

#include "platform/foundation/MainQueue.h"

namespace quiven {

std::shared_ptr<ShareRequest> ShareRequest::requestWithURL(std::string url, std::optional<std::string> params,
                                                           FinishedHandler isFinished,
                                                           std::optional<std::string> method, bool autostart) {
    std::shared_ptr<ShareRequest> request(
        new ShareRequest(std::move(url), std::move(params), std::move(isFinished), std::move(method)));
    if (autostart) request->start();
    return request;
}

ShareRequest::ShareRequest(std::string url, std::optional<std::string> params, FinishedHandler isFinished,
                           std::optional<std::string> method)
    : url_(std::move(url)), params_(std::move(params)), method_(std::move(method)), isFinished_(std::move(isFinished)) {}

ShareRequest::~ShareRequest() {
    if (connection_) {
        connection_->setDelegate(nullptr);
        if (!connection_->complete()) connection_->cancel();
    }
}

void ShareRequest::start() {
    data_.clear();
    result_.reset();
    response_.reset();
    headers_.clear();
    success_ = false;
    connection_ = HttpRequest::requestWithURL(url_);
    // No cache answers for a service call, and no logins but the ones a service puts in its headers.
    connection_->setDownloadCache(nullptr);
    connection_->setShouldPresentAuthenticationDialog(false);
    connection_->setUseKeychainPersistence(false);
    connection_->setUseSessionPersistence(false);
    connection_->setTimeOutSeconds(kTimeoutSeconds);
    if (headerFields_) connection_->setRequestHeaders(*headerFields_);
    if (params_) {
        connection_->setRequestMethod(method_.value_or("POST"));
        connection_->setPostBody(Data(params_->begin(), params_->end()));
        if (!connection_->requestHeaders().contains("Content-Type"))
            connection_->addRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    }
    connection_->setDelegate(this);
    self_ = shared_from_this();
    connection_->startAsynchronous();
}

void ShareRequest::cancel() {
    if (connection_) {
        connection_->setDelegate(nullptr);
        if (!connection_->complete()) connection_->cancel();
    }
    isFinished_ = nullptr;
    // The loop may still be calling into this request: let go on its next turn.
    MainQueue::keepAliveUntilPostedWorkRuns(std::move(self_));
}

void ShareRequest::takeResponse(HttpRequest& request) {
    if (request.responseStatusCode() <= 0) return;
    headers_ = request.responseHeaders();
    response_ = HTTPURLResponse(request.url(), request.responseStatusCode(),
                                std::vector<std::pair<std::string, std::string>>(headers_.begin(), headers_.end()));
    data_ = request.responseData().value_or(Data{});
}

void ShareRequest::requestFinished(HttpRequest& request) {
    takeResponse(request);
    finish();
}

void ShareRequest::requestFailed(HttpRequest& request) {
    // A failure ends the exchange like a reply: the service decides from the status (none without a reply).
    takeResponse(request);
    finish();
}

void ShareRequest::finish() {
    success_ = response_ && (response_->statusCode() == 200 || response_->statusCode() == 201);
    auto keep = std::move(self_);
    if (auto handler = std::exchange(isFinished_, nullptr)) handler(*this);
    // The HTTP request is still calling into this one: it goes on the loop's next turn.
    MainQueue::keepAliveUntilPostedWorkRuns(keep);
}

const std::string& ShareRequest::getResult() {
    if (!result_) result_.emplace(data_.begin(), data_.end());
    return *result_;
}

}  // namespace quiven
