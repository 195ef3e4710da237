/*
 * Shows an alert with a single-line text field and posts the typed text under the notification
 * name given by its creator. The alert is its own delegate: the OK button (index 1) posts through
 * clickedButtonAtIndex, and Return in the field posts through urlFieldDoneEditing and then
 * dismisses in code. show() puts the keyboard in the field.
 */
#include "shell/TextAlertView.h"

#include "common/QuivenStrings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TextField.h"
#include "shell/BetterUIViewController.h"

namespace quiven {

TextAlertView::TextAlertView(int orientation, const std::string& textTitle, bool isPassword,
                             const std::string& notificationString)
    : AlertView(textTitle, " \n ", nullptr, "Cancel", {kSTR_OK}), notificationString_(notificationString) {
    setDelegate(this);
    bool landscape = orientation == OrientationLandscapeLeft || orientation == OrientationLandscapeRight;
    // In landscape the field sits higher (y 40 rather than 55).
    input_ = std::make_shared<TextField>(landscape ? Rect{20, 40, 245, 25} : Rect{20, 55, 245, 25});
    input_->setBackgroundColor(Color::white());
    input_->setAutocorrection(false);
    input_->setAutocapitalization(TextField::Autocapitalization::None);
    input_->setSecureTextEntry(isPassword);
    input_->addTarget(this, [this](Control&) { urlFieldDoneEditing(); }, Control::EditingDidEndOnExit);
    setTextField(input_);
    setTag(kTag);
}

TextAlertView::~TextAlertView() {
    if (input_) input_->resignFirstResponder();
}

void TextAlertView::show() {
    AlertView::show();
    input_->becomeFirstResponder();
}

void TextAlertView::sendSearchNotification() {
    NotificationCenter::defaultCenter().postNotificationName(notificationString_, std::any(this),
                                                             Dictionary{{"token", input_->text()}});
}

void TextAlertView::urlFieldDoneEditing() {
    sendSearchNotification();
    // Dismissing in code does not count as a click, so the text is posted once.
    dismissWithClickedButtonIndex(0, true);
}

void TextAlertView::clickedButtonAtIndex(AlertView&, long buttonIndex) {
    // The field is detached from the alert first; input_ still holds it, so the text can be posted
    // afterwards.
    setTextField(nullptr);
    if (buttonIndex == 1) sendSearchNotification();
}

}  // namespace quiven
