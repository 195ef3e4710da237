#include "MicroblogSettings.h"

#include "sharing/core/Share.h"

namespace quiven {

std::string MicroblogSettings::consumerKey() { return Share::serviceSetting(kConsumerKeyKey, "Vq8mLpRz2TkWnD4sYc7e"); }

std::string MicroblogSettings::consumerSecret() {
    return Share::serviceSetting(kConsumerSecretKey, "Rb3nQw8XkLm2PzT7vYcH5dJf9GsA4uEo6WiN1aKxZ");
}

std::string MicroblogSettings::host() { return Share::serviceSetting(kHostKey, "microblog.invalid"); }
std::string MicroblogSettings::apiHost() { return Share::serviceSetting(kAPIHostKey, "api.microblog.invalid"); }
std::string MicroblogSettings::shortenerHost() { return Share::serviceSetting(kShortenerHostKey, "shortener.invalid"); }
std::string MicroblogSettings::imageHost() { return Share::serviceSetting(kImageHostKey, "api.imagehost.invalid"); }
std::string MicroblogSettings::imageHostAPIKey() {
    return Share::serviceSetting(kImageHostAPIKeyKey, "key.imagehost.invalid");
}

std::optional<std::string> MicroblogSettings::unsetAddressSetting() {
    if (Share::isUnsetAddress(host())) return kHostKey;
    if (Share::isUnsetAddress(apiHost())) return kAPIHostKey;
    return std::nullopt;
}

}  // namespace quiven
