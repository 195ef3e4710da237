#pragma once
// The quick-scroll pad: a narrow strip along the page's right edge between two buttons. A finger on the strip (tag
// 2222) scrolls the page to the same fraction of its length and moves the position marker there; the buttons run
// the browser actions stored for them ("qs1_ButtonType" above, "qs2_ButtonType" below).

#include <memory>

#include "platform/ui/ViewController.h"

namespace quiven {

class FSButton;
class ImageView;
class TouchView;

// What the pad asks of the main view controller.
class ScrollPadCallback {
public:
    virtual ~ScrollPadCallback() = default;
    // Scrolls the current page to a fraction (0 top, 1 end) of what it can scroll.
    virtual void scrollToPercent(double /*fraction*/) {}
    virtual void scrollPageUpButtonPressed() {}
    virtual void scrollPageDownButtonPressed() {}
};

class CustomScrollerViewController : public ViewController {
public:
    static constexpr std::int64_t kScrollAreaTag = 2222;
    static constexpr double kWidth = 26;

    explicit CustomScrollerViewController(ScrollPadCallback* callback);

    void loadView() override;
    void viewDidLoad() override;

    // The buttons follow their stored actions, the quick-scroll theme and "QS_trans".
    void updateButtons();
    // A finger at a height of the view it touched (in the strip's coordinates): only the strip scrolls.
    void handleTouches(const View& touched, double y);
    // Shows the marker at a fraction of the strip (at least 0.001, at most 1).
    void updateScrollPosition(double fraction);
    void scrollUp();
    void scrollDown();

    std::shared_ptr<FSButton> upButton() const { return upButton_; }
    std::shared_ptr<FSButton> downButton() const { return downButton_; }
    std::shared_ptr<TouchView> scrollArea() const { return scrollArea_; }
    std::shared_ptr<ImageView> currentPositionImage() const { return currentPositionImage_; }

private:
    void layout();
    void placeMarker();

    ScrollPadCallback* callback_;
    std::shared_ptr<FSButton> upButton_, downButton_;
    std::shared_ptr<TouchView> scrollArea_;
    std::shared_ptr<ImageView> currentPositionImage_;
    double fraction_ = 0.001;
};

}  // namespace quiven
