#pragma once
// Where the microblog client and its screens reach their services, and the program's consumer pair: settings,
// read at the moment of use, with the values the program has always had (or placeholders) as defaults.

#include <optional>
#include <string>

namespace quiven {

class MicroblogSettings {
public:
    static constexpr const char* kConsumerKeyKey = "ShareTwitterConsumerKey";
    static constexpr const char* kConsumerSecretKey = "ShareTwitterConsumerSecret";
    static constexpr const char* kHostKey = "ShareTwitterHost";
    static constexpr const char* kAPIHostKey = "ShareTwitterAPIHost";
    static constexpr const char* kShortenerHostKey = "ShareTwitterShortenerHost";
    static constexpr const char* kImageHostKey = "ShareTwitterImageHost";
    static constexpr const char* kImageHostAPIKeyKey = "ShareTwitterImageHostKey";
    // The keychain items and the log-out belong to this sharer name.
    static constexpr const char* kSharerId = "ShareTwitter";

    static std::string consumerKey();
    static std::string consumerSecret();
    // The service's main host (sign-in exchanges, credential check) and its API host (posts, the authorize page).
    static std::string host();
    static std::string apiHost();
    static std::string shortenerHost();
    // The image-hosting service of the media demonstration and the key it gave this program.
    static std::string imageHost();
    static std::string imageHostAPIKey();
    // The setting of the sign-in or post address that is not given yet, if any.
    static std::optional<std::string> unsetAddressSetting();

};

}  // namespace quiven
