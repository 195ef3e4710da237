#pragma once
// An on/off switch. Setting it in code sends nothing; the user's flip sends value-changed.

#include "platform/ui/Control.h"

namespace quiven {

class Switch : public Control {
public:
    explicit Switch(Rect frame = {});
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    // What the user's flip does: the new state, then the value-changed actions.
    void toggle();

private:
    friend struct SwitchSignals;
    bool on_ = false;
    bool settingInCode_ = false;
};

}  // namespace quiven
