#pragma once
// The service sharers' tests: a shown window for their screens to come up over, an empty keychain, a network that
// is always there and time that moves only when the test says so.

#include <memory>

#include "../platform/ui/UiTestSupport.h"
#include "SharingTestSupport.h"
#include "platform/foundation/Keychain.h"
#include "platform/ui/Window.h"

namespace quiven::test {

class ServiceSharerTest : public UiTest {
protected:
    void SetUp() override {
        window_ = showWindow({0, 0, 900, 700});
        Keychain::useMemoryKeychain();
        Share::setConnectivityCheck([] { return true; });
        ShareScheduler::setCurrent(&clock_);
    }
    void TearDown() override {
        clearScreens();
        clock_.advance(5);
        ShareScheduler::setCurrent(nullptr);
        Share::setConnectivityCheck(nullptr);
        window_->close();
    }

    std::shared_ptr<Window> window_;
    FakeScheduler clock_;
};

}  // namespace quiven::test
