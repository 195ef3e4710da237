#pragma once
// A list of choices. Buttons are indexed in order: the destructive button (if any) first, then the others in the
// order given, then the cancel button (if any). Shown in a view it covers that view's window with the buttons at
// the bottom; shown from a rectangle or a bar button it is a popover without its cancel button, where a tap
// outside counts as the cancel button. A click on button i tells the delegate clickedButtonAtIndex, then that the
// sheet will and did dismiss; dismissing in code tells only the latter two.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace quiven {

class ActionSheet;
class BarButtonItem;
class Button;
class Popover;
class View;

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet&, long /*buttonIndex*/) {}
    virtual void willPresentActionSheet(ActionSheet&) {}
    virtual void didPresentActionSheet(ActionSheet&) {}
    virtual void willDismissWithButtonIndex(ActionSheet&, long /*buttonIndex*/) {}
    virtual void didDismissWithButtonIndex(ActionSheet&, long /*buttonIndex*/) {}
};

class ActionSheet : public std::enable_shared_from_this<ActionSheet> {
public:
    ActionSheet(const std::string& title, ActionSheetDelegate* delegate, const std::string& cancelButtonTitle,
                const std::string& destructiveButtonTitle, const std::vector<std::string>& otherButtonTitles = {});
    ~ActionSheet();
    ActionSheet(const ActionSheet&) = delete;
    ActionSheet& operator=(const ActionSheet&) = delete;

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title) { title_ = title; }
    ActionSheetDelegate* delegate() const { return delegate_; }
    void setDelegate(ActionSheetDelegate* delegate) { delegate_ = delegate; }
    std::int64_t tag() const { return tag_; }
    void setTag(std::int64_t tag) { tag_ = tag; }

    // Adds a button after the others (after the cancel button too, as the platform does; set the cancel index
    // again to move it).
    long addButtonWithTitle(const std::string& title);
    long numberOfButtons() const { return static_cast<long>(titles_.size()); }
    std::string buttonTitleAtIndex(long index) const;
    long cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(long index) { cancelIndex_ = index; }
    long destructiveButtonIndex() const { return destructiveIndex_; }
    void setDestructiveButtonIndex(long index) { destructiveIndex_ = index; }
    long firstOtherButtonIndex() const;
    // The button shown for index i while the sheet is up (its touch-up-inside action answers the sheet).
    std::shared_ptr<Button> buttonAtIndex(long index) const;

    void showInView(View* view);
    void showFromRect(Rect rect, View* view, bool animated);
    void showFromBarButtonItem(BarButtonItem& item, bool animated);
    bool isVisible() const { return visible_; }
    bool isInPopover() const { return popover_ != nullptr; }
    // The view the sheet's buttons lie in while shown.
    std::shared_ptr<View> sheetView() const { return sheet_; }

    void dismissWithClickedButtonIndex(long index, bool animated);
    // What a click on button i does.
    void clickButtonAtIndex(long index);

    static std::vector<std::shared_ptr<ActionSheet>> visibleSheets();
    // The sheet shown last in a view of the window (or tree) whose top view is `root`, if any.
    static std::shared_ptr<ActionSheet> sheetCovering(const View* root);
    // What the Escape key does on a sheet shown in a view: a click on its cancel button; without one, nothing (the
    // sheet asks for a choice).
    void pressEscape();

private:
    struct PopoverWatcher;
    void build(bool inPopover, double width);
    void presented();
    void teardown();

    std::string title_;
    ActionSheetDelegate* delegate_;
    std::vector<std::string> titles_;
    long cancelIndex_ = -1;
    long destructiveIndex_ = -1;
    std::int64_t tag_ = 0;
    bool visible_ = false;
    std::shared_ptr<View> sheet_;
    std::shared_ptr<View> cover_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::shared_ptr<Popover> popover_;
    std::unique_ptr<PopoverWatcher> watcher_;
};

}  // namespace quiven
