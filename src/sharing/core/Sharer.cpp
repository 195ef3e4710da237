#include "Sharer.h"

#include "common/ServiceAddress.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "sharing/core/ShareActivityIndicator.h"
#include "sharing/core/ShareRequest.h"

namespace quiven {

namespace {

std::string autoShareKey(const std::string& sharerId) { return sharerId + "_shouldAutoShare"; }

}  // namespace

Sharer::Sharer(std::string sharerId) : sharerId_(std::move(sharerId)), shareDelegate_(this) {
    setModalPresentationStyle(static_cast<ModalPresentationStyle>(
        std::min(Share::modalPresentationStyle(), static_cast<int>(ModalPresentationStyle::FormSheet))));
}

Sharer::~Sharer() = default;

bool Sharer::canShareType(ShareType type) const {
    switch (type) {
        case ShareType::URL: return canShareURL();
        case ShareType::Text: return canShareText();
        case ShareType::Image: return canShareImage();
        case ShareType::File: return canShareFile();
        default: return false;
    }
}

std::vector<ShareFormFieldSettings> Sharer::authorizationFormFields() const {
    return {{ShareLocalizedString("Username"), "username", ShareFormFieldSettings::Text, {}},
            {ShareLocalizedString("Password"), "password", ShareFormFieldSettings::Password, {}}};
}

void Sharer::startShare(const std::shared_ptr<Sharer>& sharer, const ShareItem& item, bool recordFavourite) {
    if (recordFavourite) Share::pushOnFavorites(sharer->sharerId(), item.shareType());
    sharer->setItem(item);
    sharer->share();
}

void Sharer::logout() {
    for (const auto& field : authorizationFormFields()) Share::removeAuthValueForKey(field.key, sharerId_);
}

// ---- Reporting

void Sharer::sendDidStart() {
    auto keep = self();
    if (shareDelegate_) shareDelegate_->sharerStartedSending(*this);
    NotificationCenter::defaultCenter().postNotificationName(kShareSendDidStartNotification, keep);
}

void Sharer::sendDidFinish() {
    auto keep = self();
    if (shareDelegate_) shareDelegate_->sharerFinishedSending(*this);
    NotificationCenter::defaultCenter().postNotificationName(kShareSendDidFinishNotification, keep);
}

void Sharer::sendDidCancel() {
    auto keep = self();
    if (shareDelegate_) shareDelegate_->sharerCancelledSending(*this);
    NotificationCenter::defaultCenter().postNotificationName(kShareSendDidCancelNotification, keep);
}

void Sharer::sendDidFailWithError(const Error& error, bool shouldRelogin) {
    auto keep = self();
    lastError_ = error;
    if (shareDelegate_) shareDelegate_->sharerFailedWithError(*this, error, shouldRelogin);
    NotificationCenter::defaultCenter().postNotificationName(kShareSendDidFailNotification, keep);
}

void Sharer::sendDidFailShouldRelogin() {
    sendDidFailWithError(Share::error(ShareLocalizedString("Could not authenticate you. Please relogin.")), true);
}

// ---- The flow

std::optional<std::string> Sharer::unsetAddressSetting() const {
    for (const auto& [setting, address] : serviceAddresses())
        if (Share::isUnsetAddress(address)) return setting;
    return std::nullopt;
}

void Sharer::share() {
    // Without a real address neither the login nor the share can reach the service.
    if (auto setting = unsetAddressSetting()) {
        sendDidFailWithError(Share::unsetAddressError(sharerTitle(), *setting));
        return;
    }
    if (!authorize()) {
        pendingAction_ = PendingShare;
        return;
    }
    if (shouldAutoShare() && tryToSend()) return;
    show();
}

bool Sharer::authorize() {
    if (isAuthorized()) return true;
    promptAuthorization();
    return false;
}

bool Sharer::isAuthorized() {
    if (!requiresAuthentication()) return true;
    for (const auto& field : authorizationFormFields())
        if (getAuthValueForKey(field.key)) return true;
    return false;
}

void Sharer::promptAuthorization() {
    if (!shareRequiresInternetConnection() || Share::connected()) {
        authorizationFormShow();
    } else if (!quiet_) {
        showCloseAlert(ShareLocalizedString("Offline"),
                       ShareLocalizedString("You must be online to login to %@", {sharerTitle()}));
    }
}

void Sharer::tryPendingAction() {
    if (pendingAction_ == PendingShare) share();
}

void Sharer::authorizationFormShow() {
    auto form = std::make_shared<ShareCustomFormController>(TableView::Style::Grouped, ShareLocalizedString("Login"),
                                                            ShareLocalizedString("Login"));
    form->addSection(authorizationFormFields(), std::nullopt, authorizationFormCaption());
    Sharer* me = this;
    form->setDelegate(
        self(), [me](ShareFormController& f) { me->authorizationFormValidate(f); },
        [me](ShareFormController& f) { me->authorizationFormSave(f); },
        [me](ShareFormController& f) { me->authorizationFormCancelled(f); });
    form->setAutoSelect(true);
    Share::currentHelper().showViewController(form);
}

void Sharer::authorizationFormSave(ShareFormController& form) {
    const Dictionary values = form.formValuesForSection(0);
    if (!form.sections().empty())
        for (const auto& field : form.sections().front().rows) {
            const Value& value = values[field.key];
            if (value.isString()) Share::setAuthValue(value.asString(), field.key, sharerId_);
        }
    share();
}

void Sharer::authorizationFormCancelled(ShareFormController& form) {
    if (pendingForm_.get() != &form) return;
    pendingForm_.reset();
    if (auto request = std::move(request_)) request->cancel();
    if (auto indicator = ShareActivityIndicator::existingIndicator()) indicator->hide();
}

std::optional<std::vector<ShareFormFieldSettings>> Sharer::shareFormFieldsForType(ShareType type) {
    if (type != ShareType::URL) return std::nullopt;
    return std::vector<ShareFormFieldSettings>{
        {ShareLocalizedString("Title"), "title", ShareFormFieldSettings::Text, item_.title().value_or("")}};
}

void Sharer::show() {
    auto fields = shareFormFieldsForType(item_.shareType());
    if (!fields) {
        tryToSend();
        return;
    }
    auto form = std::make_shared<ShareCustomFormController>(TableView::Style::Grouped, std::string(),
                                                            ShareLocalizedString("Send to %@", {sharerTitle()}));
    form->addSection(*fields, std::nullopt, item_.URL());
    if (canAutoShare())
        form->addSection({{ShareLocalizedString("Auto Share"), "autoShare", ShareFormFieldSettings::Toggle,
                           shouldAutoShare() ? "1" : "0"}},
                         std::nullopt, ShareLocalizedString("Enable auto share to skip this step in the future."));
    Sharer* me = this;
    // The form lies on this sharer's own stack, which holds it; the form holds the sharer while it is up.
    form->setDelegate(
        self(), [me](ShareFormController& f) { me->shareFormValidate(f); },
        [me](ShareFormController& f) { me->shareFormSave(f); });
    // A form from an earlier round (before a new login) gives way to this one.
    setViewControllers({form}, false);
    Share::currentHelper().showViewController(self());
}

void Sharer::shareFormValidate(ShareFormController& form) { form.saveForm(); }

void Sharer::shareFormSave(ShareFormController& form) {
    const Dictionary values = form.formValuesForSection(0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string& key = values.keys()[i];
        const std::string value = values.values()[i].toString();
        if (key == "title")
            item_.setTitle(value);
        else if (key == "text")
            item_.setText(value);
        else if (key == "tags")
            item_.setTags(value);
        else
            item_.setCustomValue(value, key);
    }
    if (canAutoShare()) {
        const Dictionary options = form.formValuesForSection(1);
        if (const Value* autoShare = options.find("autoShare")) setShouldAutoShare(autoShare->toString() == "1");
    }
    tryToSend();
}

bool Sharer::tryToSend() {
    if (shareRequiresInternetConnection() && !Share::connected()) {
        if (canShareOffline()) {
            if (Share::addToOfflineQueue(item_, sharerId_)) return true;
            if (quiet_) return false;
            // Not kept: said so, and what the person wrote in the form comes back with it.
            showCloseAlert(ShareLocalizedString("Share Not Kept"),
                           ShareLocalizedString("The share to %@ could not be stored to be sent once you are online "
                                                "(the disk may be full). It was not queued.",
                                                {sharerTitle()}));
            if (shareFormFieldsForType(item_.shareType())) show();
            return true;
        }
        if (quiet_) return false;
        showCloseAlert(ShareLocalizedString("Offline"),
                       ShareLocalizedString("You must be online in order to share with %@", {sharerTitle()}));
        return true;
    }
    return send();
}

bool Sharer::validateItem() const {
    switch (item_.shareType()) {
        case ShareType::URL: return item_.URL().has_value();
        case ShareType::Text: return item_.text().has_value();
        case ShareType::Image: return item_.image() != nullptr;
        case ShareType::File: return item_.data().has_value();
        default: return false;
    }
}

bool Sharer::shouldAutoShare() const { return UserDefaults::standardUserDefaults().boolForKey(autoShareKey(sharerId_)); }

void Sharer::setShouldAutoShare(bool on) { UserDefaults::standardUserDefaults().setBool(autoShareKey(sharerId_), on); }

std::optional<std::string> Sharer::getAuthValueForKey(const std::string& key) const {
    return Share::getAuthValueForKey(key, sharerId_);
}

bool Sharer::loginCheckFinished(bool succeeded) {
    ShareActivityIndicator::currentIndicator()->hide();
    auto form = std::move(pendingForm_);
    if (succeeded && form) form->saveForm();
    return succeeded;
}

// ---- The default share delegate

void Sharer::sharerStartedSending(Sharer& sharer) {
    if (quiet_) return;
    ShareActivityIndicator::currentIndicator()->displayActivity(
        ShareLocalizedString("Saving to %@", {sharer.sharerTitle()}));
}

void Sharer::sharerFinishedSending(Sharer&) {
    if (quiet_) return;
    ShareActivityIndicator::currentIndicator()->displayCompleted(ShareLocalizedString("Saved!"));
}

void Sharer::sharerFailedWithError(Sharer& sharer, const Error&, bool shouldRelogin) {
    if (quiet_) return;
    ShareActivityIndicator::currentIndicator()->hide();
    const std::optional<Error>& last = sharer.lastError();
    const bool unset = last && last->domain == Share::kErrorDomain && last->code == Share::kUnsetAddressCode;
    showCloseAlert(ShareLocalizedString(unset ? kUnsetAddressTitle : "Error"),
                   last ? last->description : ShareLocalizedString("There was an error while sharing"));
    if (shouldRelogin) promptAuthorization();
}

void Sharer::sharerCancelledSending(Sharer&) {}

void Sharer::viewDidDisappear(bool animated) {
    NavigationController::viewDidDisappear(animated);
    Share::currentHelper().viewWasDismissed();
}

void Sharer::showCloseAlert(const std::string& title, const std::string& message) {
    auto alert = std::make_shared<AlertView>(title, message, nullptr, ShareLocalizedString("Close"));
    alert->show();
}

}  // namespace quiven
