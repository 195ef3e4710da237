#include "CloudOAuthAPIRequestLoader.h"

#include <iconv.h>

#include "CloudURLAdditions.h"
#include "common/TextUtil.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace quiven {

namespace {

std::optional<std::string> entry(const Dictionary& d, std::string_view key) {
    const Value* v = d.find(key);
    if (!v || v->isNull()) return std::nullopt;
    return v->toString();
}

// Text in a character set as UTF-8; the bytes as they are when the set is UTF-8 or cannot be converted.
std::string decode(const Data& data, const std::string& charset) {
    std::string bytes(data.begin(), data.end());
    if (charset == "UTF-8") return bytes;
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;
    std::string out(bytes.size() * 4 + 4, '\0');
    char* in = bytes.data();
    std::size_t inLeft = bytes.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    const bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok) return bytes;
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

std::shared_ptr<CloudOAuthAPIRequestLoader> CloudOAuthAPIRequestLoader::loaderWithRequest(
    CloudOAuthURLRequest request, std::shared_ptr<CloudOAuthCredentialConcreteStore> credentials) {
    return std::shared_ptr<CloudOAuthAPIRequestLoader>(
        new CloudOAuthAPIRequestLoader(std::move(request), std::move(credentials)));
}

std::shared_ptr<CloudOAuthAPIRequestLoader> CloudOAuthAPIRequestLoader::loaderWithURL(
    const std::string& url, std::shared_ptr<CloudOAuthCredentialConcreteStore> credentials) {
    return loaderWithRequest(CloudOAuthURLRequest(url), std::move(credentials));
}

CloudOAuthAPIRequestLoader::CloudOAuthAPIRequestLoader(CloudOAuthURLRequest request,
                                                       std::shared_ptr<CloudOAuthCredentialConcreteStore> credentials)
    : credentials_(std::move(credentials)), request_(std::move(request)) {}

void CloudOAuthAPIRequestLoader::loadSynchronously(bool synchronously) {
    data_.clear();
    responseString_.reset();
    error_.reset();
    if (synchronously) {
        Error error;
        auto body = CloudOAuthConnection::sendSynchronousRequest(request_, credentials_, &response_, &error);
        if (body)
            data_ = std::move(*body);
        else
            error_ = error;
        interrogateResponseForOAuthData();
        return;
    }
    self_ = shared_from_this();
    CloudOAuthConnection::Callbacks callbacks;
    callbacks.didReceiveResponse = [this](const HTTPURLResponse& r) { response_.urlResponse = r; };
    callbacks.didReceiveData = [this](const Data& d) { data_.insert(data_.end(), d.begin(), d.end()); };
    callbacks.didFinishLoading = [this] { finished(); };
    callbacks.didFailWithError = [this](const Error& e) {
        auto keep = std::move(self_);
        error_ = e;
        if (target_) target_->loaderDidFailWithError(*this, e);
        MainQueue::keepAliveUntilPostedWorkRuns(keep);
    };
    connection_ = CloudOAuthConnection::connectionWithRequest(request_, std::move(callbacks), credentials_);
}

void CloudOAuthAPIRequestLoader::cancel() {
    if (connection_) connection_->cancel();
    MainQueue::keepAliveUntilPostedWorkRuns(std::move(self_));
}

void CloudOAuthAPIRequestLoader::finished() {
    auto keep = std::move(self_);
    interrogateResponseForOAuthData();
    if (action_) action_(*this, data_);
    // The connection is still calling into this loader: it goes on the loop's next turn.
    MainQueue::keepAliveUntilPostedWorkRuns(keep);
}

const std::string& CloudOAuthAPIRequestLoader::responseString() {
    if (!responseString_) {
        std::optional<std::string> name;
        if (response_.urlResponse) name = response_.urlResponse->textEncodingName();
        responseString_ = decode(data_, textEncodingForName(name));
    }
    return *responseString_;
}

void CloudOAuthAPIRequestLoader::post(const char* name, const Dictionary& parameters) {
    Dictionary state;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const std::string& key = parameters.keys()[i];
        if (key == "oauth_token" || key == "oauth_token_secret" || key == "oauth_session_handle" ||
            key == "oauth_verifier")
            continue;
        state.set(key, parameters.values()[i]);
    }
    NotificationCenter::defaultCenter().postNotificationName(name, static_cast<const CloudOAuthAPIRequestLoader*>(this),
                                                             std::move(state));
}

void CloudOAuthAPIRequestLoader::interrogateResponseForOAuthData() {
    const std::string& text = responseString();
    Dictionary parameters;
    if (text.size() > 5 && startsWith(text, "oauth")) {
        parameters = CloudURLRequestParameter::parameterDictionaryFromString(text);
        response_.oauthParameters = parameters;
    }
    const int status = response_.urlResponse ? response_.urlResponse->statusCode() : 0;
    CloudOAuthCredentialConcreteStore& store = *credentials_;
    if (status == 401 || (text.size() > 13 && startsWith(text, "oauth_problem"))) {
        const auto problem = entry(parameters, "oauth_problem");
        if (!problem) return;
        if (*problem == "token_rejected") {
            if (store.requestToken() && !store.accessToken()) {
                store.setRequestToken(std::nullopt);
                store.setRequestTokenSecret(std::nullopt);
                post(CloudOAuthNotificationRequestTokenRejected, parameters);
            } else if (store.accessToken() && !store.requestToken()) {
                post(CloudOAuthNotificationAccessTokenRejected, parameters);
            }
        }
        post(CloudOAuthNotificationErrorHasOccurred, parameters);
        return;
    }
    const auto token = entry(parameters, "oauth_token");
    if (!(text.size() > 11 && startsWith(text, "oauth_token") && token)) return;
    const auto secret = entry(parameters, "oauth_token_secret");
    const auto handle = entry(parameters, "oauth_session_handle");
    const bool hasRequest = store.requestToken().has_value(), hasAccess = store.accessToken().has_value();
    if (!hasRequest && !hasAccess) {
        store.setRequestToken(token);
        store.setRequestTokenSecret(secret);
        post(CloudOAuthNotificationRequestTokenReceived, parameters);
    } else if (hasRequest && !hasAccess) {
        store.setRequestToken(std::nullopt);
        store.setRequestTokenSecret(std::nullopt);
        store.setAccessToken(token);
        store.setAccessTokenSecret(secret);
        if (handle) store.setSessionHandle(handle);
        post(CloudOAuthNotificationAccessTokenReceived, parameters);
    } else if (!hasRequest && hasAccess) {
        store.setAccessToken(token);
        store.setAccessTokenSecret(secret);
        if (handle) store.setSessionHandle(handle);
        post(CloudOAuthNotificationAccessTokenRefreshed, parameters);
    }
}

}  // namespace quiven
