#pragma once
// The bookmarking service that takes the user's name and password: the login is checked with the service before
// it is stored, and every call carries it as HTTP basic credentials (a header, never inside the address).

#include <optional>
#include <string>
#include <vector>

#include "sharing/core/Sharer.h"

namespace quiven {

class ShareRequest;

class SharePinboard : public Sharer {
public:
    static constexpr const char* kClassName = "SharePinboard";
    // Settings: the API host, and the web host the login form points new users to.
    static constexpr const char* kAPIHostSetting = "SharePinboardAPIHost";
    static constexpr const char* kAPIHostDefault = "api.pinboard.invalid";
    static constexpr const char* kWebHostSetting = "SharePinboardWebHost";
    static constexpr const char* kWebHostDefault = "pinboard.invalid";

    SharePinboard() : Sharer(kClassName) {}

    std::string sharerTitle() const override { return "Pinboard"; }
    std::vector<std::pair<std::string, std::string>> serviceAddresses() const override {
        return {{kAPIHostSetting, Share::serviceSetting(kAPIHostSetting, kAPIHostDefault)}};
    }
    bool canShareURL() const override { return true; }
    // "Create an account at <the service's web address>".
    std::optional<std::string> authorizationFormCaption() const override;

    void authorizationFormValidate(ShareFormController& form) override;
    void authFinished(ShareRequest& request);
    // False, after asking for the login again, when the service refused the credentials (status 401).
    bool handleResponse(ShareRequest& request);

    std::optional<std::vector<ShareFormFieldSettings>> shareFormFieldsForType(ShareType type) override;
    bool send() override;
    void sendFinished(ShareRequest& request);

private:
    // Starts a GET of the API path with the login as basic credentials.
    void startRequest(const std::string& path, const std::string& username, const std::string& password,
                      void (SharePinboard::*finished)(ShareRequest&));
};

}  // namespace quiven
