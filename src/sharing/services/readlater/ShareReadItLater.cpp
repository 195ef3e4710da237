/*
 * Saves the item to the read-later API. Each call is a form-encoded POST to "/v2/<method>" on the
 * API host from the settings, and it always carries the API key and the user's credentials.
 * authorizationFormValidate sends the form's values to "auth". send posts the item to "send", with
 * JSON-encoded "new" and, when needed, "update_tags" values. Failed replies are turned into text
 * by serviceError, which uses the service's own message when the reply has one.
 */
#include "ShareReadItLater.h"

#include "sharing/core/ShareActivityIndicator.h"
#include "sharing/core/ShareRequest.h"
#include "sharing/json/Json.h"
#include "sharing/services/ServiceURL.h"

namespace quiven {

namespace {

// The fields are always in this order: apikey, then username, then password, with each value
// form-encoded on its own.
std::string loginParameters(const std::string& username, const std::string& password) {
    return "apikey=" + ShareEncode(ShareReadItLater::apiKey()) + "&username=" + ShareEncode(username) +
           "&password=" + ShareEncode(password);
}

// The reply's "X-Error" text, or one of ours when there is none (a failed connection has no reply).
std::string serviceError(const ShareRequest& request) {
    auto it = request.headers().find("X-Error");
    // An empty "X-Error" header counts as missing, so the code falls through to the status checks
    // below.
    if (it != request.headers().end() && !it->second.empty()) return it->second;
    // A 401 without an "X-Error" text gets the wrong-credentials message; any other status gets
    // the general one.
    if (request.statusCode() == 401) return ShareLocalizedString("Incorrect username and password");
    return ShareLocalizedString("The service encountered an error. Please try again later.");
}

// Wraps one entry under the key "0". For a URL u and a title t, this gives an object with "0"
// mapped to {"url": u, "title": t}. If the JSON writer returns nothing, the literal "{}" is sent
// instead.
std::string firstItem(Dictionary entry) {
    return JSONRepresentation(Value(Dictionary{{"0", Value(std::move(entry))}})).value_or("{}");
}

}  // namespace

// For example, apiURL("send") gives "/v2/send" on the API host setting, or on its default when the
// setting is unset.
std::string ShareReadItLater::apiURL(const std::string& method) {
    return ShareServiceURL(Share::serviceSetting(kAPIHostSetting, kAPIHostDefault), "/v2/" + method);
}

std::string ShareReadItLater::apiKey() { return Share::serviceSetting(kAPIKeySetting, kAPIKeyDefault); }

std::string ShareReadItLater::newItemJSON(const ShareItem& item) {
    // A missing URL or title is sent as an empty string, not left out.
    return firstItem(Dictionary{{"url", item.URL().value_or("")}, {"title", item.title().value_or("")}});
}

std::string ShareReadItLater::tagsJSON(const ShareItem& item) {
    return firstItem(Dictionary{{"url", item.URL().value_or("")}, {"tags", item.tags().value_or("")}});
}

// Points new users to the web host, not to the API host that handles the calls.
std::optional<std::string> ShareReadItLater::authorizationFormCaption() const {
    return ShareLocalizedString("Create a free account at %@",
                                {ShareServiceURL(Share::serviceSetting(kWebHostSetting, kWebHostDefault), "")});
}

void ShareReadItLater::authorizationFormValidate(ShareFormController& form) {
    if (!quiet()) ShareActivityIndicator::currentIndicator()->displayActivity(ShareLocalizedString("Logging In..."));
    auto self = std::static_pointer_cast<ShareReadItLater>(shared_from_this());
    setRequest(ShareRequest::requestWithURL(apiURL("auth"),
                                            loginParameters(form.formValue("username"), form.formValue("password")),
                                            [self](ShareRequest& r) { self->authFinished(r); }, "POST", true));
    setPendingForm(std::static_pointer_cast<ShareFormController>(form.shared_from_this()));
}

void ShareReadItLater::authFinished(ShareRequest& request) {
    if (loginCheckFinished(request.success())) return;
    showCloseAlert(ShareLocalizedString("Login Error"), serviceError(request));
}

std::optional<std::vector<ShareFormFieldSettings>> ShareReadItLater::shareFormFieldsForType(ShareType type) {
    // Only URL shares have a form. Its title and tags fields start out filled with the item's
    // current values.
    if (type != ShareType::URL) return std::nullopt;
    return std::vector<ShareFormFieldSettings>{
        {ShareLocalizedString("Title"), "title", ShareFormFieldSettings::Text, item().title().value_or("")},
        {ShareLocalizedString("Tags"), "tags", ShareFormFieldSettings::Text, item().tags().value_or("")}};
}

bool ShareReadItLater::send() {
    // An invalid item returns false before any request is made or any start is reported.
    if (!validateItem()) return false;
    // JSON from the writer, then form-encoded like every other value: a quote or backslash in a title stays text.
    std::string body = loginParameters(getAuthValueForKey("username").value_or(""),
                                       getAuthValueForKey("password").value_or("")) +
                       "&new=" + ShareEncode(newItemJSON(item()));
    // Tags are sent only when present and non-empty, so a blank tags field never sends a tag
    // update.
    if (item().tags() && !item().tags()->empty()) body += "&update_tags=" + ShareEncode(tagsJSON(item()));
    auto self = std::static_pointer_cast<ShareReadItLater>(shared_from_this());
    setRequest(ShareRequest::requestWithURL(apiURL("send"), body, [self](ShareRequest& r) { self->sendFinished(r); },
                                            "POST", true));
    sendDidStart();
    return true;
}

void ShareReadItLater::sendFinished(ShareRequest& request) {
    // A 401 triggers a new login instead of an error message. Other failures carry the text from
    // serviceError.
    if (request.success())
        sendDidFinish();
    else if (request.statusCode() == 401)
        sendDidFailShouldRelogin();
    else
        sendDidFailWithError(Share::error(serviceError(request)));
}

}  // namespace quiven
