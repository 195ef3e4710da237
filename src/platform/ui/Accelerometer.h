#pragma once
// The device's accelerometer, read from the kernel's industrial-I/O sensors (IioAccelerometer): `isAvailable` is
// false on a machine without one, and then no sample arrives. Samples reach the delegate on the main thread.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

namespace quiven {

// One sample in units of gravity.
struct Acceleration {
    double x = 0, y = 0, z = 0;
};

// An accelerometer of the kernel's industrial I/O subsystem, read through sysfs: "in_accel_{x,y,z}_raw" with their
// "in_accel_scale" (or a scale per axis) in m/s² per unit, and an offset where the device gives one.
class IioAccelerometer {
public:
    static constexpr const char* kDevices = "/sys/bus/iio/devices";
    // The first device under the folder that measures acceleration on all three axes.
    static std::optional<std::filesystem::path> findDevice(const std::filesystem::path& devices = kDevices);
    // One sample in units of gravity; nullopt when a value cannot be read.
    static std::optional<Acceleration> read(const std::filesystem::path& device);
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
    // Whether a sensor was found by startUpdates.
    bool isAvailable() const;

    // Looks for a sensor under the folder and, when there is one, reads it every `interval` seconds on the main
    // thread and hands each sample to the delegate. Without one nothing happens.
    static constexpr double kUpdateInterval = 0.1;
    void startUpdates(const std::filesystem::path& devices = IioAccelerometer::kDevices,
                      double interval = kUpdateInterval);
    void stopUpdates();

    // Hands one sample to the delegate on the main thread (from a sensor back end, or a test).
    void deliver(const Acceleration& sample);

private:
    Accelerometer() = default;
    mutable std::mutex mutex_;
    AccelerometerDelegate* delegate_ = nullptr;
    std::optional<std::filesystem::path> device_;
    std::uint64_t timer_ = 0;
};

}  // namespace quiven
