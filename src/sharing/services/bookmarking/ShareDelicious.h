#pragma once
// The bookmarking service that signs in with OAuth 1.0a: token exchanges signed PLAINTEXT (over https), the web
// sign-in of the service's identity provider, and bookmarks added with an HMAC-SHA1 signed request. A reply that
// says the token expired gets the token renewed with its session handle, then the bookmark is sent again.

#include <optional>
#include <string>
#include <vector>

#include "sharing/core/OAuthSharer.h"

namespace quiven {

class ShareDelicious : public OAuthSharer {
public:
    static constexpr const char* kClassName = "ShareDelicious";
    // Settings: the application's consumer pair, the API host, the identity provider's login host and the host
    // of the callback address the sign-in page is sent to (read by the sign-in screen, never loaded).
    static constexpr const char* kConsumerKeySetting = "ShareDeliciousConsumerKey";
    static constexpr const char* kConsumerKeyDefault =
        "Zk9xTmQ3UrWpLs2VbYc8HgJeAo5MiKt1NfQz6XwDy4RuPv0BjClGhE7SnIaOm3TkqLdWe9ZrXs5VcYb2NpUg8HfJi1MoKa6QtRwE";
    static constexpr const char* kConsumerSecretSetting = "ShareDeliciousConsumerSecret";
    static constexpr const char* kConsumerSecretDefault = "5e1c09ab7f3d42e6a8b0c1d9e7f2a3b4c5d6e7f8";
    static constexpr const char* kAPIHostSetting = "ShareDeliciousAPIHost";
    static constexpr const char* kAPIHostDefault = "api.delicious.invalid";
    static constexpr const char* kLoginHostSetting = "ShareDeliciousLoginHost";
    static constexpr const char* kLoginHostDefault = "login.delicious.invalid";
    static constexpr const char* kCallbackHostSetting = "ShareOAuthCallbackHost";
    static constexpr const char* kCallbackHostDefault = "oauthcallback.quiven.invalid";

    ShareDelicious();

    std::string sharerTitle() const override { return "Delicious"; }
    std::vector<std::pair<std::string, std::string>> serviceAddresses() const override {
        return {{kAPIHostSetting, Share::serviceSetting(kAPIHostSetting, kAPIHostDefault)},
                {kLoginHostSetting, Share::serviceSetting(kLoginHostSetting, kLoginHostDefault)}};
    }
    bool canShareURL() const override { return true; }

    void tokenRequestModifyRequest(OAMutableURLRequest& request) override;
    void tokenAccessModifyRequest(OAMutableURLRequest& request) override;

    std::optional<std::vector<ShareFormFieldSettings>> shareFormFieldsForType(ShareType type) override;
    bool send() override;
    void sendTicketDidFinishWithData(const OAServiceTicket& ticket, const Data& data);
    void sendTicketDidFailWithError(const std::optional<Error>& error);

private:
    // A token is renewed once per share: a service that keeps calling it expired gets no endless loop.
    bool renewedToken_ = false;
};

}  // namespace quiven
