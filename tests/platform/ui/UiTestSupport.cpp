#include "UiTestSupport.h"

#include <cstdlib>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/Application.h"

namespace quiven::test {

void UiTest::SetUpTestSuite() {
    if (!Application::initToolkit()) {
        std::fprintf(stderr, "No display: run under scripts/test or xvfb-run\n");
        std::abort();
    }
}

bool UiTest::waitFor(const std::function<bool()>& predicate, double seconds) {
    return MainQueue::runUntil(predicate, seconds);
}

}  // namespace quiven::test
