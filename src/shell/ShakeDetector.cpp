#include "ShakeDetector.h"

#include <cmath>

namespace quiven {

bool AccelerationIsShaking(const Acceleration& last, const Acceleration& current, double threshold) {
    double dx = std::fabs(last.x - current.x), dy = std::fabs(last.y - current.y), dz = std::fabs(last.z - current.z);
    return (dx > threshold && dy > threshold) || (dx > threshold && dz > threshold) ||
           (dy > threshold && dz > threshold);
}

bool ShakeDetector::accelerometerDidAccelerate(const Acceleration& sample) {
    if (!lastAcceleration_) {
        lastAcceleration_ = sample;
        return false;
    }
    if (!histeresisExcited_ && AccelerationIsShaking(*lastAcceleration_, sample, kShakeThreshold)) {
        histeresisExcited_ = true;
        lastAcceleration_ = sample;
        return true;
    }
    if (histeresisExcited_ && !AccelerationIsShaking(*lastAcceleration_, sample, kCalmThreshold))
        histeresisExcited_ = false;
    lastAcceleration_ = sample;
    return false;
}

}  // namespace quiven
