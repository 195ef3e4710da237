#include "ShareActivityIndicator.h"

#include <cmath>
#include <utility>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace quiven {

namespace {

constexpr double kFrameRate = 30;

// Never destroyed: a display still up when the program ends would cancel its timers and free its widgets after
// the main loop and GTK are gone.
std::shared_ptr<ShareActivityIndicator>& shared() {
    static auto* indicator = new std::shared_ptr<ShareActivityIndicator>();
    return *indicator;
}

// The label's text in the largest bold font up to `size` that fits its width (the platform shrinks to fit).
void setFittingText(Label& label, const std::string& text, double size) {
    const double width = label.frame().width;
    while (size > 10 && Label::sizeOfText(text, Font::boldSystemFontOfSize(size)).width > width) size -= 1;
    label.setFont(Font::boldSystemFontOfSize(size));
    label.setText(text);
}

std::shared_ptr<Label> makeLabel(Rect frame, double fontSize) {
    auto label = std::make_shared<Label>(frame);
    label->setFont(Font::boldSystemFontOfSize(fontSize));
    label->setTextColor(Color::white());
    label->setShadowColor(Color::gray(0.33));
    label->setTextAlignment(TextAlignment::Center);
    label->setUserInteractionEnabled(false);
    return label;
}

}  // namespace

std::shared_ptr<ShareActivityIndicator> ShareActivityIndicator::currentIndicator() {
    auto& indicator = shared();
    if (!indicator) {
        Window* window = Application::sharedApplication().keyWindowOrFirst();
        const Size size = window ? window->bounds().size() : Size{};
        indicator.reset(new ShareActivityIndicator(
            {std::round(size.width / 2 - 80), std::round(size.height / 2 - 80), 160, 160}));
    }
    return indicator;
}

std::shared_ptr<ShareActivityIndicator> ShareActivityIndicator::existingIndicator() { return shared(); }

ShareActivityIndicator::ShareActivityIndicator(Rect frame) : View(frame) {
    setBackgroundColor(Color::gray(0, 0.5));
    setAlpha(0);
    setCornerRadius(10);
    setUserInteractionEnabled(false);
    setAutoresizesSubviews(true);
    setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin);
}

ShareActivityIndicator::~ShareActivityIndicator() {
    ShareScheduler& scheduler = ShareScheduler::current();
    if (fadeTimer_) scheduler.cancel(fadeTimer_);
    if (hideTimer_) scheduler.cancel(hideTimer_);
}

void ShareActivityIndicator::displayActivity(const std::string& text) {
    setSubMessage(text);
    showSpinner();
    setCenterMessage(std::nullopt);
    if (superview())
        persist();
    else
        show();
}

void ShareActivityIndicator::displayCompleted(const std::string& text) {
    setCenterMessage("\u2713");
    setSubMessage(text);
    if (spinner_) {
        spinner_->stopAnimating();
        spinner_->removeFromSuperview();
        spinner_.reset();
    }
    if (superview())
        persist();
    else
        show();
    hideAfterDelay();
}

void ShareActivityIndicator::setCenterMessage(const std::optional<std::string>& text) {
    if (!text) {
        if (centerMessageLabel_) centerMessageLabel_->removeFromSuperview();
        centerMessageLabel_.reset();
        return;
    }
    if (!centerMessageLabel_) {
        const Rect b = bounds();
        centerMessageLabel_ = makeLabel({12, std::round(b.height / 2 - 25), b.width - 24, 50}, 40);
        addSubview(centerMessageLabel_);
    }
    setFittingText(*centerMessageLabel_, *text, 40);
}

void ShareActivityIndicator::setSubMessage(const std::optional<std::string>& text) {
    if (!text) {
        if (subMessageLabel_) subMessageLabel_->removeFromSuperview();
        subMessageLabel_.reset();
        return;
    }
    if (!subMessageLabel_) {
        const Rect b = bounds();
        subMessageLabel_ = makeLabel({12, b.height - 45, b.width - 24, 30}, 17);
        addSubview(subMessageLabel_);
    }
    setFittingText(*subMessageLabel_, *text, 17);
}

void ShareActivityIndicator::showSpinner() {
    if (!spinner_) {
        spinner_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::WhiteLarge);
        const Rect b = bounds();
        const Size s = spinner_->frame().size();
        spinner_->setFrame({std::round(b.width / 2 - s.width / 2), std::round(b.height / 2 - s.height / 2), s.width,
                            s.height});
    }
    addSubview(spinner_);
    spinner_->startAnimating();
}

void ShareActivityIndicator::show() {
    if (!superview())
        if (Window* window = Application::sharedApplication().keyWindowOrFirst())
            window->addSubview(shared_from_this());
    if (hideTimer_) ShareScheduler::current().cancel(hideTimer_);
    hideTimer_ = 0;
    animateAlpha(1, kShowDuration);
}

void ShareActivityIndicator::persist() {
    if (hideTimer_) ShareScheduler::current().cancel(hideTimer_);
    hideTimer_ = 0;
    animateAlpha(1, kPersistDuration);
}

void ShareActivityIndicator::hide() {
    std::weak_ptr<View> weak = weak_from_this();
    animateAlpha(0, kHideDuration, [weak] {
        if (auto self = weak.lock()) static_cast<ShareActivityIndicator&>(*self).hidden();
    });
}

void ShareActivityIndicator::hideAfterDelay() {
    ShareScheduler& scheduler = ShareScheduler::current();
    if (hideTimer_) scheduler.cancel(hideTimer_);
    std::weak_ptr<View> weak = weak_from_this();
    hideTimer_ = scheduler.after(kHideDelay, [weak] {
        if (auto self = weak.lock()) {
            auto& indicator = static_cast<ShareActivityIndicator&>(*self);
            indicator.hideTimer_ = 0;
            indicator.hide();
        }
    });
}

void ShareActivityIndicator::hidden() {
    auto& indicator = shared();
    if (indicator && indicator->targetAlpha_ > 0) return;
    auto keep = shared_from_this();
    removeFromSuperview();
    if (indicator.get() == this) indicator.reset();
}

void ShareActivityIndicator::animateAlpha(double target, double duration, std::function<void()> completion) {
    ShareScheduler& scheduler = ShareScheduler::current();
    if (fadeTimer_) scheduler.cancel(fadeTimer_);
    fadeTimer_ = 0;
    if (auto interrupted = std::exchange(completion_, nullptr)) {
        targetAlpha_ = target;  // the interrupted fade's end sees where the display is going now
        interrupted();
    }
    targetAlpha_ = target;
    fromAlpha_ = alpha();
    elapsed_ = 0;
    duration_ = duration;
    completion_ = std::move(completion);
    step();
}

void ShareActivityIndicator::step() {
    fadeTimer_ = 0;
    const double frames = std::max(1.0, std::ceil(duration_ * kFrameRate - 1e-9));
    const double fraction = duration_ <= 0 ? 1 : std::min(1.0, elapsed_ / frames);
    setAlpha(fromAlpha_ + (targetAlpha_ - fromAlpha_) * fraction);
    if (fraction >= 1) {
        if (auto done = std::exchange(completion_, nullptr)) done();
        return;
    }
    elapsed_ += 1;
    std::weak_ptr<View> weak = weak_from_this();
    fadeTimer_ = ShareScheduler::current().after(duration_ / frames, [weak] {
        if (auto self = weak.lock()) static_cast<ShareActivityIndicator&>(*self).step();
    });
}

}  // namespace quiven
