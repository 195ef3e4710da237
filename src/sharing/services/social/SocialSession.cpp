#include "SocialSession.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "common/TextUtil.h"
#include "http/CookieStorage.h"
#include "platform/foundation/Log.h"
#include "platform/web/WebContext.h"
#include "sharing/core/Share.h"
#include "sharing/core/ShareOAuthView.h"
#include "sharing/services/ServiceURL.h"
#include "sharing/core/URLEncoding.h"
#include "sharing/services/social/SocialSettings.h"

namespace quiven {

namespace {

SocialParams textParams(const SocialDialog::Params& params) {
    SocialParams out;
    for (const auto& [name, value] : params) out.set(name, value);
    return out;
}

void setParam(SocialDialog::Params& params, const std::string& name, const std::string& value) {
    for (auto& p : params)
        if (p.first == name) {
            p.second = value;
            return;
        }
    params.emplace_back(name, value);
}

}  // namespace

SocialSession::SocialSession(std::string appId) : appId_(std::move(appId)) {}

SocialSession::~SocialSession() {
    if (auto* login = dynamic_cast<SocialLoginDialog*>(fbDialog_.get())) login->dismiss(false);
}

std::string SocialSession::dialogBaseURL() { return ShareServiceURL(SocialSettings::dialogHost(), "/dialog/"); }
std::string SocialSession::graphBaseURL() { return ShareServiceURL(SocialSettings::graphHost(), "/"); }
std::string SocialSession::restserverBaseURL() {
    return ShareServiceURL(SocialSettings::restHost(), "/method/");
}

std::string SocialSession::getOwnBaseUrl() const { return "fb" + appId_ + localAppId_ + "://authorize"; }

bool SocialSession::isSessionValid() const {
    return accessToken_ && !accessToken_->empty() && expirationDate_ &&
           expirationDate_->secondsSince1970 > Date::now().secondsSince1970;
}

void SocialSession::authorize(std::vector<std::string> permissions, std::shared_ptr<SocialSessionDelegate> delegate,
                              std::string localAppId) {
    localAppId_ = std::move(localAppId);
    permissions_ = std::move(permissions);
    sessionDelegate_ = std::move(delegate);
    authorizeWithSocialAppAuth(true, true);
}

void SocialSession::authorizeWithSocialAppAuth(bool tryApp, bool tryBrowser) {
    // The answer that comes back through the scheme must carry this value.
    pendingState_ = randomHex(16);
    SocialDialog::Params params{{"client_id", appId_},
                                {"type", "user_agent"},
                                {"redirect_uri", kRedirectURL},
                                {"display", "touch"},
                                {"sdk", kSDKVersion}};
    if (!permissions_.empty()) {
        std::string scope;
        for (const std::string& p : permissions_) scope += (scope.empty() ? "" : ",") + p;
        params.emplace_back("scope", scope);
    }
    if (!localAppId_.empty()) params.emplace_back("local_client_id", localAppId_);
    params.emplace_back("state", pendingState_);
    const std::string loginDialogURL = dialogBaseURL() + kLogin;

    bool opened = false;
    if (tryApp) {
        const std::string scheme = std::string(kSocialAppAuthURLScheme) + (localAppId_.empty() ? "" : "2");
        opened = openSocialURLOutside(
            SocialRequest::serializeURL(scheme + "://" + kSocialAppAuthURLPath, textParams(params)));
    }
    if (tryBrowser && !opened) {
        SocialDialog::Params browserParams = params;
        setParam(browserParams, "redirect_uri", getOwnBaseUrl());
        opened = openSocialURLOutside(SocialRequest::serializeURL(loginDialogURL, textParams(browserParams)));
    }
    if (opened) return;
    // In the program's own dialog the answer arrives there, never through the scheme.
    pendingState_.clear();
    auto dialog = std::make_shared<SocialLoginDialog>(loginDialogURL, params, this);
    loginDialog_ = dialog;
    fbDialog_ = dialog;
    dialog->show();
}

Date SocialSession::expiryDate(double secondsSince1970) {
    if (std::isnan(secondsSince1970)) return Date{0};
    return Date{std::clamp(secondsSince1970, 0.0, kDistantFuture)};
}

Date SocialSession::expiryIn(const std::string& expiresIn) {
    // Saturates rather than overflows: the answer's number may be any length.
    const long long seconds = std::strtoll(expiresIn.c_str(), nullptr, 10);
    if (seconds == 0) return Date{kDistantFuture};
    return expiryDate(Date::now().secondsSince1970 + static_cast<double>(seconds));
}

std::map<std::string, std::string> SocialSession::parseURLParams(const std::string& query) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t amp = query.find('&', start);
        if (amp == std::string::npos) amp = query.size();
        const std::string piece = query.substr(start, amp - start);
        start = amp + 1;
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        out[piece.substr(0, eq)] = eq == std::string::npos ? "" : URLDecodedString(piece.substr(eq + 1));
    }
    return out;
}

bool SocialSession::handleOpenURL(const std::string& url) {
    if (!lower(url).starts_with(lower(getOwnBaseUrl()))) return false;
    const URLParts parts = URLParts::parse(url);
    const auto params = parseURLParams(parts.hasFragment ? parts.fragment : parts.query);
    const auto state = params.find("state");
    if (pendingState_.empty() || state == params.end() || state->second != pendingState_) {
        // Not the answer to a sign-in of this program: a page cannot sign the user in to another account.
        Log("social network: a sign-in answer that no sign-in of this program asked for was ignored");
        return true;
    }
    pendingState_.clear();
    if (auto token = params.find("access_token"); token != params.end()) {
        const auto expires = params.find("expires_in");
        fbDialogLogin(token->second, expires == params.end() ? Date{kDistantFuture} : expiryIn(expires->second));
        return true;
    }
    const auto error = params.find("error");
    if (error != params.end() && error->second == "service_disabled_use_browser") {
        authorizeWithSocialAppAuth(false, true);
        return true;
    }
    if (error != params.end() && error->second == "service_disabled") {
        authorizeWithSocialAppAuth(false, false);
        return true;
    }
    const bool cancelled = !params.contains("error_code") && (error == params.end() || error->second == "access_denied");
    fbDialogNotLogin(cancelled, std::nullopt);
    return true;
}

