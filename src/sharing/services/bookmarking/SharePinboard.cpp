#include "SharePinboard.h"

#include "BookmarkShareForm.h"
#include "http/HttpAuthentication.h"
#include "sharing/core/ShareActivityIndicator.h"
#include "sharing/core/ShareRequest.h"
#include "sharing/services/ServiceURL.h"

namespace quiven {

namespace {

bool saidDone(ShareRequest& request) { return request.getResult().find("\"done\"") != std::string::npos; }

}  // namespace

std::optional<std::string> SharePinboard::authorizationFormCaption() const {
    return ShareLocalizedString("Create an account at %@",
                                {ShareServiceURL(Share::serviceSetting(kWebHostSetting, kWebHostDefault), "")});
}

void SharePinboard::startRequest(const std::string& path, const std::string& username, const std::string& password,
                                 void (SharePinboard::*finished)(ShareRequest&)) {
    auto self = std::static_pointer_cast<SharePinboard>(shared_from_this());
    auto request = ShareRequest::requestWithURL(
        ShareServiceURL(Share::serviceSetting(kAPIHostSetting, kAPIHostDefault), path), std::nullopt,
        [self, finished](ShareRequest& r) { ((*self).*finished)(r); }, "GET");
    request->setHeaderFields(HttpHeaders{{"Authorization", HttpAuthentication::basicAuthorization(username, password)}});
    setRequest(request);
    request->start();
}

void SharePinboard::authorizationFormValidate(ShareFormController& form) {
    if (!quiet()) ShareActivityIndicator::currentIndicator()->displayActivity(ShareLocalizedString("Logging In..."));
    startRequest("/v1/posts/get", form.formValue("username"), form.formValue("password"),
                 &SharePinboard::authFinished);
    setPendingForm(std::static_pointer_cast<ShareFormController>(form.shared_from_this()));
}

void SharePinboard::authFinished(ShareRequest& request) {
    if (loginCheckFinished(request.success())) return;
    // Anything but a yes checked nothing: the login form is still up, so say why and leave it there, rather than
    // queueing a second one behind it.
    sendDidFailWithError(Share::error(
        request.statusCode() == 401 ? ShareLocalizedString("Could not authenticate you. Please relogin.")
                                    : ShareLocalizedString("Pinboard could not be reached. Please try again later.")));
}

bool SharePinboard::handleResponse(ShareRequest& request) {
    if (request.statusCode() != 401) return true;
    sendDidFailShouldRelogin();
    return false;
}

std::optional<std::vector<ShareFormFieldSettings>> SharePinboard::shareFormFieldsForType(ShareType type) {
    return bookmarkShareFormFields(type, item());
}

bool SharePinboard::send() {
    if (!validateItem()) return false;
    const std::string path = "/v1/posts/add?url=" + ShareEncodeURL(item().URL()) +
                             "&description=" + ShareEncode(item().title()) + "&tags=" + ShareEncode(item().tags()) +
                             "&extended=" + ShareEncode(item().text()) +
                             "&shared=" + (item().customBoolForSwitchKey("shared") ? "yes" : "no");
    startRequest(path, getAuthValueForKey("username").value_or(""), getAuthValueForKey("password").value_or(""),
                 &SharePinboard::sendFinished);
    sendDidStart();
    return true;
}

void SharePinboard::sendFinished(ShareRequest& request) {
    // A refused login is reported once, as a relogin.
    if (!handleResponse(request)) return;
    if (saidDone(request))
        sendDidFinish();
    else
        sendDidFailWithError(Share::error(ShareLocalizedString("There was an error saving to Pinboard")));
}

}  // namespace quiven
