#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "StoreTest.h"
#include "platform/foundation/MainQueue.h"
#include "store/DataBase.h"
#include "store/DataBaseRescue.h"

namespace quiven::test {

// Holds the rescues' copies while it lives, until release(): once a copy's read of the damaged file has begun (before
// it carries a row), or once the new file is whole (before its hand-over).
class HeldRescue {
public:
    enum At { kReadBegun, kCopied };
    explicit HeldRescue(At at = kCopied) {
        const auto hold = [this] {
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
        };
        if (at == kReadBegun)
            rescue::setReadBegunHook(hold);
        else
            DataBase::setCopyHook([hold](bool copied) {
                if (copied) hold();
            });
    }
    ~HeldRescue() {
        release();
        StoreTest::waitForRescue();
        rescue::setReadBegunHook(nullptr);
        DataBase::setCopyHook(nullptr);
    }
    HeldRescue(const HeldRescue&) = delete;
    HeldRescue& operator=(const HeldRescue&) = delete;
    // Turns the main loop until a copy is held.
    bool held() {
        return MainQueue::runUntil(
            [this] {
                std::lock_guard lock(mutex_);
                return held_;
            },
            60);
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false, released_ = false;
};

}  // namespace quiven::test
