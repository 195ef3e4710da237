#pragma once
// The dimming overlay: a black view over the whole window whose opacity is "DimValue". Touches pass through it.

#include "platform/ui/ViewController.h"

namespace quiven {

class BrightnessViewController : public ViewController {
public:
    static constexpr double kLaunchCap = 0.7;
    static constexpr double kAdjustCap = 0.85;

    void loadView() override;
    void viewDidLoad() override;
};

}  // namespace quiven
