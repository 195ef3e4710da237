#pragma once
// The social-network session: the application id and the user's access token with its expiry, the sign-in
// (through the network's application, the desktop's browser returning on the program's own scheme, or an in-app
// dialog), the web dialogs and the API requests. A sign-in answer that comes back through the scheme is taken
// only while a sign-in this session started waits for it and only with the state value that sign-in sent.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "sharing/services/social/SocialDialog.h"
#include "sharing/services/social/SocialRequest.h"

namespace quiven {

class SocialSessionDelegate {
public:
    virtual ~SocialSessionDelegate() = default;
    virtual void fbDidLogin() {}
    // `error` says why a sign-in that was not cancelled could not be done, when that is known.
    virtual void fbDidNotLogin(bool /*cancelled*/, const std::optional<Error>& /*error*/) {}
    virtual void fbDidLogout() {}
};

class SocialSession : public SocialLoginDialogDelegate {
public:
    static constexpr const char* kSocialAppAuthURLScheme = "fbauth";
    static constexpr const char* kSocialAppAuthURLPath = "authorize";
    static constexpr const char* kRedirectURL = "fbconnect://success";
    static constexpr const char* kLogin = "oauth";
    static constexpr const char* kSDK = "ios";
    static constexpr const char* kSDKVersion = "2";
    // What "no expiry" is stored as.
    static constexpr double kDistantFuture = 64092211200.0;
    // An expiry from outside (an answer, the settings, the keychain) as one the program can keep in whole seconds:
    // beyond the distant future it is the distant future, before 1970 (or no number at all) it is 1970, long past.
    static Date expiryDate(double secondsSince1970);
    // The expiry a sign-in answer's "expires_in" gives: now plus that many seconds; for 0 (or no number) the
    // distant future.
    static Date expiryIn(const std::string& expiresIn);

    explicit SocialSession(std::string appId);
    ~SocialSession() override;

    const std::optional<std::string>& accessToken() const { return accessToken_; }
    void setAccessToken(std::optional<std::string> token) { accessToken_ = std::move(token); }
    const std::optional<Date>& expirationDate() const { return expirationDate_; }
    void setExpirationDate(std::optional<Date> date) { expirationDate_ = date; }
    // Held while a sign-in or log-out it started is under way, and until it has been told the outcome.
    const std::shared_ptr<SocialSessionDelegate>& sessionDelegate() const { return sessionDelegate_; }
    void setSessionDelegate(std::shared_ptr<SocialSessionDelegate> delegate) { sessionDelegate_ = std::move(delegate); }
    const std::string& appId() const { return appId_; }
    const std::string& localAppId() const { return localAppId_; }
    void setLocalAppId(std::string id) { localAppId_ = std::move(id); }
    const std::vector<std::string>& permissions() const { return permissions_; }
    const std::shared_ptr<SocialRequest>& request() const { return request_; }
    const std::shared_ptr<SocialDialog>& loginDialog() const { return loginDialog_; }
    const std::shared_ptr<SocialDialog>& fbDialog() const { return fbDialog_; }
    // Whether a sign-in this session started waits for its answer through the scheme.
    bool isSignInPending() const { return !pendingState_.empty(); }

    void authorize(std::vector<std::string> permissions, std::shared_ptr<SocialSessionDelegate> delegate,
                   std::string localAppId = "");
    void authorizeWithSocialAppAuth(bool tryApp, bool tryBrowser);
    // False for an address not meant for this session; otherwise the answer is dealt with (taken, or refused when
    // no sign-in of this session asked for it) and true.
    bool handleOpenURL(const std::string& url);
    std::string getOwnBaseUrl() const;
    bool isSessionValid() const;
    void logout(std::shared_ptr<SocialSessionDelegate> delegate);

    std::shared_ptr<SocialRequest> requestWithGraphPath(const std::string& path, SocialParams params,
                                                        const std::string& httpMethod,
                                                        std::shared_ptr<SocialRequestDelegate> delegate);
    std::shared_ptr<SocialRequest> requestWithMethodName(const std::string& methodName, SocialParams params,
                                                         const std::string& httpMethod,
                                                         std::shared_ptr<SocialRequestDelegate> delegate);
    // The method name comes from the parameter "method"; none without it.
    std::shared_ptr<SocialRequest> requestWithParams(SocialParams params, std::shared_ptr<SocialRequestDelegate> delegate);
    void dialog(const std::string& action, SocialDialog::Params params, std::shared_ptr<SocialDialogDelegate> delegate);
    // A call whose host `setting` leaves unset is never sent: the delegate is told so at once.
    static std::shared_ptr<SocialRequest> refuseUnsetHost(const char* setting, SocialParams params,
                                                          const std::string& httpMethod,
                                                          std::shared_ptr<SocialRequestDelegate> delegate);
    std::shared_ptr<SocialRequest> openUrl(const std::string& url, SocialParams params, const std::string& httpMethod,
                                           std::shared_ptr<SocialRequestDelegate> delegate);
    // Split at "&" and "=", values percent-decoded.
    static std::map<std::string, std::string> parseURLParams(const std::string& query);

    // SocialLoginDialogDelegate
    void fbDialogLogin(const std::string& token, const std::optional<Date>& expirationDate) override;
    void fbDialogNotLogin(bool cancelled, const std::optional<Error>& error) override;

    // The addresses of the service, from the settings.
    static std::string dialogBaseURL();
    static std::string graphBaseURL();
    static std::string restserverBaseURL();

private:
    std::shared_ptr<SocialSessionDelegate> takeSessionDelegate() { return std::move(sessionDelegate_); }

    std::optional<std::string> accessToken_;
    std::optional<Date> expirationDate_;
    std::shared_ptr<SocialSessionDelegate> sessionDelegate_;
    std::shared_ptr<SocialRequest> request_;
    std::shared_ptr<SocialDialog> loginDialog_;
    std::shared_ptr<SocialDialog> fbDialog_;
    std::string appId_;
    std::string localAppId_;
    std::vector<std::string> permissions_;
    std::string pendingState_;
};

}  // namespace quiven
