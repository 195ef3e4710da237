#include "OfflineSharer.h"

#include <atomic>
#include <chrono>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Image.h"
#include "sharing/core/Share.h"
#include "sharing/core/SharerRegistry.h"

namespace quiven {

namespace fs = std::filesystem;

namespace {

std::atomic<double> timeoutSeconds{OfflineSharer::kDefaultTimeoutSeconds};

// Replays whose wait ran out while their send was under way, kept as their sharer's listener until it reports
// (main thread only; never destroyed, as a sharer may still report while the program ends).
std::set<std::shared_ptr<OfflineSharer>>& lateReplays() {
    static auto* replays = new std::set<std::shared_ptr<OfflineSharer>>;
    return *replays;
}

// The file stays until the share was sent: a quit during the replay leaves it for the next start.
std::optional<Data> readData(const std::optional<fs::path>& dataFile) {
    if (!dataFile) return std::nullopt;
    std::optional<Data> bytes;
    if (FILE* f = std::fopen(dataFile->c_str(), "rb")) {
        bytes.emplace();
        unsigned char buffer[65536];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f)) bytes->insert(bytes->end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

}  // namespace

void OfflineSharer::setTimeout(double seconds) { timeoutSeconds = seconds; }

std::set<std::string> OfflineSharer::sendsStillUnderWay() {
    std::set<std::string> uids;
    for (const auto& replay : lateReplays()) uids.insert(replay->uid());
    return uids;
}

OfflineSharer::OfflineSharer(ShareItem item, std::string sharerId, std::string uid)
    : item_(std::move(item)), sharerId_(std::move(sharerId)), uid_(std::move(uid)) {}

OfflineSharer::~OfflineSharer() = default;

bool OfflineSharer::isExecuting() const {
    std::lock_guard lock(mutex_);
    return executing_;
}

bool OfflineSharer::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

bool OfflineSharer::shouldRun() const {
    if (isCancelled()) return false;
    std::lock_guard lock(mutex_);
    return !finished_ && !readyToFinish_;
}

void OfflineSharer::start() {
    {
        std::lock_guard lock(mutex_);
        executing_ = true;
    }
    auto self = std::static_pointer_cast<OfflineSharer>(shared_from_this());
    Worker::detach([self] { self->main(); });
}

void OfflineSharer::cancel() {
    Operation::cancel();
    std::lock_guard lock(mutex_);
    wake_.notify_all();
}

void OfflineSharer::main() {
    if (shouldRun()) {
        auto self = std::static_pointer_cast<OfflineSharer>(shared_from_this());
        MainQueue::postAndWait([self] { self->share(); });
        std::unique_lock lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds.load());
        if (!wake_.wait_until(lock, deadline, [&] { return readyToFinish_ || isCancelled(); }))
            Logf("sharing: a queued share for %s did not report back in time", sharerId_.c_str());
    }
    MainQueue::postAndWait([this] { release(); });
    {
        std::lock_guard lock(mutex_);
        executing_ = false;
        finished_ = true;
    }
    operationDidFinish();
}

void OfflineSharer::share() {
    sharer_ = SharerRegistry::create(sharerId_);
    // Nothing will ever send an entry of a service this program does not have.
    if (!sharer_) {
        Logf("sharing: a queued share for %s is dropped: there is no such service", sharerId_.c_str());
        Share::removeQueuedEntry(uid_);
        return finish();
    }
    sharer_->setItem(item_);
    sharer_->setQuiet(true);
    sharer_->setShareDelegate(this);
    // A quiet sharer never asks for a login: a service the user left stays unsent, and its entry goes.
    if (!sharer_->isAuthorized()) {
        Share::removeQueuedEntry(uid_);
        return finish();
    }
    // Offline again: the entry waits in the list for the next replay (sending would queue it a second time).
    if (sharer_->shareRequiresInternetConnection() && !Share::connected()) return finish();
    const auto dataFile = Share::offlineQueueDataFile(uid_, sharerId_, item_.shareType());
    if (item_.shareType() == ShareType::Image || item_.shareType() == ShareType::File) {
        std::optional<Data> bytes = readData(dataFile);
        // Without its data the entry can never be sent.
        if (!bytes) {
            Logf("sharing: a queued share for %s is dropped: its data is gone", sharerId_.c_str());
            Share::removeQueuedEntry(uid_);
            return finish();
        }
        if (item_.shareType() == ShareType::Image)
            sharer_->item().setImage(Image::imageWithData(*bytes));
        else
            sharer_->item().setData(std::move(*bytes));
    }
    sending_ = true;
    const bool sending = sharer_->tryToSend();
    if (reported_) return;
    if (!sending) {
        // Online, and the service does not take the item: no replay will ever send it.
        sending_ = false;
        reported_ = true;
        sharer_->setShareDelegate(nullptr);
        Share::queuedShareFailed(uid_, ShareLocalizedString("%@ does not take this share.", {sharer_->sharerTitle()}),
                                 true);
        finish();
    }
}

void OfflineSharer::finish() {
    std::lock_guard lock(mutex_);
    readyToFinish_ = true;
    wake_.notify_all();
}

void OfflineSharer::release() {
    // The wait ran out while the send is under way: its report still decides, and until then the share is not
    // replayed again (a send that succeeds late would otherwise go twice).
    if (sharer_ && sending_ && !reported_ && !isCancelled()) {
        lateReplays().insert(std::static_pointer_cast<OfflineSharer>(shared_from_this()));
        return;
    }
    if (sharer_) sharer_->setShareDelegate(nullptr);
    sharer_.reset();
}

template <class Outcome>
void OfflineSharer::settle(Sharer& sharer, Outcome outcome) {
    if (reported_) return;
    reported_ = true;
    sending_ = false;
    sharer.setShareDelegate(nullptr);
    auto self = std::static_pointer_cast<OfflineSharer>(shared_from_this());
    outcome();
    finish();
    if (lateReplays().erase(self)) sharer_.reset();
}

void OfflineSharer::sharerStartedSending(Sharer&) {}

void OfflineSharer::sharerFinishedSending(Sharer& sharer) {
    settle(sharer, [this] { Share::removeQueuedEntry(uid_); });
}

void OfflineSharer::sharerFailedWithError(Sharer& sharer, const Error& error, bool shouldRelogin) {
    // A refused login does not pass by itself: a quiet replay never asks for it again.
    settle(sharer, [&] {
        Share::queuedShareFailed(
            uid_, error.description.empty() ? ShareLocalizedString("There was an error while sharing") : error.description,
            shouldRelogin);
    });
}

void OfflineSharer::sharerCancelledSending(Sharer& sharer) {
    settle(sharer, [this] { Share::queuedShareFailed(uid_, ShareLocalizedString("The share was cancelled."), false); });
}

}  // namespace quiven
