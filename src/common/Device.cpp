#include "Device.h"

#include <atomic>

namespace quiven {

namespace {
std::atomic<bool> g_tablet{false};
}

bool Device::isIpad() { return g_tablet.load(std::memory_order_relaxed); }
void Device::setIsIpad(bool tablet) { g_tablet.store(tablet, std::memory_order_relaxed); }

}  // namespace quiven
