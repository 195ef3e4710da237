#include "ShareScheduler.h"

#include "platform/foundation/MainQueue.h"

namespace quiven {

namespace {

class MainLoopScheduler : public ShareScheduler {
public:
    TimerId after(double seconds, std::function<void()> block) override {
        return MainQueue::after(seconds, std::move(block));
    }
    void cancel(TimerId id) override { MainQueue::cancel(id); }
};

ShareScheduler* installed = nullptr;

}  // namespace

ShareScheduler& ShareScheduler::mainLoop() {
    // Never destroyed, so a late cancel still finds it.
    static auto* scheduler = new MainLoopScheduler();
    return *scheduler;
}

ShareScheduler& ShareScheduler::current() { return installed ? *installed : mainLoop(); }

void ShareScheduler::setCurrent(ShareScheduler* scheduler) { installed = scheduler; }

}  // namespace quiven
