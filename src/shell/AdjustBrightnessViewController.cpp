#include "shell/AdjustBrightnessViewController.h"

#include <algorithm>

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Slider.h"
#include "shell/QuivenBrowserAppDelegate.h"

namespace quiven {

void AdjustBrightnessViewController::loadView() {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 60});
    setView(root);
    slider_ = std::make_shared<Slider>(Rect{20, 15, 280, 30});
    slider_->setMinimumValue(kMinimum);
    slider_->setMaximumValue(1);
    slider_->setAutoresizingMask(View::FlexibleWidth);
    slider_->setAccessibilityIdentifier("brightness");
    slider_->addTarget(this, [this](Control&) { sliderChanged(); }, Control::ValueChanged);
    root->addSubview(slider_);
    setContentSizeForViewInPopover({320, 60});
}

void AdjustBrightnessViewController::viewDidLoad() {
    double dim = UserDefaults::standardUserDefaults().floatForKey("DimValue");
    slider_->setValue(1 - std::clamp(dim, 0.0, 1 - kMinimum));
}

void AdjustBrightnessViewController::sliderChanged() {
    UserDefaults::standardUserDefaults().setFloat("DimValue", static_cast<float>(1 - slider_->value()));
    if (auto* delegate = QuivenBrowserAppDelegate::sharedDelegate()) delegate->adjustBrightness();
}

}  // namespace quiven
