/*
 * Shares through the social network using one session for the whole program; the token and its
 * expiry are kept in the auth store under kSharerId. promptAuthorization parks the item in the
 * user settings before signing in, and stores any image as a PNG file in the caches folder.
 * fbDidLogin saves the new token, restores the parked item and calls share(); a failed sign-in
 * drops the item. send uses the "feed" dialog for pages and text and a graph POST to "me/photos"
 * for images. The dialog and request callbacks map onto the sharer's start, finish, cancel and
 * fail reports, and error code 190 clears the token so the user signs in again.
 */
#include "ShareFacebook.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Image.h"
#include "sharing/core/SharerRegistry.h"
#include "sharing/json/Json.h"
#include "sharing/services/social/SocialSettings.h"

namespace quiven {

namespace fs = std::filesystem;

namespace {

// The permissions requested at every sign-in.
const std::vector<std::string> kPermissions{"publish_stream", "offline_access"};

// The service's code for a token it no longer takes, in a reply of either API.
bool isExpiredToken(const Error& error) {
    // Only errors from the social error domain are checked. Code 190 counts either at the top
    // level or as the "code" inside a nested "error" dictionary.
    if (error.domain != kSocialErrorDomain) return false;
    if (error.code == 190) return true;
    const Value& inner = error.userInfo["error"];
    return inner.isDictionary() && inner["code"].toInteger() == 190;
}

// Reads from the auth store under this sharer's fixed id, so it gives the same answer for every
// instance.
std::optional<std::string> keychainValue(const char* key) { return Share::getAuthValueForKey(key, ShareFacebook::kSharerId); }

// The keychain keeps an expiry as whole seconds; a date from outside may not fit in them.
std::string expiryText(const Date& date) {
    // The cast to long long drops any fractional seconds before the value is stored as text.
    return std::to_string(static_cast<long long>(SocialSession::expiryDate(date.secondsSince1970).secondsSince1970));
}

}  // namespace

ShareFacebook::ShareFacebook() : Sharer(kSharerId) {}

std::vector<std::pair<std::string, std::string>> ShareFacebook::serviceAddresses() const {
    // The sign-in and the post dialog, the pictures' upload, the log-out's call and the sign-in's own host.
    return {{SocialSettings::kDialogHostKey, SocialSettings::dialogHost()},
            {SocialSettings::kGraphHostKey, SocialSettings::graphHost()},
            {SocialSettings::kRESTHostKey, SocialSettings::restHost()},
            {SocialSettings::kLoginHostKey, SocialSettings::loginHost()}};
}

// Both statics are function-local. The mutex guards only the first creation, and the session is
// never deleted, so the returned reference stays valid for the rest of the run.
SocialSession& ShareFacebook::facebook() {
    static std::mutex lock;
    static SocialSession* session = nullptr;
    std::lock_guard guard(lock);
    if (!session) {
        session = new SocialSession(SocialSettings::appId());
        // Known before any sign-in of this run, so an answer after a restart is recognised as this program's.
        session->setLocalAppId(SocialSettings::localAppId());
    }
    return *session;
}

bool ShareFacebook::handleOpenURL(const std::string& url) {
    SocialSession& session = facebook();
    std::shared_ptr<ShareFacebook> fresh;
    // A temporary delegate is installed only when the session has none; an existing delegate is
    // left in place.
    if (!session.sessionDelegate()) {
        // The sharer that asked may be gone (the program restarted): a new one takes the parked item.
        fresh = std::make_shared<ShareFacebook>();
        session.setSessionDelegate(fresh);
    }
    const bool handled = session.handleOpenURL(url);
    // The temporary delegate is cleared only if it is still the session's delegate, so a delegate
    // set while the URL was being handled stays.
    if (fresh && session.sessionDelegate() == fresh) session.setSessionDelegate(nullptr);
    return handled;
}

void ShareFacebook::flushAccessToken() {
    SocialSession& session = facebook();
    session.setAccessToken(std::nullopt);
    session.setExpirationDate(std::nullopt);
    // Both keys are removed from the auth store and from the user settings, and synchronize then
    // writes the settings out.
    for (const char* key : {kAccessTokenKey, kExpiryDateKey}) {
        Share::removeAuthValueForKey(key, kSharerId);
        userDefaults().removeObjectForKey(key);
    }
    userDefaults().synchronize();
}

std::string ShareFacebook::storedImagePath(const Image& image) {
    const fs::path folder = Paths::caches() / "ShareImage";
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The name is made of the current Unix seconds and 31 random bits, for example
    // "img-1700000000-12345". The path is returned even when the PNG could not be written; that
    // failure is only logged.
    unsigned int random = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&random), sizeof random);
    const long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const fs::path file = folder / ("img-" + std::to_string(seconds) + "-" + std::to_string(random & 0x7fffffff));
    if (!image.writePNGToFile(file)) Logf("social network: the image to share could not be kept in %s", file.c_str());
    return file.string();
}

