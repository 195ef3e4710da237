#include "platform/ui/Accelerometer.h"

#include "platform/foundation/MainQueue.h"

namespace quiven {

Accelerometer& Accelerometer::sharedAccelerometer() {
    static Accelerometer instance;
    return instance;
}

AccelerometerDelegate* Accelerometer::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void Accelerometer::setDelegate(AccelerometerDelegate* delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

void Accelerometer::deliver(const Acceleration& sample) {
    // The delegate is read again on the main thread, so one cleared meanwhile hears nothing.
    MainQueue::post([this, sample] {
        if (AccelerometerDelegate* d = delegate()) d->accelerometerDidAccelerate(sample);
    });
}

}  // namespace quiven
