#pragma once
// The device's accelerometer. Desktops have none: `isAvailable` is false and no sample ever arrives unless a
// sensor back end (or a test) delivers one. Samples reach the delegate on the main thread.

#include <mutex>

namespace quiven {

// One sample in units of gravity.
struct Acceleration {
    double x = 0, y = 0, z = 0;
};

class AccelerometerDelegate {
public:
    virtual ~AccelerometerDelegate() = default;
    virtual void accelerometerDidAccelerate(const Acceleration&) {}
};

class Accelerometer {
public:
    static Accelerometer& sharedAccelerometer();

    AccelerometerDelegate* delegate() const;
    void setDelegate(AccelerometerDelegate* delegate);  // not owned
    bool isAvailable() const { return false; }

    // Hands one sample to the delegate on the main thread (from a sensor back end, or a test).
    void deliver(const Acceleration& sample);

private:
    Accelerometer() = default;
    mutable std::mutex mutex_;
    AccelerometerDelegate* delegate_ = nullptr;
};

}  // namespace quiven
