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
    started_ = false;
    const bool sending = sharer_->tryToSend();
    // Nothing will report back when no send started (refused).
    if (!sending || !started_) finish();
}

void OfflineSharer::finish() {
    std::lock_guard lock(mutex_);
    readyToFinish_ = true;
    wake_.notify_all();
}

void OfflineSharer::release() {
    if (sharer_) sharer_->setShareDelegate(nullptr);
    sharer_.reset();
}

void OfflineSharer::sharerStartedSending(Sharer&) { started_ = true; }

void OfflineSharer::sharerFinishedSending(Sharer& sharer) {
    sharer.setShareDelegate(nullptr);
    Share::removeQueuedEntry(uid_);
    finish();
}

void OfflineSharer::sharerFailedWithError(Sharer& sharer, const Error&, bool) {
    sharer.setShareDelegate(nullptr);
    finish();
}

void OfflineSharer::sharerCancelledSending(Sharer& sharer) {
    sharer.setShareDelegate(nullptr);
    finish();
}

}  // namespace quiven
