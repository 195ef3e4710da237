#pragma once
// The social network's sharer: a page or a text goes through the network's "feed" dialog, an image to the user's
// photos through the graph API, all on one shared session. Sign-in may leave the program (the desktop's browser),
// so the item being shared is parked in the settings until the answer comes back through the program's scheme; a
// failed or cancelled sign-in, and a log-out, drop it. The token and its expiry live in the keychain.

#include <memory>
#include <string>

#include "sharing/core/Sharer.h"
#include "sharing/services/social/SocialSession.h"

namespace quiven {

class Image;

class ShareFacebook : public Sharer,
                      public SocialSessionDelegate,
                      public SocialDialogDelegate,
                      public SocialRequestDelegate {
public:
    static constexpr const char* kSharerId = "ShareFacebook";
    static constexpr const char* kAccessTokenKey = "kShareFacebookAccessToken";
    static constexpr const char* kExpiryDateKey = "kShareFacebookExpiryDate";
    static constexpr const char* kStoredItemKey = "kShareStoredItem";

    ShareFacebook();

    std::string sharerTitle() const override { return "Facebook"; }
    std::vector<std::pair<std::string, std::string>> serviceAddresses() const override;
    bool canShareURL() const override { return true; }
    bool canShareText() const override { return true; }
    bool canShareImage() const override { return true; }
    bool canShareOffline() const override { return false; }

    // The one session of the program, made on first use with the application id of the settings.
    static SocialSession& facebook();
    // A sign-in answer from the scheme: false for an address not meant for the session.
    static bool handleOpenURL(const std::string& url);
    static void flushAccessToken();
    // Parked images: PNG files in the caches folder "ShareImage"; reading one deletes it.
    static std::string storedImagePath(const Image& image);
    static std::shared_ptr<Image> storedImage(const std::string& path);
    // Drops the parked item and its image.
    static void removeStoredItem();

    // The class's log-out: the parked item, the stored token, the session and its sign-in cookies.
    void logout() override;
    bool shouldAutoShare() const override { return true; }
    bool isAuthorized() override;
    void promptAuthorization() override;
    bool send() override;

    // SocialSessionDelegate
    void fbDidLogin() override;
    void fbDidNotLogin(bool cancelled, const std::optional<Error>& error) override;
    // SocialDialogDelegate
    void dialogDidComplete(SocialDialog&) override;
    void dialogCompleteWithUrl(SocialDialog&, const std::string& url) override;
    void dialogDidNotComplete(SocialDialog&) override;
    void dialogDidFailWithError(SocialDialog&, const Error& error) override;
    bool dialogShouldOpenURLInExternalBrowser(SocialDialog&, const std::string&) override { return true; }
    // SocialRequestDelegate
    void requestLoading(SocialRequest&) override;
    void requestDidLoad(SocialRequest&, const Value& result) override;
    void requestDidFailWithError(SocialRequest&, const Error& error) override;

private:
    std::shared_ptr<ShareFacebook> facebookSelf() { return std::static_pointer_cast<ShareFacebook>(self()); }
    // The dialog ended on an expired token: a new sign-in runs instead of a report.
    bool signingInAgain_ = false;
};

// Registers the social network's sharers with the sharer registry.
void registerSocialSharers();

}  // namespace quiven
