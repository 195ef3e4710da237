#include "TwitterLoginViewController.h"

#include "common/QuivenStrings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "sharing/core/Share.h"
#include "sharing/services/microblog/MicroblogSettings.h"
#include "sharing/services/microblog/TwitterViewController.h"

namespace quiven {

TwitterLoginViewController::TwitterLoginViewController(std::shared_ptr<TwitterCredentialsReceiver> callbackDel)
    : callbackDel_(std::move(callbackDel)) {}

TwitterLoginViewController::~TwitterLoginViewController() {
    if (storePassword_) storeSwitch();
}

std::string TwitterLoginViewController::storedPassword() {
    if (auto old = userDefaults().stringForKey(kPasswordKey)) {
        if (!old->empty() && !Share::getAuthValueForKey(kPasswordKey, MicroblogSettings::kSharerId))
            Share::setAuthValue(*old, kPasswordKey, MicroblogSettings::kSharerId);
        userDefaults().removeObjectForKey(kPasswordKey);
    }
    return Share::getAuthValueForKey(kPasswordKey, MicroblogSettings::kSharerId).value_or("");
}

void TwitterLoginViewController::forgetStoredPassword() {
    userDefaults().removeObjectForKey(kPasswordKey);
    Share::removeAuthValueForKey(kPasswordKey, MicroblogSettings::kSharerId);
}

void TwitterLoginViewController::storeSwitch() {
    userDefaults().setBool(kSavePasswordKey, storePassword_->isOn());
    if (!storePassword_->isOn()) forgetStoredPassword();
}

void TwitterLoginViewController::loadView() {
    auto root = std::make_shared<View>(Rect{0, 0, 540, 576});
    // Opaque also where the screen is a sheet over another one.
    root->setBackgroundColor(Color::white());
    const double width = root->bounds().width;
    auto nameLabel = std::make_shared<Label>(Rect{20, 20, 120, 36}, ShareLocalizedString("Username"));
    root->addSubview(nameLabel);
    username_ = std::make_shared<TextField>(Rect{140, 20, width - 160, 36});
    username_->setBorderStyle(TextField::BorderStyle::RoundedRect);
    username_->setAutocorrection(false);
    username_->setAutocapitalization(TextField::Autocapitalization::None);
    username_->setAutoresizingMask(View::FlexibleWidth);
    root->addSubview(username_);
    auto passwordLabel = std::make_shared<Label>(Rect{20, 66, 120, 36}, ShareLocalizedString("Password"));
    root->addSubview(passwordLabel);
    password_ = std::make_shared<TextField>(Rect{140, 66, width - 160, 36});
    password_->setBorderStyle(TextField::BorderStyle::RoundedRect);
    password_->setSecureTextEntry(true);
    password_->setAutoresizingMask(View::FlexibleWidth);
    root->addSubview(password_);
    auto storeLabel = std::make_shared<Label>(Rect{20, 112, 200, 31}, ShareLocalizedString("Remember password"));
    root->addSubview(storeLabel);
    storePassword_ = std::make_shared<Switch>(Rect{width - 71, 112, 51, 31});
    storePassword_->setAutoresizingMask(View::FlexibleLeftMargin);
    root->addSubview(storePassword_);
    setView(root);
}

void TwitterLoginViewController::viewDidLoad() {
    setTitle(ShareLocalizedString("Twitter"));
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
        ShareLocalizedString("Login & Send"), BarButtonItem::Style::Bordered, [this](BarButtonItem&) { didPressLogin(); }));
    password_->setText(storedPassword());
    username_->setText(userDefaults().stringForKey(kUsernameKey).value_or(""));
    storePassword_->setOn(userDefaults().boolForKey(kSavePasswordKey), false);
}

void TwitterLoginViewController::didPressLogin() {
    username_->resignFirstResponder();
    password_->resignFirstResponder();
    userDefaults().setBool(kSavePasswordKey, storePassword_->isOn());
    if (storePassword_->isOn() && !password_->text().empty())
        Share::setAuthValue(password_->text(), kPasswordKey, MicroblogSettings::kSharerId);
    else
        forgetStoredPassword();
    userDefaults().setString(kUsernameKey, username_->text());
    if (!username_->text().empty() && !password_->text().empty()) {
        if (callbackDel_) callbackDel_->performPost(Dictionary{{"username", username_->text()}, {"password", password_->text()}});
        return;
    }
    std::make_shared<AlertView>(ShareLocalizedString(kSTR_CANT_COMPLETE_REQUEST),
                                ShareLocalizedString("A username and password are required"), nullptr,
                                ShareLocalizedString("OK"))
        ->show();
}

}  // namespace quiven
