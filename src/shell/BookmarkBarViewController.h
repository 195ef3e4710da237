#pragma once
// The tablet's bookmark bar under the address bar: a sideways-scrolling strip of buttons for the links and folders
// of one folder ("bookmarkBarFolder"). A tap loads a link or shows a folder's list in a popover; a held press (the
// window's long press, routed by the button's tag) opens a link in a new tab. The strip is built again whenever the
// bookmark tree or the colour theme changes.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Geometry.h"
#include "platform/ui/Popover.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace quiven {

class Bookmark;
class BookmarkButton;

class BookmarkBarViewController : public ViewController, public ScrollViewDelegate, public PopoverDelegate {
public:
    static constexpr double kFirstX = 10;
    static constexpr double kHeight = 30;
    static constexpr double kMaxButtonWidth = 150;
    static constexpr double kGap = 18;
    static constexpr std::int64_t kFirstTag = 20000;

    BookmarkBarViewController();
    ~BookmarkBarViewController() override;

    std::shared_ptr<ScrollView> scrollView() const { return scrollView_; }
    std::shared_ptr<View> containerView() const { return containerView_; }
    double totalWidth() const { return totalWidth_; }
    std::shared_ptr<Popover> popoverController() const { return popover_; }
    // The strip's buttons, in order.
    std::vector<std::shared_ptr<BookmarkButton>> buttons() const;

    void loadView() override;
    void viewDidLoad() override;

    // The strip's frame (0, 0, totalWidth, 30); the scroll view's content takes its size.
    void adjustFrame();
    void adjustFrame2();
    void setColors();
    void closePopOver();
    void bookmarkButtonPressed(BookmarkButton& button);
    // A held button (the window's long press on tag 20000 and up) opens its link in a new tab.
    void bookmarkButtonLongPressed(std::int64_t tag);
    // Gives the button its tap action again.
    void addAction(BookmarkButton& button);
    // Builds the strip again from the store.
    void reset();

    // A button's title: a link's name, or a folder's name with " ▼".
    static std::string titleFor(const Bookmark& item);
    // The titles' colour under a colour theme.
    static Color titleColor(long long theme);

    // PopoverDelegate
    void popoverControllerDidDismissPopover(Popover&) override { forgetPopover(); }

private:
    void forgetPopover();

    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<View> containerView_;
    double totalWidth_ = 0;
    std::shared_ptr<Popover> popover_;
};

}  // namespace quiven
