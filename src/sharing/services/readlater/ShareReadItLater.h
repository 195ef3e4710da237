#pragma once
// The read-later service that saves the page with its title and tags, naming the application by its API key. It
// sends at once (auto-share); its form (title, tags) shows only when sending cannot start. A refused login
// (status 401) asks for it again; other failures show the service's "X-Error" text.

#include <optional>
#include <string>
#include <vector>

#include "sharing/core/Sharer.h"

namespace quiven {

class ShareRequest;

class ShareReadItLater : public Sharer {
public:
    static constexpr const char* kClassName = "ShareReadItLater";
    // Settings: the API host, the application's API key and the web host the login form points new users to.
    static constexpr const char* kAPIHostSetting = "ShareReadItLaterAPIHost";
    static constexpr const char* kAPIHostDefault = "api.readitlater.invalid";
    static constexpr const char* kAPIKeySetting = "ShareReadItLaterAPIKey";
    static constexpr const char* kAPIKeyDefault = "7Kd2pQ9xW4mN6bR1tY8sZ3cV5gH0jL2f";
    static constexpr const char* kWebHostSetting = "ShareReadItLaterWebHost";
    static constexpr const char* kWebHostDefault = "readitlater.invalid";

    ShareReadItLater() : Sharer(kClassName) {}

    std::string sharerTitle() const override { return "Read It Later"; }
    std::vector<std::pair<std::string, std::string>> serviceAddresses() const override {
        return {{kAPIHostSetting, Share::serviceSetting(kAPIHostSetting, kAPIHostDefault)}};
    }
    bool canShareURL() const override { return true; }
    bool shouldAutoShare() const override { return true; }
    std::optional<std::string> authorizationFormCaption() const override;

    void authorizationFormValidate(ShareFormController& form) override;
    void authFinished(ShareRequest& request);
    std::optional<std::vector<ShareFormFieldSettings>> shareFormFieldsForType(ShareType type) override;
    bool send() override;
    void sendFinished(ShareRequest& request);

    // The API's address for a method ("auth", "send", ...) and the key, from the settings.
    static std::string apiURL(const std::string& method);
    static std::string apiKey();
    // The "new" and "update_tags" values of a send: the item's address with its title, or with its tags, under
    // "0", written as JSON.
    static std::string newItemJSON(const ShareItem& item);
    static std::string tagsJSON(const ShareItem& item);
};

}  // namespace quiven
