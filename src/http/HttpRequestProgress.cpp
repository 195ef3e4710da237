/*
 * Turns byte counts from a transfer into progress reports for the queue and the upload and
 * download delegates, and keeps one process-wide bandwidth budget that every request draws on.
 * Reports are built on the calling thread and delivered through callOnMain, where the delegate
 * slot is read again. The bandwidth state lives in a single Bandwidth object: bytes are added as
 * they move, measureBandwidthUsage closes each one-second window into a short history for the
 * average, and performThrottling pauses or resumes the read stream from the wake-up time it
 * computes. In WWAN mode the same limit applies only while reachability reports a WWAN connection.
 */
#include "http/HttpRequest.h"

#include <deque>

#include "http/HttpRequestInternal.h"
#include "http/Reachability.h"
#include "http/TransferLoop.h"
#include "platform/foundation/NotificationCenter.h"

// Progress reports to the queue and the progress delegates, and the bandwidth limit shared by all requests.

namespace quiven {

using namespace http_detail;

namespace {

// usedInLastSecond counts bytes in the window ending at measurementDate, tracker holds the totals
// of recent windows for the average, and throttleWakeUpTime is the monotonic time before which the
// read stream stays paused, 0 when none. The fields read without the lock are the atomic ones.
struct Bandwidth {
    std::mutex lock;
    std::atomic<std::uint64_t> maxPerSecond{0};
    std::uint64_t usedInLastSecond = 0;
    double measurementDate = 0;  // monotonic seconds; 0 before the first measurement
    std::deque<std::uint64_t> tracker;
    std::uint64_t average = 0;
    double throttleWakeUpTime = 0;
    std::atomic<bool> throttled{false};
    std::atomic<bool> wwanOnly{false};
};
// Allocated on first use and never freed, so every request shares one instance for the life of the
// process.
Bandwidth& bandwidth() {
    static Bandwidth* b = new Bandwidth;
    return *b;
}

// Never destroyed: its monitor's signal is not disconnected after GLib's statics may be gone.
std::unique_ptr<Reachability>& wwanReachability() {
    static auto* r = new std::unique_ptr<Reachability>();
    return *r;
}

}  // namespace

// ---- progress ----

HttpProgressDelegate* HttpRequest::progressSlot(Slot slot) const {
    std::lock_guard lock(cancelledLock_);
    // The Delegate slot has no progress delegate and yields null, so reports aimed at it are
    // dropped.
    switch (slot) {
    case Slot::Queue:
        return queue_;
    case Slot::UploadProgress:
        return uploadProgressDelegate_;
    case Slot::DownloadProgress:
        return downloadProgressDelegate_;
    case Slot::Delegate:
        break;
    }
    return nullptr;
}

void HttpRequest::sendProgress(Slot slot, std::function<void(HttpProgressDelegate&, HttpRequest&)> call) {
    // The slot is checked here to skip posting when nobody listens, and again on the main thread
    // because the delegate may have been cleared before the call runs.
    if (!progressSlot(slot)) return;
    callOnMain([slot, call = std::move(call)](HttpRequest& r) {
        if (HttpProgressDelegate* d = r.progressSlot(slot)) call(*d, r);
    });
}

void HttpRequest::updateProgressIndicator(Slot slot, std::uint64_t progress, std::uint64_t total) {
    // A zero total gives 0 instead of dividing by zero; 50 of 200 bytes gives 0.25. progressLock
    // keeps this report from interleaving with completion.
    float value = total == 0 ? 0.0f : static_cast<float>(static_cast<double>(progress) / static_cast<double>(total));
    std::lock_guard lock(progressLock);
    sendProgress(slot, [value](HttpProgressDelegate& d, HttpRequest&) { d.setProgress(value); });
}

void HttpRequest::incrementUploadSizeBy(std::int64_t amount) {
    sendProgress(Slot::Queue, [amount](HttpProgressDelegate& d, HttpRequest& r) { d.requestIncrementUploadSizeBy(r, amount); });
    sendProgress(Slot::UploadProgress,
                 [amount](HttpProgressDelegate& d, HttpRequest& r) { d.requestIncrementUploadSizeBy(r, amount); });
}

void HttpRequest::incrementDownloadSizeBy(std::int64_t amount) {
    sendProgress(Slot::Queue,
                 [amount](HttpProgressDelegate& d, HttpRequest& r) { d.requestIncrementDownloadSizeBy(r, amount); });
    sendProgress(Slot::DownloadProgress,
                 [amount](HttpProgressDelegate& d, HttpRequest& r) { d.requestIncrementDownloadSizeBy(r, amount); });
}

void HttpRequest::updateProgressIndicators() {
    // A request with a live main request reports nothing itself. Without accurate progress, the
    // single report happens once the request is complete and not yet counted.
    if (mainRequest_.lock()) return;
    if (showAccurateProgress_ || (complete_ && !updatedProgress_)) {
        updateUploadProgress();
        updateDownloadProgress();
    }
}

void HttpRequest::updateUploadProgress() {
    if (isCancelled() || totalBytesSent_ == 0) return;
    std::int64_t amount = 0;
    // The first reading that is not the whole body is taken as what the transport buffered at
    // once; it is removed from the expected upload size and from both sides of the fraction. With
    // postLength_ 1000 and a first reading of 200, a later 600 shows 400 of 800, or 0.5.
    if (uploadBufferSize_ == 0 && totalBytesSent_ != postLength_) {
        uploadBufferSize_ = totalBytesSent_.load();
        incrementUploadSizeBy(-static_cast<std::int64_t>(uploadBufferSize_.load()));
    }
    if (showAccurateProgress_) {
        // The first accurate reading before the end only sets the baseline; later amounts count
        // from lastBytesSent_.
        if (totalBytesSent_ != postLength_ && lastBytesSent_ == 0) return;
        amount = static_cast<std::int64_t>(totalBytesSent_ - lastBytesSent_);
    } else {
        // Without accurate progress a single unit is counted and the request is marked as
        // reported.
        amount = 1;
        updatedProgress_ = true;
    }
    if (amount == 0) return;
    sendProgress(Slot::Queue, [amount](HttpProgressDelegate& d, HttpRequest& r) { d.requestDidSendBytes(r, amount); });
    sendProgress(Slot::UploadProgress,
                 [amount](HttpProgressDelegate& d, HttpRequest& r) { d.requestDidSendBytes(r, amount); });
    updateProgressIndicator(Slot::UploadProgress, totalBytesSent_ - uploadBufferSize_, postLength_ - uploadBufferSize_);
}

void HttpRequest::updateDownloadProgress() {
    // No report before headers, while a redirect or credential step is pending, or while the
    // length is unknown and the body still arriving.
    if (!haveResponseHeaders_ || needsRedirect_ || authenticationNeeded_ != 0) return;
    if (contentLength_ == 0 && !complete_) return;
    // Bytes from an earlier partial download count toward both the sum and the total: 300 resumed
    // plus 200 read against a length of 700 shows 500 of 1000.
    std::uint64_t sum = totalBytesRead_ + partialDownloadSize_;
    std::int64_t amount;
    if (showAccurateProgress_ && contentLength_ != 0) {
        amount = static_cast<std::int64_t>(sum - lastBytesRead_);
        if (amount == 0) return;
    } else {
        amount = 1;
        updatedProgress_ = true;
    }
    sendProgress(Slot::Queue, [amount](HttpProgressDelegate& d, HttpRequest& r) { d.requestDidReceiveBytes(r, amount); });
    sendProgress(Slot::DownloadProgress,
                 [amount](HttpProgressDelegate& d, HttpRequest& r) { d.requestDidReceiveBytes(r, amount); });
    updateProgressIndicator(Slot::DownloadProgress, sum, contentLength_ + partialDownloadSize_);
    lastBytesRead_ = sum;
}

void HttpRequest::removeUploadProgressSoFar() {
    // Takes back everything sent so far and sets the bar to zero, so a later resend counts from
    // the start.
    std::int64_t amount = -static_cast<std::int64_t>(totalBytesSent_.load());
    sendProgress(Slot::Queue, [amount](HttpProgressDelegate& d, HttpRequest& r) { d.requestDidSendBytes(r, amount); });
    sendProgress(Slot::UploadProgress,
                 [amount](HttpProgressDelegate& d, HttpRequest& r) { d.requestDidSendBytes(r, amount); });
    updateProgressIndicator(Slot::UploadProgress, 0, postLength_);
}

// ---- bandwidth ----

void HttpRequest::setMaxBandwidthPerSecond(std::uint64_t bytes) {
    auto& b = bandwidth();
    std::lock_guard lock(b.lock);
    b.maxPerSecond = bytes;
    // A new limit measures from now: bytes moved before it was set are not held against it.
    b.usedInLastSecond = 0;
    // A measurementDate of 0 makes the next measureBandwidthUsage open a fresh window.
    b.measurementDate = 0;
    b.throttleWakeUpTime = 0;
}
std::uint64_t HttpRequest::maxBandwidthPerSecond() { return bandwidth().maxPerSecond; }

void HttpRequest::incrementBandwidthUsedInLastSecond(std::uint64_t bytes) {
    auto& b = bandwidth();
    std::lock_guard lock(b.lock);
    b.usedInLastSecond += bytes;
}

std::uint64_t HttpRequest::averageBandwidthUsedPerSecond() {
    auto& b = bandwidth();
    std::lock_guard lock(b.lock);
    return b.average;
}

bool HttpRequest::isBandwidthThrottled() {
    auto& b = bandwidth();
    // In WWAN mode the limit applies only while reachability has set throttled; otherwise any
    // nonzero limit throttles. Only atomics are read, so no lock is taken.
    return b.throttled || (!b.wwanOnly && b.maxPerSecond != 0);
}

namespace {
// Closes the current window. t is how far the old window end lies from now; each elapsed second
// drops one old entry, and the history is cut to five before the new total is pushed, so the
// average spans at most six windows. An idle window clears the history, so the average falls to 0.
void recordBandwidthUsage(Bandwidth& b, double now) {
    if (b.usedInLastSecond != 0) {
        double t = b.measurementDate - now;
        while (!b.tracker.empty() && (t < 0 || b.tracker.size() > 5)) {
            b.tracker.pop_front();
            t += 1;
        }
    } else {
        b.tracker.clear();
    }
    b.tracker.push_back(b.usedInLastSecond);
    b.measurementDate = now + 1;
    b.usedInLastSecond = 0;
    std::uint64_t sum = 0;
    for (auto v : b.tracker) sum += v;
    b.average = b.tracker.empty() ? 0 : sum / b.tracker.size();
}
}  // namespace

void HttpRequest::measureBandwidthUsage() {
    auto& b = bandwidth();
    std::lock_guard lock(b.lock);
    double now = monotonicNow();
    // A window that has ended, or none yet, is recorded first, which resets usedInLastSecond for
    // the new window.
    if (b.measurementDate == 0 || b.measurementDate < now) recordBandwidthUsage(b, now);
    std::uint64_t max = b.maxPerSecond;
    // Bytes over the limit push the wake-up past the window's end in proportion: with a limit of
    // 1000 and 1500 used, the stream wakes 0.5 s after measurementDate.
    if (isBandwidthThrottled() && max != 0 && b.usedInLastSecond > max)
        b.throttleWakeUpTime =
            b.measurementDate + static_cast<double>(b.usedInLastSecond - max) / static_cast<double>(max);
}

std::uint64_t HttpRequest::maxUploadReadLength() {
    auto& b = bandwidth();
    std::lock_guard lock(b.lock);
    std::uint64_t max = b.maxPerSecond;
    // Reads at most a quarter of the limit, trimmed to what the window has left: limit 1000 with
    // 900 used gives 100, with 1000 used gives 0. With no limit the result is 0.
    std::uint64_t toRead = max / 4;
    if (max != 0 && b.usedInLastSecond + toRead > max) toRead = b.usedInLastSecond >= max ? 0 : max - b.usedInLastSecond;
    // When nothing may be read, or the window has ended, the stream is held until measurementDate.
    if (toRead == 0 || b.measurementDate == 0 || b.measurementDate < monotonicNow())
        b.throttleWakeUpTime = b.measurementDate;
    return toRead;
}

void HttpRequest::performThrottling() {
    // Does nothing without a transfer; otherwise pauses the read stream while the wake-up time
    // lies ahead and schedules it in every other case.
    if (!transfer_) return;
    measureBandwidthUsage();
    if (isBandwidthThrottled()) {
        double wake;
        {
            auto& b = bandwidth();
            std::lock_guard lock(b.lock);
            wake = b.throttleWakeUpTime;
        }
        if (wake != 0 && wake > monotonicNow()) {
            unscheduleReadStream();
        } else {
            scheduleReadStream();
        }
    } else {
        scheduleReadStream();
    }
}

bool HttpRequest::isNetworkReachableViaWWAN() {
    // Asks a fresh reachability object each time, not the monitored one.
    return Reachability::reachabilityForInternetConnection()->currentReachabilityStatus() == ReachableViaWWAN;
}

namespace {
// Runs on each reachability change notification, so throttled follows whether the connection is
// WWAN.
void reachabilityChanged() { bandwidth().throttled = HttpRequest::isNetworkReachableViaWWAN(); }
}  // namespace

void HttpRequest::throttleBandwidthForWWANUsingLimit(std::uint64_t limit) {
    auto& b = bandwidth();
    b.wwanOnly = true;
    b.maxPerSecond = limit;
    auto& r = wwanReachability();
    // The monitor and observer are set up once and keyed on the Bandwidth object, so repeated
    // calls only change the limit; the flag is then set at once instead of waiting for the first
    // notification.
    if (!r) {
        r = Reachability::reachabilityForInternetConnection();
        r->startNotifier();
        NotificationCenter::defaultCenter().addObserver(&b, kReachabilityChangedNotification,
                                                        [](const Notification&) { reachabilityChanged(); });
    }
    reachabilityChanged();
}

void HttpRequest::setShouldThrottleBandwidthForWWAN(bool on) {
    if (on) {
        throttleBandwidthForWWANUsingLimit(14800);
        return;
    }
    // Turning it off removes the observer and monitor and clears the limit, including one set
    // through setMaxBandwidthPerSecond.
    auto& b = bandwidth();
    NotificationCenter::defaultCenter().removeObserver(&b, kReachabilityChangedNotification);
    wwanReachability().reset();
    b.maxPerSecond = 0;
    b.wwanOnly = false;
    b.throttled = false;
}

}  // namespace quiven
