#pragma once
// Tells a shake from accelerometer samples: one report per shake, the next only after the device has calmed down.

#include <optional>

#include "platform/ui/Accelerometer.h"

namespace quiven {

// Whether at least two of the three axes differ by more than the threshold.
bool AccelerationIsShaking(const Acceleration& last, const Acceleration& current, double threshold);

class ShakeDetector {
public:
    static constexpr double kShakeThreshold = 0.74;
    static constexpr double kCalmThreshold = 0.2;

    // Feeds one sample; returns true when it completes a shake that must be reported.
    bool accelerometerDidAccelerate(const Acceleration& sample);

private:
    std::optional<Acceleration> lastAcceleration_;
    bool histeresisExcited_ = false;
};

}  // namespace quiven
