#pragma once
// A modal message with buttons (and optionally a text field), drawn inside the key window (or the popover that is
// up) over a dimmed cover that takes every click: a separate dialog window depends on the window manager to be
// stacked and painted. A click on button i tells the delegate clickedButtonAtIndex, then that the alert will and did
// dismiss; dismissing in code tells only the latter two. Escape is a click on the cancel button; an alert without one
// closes as no button (index -1, no click). Return answers with the focused (default) button.
// A shown alert stays alive until it is dismissed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace quiven {

class AlertView;
class TextField;
class View;
class Window;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView&, long /*buttonIndex*/) {}
    virtual void willPresentAlertView(AlertView&) {}
    virtual void didPresentAlertView(AlertView&) {}
    virtual void willDismissWithButtonIndex(AlertView&, long /*buttonIndex*/) {}
    virtual void didDismissWithButtonIndex(AlertView&, long /*buttonIndex*/) {}
};

class AlertView : public std::enable_shared_from_this<AlertView> {
public:
    AlertView(const std::string& title, const std::string& message, AlertViewDelegate* delegate,
              const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles = {});
    ~AlertView();
    AlertView(const AlertView&) = delete;
    AlertView& operator=(const AlertView&) = delete;

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    const std::string& message() const { return message_; }
    void setMessage(const std::string& message);
    AlertViewDelegate* delegate() const { return delegate_; }
    void setDelegate(AlertViewDelegate* delegate) { delegate_ = delegate; }
    std::int64_t tag() const { return tag_; }
    void setTag(std::int64_t tag) { tag_ = tag; }

    long addButtonWithTitle(const std::string& title);
    long numberOfButtons() const { return static_cast<long>(buttons_.size()); }
    std::string buttonTitleAtIndex(long index) const;
    // -1 when there is none.
    long cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(long index) { cancelIndex_ = index; }
    long firstOtherButtonIndex() const;

    // A text field shown under the message (the alert holds it while shown).
    std::shared_ptr<TextField> textField() const { return textField_; }
    void setTextField(std::shared_ptr<TextField> field);
    // A view of its own (a progress bar, a spinner) shown under the message and the field, at its frame's size.
    std::shared_ptr<View> accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view) { accessoryView_ = std::move(view); }

    // Shows the alert over the key window (or the first window).
    void show();
    bool isVisible() const { return visible_; }
    void dismissWithClickedButtonIndex(long index, bool animated);
    // What a click on button i does.
    void clickButtonAtIndex(long index);

    // Alerts that are up, oldest first.
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
    // While held (the browser locked), an alert shown waits unseen and is not yet visible: what it says may name what
    // the lock hides. The waiting alerts show, oldest first, when the hold ends; one dismissed meanwhile never shows.
    static void setHeld(bool held);

    // The card with the texts and buttons while shown (null without a window), and the cover under it.
    std::shared_ptr<View> alertView() const { return card_; }
    std::shared_ptr<View> coverView() const { return cover_; }
    // The native button of button i while shown.
    GtkWidget* nativeButtonAtIndex(long index) const;

private:
    friend struct AlertSignals;
    void build(Window& window, View& host);
    void teardown();
    void removeViews();
    void moveToWindow();
    void dismiss(long index);
    void answer(long index);

    std::string title_;
    std::string message_;
    AlertViewDelegate* delegate_;
    std::vector<std::string> buttons_;
    long cancelIndex_ = -1;
    std::int64_t tag_ = 0;
    std::shared_ptr<TextField> textField_;
    std::shared_ptr<View> accessoryView_;
    bool visible_ = false;
    std::shared_ptr<View> cover_, card_;
    GtkWidget* titleLabel_ = nullptr;
    GtkWidget* messageLabel_ = nullptr;
    std::vector<GtkWidget*> nativeButtons_;
    GtkWidget* previousFocus_ = nullptr;  // weak: restored when the alert goes
};

}  // namespace quiven