void SocialSession::fbDialogLogin(const std::string& token, const std::optional<Date>& expirationDate) {
    accessToken_ = token;
    // A sign-in without an expiry lasts until it is refused.
    expirationDate_ = expiryDate(expirationDate.value_or(Date{kDistantFuture}).secondsSince1970);
    if (auto delegate = takeSessionDelegate()) delegate->fbDidLogin();
}

void SocialSession::fbDialogNotLogin(bool cancelled, const std::optional<Error>& error) {
    if (auto delegate = takeSessionDelegate()) delegate->fbDidNotLogin(cancelled, error);
}

void SocialSession::logout(std::shared_ptr<SocialSessionDelegate> delegate) {
    sessionDelegate_ = std::move(delegate);
    pendingState_.clear();
    // The network is told only of a session there is; an unset host is told nothing (the call refuses it).
    if (isSessionValid()) requestWithMethodName("auth.expireSession", SocialParams{}, "GET", nullptr);
    accessToken_.reset();
    expirationDate_.reset();
    // The sign-in host's cookies, plain and secure: in the HTTP library and in the dialogs' engine session.
    CookieStorage& storage = CookieStorage::sharedHTTPCookieStorage();
    for (const char* scheme : {"http://", "https://"}) {
        const std::string address = scheme + SocialSettings::loginHost() + "/";
        for (const HttpCookie& cookie : storage.cookiesForURL(address)) storage.deleteCookie(cookie);
        if (WebContext* context = ShareOAuthView::existingWebContext()) context->deleteCookiesForURL(address);
    }
    if (auto d = takeSessionDelegate()) d->fbDidLogout();
}

std::shared_ptr<SocialRequest> SocialSession::requestWithGraphPath(const std::string& path, SocialParams params,
                                                                   const std::string& httpMethod,
                                                                   std::shared_ptr<SocialRequestDelegate> delegate) {
    if (Share::isUnsetAddress(SocialSettings::graphHost()))
        return refuseUnsetHost(SocialSettings::kGraphHostKey, std::move(params), httpMethod, std::move(delegate));
    return openUrl(graphBaseURL() + path, std::move(params), httpMethod, std::move(delegate));
}

std::shared_ptr<SocialRequest> SocialSession::requestWithMethodName(const std::string& methodName, SocialParams params,
                                                                    const std::string& httpMethod,
                                                                    std::shared_ptr<SocialRequestDelegate> delegate) {
    if (Share::isUnsetAddress(SocialSettings::restHost()))
        return refuseUnsetHost(SocialSettings::kRESTHostKey, std::move(params), httpMethod, std::move(delegate));
    return openUrl(restserverBaseURL() + methodName, std::move(params), httpMethod, std::move(delegate));
}

std::shared_ptr<SocialRequest> SocialSession::refuseUnsetHost(const char* setting, SocialParams params,
                                                               const std::string& httpMethod,
                                                               std::shared_ptr<SocialRequestDelegate> delegate) {
    Logf("social network: no call made, the setting \"%s\" names no host", setting);
    auto refused = SocialRequest::getRequestWithParams(std::move(params), httpMethod, delegate, "");
    if (delegate) delegate->requestDidFailWithError(*refused, Share::error(Share::unsetAddressMessage("Facebook", setting)));
    return refused;
}

std::shared_ptr<SocialRequest> SocialSession::requestWithParams(SocialParams params,
                                                                std::shared_ptr<SocialRequestDelegate> delegate) {
    const std::optional<std::string> method = params.text("method");
    if (!method) {
        Log("API Method must be specified");
        return nullptr;
    }
    params.remove("method");
    return requestWithMethodName(*method, std::move(params), "GET", std::move(delegate));
}

void SocialSession::dialog(const std::string& action, SocialDialog::Params params,
                           std::shared_ptr<SocialDialogDelegate> delegate) {
    fbDialog_.reset();
    const std::string url = dialogBaseURL() + action;
    setParam(params, "display", "touch");
    setParam(params, "sdk", kSDKVersion);
    setParam(params, "redirect_uri", kRedirectURL);
    std::shared_ptr<SocialDialog> dialog;
    if (action == kLogin) {
        setParam(params, "type", "user_agent");
        dialog = std::make_shared<SocialLoginDialog>(url, std::move(params), this);
        loginDialog_ = dialog;
    } else {
        setParam(params, "app_id", appId_);
        if (isSessionValid()) setParam(params, "access_token", URLDecodedString(*accessToken_));
        dialog = std::make_shared<SocialDialog>(url, std::move(params), std::move(delegate));
    }
    fbDialog_ = dialog;
    dialog->show();
}

std::shared_ptr<SocialRequest> SocialSession::openUrl(const std::string& url, SocialParams params,
                                                      const std::string& httpMethod,
                                                      std::shared_ptr<SocialRequestDelegate> delegate) {
    params.set("format", "json");
    params.set("sdk", kSDK);
    params.set("sdk_version", kSDKVersion);
    if (isSessionValid()) params.set("access_token", *accessToken_);
    // An earlier request still running goes on: it holds itself until it has ended.
    request_ = SocialRequest::getRequestWithParams(std::move(params), httpMethod, std::move(delegate), url);
    request_->connect();
    return request_;
}

}  // namespace quiven