std::shared_ptr<Image> ShareFacebook::storedImage(const std::string& path) {
    auto image = Image::imageWithContentsOfFile(path);
    std::error_code ec;
    // The file is removed whether or not it could be read, and any error from the removal is
    // ignored.
    fs::remove(path, ec);
    return image;
}

void ShareFacebook::removeStoredItem() {
    // The parked image file is deleted before the parked item's key, so that no orphaned file is
    // left behind.
    if (auto stored = userDefaults().dictionaryForKey(kStoredItemKey)) {
        if (const Value* path = stored->find("imagePath"); path && path->isString()) {
            std::error_code ec;
            fs::remove(path->asString(), ec);
        }
    }
    userDefaults().removeObjectForKey(kStoredItemKey);
}

void ShareFacebook::logout() {
    removeStoredItem();
    // The stored token, so that the network is told which session ends.
    isAuthorized();
    // The session ends first, and only then is the token cleared from memory, the auth store and
    // the settings.
    facebook().logout(nullptr);
    flushAccessToken();
}

bool ShareFacebook::isAuthorized() {
    SocialSession& session = facebook();
    // A session that is already valid skips both the move from the settings and the reload from
    // the auth store.
    if (session.isSessionValid()) return true;
    // Values an earlier version kept in the settings move to the keychain.
    if (auto old = userDefaults().stringForKey(kAccessTokenKey)) {
        // Values already in the auth store win over the values in the settings, and the settings
        // copies are removed either way.
        if (!keychainValue(kAccessTokenKey)) Share::setAuthValue(*old, kAccessTokenKey, kSharerId);
        if (auto date = userDefaults().objectForKey(kExpiryDateKey); date && date->isDate() && !keychainValue(kExpiryDateKey))
            Share::setAuthValue(expiryText(date->asDate()), kExpiryDateKey, kSharerId);
        userDefaults().removeObjectForKey(kAccessTokenKey);
        userDefaults().removeObjectForKey(kExpiryDateKey);
    }
    const auto token = keychainValue(kAccessTokenKey);
    const auto expiry = keychainValue(kExpiryDateKey);
    session.setAccessToken(token);
    // The stored seconds are parsed with atof. A missing expiry gives the session no expiration
    // date.
    session.setExpirationDate(expiry ? std::optional<Date>(SocialSession::expiryDate(std::atof(expiry->c_str())))
                                     : std::nullopt);
    return session.isSessionValid();
}

void ShareFacebook::promptAuthorization() {
    // Any earlier parked item and its image file are dropped first, so a second prompt does not
    // leave a stray file.
    removeStoredItem();
    Dictionary stored = item().dictionaryRepresentation();
    // The picture waits in a file, not in the settings.
    stored.remove("image");
    if (item().image()) stored.set("imagePath", storedImagePath(*item().image()));
    userDefaults().setObject(kStoredItemKey, stored);
    facebook().authorize(kPermissions, facebookSelf(), SocialSettings::localAppId());
}

void ShareFacebook::fbDidLogin() {
    SocialSession& session = facebook();
    // The new token and expiry are saved before the parked item is restored, so that the share()
    // below can find them.
    if (session.accessToken()) Share::setAuthValue(*session.accessToken(), kAccessTokenKey, kSharerId);
    if (session.expirationDate())
        Share::setAuthValue(expiryText(*session.expirationDate()), kExpiryDateKey, kSharerId);
    bool haveItem = false;
    if (auto stored = userDefaults().dictionaryForKey(kStoredItemKey)) {
        ShareItem parked = ShareItem::itemFromDictionary(*stored);
        if (const Value* path = stored->find("imagePath"); path && path->isString())
            parked.setImage(storedImage(path->asString()));
        setItem(std::move(parked));
        userDefaults().removeObjectForKey(kStoredItemKey);
        haveItem = true;
    }
    userDefaults().synchronize();
    // share() is called only when an item was parked; a sign-in with nothing waiting just stores
    // the token.
    if (haveItem) share();
}

