#pragma once
// An alert with a one-line text field. "OK" or Return posts the notification named by its creator, with the
// alert as object and the text under "token"; "Cancel" posts nothing.

#include <memory>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/Geometry.h"

namespace quiven {

class TextAlertView : public AlertView, public AlertViewDelegate {
public:
    static constexpr std::int64_t kTag = 10;

    TextAlertView(int orientation, const std::string& textTitle, bool isPassword, const std::string& notificationString);
    ~TextAlertView();

    std::shared_ptr<TextField> input() const { return input_; }
    void setInput(std::shared_ptr<TextField> field) { input_ = std::move(field); }
    const std::string& notificationString() const { return notificationString_; }
    void setNotificationString(const std::string& name) { notificationString_ = name; }

    // Shows the alert with the keyboard in the field.
    void show();
    void sendSearchNotification();
    void urlFieldDoneEditing();
    void clickedButtonAtIndex(AlertView&, long buttonIndex) override;

private:
    std::shared_ptr<TextField> input_;
    std::string notificationString_;
};

}  // namespace quiven
