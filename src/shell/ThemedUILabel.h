#pragma once
// A bar title label in the theme's text colours: dark on the light "Gray" theme, white with a black shadow on the
// others. It follows "changeTheme" from the moment it enters a superview.

#include "platform/ui/Label.h"

namespace quiven {

class ThemedUILabel : public Label {
public:
    explicit ThemedUILabel(Rect frame = {}) : Label(frame) {}
    ~ThemedUILabel() override;

    void setThemeColor();
    void willMoveToSuperview(View* newSuperview) override;

private:
    bool observing_ = false;
};

}  // namespace quiven
