#include "shell/BrightnessViewController.h"

#include <algorithm>

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/View.h"

namespace quiven {

void BrightnessViewController::loadView() {
    auto v = std::make_shared<View>(Rect{0, 0, 320, 480});
    v->setBackgroundColor(Color::black());
    v->setUserInteractionEnabled(false);
    v->setAutoresizingMask(View::FlexibleSize);
    setView(v);
}

void BrightnessViewController::viewDidLoad() {
    double dim = UserDefaults::standardUserDefaults().floatForKey("DimValue");
    view()->setAlpha(dim > kLaunchCap ? kLaunchCap : std::max(0.0, dim));
}

}  // namespace quiven
