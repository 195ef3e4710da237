#pragma once
// The read-later service that saves the page to the user's reading list: no share form; the login is checked
// with the service before it is stored, and a refused login (status 403) on sending asks for it again.

#include <optional>
#include <string>
#include <vector>

#include "sharing/core/Sharer.h"

namespace quiven {

class ShareRequest;

class ShareInstapaper : public Sharer {
public:
    static constexpr const char* kClassName = "ShareInstapaper";
    // Setting: the service's web host, which also answers its API.
    static constexpr const char* kHostSetting = "ShareInstapaperHost";
    static constexpr const char* kHostDefault = "www.instapaper.invalid";

    ShareInstapaper() : Sharer(kClassName) {}

    std::string sharerTitle() const override { return "Instapaper"; }
    std::vector<std::pair<std::string, std::string>> serviceAddresses() const override {
        return {{kHostSetting, Share::serviceSetting(kHostSetting, kHostDefault)}};
    }
    bool canShareURL() const override { return true; }
    bool canShare() const override { return true; }
    std::optional<std::string> authorizationFormCaption() const override;

    void authorizationFormValidate(ShareFormController& form) override;
    void authFinished(ShareRequest& request);
    std::optional<std::vector<ShareFormFieldSettings>> shareFormFieldsForType(ShareType) override {
        return std::nullopt;
    }
    bool send() override;
    void sendFinished(ShareRequest& request);
};

}  // namespace quiven
