/*
 * Shows a dark centred box with a spinner or picture and a title over the whole key window, and
 * removes it at once or after a fade. show sizes the view to the window, picks an orientation from
 * the window's shape if none is set, starts the spinner only when there is no picture, and adds
 * itself to the window. dismissAnimated either finishes at once or runs fadeStep on the share
 * scheduler, one frame per timer. layoutSubviews derives every piece's frame from boxFrame, so
 * size, orientation and picture changes are each followed by a relayout. The fade timer is shared
 * by dismissal, the fade steps and the destructor.
 */
#include "CloudLoadingView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace quiven {

namespace {

constexpr double kFrameRate = 30;
const Font kTitleFont = Font::boldSystemFontOfSize(16);

}  // namespace

// The untitled overlay is the titled one with an empty title.
CloudLoadingView::CloudLoadingView() : CloudLoadingView(std::string()) {}

CloudLoadingView::CloudLoadingView(const std::string& title) {
    // Takes the window's size now, so the first layout has bounds; show sets it again.
    if (Window* window = Application::sharedApplication().keyWindowOrFirst()) setFrame(window->bounds());
    setAutoresizingMask(FlexibleSize);
    // Clicks pass through the overlay to whatever lies below it.
    setUserInteractionEnabled(false);
    box_ = std::make_shared<View>();
    box_->setBackgroundColor(Color{0, 0, 0, 128 / 255.0});
    box_->setCornerRadius(6);
    addSubview(box_);
    activityIndicator_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::WhiteLarge);
    addSubview(activityIndicator_);
    imageView_ = std::make_shared<ImageView>();
    addSubview(imageView_);
    titleLabel_ = std::make_shared<Label>(Rect{}, title);
    titleLabel_->setTextColor(Color::white());
    titleLabel_->setFont(kTitleFont);
    titleLabel_->setTextAlignment(TextAlignment::Center);
    addSubview(titleLabel_);
    layoutSubviews();
}

CloudLoadingView::~CloudLoadingView() {
    // A pending fade step is cancelled along with the view.
    if (fadeTimer_) ShareScheduler::current().cancel(fadeTimer_);
}

Rect CloudLoadingView::boxFrame() const {
    const Rect b = bounds();
    // Example: in 320×480 bounds and orientation 1, the box lies at x 80, y 160 + 18 = 178.
    const double upright = orientation_ == 1 || orientation_ == 2 ? 18 : 0;
    return {std::floor(b.width / 2 - kBoxSize / 2), std::floor(b.height / 2 - kBoxSize / 2) + upright, kBoxSize, kBoxSize};
}

void CloudLoadingView::layoutSubviews() {
    if (!titleLabel_) return;  // sized before its pieces are made
    const Rect box = boxFrame();
    box_->setFrame(box);
    const Size spin = ActivityIndicatorView::sizeForStyle(ActivityIndicatorView::Style::WhiteLarge);
    // The spinner's centre sits 10 points above the box's centre, leaving the lower part for the
    // title.
    const Point spinCentre{std::floor(box.x + box.width / 2), std::floor(box.y + box.height / 2) - 10};
    activityIndicator_->setFrame({spinCentre.x - spin.width / 2, spinCentre.y - spin.height / 2, spin.width, spin.height});
    // One line of the title font, measured on text with an ascender and a descender; the title's
    // bottom sits 20 points above the box's bottom.
    const double line = Label::sizeOfText("Ag", kTitleFont).height;
    titleLabel_->setFrame({box.x + 10, box.maxY() - 20 - line, box.width - 20, line});
    // With no picture the image view shrinks to a point at the box's centre.
    const Size picture = imageView_->image() ? imageView_->image()->size() : Size{};
    imageView_->setFrame({box.x + (box.width - picture.width) / 2, box.y + (box.height - picture.height) / 2,
                          picture.width, picture.height});
}

void CloudLoadingView::setOrientation(int orientation) {
    if (orientation == orientation_) return;
    orientation_ = orientation;
    layoutSubviews();
}

void CloudLoadingView::setImage(std::shared_ptr<Image> image) {
    imageView_->setImage(std::move(image));
    layoutSubviews();
}

void CloudLoadingView::show() {
    Window* window = Application::sharedApplication().keyWindowOrFirst();
    if (!window) return;
    setFrame(window->bounds());
    // A window taller than wide stands upright.
    if (orientation_ == 0) orientation_ = window->bounds().height >= window->bounds().width ? 1 : 3;
    if (!imageView_->image()) activityIndicator_->startAnimating();
    setAlpha(1);
    // shared_from_this needs the view to be owned by a shared_ptr before show is called.
    window->addSubview(shared_from_this());
    layoutSubviews();
}

void CloudLoadingView::dismissAnimated(bool animated) {
    if (fadeTimer_) ShareScheduler::current().cancel(fadeTimer_);
    // A fade already under way is cancelled, so two fades never run together.
    fadeTimer_ = 0;
    if (!animated) return finishDismissal();
    // Starts again from frame 0, that is, alpha 1.
    fadeFrame_ = 0;
    fadeStep();
}

void CloudLoadingView::fadeStep() {
    fadeTimer_ = 0;
    const double frames = std::ceil(kFadeSeconds * kFrameRate);
    // Alpha falls linearly from 1 to 0 over the frames, one step every kFadeSeconds / frames
    // seconds.
    const double fraction = std::min(1.0, fadeFrame_ / frames);
    setAlpha(1 - fraction);
    if (fraction >= 1) return finishDismissal();
    ++fadeFrame_;
    // The timer holds only a weak pointer, so a pending step does not keep the view alive and is
    // skipped once it has gone.
    std::weak_ptr<View> weak = weak_from_this();
    fadeTimer_ = ShareScheduler::current().after(kFadeSeconds / frames, [weak] {
        if (auto self = weak.lock()) static_cast<CloudLoadingView&>(*self).fadeStep();
    });
}

void CloudLoadingView::finishDismissal() {
    // Keeps the view alive through removeFromSuperview in case the window held the last reference.
    auto keep = shared_from_this();
    activityIndicator_->stopAnimating();
    removeFromSuperview();
}

}  // namespace quiven