void ShareFacebook::fbDidNotLogin(bool cancelled, const std::optional<Error>& error) {
    // Nothing waits any longer for the item.
    removeStoredItem();
    // A cancelled sign-in ends silently. Any other failure reports the session's error, or a
    // general message when there is none.
    if (cancelled) return;
    sendDidFailWithError(error.value_or(Share::error(ShareLocalizedString("Facebook did not sign you in. Please try again later."))));
}

bool ShareFacebook::send() {
    // The product's link goes along only while its site is set: a placeholder would be posted for all to see.
    const std::string site = Share::serviceSetting("productSiteHost", "www.quiven.invalid");
    std::optional<std::string> actions;
    // The "actions" value is built only while the product site is set; both the feed and the photo
    // paths then add it.
    if (!Share::isUnsetAddress(site))
        actions = JSONRepresentation(
            Value(Dictionary{{"name", "Get Quiven Web Browser"}, {"link", "https://" + site + "/"}}));
    SocialDialog::Params params;
    if (actions) params.emplace_back("actions", *actions);
    switch (item().shareType()) {
        case ShareType::URL: {
            if (!item().URL()) return false;
            params.emplace_back("link", *item().URL());
            // When the page has no title, the post's name falls back to its URL.
            params.emplace_back("name", item().title().value_or(*item().URL()));
            if (item().text()) params.emplace_back("message", *item().text());
            if (auto picture = item().customValueForKey("picture")) params.emplace_back("picture", *picture);
            facebook().dialog("feed", std::move(params), facebookSelf());
            return true;
        }
        case ShareType::Text:
            if (!item().text()) return false;
            params.emplace_back("message", *item().text());
            facebook().dialog("feed", std::move(params), facebookSelf());
            return true;
        case ShareType::Image: {
            if (!item().image()) return false;
            SocialParams photo;
            if (actions) photo.set("actions", *actions);
            if (item().title()) photo.set("caption", *item().title());
            if (item().text()) photo.set("message", *item().text());
            photo.set("picture", item().image());
            facebook().requestWithGraphPath("me/photos", std::move(photo), "POST", facebookSelf());
            return true;
        }
        // A missing URL, text or image, or any other share type, returns false without opening a
        // dialog or sending a request.
        default: return false;
    }
}

void ShareFacebook::dialogCompleteWithUrl(SocialDialog&, const std::string& url) {
    // Only a redirect containing "error_code=190" is acted on here; every other URL is left to the
    // other callbacks.
    if (url.find("error_code=190") == std::string::npos) return;
    // The service no longer takes the token: sign in again; the item is shared once that is done.
    signingInAgain_ = true;
    flushAccessToken();
    authorize();
}

void ShareFacebook::dialogDidComplete(SocialDialog&) {
    // std::exchange clears the flag, so only one completion after a new sign-in is kept from
    // reporting success.
    if (std::exchange(signingInAgain_, false)) return;
    sendDidFinish();
}

void ShareFacebook::dialogDidNotComplete(SocialDialog&) { sendDidCancel(); }

void ShareFacebook::dialogDidFailWithError(SocialDialog&, const Error& error) { sendDidFailWithError(error); }

// Only graph requests report a start; a dialog reports its result through the dialog callbacks.
void ShareFacebook::requestLoading(SocialRequest&) { sendDidStart(); }

void ShareFacebook::requestDidLoad(SocialRequest&, const Value&) { sendDidFinish(); }

void ShareFacebook::requestDidFailWithError(SocialRequest&, const Error& error) {
    if (!isExpiredToken(error)) return sendDidFailWithError(error);
    // After the message, a new sign-in; the item is shared once that is done.
    flushAccessToken();
    // Only an expired token passes the extra true argument, after the token has been cleared.
    sendDidFailWithError(error, true);
}

void registerSocialSharers() {
    // The registry gets a factory that makes a new sharer for each use.
    SharerRegistry::registerSharer(ShareFacebook::kSharerId, [] { return std::make_shared<ShareFacebook>(); });
}

}  // namespace quiven
