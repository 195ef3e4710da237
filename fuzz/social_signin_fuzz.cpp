// Sign-in answers of the social network as they come back through the program's scheme (the parameters after
// "#"), and the token's expiry as an earlier version left it in the settings. Whatever the answer says, the
// expiry the program keeps lies between 1970 and the distant future, the keychain holds it as a whole number it
// reads back, and after a restart the sign-in is valid exactly when that expiry lies ahead.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "platform/foundation/UserDefaults.h"
#include "sharing/services/social/ShareFacebook.h"
#include "sharing/services/social/SocialSettings.h"

using namespace quiven;

namespace {

std::string& lastOpened() {
    static std::string url;
    return url;
}

// The keychain's expiry is a whole number in range; the restarted session reads it as the same date and is valid
// exactly when the date lies ahead (a date within a few seconds of now may pass while this runs).
void checkKept(ShareFacebook& sharer, const std::string& what) {
    SocialSession& session = ShareFacebook::facebook();
    const auto text = Share::getAuthValueForKey(ShareFacebook::kExpiryDateKey, ShareFacebook::kSharerId);
    if (!text) return;
    char* end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(text->c_str(), &end, 10);
    FUZZ_CHECK(!text->empty() && *end == '\0' && errno == 0, what + " kept " + *text);
    FUZZ_CHECK(seconds >= 0 && static_cast<double>(seconds) <= SocialSession::kDistantFuture, what + " kept " + *text);
    session.setAccessToken(std::nullopt);
    session.setExpirationDate(std::nullopt);
    const bool valid = sharer.isAuthorized();
    FUZZ_CHECK(session.expirationDate() && session.expirationDate()->secondsSince1970 == static_cast<double>(seconds),
               what + " kept " + *text);
    const auto token = Share::getAuthValueForKey(ShareFacebook::kAccessTokenKey, ShareFacebook::kSharerId);
    const double now = Date::now().secondsSince1970;
    if (token && !token->empty() && std::abs(static_cast<double>(seconds) - now) > 5)
        FUZZ_CHECK(valid == (static_cast<double>(seconds) > now), what + " kept " + *text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    static const bool opener = [] {
        // The desktop: every address "opens", so no sign-in dialog is needed (and nothing leaves the process).
        setSocialURLOpener([](const std::string& url) {
            lastOpened() = url;
            return true;
        });
        return true;
    }();
    (void)opener;
    auto [answer, settings] = fuzz::splitAtZero(fuzz::text(data, size));
    SocialSession& session = ShareFacebook::facebook();
    auto sharer = std::make_shared<ShareFacebook>();
    // A refused sign-in is told in an alert, which needs a display; what is kept is checked here, not the alert.
    sharer->setQuiet(true);

    ShareFacebook::flushAccessToken();
    session.authorize({"publish_stream", "offline_access"}, sharer, SocialSettings::localAppId());
    const std::size_t at = lastOpened().find("state=");
    FUZZ_CHECK(at != std::string::npos, lastOpened());
    const std::string state = lastOpened().substr(at + 6, 32);
    const std::string fragment = std::string(answer) + "&state=" + state;
    // That answer asks for the in-program sign-in dialog, which needs a display.
    const auto params = SocialSession::parseURLParams(fragment);
    if (auto error = params.find("error"); error == params.end() || error->second != "service_disabled") {
        FUZZ_CHECK(ShareFacebook::handleOpenURL(session.getOwnBaseUrl() + "#" + fragment), fragment);
        if (auto expiry = session.expirationDate())
            FUZZ_CHECK(expiry->secondsSince1970 >= 0 && expiry->secondsSince1970 <= SocialSession::kDistantFuture,
                       fragment);
        checkKept(*sharer, fragment);
    }
    session.setSessionDelegate(nullptr);

    // An earlier version's settings: any date (eight bytes make one exactly, else the text is read as a number).
    ShareFacebook::flushAccessToken();
    double date = 0;
    if (settings.size() == sizeof date)
        std::memcpy(&date, settings.data(), sizeof date);
    else
        date = std::strtod(std::string(settings).c_str(), nullptr);
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setString(ShareFacebook::kAccessTokenKey, "token of an earlier version");
    defaults.setObject(ShareFacebook::kExpiryDateKey, Date{date});
    session.setAccessToken(std::nullopt);
    session.setExpirationDate(std::nullopt);
    (void)sharer->isAuthorized();
    checkKept(*sharer, "settings date " + std::to_string(date));
    return 0;
}
