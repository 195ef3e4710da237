#include "TwitterRequest.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "sharing/core/Share.h"
#include "sharing/services/ServiceURL.h"
#include "sharing/services/microblog/MicroblogSettings.h"

namespace quiven {

TwitterRequest::TwitterRequest(std::string username, std::string password)
    : username_(std::move(username)), password_(std::move(password)) {}

TwitterRequest::~TwitterRequest() {
    if (theConnection_) {
        theConnection_->setDelegate(nullptr);
        if (!theConnection_->complete()) theConnection_->cancel();
    }
}

void TwitterRequest::statuses_update(const std::string& status, Callback callback) {
    isPost_ = true;
    callback_ = std::move(callback);
    // Encoded, so that an "&" or "=" in the text stays part of it.
    requestBody_ = "status=" + ShareEncode(status);
    request(ShareServiceURL(MicroblogSettings::host(), "/statuses/update.xml?source=DuRozavErorer"));
}

void TwitterRequest::request(const std::string& url) {
    theConnection_ = HttpRequest::requestWithURL(url);
    if (!theConnection_) return releaseDataAndPreformCallback(Share::error("The address cannot be used"));
    if (isPost_) {
        theConnection_->setRequestMethod("POST");
        theConnection_->addRequestHeader("Content-Type", "application/x-www-form-urlencoded");
        // The library writes "Content-Length" from the body: its UTF-8 byte count.
        theConnection_->setPostBody(Data(requestBody_.begin(), requestBody_.end()));
    }
    // The login answers the first challenge and is kept for this request only.
    theConnection_->setUsername(username_);
    theConnection_->setPassword(password_);
    theConnection_->setUseKeychainPersistence(false);
    theConnection_->setUseSessionPersistence(false);
    theConnection_->setShouldPresentAuthenticationDialog(false);
    theConnection_->setDownloadCache(nullptr);
    theConnection_->setDelegate(this);
    receivedData_.clear();
    self_ = shared_from_this();
    theConnection_->startAsynchronous();
}

void TwitterRequest::requestFinished(HttpRequest& request) {
    statusCode_ = request.responseStatusCode();
    receivedData_ = request.responseData().value_or(Data{});
    releaseDataAndPreformCallback(std::nullopt);
}

void TwitterRequest::requestFailed(HttpRequest& request) {
    statusCode_ = request.responseStatusCode();
    releaseDataAndPreformCallback(
        request.error().value_or(Error{NetworkRequestErrorDomain, ConnectionFailureErrorType, "The request failed", {}}));
}

void TwitterRequest::releaseDataAndPreformCallback(const std::optional<Error>& error) {
    auto keep = std::move(self_);
    if (auto callback = std::move(callback_))
        callback(error);
    else
        Log("No response from delegate");
    if (theConnection_) {
        theConnection_->setDelegate(nullptr);
        // The library is still calling into the request: let it go on the loop's next turn.
        MainQueue::keepAliveUntilPostedWorkRuns(std::move(theConnection_));
    }
    MainQueue::keepAliveUntilPostedWorkRuns(keep);
}

}  // namespace quiven
