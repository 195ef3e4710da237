#include "shell/CustomScrollerViewController.h"

#include <algorithm>

#include "common/QuivenStrings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TouchView.h"
#include "shell/FSButton.h"

namespace quiven {

namespace {

constexpr double kButton = 26;
constexpr double kGap = 2;
constexpr double kMarkHeight = 5;

// The pad lays its pieces out again whenever the main view gives it a new height.
class PadView : public View {
public:
    using View::View;
    std::function<void()> resized;
    void layoutSubviews() override {
        if (resized) resized();
    }
};

}  // namespace

CustomScrollerViewController::CustomScrollerViewController(ScrollPadCallback* callback) : callback_(callback) {}

void CustomScrollerViewController::loadView() {
    auto pad = std::make_shared<PadView>(Rect{0, 0, kWidth, 200});
    pad->resized = [this] { layout(); };
    upButton_ = std::make_shared<FSButton>(Rect{0, 0, kButton, kButton});
    downButton_ = std::make_shared<FSButton>(Rect{0, 0, kButton, kButton});
    scrollArea_ = std::make_shared<TouchView>();
    scrollArea_->setTag(kScrollAreaTag);
    // A dark, translucent track that shows on light and dark pages alike.
    scrollArea_->setBackgroundColor(Color{0.16, 0.18, 0.2, 0.35});
    scrollArea_->setCornerRadius(5);
    scrollArea_->setTouchHandler([this](TouchView& view, TouchView::Phase phase, Point at) {
        if (phase != TouchView::Phase::Ended) handleTouches(view, at.y);
    });
    pad->addSubview(scrollArea_);
    pad->addSubview(upButton_);
    pad->addSubview(downButton_);
    setView(pad);
    layout();
}

void CustomScrollerViewController::viewDidLoad() {
    currentPositionImage_ = std::make_shared<ImageView>(Rect{0, 5, 25, 5}, Image::imageNamed("placement.png"));
    scrollArea_->addSubview(currentPositionImage_);
    updateButtons();
}

void CustomScrollerViewController::layout() {
    double h = view()->frame().height;
    downButton_->setFrame({0, std::max(0.0, h - kButton), kButton, kButton});
    scrollArea_->setFrame({0, kButton + kGap, kWidth, std::max(0.0, h - 2 * (kButton + kGap))});
    placeMarker();
}

void CustomScrollerViewController::updateButtons() {
    auto& defaults = UserDefaults::standardUserDefaults();
    double alpha = defaults.floatForKey(kSTR_QUICK_SCROLL_TRANSPARENCY);
    upButton_->setFsButtonType(defaults.integerForKey("qs1_ButtonType"));
    upButton_->setupWithType(FSButton::QuickScroll);
    downButton_->setFsButtonType(defaults.integerForKey("qs2_ButtonType"));
    downButton_->setupWithType(FSButton::QuickScroll);
    upButton_->setAlpha(alpha);
    downButton_->setAlpha(alpha);
}

void CustomScrollerViewController::handleTouches(const View& touched, double y) {
    if (touched.tag() != kScrollAreaTag) return;
    double h = scrollArea_->frame().height;
    double fraction = y > 0 && h != 0 ? std::min(1.0, y / h) : 0.0;
    if (callback_) callback_->scrollToPercent(fraction);
    updateScrollPosition(fraction);
}

void CustomScrollerViewController::updateScrollPosition(double fraction) {
    if (fraction <= 0) fraction = 0.001;
    if (fraction > 1) fraction = 1;
    fraction_ = fraction;
    // A position to show: the mark a page that could not scroll hid comes back.
    if (currentPositionImage_) currentPositionImage_->setHidden(false);
    placeMarker();
}

// The strip clips what it holds: at the page's end the mark stays inside, on the strip's last five points.
void CustomScrollerViewController::placeMarker() {
    if (!currentPositionImage_) return;
    double h = scrollArea_->frame().height;
    currentPositionImage_->setFrame({0, std::max(0.0, std::min(fraction_ * h, h - kMarkHeight)), 25, kMarkHeight});
}

void CustomScrollerViewController::scrollUp() {
    if (callback_) callback_->scrollPageUpButtonPressed();
}

void CustomScrollerViewController::scrollDown() {
    if (callback_) callback_->scrollPageDownButtonPressed();
}

}  // namespace quiven
