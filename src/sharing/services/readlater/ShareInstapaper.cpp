/*
 * Saves the item's address to the read-later service with form-encoded POST requests sent to the
 * host named in the settings. authorizationFormValidate checks the login form's username and
 * password against "/api/authenticate" and keeps the form pending until authFinished runs. send
 * posts the address together with the stored username and password to "/api/add", and sendFinished
 * turns the reply's status into success or one of three error messages.
 */
#include "ShareInstapaper.h"

#include "sharing/core/ShareActivityIndicator.h"
#include "sharing/core/ShareRequest.h"
#include "sharing/services/ServiceURL.h"

namespace quiven {

namespace {

// The host setting is read again on every call, so a changed setting applies from the next
// request.
std::string serviceURL(const std::string& path) {
    return ShareServiceURL(Share::serviceSetting(ShareInstapaper::kHostSetting, ShareInstapaper::kHostDefault), path);
}

}  // namespace

std::optional<std::string> ShareInstapaper::authorizationFormCaption() const {
    return ShareLocalizedString("Create a free account at %@", {serviceURL("")});
}

void ShareInstapaper::authorizationFormValidate(ShareFormController& form) {
    if (!quiet()) ShareActivityIndicator::currentIndicator()->displayActivity(ShareLocalizedString("Logging In..."));
    // The callback holds a shared pointer to this sharer, so the sharer stays alive for as long as
    // the request keeps the callback.
    auto self = std::static_pointer_cast<ShareInstapaper>(shared_from_this());
    setRequest(ShareRequest::requestWithURL(
        serviceURL("/api/authenticate"),
        "username=" + ShareEncode(form.formValue("username")) + "&password=" + ShareEncode(form.formValue("password")),
        [self](ShareRequest& r) { self->authFinished(r); }, "POST", true));
    setPendingForm(std::static_pointer_cast<ShareFormController>(form.shared_from_this()));
}

void ShareInstapaper::authFinished(ShareRequest& request) {
    if (loginCheckFinished(request.success())) return;
    // This is reached only when loginCheckFinished returns false. Status 403 means the service
    // refused the credentials; any other failure gets the general message.
    showCloseAlert(ShareLocalizedString("Login Error"),
                   request.statusCode() == 403
                       ? ShareLocalizedString("Sorry, Instapaper did not accept your credentials. Please try again.")
                       : ShareLocalizedString("Sorry, Instapaper encountered an error. Please try again."));
}

bool ShareInstapaper::send() {
    if (!validateItem()) return false;
    auto self = std::static_pointer_cast<ShareInstapaper>(shared_from_this());
    setRequest(ShareRequest::requestWithURL(
        serviceURL("/api/add"),
        "url=" + ShareEncodeURL(item().URL()) + "&username=" + ShareEncode(getAuthValueForKey("username")) +
            "&password=" + ShareEncode(getAuthValueForKey("password")),
        [self](ShareRequest& r) { self->sendFinished(r); }, "POST", true));
    sendDidStart();
    return true;
}

void ShareInstapaper::sendFinished(ShareRequest& request) {
    // Only a 403 passes the extra true argument. A 500 and every other failure are reported
    // without it.
    if (request.success())
        sendDidFinish();
    else if (request.statusCode() == 403)
        sendDidFailWithError(
            Share::error(ShareLocalizedString("Sorry, Instapaper did not accept your credentials. Please try again.")),
            true);
    else if (request.statusCode() == 500)
        sendDidFailWithError(
            Share::error(ShareLocalizedString("The service encountered an error. Please try again later.")));
    else
        sendDidFailWithError(Share::error(ShareLocalizedString("There was a problem saving to Instapaper.")));
}

}  // namespace quiven
