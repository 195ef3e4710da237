#include "ShareGoogleReader.h"

#include <chrono>

#include "sharing/core/ShareActivityIndicator.h"
#include "sharing/core/ShareRequest.h"
#include "sharing/services/ServiceURL.h"

namespace quiven {

std::string ShareGoogleReader::serviceURL(const std::string& path) const {
    return ShareServiceURL(Share::serviceSetting(kHostSetting, kHostDefault), path);
}

std::optional<std::string> ShareGoogleReader::authorizationFormCaption() const {
    return ShareLocalizedString("Create a free account at %@", {serviceURL("")});
}

std::vector<ShareFormFieldSettings> ShareGoogleReader::authorizationFormFields() const {
    return {{ShareLocalizedString("Email"), "email", ShareFormFieldSettings::Text, ""},
            {ShareLocalizedString("Password"), "password", ShareFormFieldSettings::Password, ""}};
}

ShareGoogleReader::Session ShareGoogleReader::parseSession(const std::string& reply) {
    Session session;
    std::size_t start = 0;
    while (start <= reply.size()) {
        std::size_t end = reply.find('\n', start);
        if (end == std::string::npos) end = reply.size();
        const std::string line = reply.substr(start, end - start);
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos && line.find('=', eq + 1) == std::string::npos)
            session[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    return session;
}

void ShareGoogleReader::getSession(const std::string& email, const std::string& password) {
    const std::string source =
        "Sharing-" + ShareEncode(std::string(kApplicationName)) + "-" + std::string(kApplicationVersion);
    auto self = std::static_pointer_cast<ShareGoogleReader>(shared_from_this());
    setRequest(ShareRequest::requestWithURL(
        serviceURL("/accounts/ClientLogin"),
        "service=reader&source=" + source + "&Email=" + ShareEncode(email) + "&Passwd=" + ShareEncode(password) +
            "&accountType=GOOGLE",
        [self](ShareRequest& r) { self->authFinished(r); }, "POST", true));
}

void ShareGoogleReader::authorizationFormValidate(ShareFormController& form) {
    if (!quiet()) ShareActivityIndicator::currentIndicator()->displayActivity(ShareLocalizedString("Logging In..."));
    getSession(form.formValue("email"), form.formValue("password"));
    setPendingForm(std::static_pointer_cast<ShareFormController>(form.shared_from_this()));
}

void ShareGoogleReader::authFinished(ShareRequest& request) {
    if (!sendAfterLogin_) ShareActivityIndicator::currentIndicator()->hide();
    session_ = parseSession(request.getResult());
    auto form = pendingForm();
    if (session_->contains("Auth")) {
        setPendingForm(nullptr);
        if (sendAfterLogin_)
            tryToSend();
        else if (form)
            form->saveForm();
        return;
    }
    const auto error = session_->find("Error");
    const std::string message = error == session_->end()
                                    ? ShareLocalizedString("There was an error logging into Google Reader")
                                : error->second == "BadAuthentication"
                                    ? ShareLocalizedString("Incorrect username and password")
                                    : error->second;
    const bool refused = error != session_->end() && error->second == "BadAuthentication";
    session_.reset();
    if (sendAfterLogin_) {
        // The send waiting for this login has failed: say so, so the activity display does not spin for ever.
        sendAfterLogin_ = false;
        sendDidFailWithError(Share::error(message), refused);
        return;
    }
    showCloseAlert(ShareLocalizedString("Login Error"), message);
}

std::optional<std::vector<ShareFormFieldSettings>> ShareGoogleReader::shareFormFieldsForType(ShareType type) {
    if (type != ShareType::URL) return std::nullopt;
    return std::vector<ShareFormFieldSettings>{
        {ShareLocalizedString("Note"), "text", ShareFormFieldSettings::Text, item().text().value_or("")},
        {ShareLocalizedString("Public"), "share", ShareFormFieldSettings::Toggle, "0"}};
}

bool ShareGoogleReader::send() {
    if (!validateItem()) return false;
    const bool resumingAfterLogin = sendAfterLogin_;
    if (session_) {
        sendAfterLogin_ = false;
        using namespace std::chrono;
        const auto now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
        auto self = std::static_pointer_cast<ShareGoogleReader>(shared_from_this());
        auto request = ShareRequest::requestWithURL(serviceURL("/reader/api/0/token?ck=" + std::to_string(now)),
                                                    std::nullopt, [self](ShareRequest& r) { self->tokenFinished(r); });
        signRequest(*request);
        setRequest(request);
        request->start();
    } else {
        sendAfterLogin_ = true;
        getSession(getAuthValueForKey("email").value_or(""), getAuthValueForKey("password").value_or(""));
    }
    if (!resumingAfterLogin) sendDidStart();
    return true;
}

void ShareGoogleReader::tokenFinished(ShareRequest& request) {
    if (request.success())
        sendWithToken(request.getResult());
    else
        sendDidFailWithError(Share::error(ShareLocalizedString("There was a problem authenticating your account.")));
}

void ShareGoogleReader::sendWithToken(const std::string& token) {
    const std::string body = "T=" + ShareEncode(token) + "&linkify=false&snippet=" + ShareEncode(item().text()) +
                             "&srcTitle=" + ShareEncode(std::string(kApplicationName)) +
                             "&srcUrl=" + ShareEncode(std::string(kSourceLink)) + "&title=" + ShareEncode(item().title()) +
                             "&url=" + ShareEncodeURL(item().URL()) +
                             "&share=" + (item().customBoolForSwitchKey("share") ? "true" : "");
    auto self = std::static_pointer_cast<ShareGoogleReader>(shared_from_this());
    auto request = ShareRequest::requestWithURL(serviceURL("/reader/api/0/item/edit"), body,
                                                [self](ShareRequest& r) { self->sendFinished(r); }, "POST");
    signRequest(*request);
    setRequest(request);
    request->start();
}

void ShareGoogleReader::sendFinished(ShareRequest& request) {
    if (request.success())
        sendDidFinish();
    else
        sendDidFailWithError(Share::error(ShareLocalizedString("There was a problem saving your note.")));
}

void ShareGoogleReader::signRequest(ShareRequest& request) const {
    std::string cookies;
    std::string auth;
    if (session_)
        for (const auto& [name, value] : *session_) {
            if (!cookies.empty()) cookies += "; ";
            cookies += name + "=" + value;
            if (name == "Auth") auth = value;
        }
    HttpHeaders headers;
    if (!cookies.empty()) headers["Cookie"] = cookies;
    headers["Authorization"] = "GoogleLogin auth=" + auth;
    request.setHeaderFields(headers);
}

}  // namespace quiven
