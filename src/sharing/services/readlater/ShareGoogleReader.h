#pragma once
// The feed reader: posts the page as a note to the user's shared items. It logs in with the user's email and
// password (client login), keeps the reply's name=value lines as its session for its own life (never stored),
// and signs each call with the session as cookies and the "Auth" value in the Authorization header. Sending asks
// for a token first, then posts the item.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sharing/core/Sharer.h"

namespace quiven {

class ShareRequest;

class ShareGoogleReader : public Sharer {
public:
    static constexpr const char* kClassName = "ShareGoogleReader";
    // Setting: the provider's host (login and reader calls).
    static constexpr const char* kHostSetting = "ShareGoogleReaderHost";
    static constexpr const char* kHostDefault = "www.reader.invalid";
    static constexpr const char* kApplicationName = "Quiven Web Browser";
    static constexpr const char* kApplicationVersion = "0.2.1";
    // The source link sent with each note.
    static constexpr const char* kSourceLink = "https://quiven.invalid/";

    using Session = std::map<std::string, std::string>;

    ShareGoogleReader() : Sharer(kClassName) {}

    std::string sharerTitle() const override { return "Google Reader"; }
    std::vector<std::pair<std::string, std::string>> serviceAddresses() const override {
        return {{kHostSetting, Share::serviceSetting(kHostSetting, kHostDefault)}};
    }
    bool canShareURL() const override { return true; }
    std::optional<std::string> authorizationFormCaption() const override;
    // "Email" and "Password".
    std::vector<ShareFormFieldSettings> authorizationFormFields() const override;

    const std::optional<Session>& session() const { return session_; }
    void setSession(std::optional<Session> session) { session_ = std::move(session); }
    bool sendAfterLogin() const { return sendAfterLogin_; }
    void setSendAfterLogin(bool on) { sendAfterLogin_ = on; }

    // The client login; the reply goes to authFinished.
    void getSession(const std::string& email, const std::string& password);
    void authorizationFormValidate(ShareFormController& form) override;
    void authFinished(ShareRequest& request);

    std::optional<std::vector<ShareFormFieldSettings>> shareFormFieldsForType(ShareType type) override;
    bool send() override;
    void tokenFinished(ShareRequest& request);
    void sendWithToken(const std::string& token);
    void sendFinished(ShareRequest& request);
    // The session as the request's cookies and authorization.
    void signRequest(ShareRequest& request) const;

    // The reply's lines "name=value"; a line without exactly one "=" is left out.
    static Session parseSession(const std::string& reply);

private:
    std::string serviceURL(const std::string& path) const;

    std::optional<Session> session_;
    bool sendAfterLogin_ = false;
};

}  // namespace quiven
