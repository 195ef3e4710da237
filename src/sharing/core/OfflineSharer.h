#pragma once
// Replays one share that was queued while offline: on a worker of the manager's queue it hands the share to a quiet
// sharer on the main thread and waits until that sharer reports back. It also ends when the sharer starts no send
// (refused, or the network went away again) and, at the latest, after a time-out, so a service that never answers
// cannot hold the queue; a send still under way then keeps its replay as its listener, so that its late report is
// taken as any other and the share is not replayed meanwhile. Only a share sent, or one nothing can ever send,
// leaves the list; a failed one is counted (Share::queuedShareFailed).

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "http/Operation.h"
#include "sharing/core/ShareItem.h"
#include "sharing/core/Sharer.h"

namespace quiven {

class OfflineSharer : public Operation, public SharerDelegate {
public:
    static constexpr double kDefaultTimeoutSeconds = 120;

    OfflineSharer(ShareItem item, std::string sharerId, std::string uid);
    ~OfflineSharer() override;

    void start() override;
    void cancel() override;
    bool isExecuting() const override;
    bool isFinished() const override;
    // Neither cancelled, finished nor told to finish.
    bool shouldRun() const;

    // Main thread: the quiet sharer, its item's data file, tryToSend.
    void share();
    // Lets the worker end.
    void finish();

    const ShareItem& item() const { return item_; }
    const std::string& sharerId() const { return sharerId_; }
    const std::string& uid() const { return uid_; }

    // How long a replay may wait for its sharer (tests shorten it).
    static void setTimeout(double seconds);
    // Main thread: the uids of replays whose wait ran out while their send was still under way.
    static std::set<std::string> sendsStillUnderWay();

    void sharerStartedSending(Sharer&) override;
    void sharerFinishedSending(Sharer& sharer) override;
    void sharerFailedWithError(Sharer& sharer, const Error& error, bool shouldRelogin) override;
    void sharerCancelledSending(Sharer& sharer) override;

private:
    void main();
    void release();
    // Main thread: the sharer's one report, taken once.
    template <class Outcome>
    void settle(Sharer& sharer, Outcome outcome);

    ShareItem item_;
    std::string sharerId_;
    std::string uid_;
    std::shared_ptr<Sharer> sharer_;  // main thread only
    bool sending_ = false;            // main thread only: a send started and has not reported yet
    bool reported_ = false;           // main thread only
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool readyToFinish_ = false;
    bool executing_ = false;
    bool finished_ = false;
};

}  // namespace quiven
