#pragma once
// The "working" overlay of the cloud-storage screens: a dark rounded box in the middle of the window with a spinner
// (or a picture) and a title. It lies over the whole window without taking its clicks; the screen under it stops
// taking input by itself.

#include <memory>
#include <string>

#include "platform/ui/View.h"
#include "sharing/core/ShareScheduler.h"

namespace quiven {

class ActivityIndicatorView;
class Image;
class ImageView;
class Label;

class CloudLoadingView : public View {
public:
    static constexpr double kBoxSize = 160;
    static constexpr double kFadeSeconds = 0.8;

    CloudLoadingView();
    explicit CloudLoadingView(const std::string& title);
    ~CloudLoadingView() override;

    // Over the key window (else the first window), at its size; the spinner runs unless a picture is set.
    void show();
    // Faded out over 0.8 s, or at once; then the spinner stops and the view goes.
    void dismissAnimated(bool animated);
    void setImage(std::shared_ptr<Image> image);
    // 1 and 2 are upright: the box then sits 18 points lower. The desktop never turns the window under the view, so
    // no orientation turns the view itself.
    int orientation() const { return orientation_; }
    void setOrientation(int orientation);

    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ActivityIndicatorView>& activityIndicator() const { return activityIndicator_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    // The box, in this view's coordinates.
    Rect boxFrame() const;
    bool isShowing() const { return superview() != nullptr; }

    void layoutSubviews() override;

private:
    void fadeStep();
    void finishDismissal();

    int orientation_ = 0;
    std::shared_ptr<View> box_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<ImageView> imageView_;
    ShareScheduler::TimerId fadeTimer_ = 0;
    int fadeFrame_ = 0;
};

}  // namespace quiven
