#pragma once
// A queue of HTTP requests that starts suspended, runs four at once, forwards the requests' callbacks to one
// delegate, adds up their byte counts into one upload and one download progress, and by default cancels the rest
// when one fails. With accurate progress, each GET added while suspended gets a HEAD twin that runs first and
// tells the queue the size to expect.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "http/HttpRequest.h"
#include "http/Operation.h"

namespace quiven {

// Raised when something other than an HttpRequest is added.
class HttpNetworkQueueException : public std::runtime_error {
public:
    HttpNetworkQueueException(std::string name, const std::string& reason)
        : std::runtime_error(reason), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

class HttpNetworkQueue : public OperationQueue, public HttpQueueDelegate {
public:
    static std::shared_ptr<HttpNetworkQueue> queue();
    ~HttpNetworkQueue() override;
    // A new suspended queue with the same delegate, callbacks, progress delegates and switches; counts start at 0.
    std::shared_ptr<HttpNetworkQueue> copy() const;

    void addOperation(std::shared_ptr<Operation> op) override;
    void addHEADOperation(const std::shared_ptr<Operation>& op);
    void cancelAllOperations() override;
    // Starts the queue.
    void go() { setSuspended(false); }
    // Cancels everything, forgets the delegates and callbacks, and suspends.
    void reset();

    HttpRequestDelegate* delegate() const { return delegate_; }
    void setDelegate(HttpRequestDelegate* d) { delegate_ = d; }
    void setRequestDidStartSelector(RequestSelector s) { requestDidStartSelector_ = std::move(s); }
    void setRequestDidReceiveResponseHeadersSelector(RequestSelector s) {
        requestDidReceiveResponseHeadersSelector_ = std::move(s);
    }
    void setRequestDidFinishSelector(RequestSelector s) { requestDidFinishSelector_ = std::move(s); }
    void setRequestDidFailSelector(RequestSelector s) { requestDidFailSelector_ = std::move(s); }
    // Called when the count of requests drops to 0.
    void setQueueDidFinishSelector(std::function<void(HttpNetworkQueue&)> s) { queueDidFinishSelector_ = std::move(s); }

    HttpProgressDelegate* uploadProgressDelegate() const { return uploadProgressDelegate_; }
    HttpProgressDelegate* downloadProgressDelegate() const { return downloadProgressDelegate_; }
    // Setting one shows 0 on it at once.
    void setUploadProgressDelegate(HttpProgressDelegate* d);
    void setDownloadProgressDelegate(HttpProgressDelegate* d);

    std::uint64_t bytesUploadedSoFar() const { return bytesUploadedSoFar_; }
    std::uint64_t totalBytesToUpload() const { return totalBytesToUpload_; }
    std::uint64_t bytesDownloadedSoFar() const { return bytesDownloadedSoFar_; }
    std::uint64_t totalBytesToDownload() const { return totalBytesToDownload_; }
    bool shouldCancelAllRequestsOnFailure() const { return shouldCancelAllRequestsOnFailure_; }
    void setShouldCancelAllRequestsOnFailure(bool b) { shouldCancelAllRequestsOnFailure_ = b; }
    int requestsCount() const { return requestsCount_; }
    bool showAccurateProgress() const { return showAccurateProgress_; }
    void setShowAccurateProgress(bool b) { showAccurateProgress_ = b; }
    Dictionary userInfo() const;
    void setUserInfo(Dictionary d);

    // What the requests report (on the main thread).
    void requestStarted(HttpRequest& r) override;
    void requestReceivedResponseHeaders(HttpRequest& r) override;
    void requestFinished(HttpRequest& r) override;
    void requestFailed(HttpRequest& r) override;
    void authenticationNeededForRequest(HttpRequest& r) override;
    void proxyAuthenticationNeededForRequest(HttpRequest& r) override;
    bool respondsToAuthenticationNeeded() const override;
    bool respondsToProxyAuthenticationNeeded() const override;
    void requestDidReceiveBytes(HttpRequest& r, std::int64_t amount) override;
    void requestDidSendBytes(HttpRequest& r, std::int64_t amount) override;
    void requestIncrementDownloadSizeBy(HttpRequest& r, std::int64_t amount) override;
    void requestIncrementUploadSizeBy(HttpRequest& r, std::int64_t amount) override;

private:
    HttpNetworkQueue();
    void send(const RequestSelector& s, HttpRequest& r);
    static void resetProgressDelegate(HttpProgressDelegate* d);
    static void updateProgress(HttpProgressDelegate* d, std::uint64_t progress, std::uint64_t total);

    HttpRequestDelegate* delegate_ = nullptr;
    RequestSelector requestDidStartSelector_, requestDidReceiveResponseHeadersSelector_, requestDidFinishSelector_,
        requestDidFailSelector_;
    std::function<void(HttpNetworkQueue&)> queueDidFinishSelector_;
    HttpProgressDelegate* uploadProgressDelegate_ = nullptr;
    HttpProgressDelegate* downloadProgressDelegate_ = nullptr;
    std::atomic<std::uint64_t> bytesUploadedSoFar_{0}, totalBytesToUpload_{0}, bytesDownloadedSoFar_{0},
        totalBytesToDownload_{0};
    bool shouldCancelAllRequestsOnFailure_ = true;
    int requestsCount_ = 0;
    bool showAccurateProgress_ = false;
    mutable std::mutex userInfoLock_;
    Dictionary userInfo_;
};

}  // namespace quiven
