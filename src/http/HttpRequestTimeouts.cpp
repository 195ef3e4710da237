/*
 * Holds the periodic status check run while a transfer is open: it applies throttling, restarts or
 * fails an idle transfer, and folds curl's upload count into progress and activity.
 */
#include "http/HttpRequest.h"

#include "http/HttpRequestInternal.h"
#include "http/TransferLoop.h"

// Time-outs: the status check the loop runs while a transfer is open, retrying or failing an idle one.

namespace quiven {

using namespace http_detail;

// ---- status checks and timeouts ----

void HttpRequest::updateStatus() {
    checkRequestStatus();
    std::lock_guard lock(cancelledLock_);
    // The timer stops once the request is no longer running.
    if (!inProgress_ || complete_) {
        statusTimerRunning_ = false;
        if (loop_) loop_->setTimed(self(), false);
    }
}

bool HttpRequest::shouldTimeOut() const {
    if (!transfer_ || !readStreamIsScheduled_ || lastActivityTime_ == 0) return false;
    double idle = monotonicNow() - lastActivityTime_;
    // With a 10 s limit: no body times out after 10 s, an upload past its first buffered bytes
    // after 10 s, any other upload after 15 s.
    if (timeOutSeconds_ > 0 && idle > timeOutSeconds_) {
        if (postLength_ == 0) return true;
        if (uploadBufferSize_ != 0 && totalBytesSent_ > uploadBufferSize_) return true;
        return idle > timeOutSeconds_ * 1.5;
    }
    return false;
}

void HttpRequest::checkRequestStatus() {
    std::lock_guard lock(cancelledLock_);
    if (isCancelled() || complete_) return;
    performThrottling();
    if (shouldTimeOut()) {
        // Retries restart the transfer until the count is spent.
        if (retryCount_ < numberOfTimesToRetryOnTimeout_) {
            ++retryCount_;
            destroyReadStream();
            prepareRestart();
            startRequest();
        } else {
            failWithError(makeError(RequestTimedOutErrorType, "The request timed out"));
            cancelLoad();
            complete_ = true;
        }
        return;
    }
    if (transfer_) {
        // Upload progress counts as activity and bandwidth, so a slow upload is not timed out.
        if (postLength_ != 0) {
            lastBytesSent_ = totalBytesSent_.load();
            curl_off_t sent = 0;
            curl_easy_getinfo(transfer_->easy, CURLINFO_SIZE_UPLOAD_T, &sent);
            totalBytesSent_ = static_cast<std::uint64_t>(sent);
            if (totalBytesSent_ > lastBytesSent_) {
                lastActivityTime_ = monotonicNow();
                incrementBandwidthUsedInLastSecond(totalBytesSent_ - lastBytesSent_);
            }
        }
        updateProgressIndicators();
    }
}

}  // namespace quiven
