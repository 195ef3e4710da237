#pragma once
// A value picked on a continuous scale. Setting it in code sends nothing; the user's drag sends value-changed.

#include "platform/ui/Control.h"

namespace quiven {

class Slider : public Control {
public:
    explicit Slider(Rect frame = {});
    double value() const { return value_; }
    void setValue(double value, bool animated = false);
    double minimumValue() const { return minimum_; }
    void setMinimumValue(double v);
    double maximumValue() const { return maximum_; }
    void setMaximumValue(double v);
    // What the user's drag to `value` does.
    void slideTo(double value);

private:
    friend struct SliderSignals;
    void updateRange();
    double value_ = 0;
    double minimum_ = 0;
    double maximum_ = 1;
    bool settingInCode_ = false;
};

}  // namespace quiven
