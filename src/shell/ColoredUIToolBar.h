#pragma once
// A toolbar tinted by the colour theme; its items redraw in the new tint on every "changeTheme".

#include "platform/ui/Toolbar.h"

namespace quiven {

class ColoredUIToolBar : public Toolbar {
public:
    explicit ColoredUIToolBar(Rect frame = {}) : Toolbar(frame) {}
    ~ColoredUIToolBar() override;

    void doChangeTheme();
    void willMoveToSuperview(View* newSuperview) override;

private:
    bool observing_ = false;
};

}  // namespace quiven
