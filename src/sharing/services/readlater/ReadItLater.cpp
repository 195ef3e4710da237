#include "ReadItLater.h"

#include "ShareReadItLater.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "sharing/core/Share.h"
#include "sharing/core/URLEncoding.h"

namespace quiven {

ReadItLater::ReadItLater(std::string method, std::weak_ptr<ReadItLaterDelegate> delegate)
    : method_(std::move(method)), delegate_(std::move(delegate)) {}

ReadItLater::~ReadItLater() {
    if (connection_) {
        connection_->setDelegate(nullptr);
        if (!connection_->complete()) connection_->cancel();
    }
}

std::shared_ptr<ReadItLater> ReadItLater::signupWithUsername(const std::string& username, const std::string& password,
                                                             std::weak_ptr<ReadItLaterDelegate> delegate) {
    std::shared_ptr<ReadItLater> call(new ReadItLater("signup", std::move(delegate)));
    call->sendRequest(username, password, "");
    return call;
}

std::shared_ptr<ReadItLater> ReadItLater::authWithUsername(const std::string& username, const std::string& password,
                                                           std::weak_ptr<ReadItLaterDelegate> delegate) {
    std::shared_ptr<ReadItLater> call(new ReadItLater("auth", std::move(delegate)));
    call->sendRequest(username, password, "");
    return call;
}

std::shared_ptr<ReadItLater> ReadItLater::save(const std::string& url, const std::string& title,
                                               std::weak_ptr<ReadItLaterDelegate> delegate, const std::string& username,
                                               const std::string& password) {
    std::shared_ptr<ReadItLater> call(new ReadItLater("add", std::move(delegate)));
    // Each value escaped once: the service decodes the form once and must find the address and title as they are.
    call->sendRequest(username, password, "url=" + encode(url) + "&title=" + encode(title));
    return call;
}

std::shared_ptr<ReadItLater> ReadItLater::save(const std::string& url, const std::string& title,
                                               std::weak_ptr<ReadItLaterDelegate> delegate) {
    const auto login = storedLogin();
    return save(url, title, std::move(delegate), login ? login->first : "", login ? login->second : "");
}

std::string ReadItLater::encode(const std::string& text) { return URLEncodedString(text); }

std::optional<std::pair<std::string, std::string>> ReadItLater::storedLogin() {
    auto username = Share::getAuthValueForKey("username", ShareReadItLater::kClassName);
    auto password = Share::getAuthValueForKey("password", ShareReadItLater::kClassName);
    if (!username || !password) return std::nullopt;
    return std::make_pair(*username, *password);
}

void ReadItLater::storeLogin(const std::string& username, const std::string& password) {
    Share::setAuthValue(username, "username", ShareReadItLater::kClassName);
    Share::setAuthValue(password, "password", ShareReadItLater::kClassName);
}

void ReadItLater::sendRequest(const std::string& username, const std::string& password, const std::string& params) {
    std::string body = "apikey=" + encode(ShareReadItLater::apiKey()) + "&username=" + encode(username) +
                       "&password=" + encode(password);
    if (!params.empty()) body += "&" + params;
    connection_ = HttpRequest::requestWithURL(ShareReadItLater::apiURL(method_));
    connection_->setDownloadCache(nullptr);
    connection_->setShouldPresentAuthenticationDialog(false);
    connection_->setUseKeychainPersistence(false);
    connection_->setUseSessionPersistence(false);
    connection_->setTimeOutSeconds(kTimeoutSeconds);
    connection_->setRequestMethod("POST");
    connection_->addRequestHeader("User-Agent", kNameOfYourApp);
    connection_->addRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    connection_->setPostBody(Data(body.begin(), body.end()));
    connection_->setDelegate(this);
    self_ = shared_from_this();
    connection_->startAsynchronous();
}

void ReadItLater::takeReply(HttpRequest& request) {
    apiResponse_ = Dictionary{};
    const HttpHeaders headers = request.responseHeaders();
    for (const auto& [name, value] : headers) apiResponse_.set(name, value);
    // The service's reason under its usual name, however the reply spelled it.
    if (auto it = headers.find("X-Error"); it != headers.end()) apiResponse_.set("X-Error", it->second);
    apiResponse_.set("statusCode", std::to_string(request.responseStatusCode()));
    requestData_ = request.responseData().value_or(Data{});
    stringResponse_.assign(requestData_.begin(), requestData_.end());
}

void ReadItLater::requestFinished(HttpRequest& request) {
    takeReply(request);
    finish();
}

void ReadItLater::requestFailed(HttpRequest& request) {
    // A reply the library would not take (a refused login) is still the service's answer.
    if (request.responseStatusCode() > 0) return requestFinished(request);
    const std::string description =
        request.error() ? request.error()->description : std::string("The connection failed");
    Logf("errorString: %s", description.c_str());
    apiResponse_ = Dictionary{{"X-Error", description}};
    finish();
}

void ReadItLater::finish() {
    const Value* serviceError = apiResponse_.find("X-Error");
    Logf("api respones: %s", serviceError ? serviceError->toString().c_str() : "(none)");
    std::optional<std::string> error;
    const Value* status = apiResponse_.find("statusCode");
    if (!status || status->toString() != "200") {
        // A failure without the service's reason is still a failure; a refused login (401) says so itself.
        if (serviceError && !serviceError->toString().empty())
            error = serviceError->toString();
        else if (status && status->toString() == "401" && method_ != "signup")
            error = ShareLocalizedString("Incorrect username and password");
        else
            error = ShareLocalizedString("The service encountered an error. Please try again later.");
    }
    auto keep = std::move(self_);
    if (auto delegate = delegate_.lock()) {
        if (method_ == "auth")
            delegate->readItLaterLoginFinished(stringResponse_, error);
        else if (method_ == "signup")
            delegate->readItLaterSignupFinished(stringResponse_, error);
        else
            delegate->readItLaterSaveFinished(stringResponse_, error);
    }
    // The HTTP request is still calling into this one: it goes on the loop's next turn.
    MainQueue::keepAliveUntilPostedWorkRuns(keep);
}

}  // namespace quiven
