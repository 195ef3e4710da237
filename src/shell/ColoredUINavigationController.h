#pragma once
// A navigation controller whose bar takes the colour theme and follows "changeTheme". Most screens shown modally
// or in popovers are wrapped in one.

#include "platform/ui/NavigationController.h"

namespace quiven {

class ColoredUINavigationController : public NavigationController {
public:
    explicit ColoredUINavigationController(std::shared_ptr<ViewController> root = nullptr)
        : NavigationController(std::move(root)) {}
    ~ColoredUINavigationController() override;

    void doChangeTheme();
    void viewDidLoad() override;
};

}  // namespace quiven
