#pragma once
// A navigation bar tinted by the colour theme; it follows "changeTheme" from the moment it enters a superview.

#include "platform/ui/NavigationBar.h"

namespace quiven {

class ColoredUINavigationBar : public NavigationBar {
public:
    static constexpr std::int64_t kTag = 134;

    explicit ColoredUINavigationBar(Rect frame = {}) : NavigationBar(frame) {}
    ~ColoredUINavigationBar() override;

    void doChangeTheme();
    void willMoveToSuperview(View* newSuperview) override;

private:
    bool observing_ = false;
};

}  // namespace quiven
