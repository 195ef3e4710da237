#include "http/HttpNetworkQueue.h"

namespace quiven {

HttpNetworkQueue::HttpNetworkQueue() : OperationQueue(4) { setSuspended(true); }

std::shared_ptr<HttpNetworkQueue> HttpNetworkQueue::queue() {
    return std::shared_ptr<HttpNetworkQueue>(new HttpNetworkQueue);
}

HttpNetworkQueue::~HttpNetworkQueue() {
    // Requests outlive the queue: they must not report to it any more.
    for (auto& op : operations())
        if (auto r = std::dynamic_pointer_cast<HttpRequest>(op); r && r->queue() == this) r->setQueue(nullptr);
}

std::shared_ptr<HttpNetworkQueue> HttpNetworkQueue::copy() const {
    auto q = queue();
    q->delegate_ = delegate_;
    q->requestDidStartSelector_ = requestDidStartSelector_;
    q->requestDidReceiveResponseHeadersSelector_ = requestDidReceiveResponseHeadersSelector_;
    q->requestDidFinishSelector_ = requestDidFinishSelector_;
    q->requestDidFailSelector_ = requestDidFailSelector_;
    q->queueDidFinishSelector_ = queueDidFinishSelector_;
    q->uploadProgressDelegate_ = uploadProgressDelegate_;
    q->downloadProgressDelegate_ = downloadProgressDelegate_;
    q->shouldCancelAllRequestsOnFailure_ = shouldCancelAllRequestsOnFailure_;
    q->showAccurateProgress_ = showAccurateProgress_;
    q->userInfo_ = userInfo();
    return q;
}

Dictionary HttpNetworkQueue::userInfo() const {
    std::lock_guard lock(userInfoLock_);
    return userInfo_;
}
void HttpNetworkQueue::setUserInfo(Dictionary d) {
    std::lock_guard lock(userInfoLock_);
    userInfo_ = std::move(d);
}

void HttpNetworkQueue::addOperation(std::shared_ptr<Operation> op) {
    auto r = std::dynamic_pointer_cast<HttpRequest>(op);
    if (!r)
        throw HttpNetworkQueueException("AttemptToAddInvalidRequest",
                                        "Attempted to add an object that was not an HttpRequest to an HttpNetworkQueue");
    ++requestsCount_;
    if (showAccurateProgress_) {
        r->buildPostBody();
        if (r->requestMethod() == "GET" && isSuspended()) {
            auto head = r->HEADRequest();
            addHEADOperation(head);
            r->addDependency(head);
            if (r->shouldResetDownloadProgress()) {
                resetProgressDelegate(downloadProgressDelegate_);
                r->setShouldResetDownloadProgress(false);
            }
        }
        totalBytesToUpload_ += r->postLength();
    } else {
        ++totalBytesToDownload_;
        ++totalBytesToUpload_;
    }
    if (r->shouldResetUploadProgress()) {
        resetProgressDelegate(uploadProgressDelegate_);
        r->setShouldResetUploadProgress(false);
    }
    r->setShowAccurateProgress(showAccurateProgress_);
    r->setQueue(this);
    OperationQueue::addOperation(r);
}

void HttpNetworkQueue::addHEADOperation(const std::shared_ptr<Operation>& op) {
    auto r = std::dynamic_pointer_cast<HttpRequest>(op);
    if (!r) return;
    r->setRequestMethod("HEAD");
    r->setQueuePriority(10);
    r->setShowAccurateProgress(true);
    r->setQueue(this);
    OperationQueue::addOperation(r);
}

void HttpNetworkQueue::cancelAllOperations() {
    bytesUploadedSoFar_ = 0;
    totalBytesToUpload_ = 0;
    bytesDownloadedSoFar_ = 0;
    totalBytesToDownload_ = 0;
    OperationQueue::cancelAllOperations();
}

void HttpNetworkQueue::reset() {
    cancelAllOperations();
    delegate_ = nullptr;
    uploadProgressDelegate_ = nullptr;
    downloadProgressDelegate_ = nullptr;
    requestDidStartSelector_ = nullptr;
    requestDidReceiveResponseHeadersSelector_ = nullptr;
    requestDidFinishSelector_ = nullptr;
    requestDidFailSelector_ = nullptr;
    queueDidFinishSelector_ = nullptr;
    setSuspended(true);
}

void HttpNetworkQueue::setUploadProgressDelegate(HttpProgressDelegate* d) {
    uploadProgressDelegate_ = d;
    resetProgressDelegate(d);
}
void HttpNetworkQueue::setDownloadProgressDelegate(HttpProgressDelegate* d) {
    downloadProgressDelegate_ = d;
    resetProgressDelegate(d);
}

void HttpNetworkQueue::resetProgressDelegate(HttpProgressDelegate* d) {
    if (d) d->setProgress(0.0f);
}

void HttpNetworkQueue::updateProgress(HttpProgressDelegate* d, std::uint64_t progress, std::uint64_t total) {
    if (!d) return;
    double value = total == 0 ? 0.0 : static_cast<double>(progress) / static_cast<double>(total);
    d->setProgress(static_cast<float>(std::min(value, 1.0)));
}

void HttpNetworkQueue::send(const RequestSelector& s, HttpRequest& r) {
    if (s && delegate_) s(*delegate_, r);
}

void HttpNetworkQueue::requestStarted(HttpRequest& r) { send(requestDidStartSelector_, r); }
void HttpNetworkQueue::requestReceivedResponseHeaders(HttpRequest& r) {
    send(requestDidReceiveResponseHeadersSelector_, r);
}

void HttpNetworkQueue::requestFinished(HttpRequest& r) {
    --requestsCount_;
    send(requestDidFinishSelector_, r);
    if (requestsCount_ == 0 && queueDidFinishSelector_) queueDidFinishSelector_(*this);
}

void HttpNetworkQueue::requestFailed(HttpRequest& r) {
    --requestsCount_;
    send(requestDidFailSelector_, r);
    if (requestsCount_ == 0 && queueDidFinishSelector_) queueDidFinishSelector_(*this);
    if (shouldCancelAllRequestsOnFailure_ && requestsCount_ > 0) cancelAllOperations();
}

void HttpNetworkQueue::authenticationNeededForRequest(HttpRequest& r) {
    if (delegate_ && delegate_->respondsToAuthenticationNeeded()) delegate_->authenticationNeededForRequest(r);
}
void HttpNetworkQueue::proxyAuthenticationNeededForRequest(HttpRequest& r) {
    if (delegate_ && delegate_->respondsToProxyAuthenticationNeeded()) delegate_->proxyAuthenticationNeededForRequest(r);
}
bool HttpNetworkQueue::respondsToAuthenticationNeeded() const {
    return delegate_ && delegate_->respondsToAuthenticationNeeded();
}
bool HttpNetworkQueue::respondsToProxyAuthenticationNeeded() const {
    return delegate_ && delegate_->respondsToProxyAuthenticationNeeded();
}

void HttpNetworkQueue::requestIncrementUploadSizeBy(HttpRequest&, std::int64_t amount) {
    totalBytesToUpload_ += static_cast<std::uint64_t>(amount);
}
void HttpNetworkQueue::requestIncrementDownloadSizeBy(HttpRequest&, std::int64_t amount) {
    totalBytesToDownload_ += static_cast<std::uint64_t>(amount);
}
void HttpNetworkQueue::requestDidSendBytes(HttpRequest&, std::int64_t amount) {
    bytesUploadedSoFar_ += static_cast<std::uint64_t>(amount);
    updateProgress(uploadProgressDelegate_, bytesUploadedSoFar_, totalBytesToUpload_);
}
void HttpNetworkQueue::requestDidReceiveBytes(HttpRequest&, std::int64_t amount) {
    bytesDownloadedSoFar_ += static_cast<std::uint64_t>(amount);
    updateProgress(downloadProgressDelegate_, bytesDownloadedSoFar_, totalBytesToDownload_);
}

}  // namespace quiven
