/*
 * Keeps what sharing needs beyond one share: the user's favourite sharers per share type (user
 * defaults), service logins (keychain) and an offline queue of shares made without a network. The
 * queue is a property-list array in the caches "Share" folder, with image and file data beside it
 * in files named by each entry's uid. flushOfflineQueue replays entries through a one-wide
 * operation queue whenever reachability reports a change. Replays report back through
 * removeQueuedEntry or queuedShareFailed, and a held entry is shown to the person by
 * HeldShareAnswers alerts. The singleton from currentHelper presents one sharing screen at a time;
 * a second waits in pendingView_ until viewWasDismissed is called.
 */
#include "Share.h"

#include <cctype>
#include <chrono>
#include <map>
#include <random>
#include <set>

#include "common/ServiceAddress.h"
#include "common/TextUtil.h"
#include "http/Operation.h"
#include "http/Reachability.h"
#include "platform/foundation/FileMove.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "sharing/core/OfflineSharer.h"
#include "sharing/core/Sharer.h"
#include "sharing/core/SharerRegistry.h"
#include "sharing/core/URLEncoding.h"

namespace quiven {

namespace fs = std::filesystem;

// Scans the localised format byte by byte and puts the next argument in place of each "%@". A
// placeholder with no argument left becomes nothing, and extra arguments are ignored. With the
// format "%@ to %@" and {"a"}, the result is "a to ".
std::string ShareLocalizedString(const std::string& key, std::initializer_list<std::string> arguments) {
    const std::string format = LocalizedString(key);
    std::string out;
    auto next = arguments.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // The bound check means a '%' in the last position, or one not followed by '@', is copied
        // as written.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@') {
            if (next != arguments.end()) out += *next++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// A single pass unescapes only "&amp;". "&amp;amp;" becomes "&amp;", which is then percent-encoded
// as it stands.
std::string ShareEncode(const std::optional<std::string>& text) {
    if (!text) return "";
    std::string unescaped;
    for (std::size_t i = 0; i < text->size();) {
        // compare clamps the count to what is left, so a shorter tail near the end simply does not
        // match.
        if (text->compare(i, 5, "&amp;") == 0) {
            unescaped += '&';
            i += 5;
        } else {
            unescaped += (*text)[i++];
        }
    }
    return URLEncodedString(unescaped);
}

std::string ShareEncodeURL(const std::optional<std::string>& url) { return url ? URLEncodedString(*url) : ""; }

std::string ShareStringOrBlank(const std::optional<std::string>& text) { return text.value_or(""); }

namespace {

// The key is the prefix followed by the enum's integer value; a type whose value is 2 gives
// "SHARE_FAVS_2".
std::string favouritesKey(ShareType type) { return Share::kFavoritesKeyPrefix + std::to_string(static_cast<int>(type)); }

// Any other type gets an empty list, which favoriteSharersForType then stores like any other
// default.
std::vector<std::string> defaultFavourites(ShareType type) {
    switch (type) {
        case ShareType::URL: return {"ShareTwitter", "ShareFacebook", "ShareReadItLater"};
        case ShareType::Text: return {"ShareMail", "ShareTwitter", "ShareFacebook"};
        case ShareType::Image: return {"ShareMail", "ShareFacebook", "ShareCopy"};
        case ShareType::File: return {"ShareMail", "ShareEvernote"};
        default: return {};
    }
}

// A function-local static, so connected and setConnectivityCheck share one check; it is empty
// until a check is installed.
std::function<bool()>& connectivityCheck() {
    static std::function<bool()> check;
    return check;
}

std::string authService(const std::string& sharerId) { return Share::kAuthServicePrefix + sharerId; }

// Logs the key and sharer id but never the value. The error's description is preferred, and its
// domain is logged when the description is empty.
void logKeychainFailure(const char* what, const std::string& key, const std::string& sharerId, const Error& error) {
    Logf("sharing: keychain %s of \"%s\" for %s failed: %s", what, key.c_str(), sharerId.c_str(),
         error.description.empty() ? error.domain.c_str() : error.description.c_str());
}

// The uid has the form "<sharer>-<type>-<seconds>-<random>". The int casts can make the last
// number negative, as in "ShareMail-1-100--7", which is why offlineQueueDataFile accepts a leading
// minus.
std::string makeUid(const std::string& sharerId, ShareType type) {
    // Seeded once per process from random_device; later calls continue the same sequence.
    static std::mt19937 random{std::random_device{}()};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    return sharerId + "-" + std::to_string(static_cast<int>(type)) + "-" + std::to_string(static_cast<int>(seconds)) +
           "-" + std::to_string(static_cast<int>(random()));
}

}  // namespace

// Allocated once and never deleted, so the reference stays valid for the whole process, exit
// included.
Share& Share::currentHelper() {
    static Share* helper = new Share();
    return *helper;
}

// rootInstalled_ marks a root given by the caller, so viewWasDismissed keeps it. Passing null
// clears both the root and the mark.
void Share::setRootViewController(ViewController* controller) {
    currentHelper().rootViewController_ = controller;
    currentHelper().rootInstalled_ = controller != nullptr;
}

// Parsed on the first call only. A missing file or a top level that is not a dictionary yields an
// empty dictionary for the rest of the run.
const Dictionary& Share::sharersDictionary() {
    static const Dictionary list = [] {
        std::optional<Value> v = PropertyList::readFile(Paths::resource("Sharers.plist"));
        return v && v->isDictionary() ? v->asDictionary() : Dictionary{};
    }();
    return list;
}

// When no class is registered under the name, nothing is logged out, but its queued shares are
// still removed.
void Share::logoutOfService(const std::string& className) {
    if (auto sharer = SharerRegistry::create(className)) sharer->logout();
    // A quiet replay never logs in again, so what waits for this service would wait for ever.
    removeQueuedShares(className);
}

// Only the "services" array is walked; non-string entries are skipped, and a missing or non-array
// value logs out nothing.
void Share::logoutOfAll() {
    for (const Value& name : sharersDictionary()["services"].isArray() ? sharersDictionary()["services"].asArray()
                                                                        : Array{})
        if (name.isString()) logoutOfService(name.asString());
}

// Non-string stored entries are dropped. When the key is absent, the defaults are returned and
// also written, so later reads see them as stored.
std::vector<std::string> Share::favoriteSharersForType(ShareType type) {
    std::vector<std::string> favourites;
    // An empty stored array still counts as stored, so the defaults do not come back.
    if (auto stored = userDefaults().arrayForKey(favouritesKey(type))) {
        for (const Value& v : *stored)
            if (v.isString()) favourites.push_back(v.asString());
    } else {
        favourites = defaultFavourites(type);
        setFavorites(favourites, type);
    }
    // An excluded name is one present as a key in that dictionary. The filtered list is written
    // back, so the name stays gone even after it leaves the exclusions.
    if (auto excluded = userDefaults().dictionaryForKey(kExcludedKey)) {
        std::erase_if(favourites, [&](const std::string& name) { return excluded->contains(name); });
        setFavorites(favourites, type);
    }
    return favourites;
}

// With {Mail, Twitter, Facebook}, pushing Facebook gives {Facebook, Mail, Twitter}. Pushing Copy
// gives {Copy, Mail, Twitter, Facebook}, cut to {Copy, Mail, Twitter}.
void Share::pushOnFavorites(const std::string& className, ShareType type) {
    std::vector<std::string> favourites = favoriteSharersForType(type);
    std::erase(favourites, className);
    favourites.insert(favourites.begin(), className);
    if (favourites.size() > 3) favourites.resize(3);
    setFavorites(favourites, type);
}

// Replaces the whole stored array for the type.
void Share::setFavorites(const std::vector<std::string>& favorites, ShareType type) {
    Array list;
    for (const auto& name : favorites) list.emplace_back(name);
    userDefaults().setObject(favouritesKey(type), std::move(list));
}

// Stores the value as given, without checking its type.
void Share::setUserExclusions(const Value& exclusions) {
    userDefaults().setObject(std::string(kFavoritesKeyPrefix) + "Exclusions", exclusions);
}

std::optional<Value> Share::getUserExclusions() {
    return userDefaults().objectForKey(std::string(kFavoritesKeyPrefix) + "Exclusions");
}

// A failed read with an empty error domain is taken as "nothing stored" and is not logged; only a
// set domain counts as a keychain failure.
std::optional<std::string> Share::getAuthValueForKey(const std::string& key, const std::string& sharerId) {
    Error error;
    std::optional<std::string> value = Keychain::shared().get(authService(sharerId), key, &error);
    if (!value && !error.domain.empty()) logKeychainFailure("read", key, sharerId, error);
    return value;
}

bool Share::setAuthValue(const std::string& value, const std::string& key, const std::string& sharerId) {
    Error error;
    if (Keychain::shared().set(authService(sharerId), key, value, &error)) return true;
    logKeychainFailure("write", key, sharerId, error);
    return false;
}

bool Share::removeAuthValueForKey(const std::string& key, const std::string& sharerId) {
    Error error;
    // A failed removal with an empty domain means nothing was stored, which counts as success.
    if (Keychain::shared().remove(authService(sharerId), key, &error) || error.domain.empty()) return true;
    logKeychainFailure("deletion", key, sharerId, error);
    return false;
}

int Share::modalPresentationStyle() { return static_cast<int>(ViewController::ModalPresentationStyle::FormSheet); }

// An installed check takes precedence. Otherwise a new reachability object is asked on each call.
bool Share::connected() {
    if (connectivityCheck()) return connectivityCheck()();
    return Reachability::reachabilityForInternetConnection()->currentReachabilityStatus() != NotReachable;
}

void Share::setConnectivityCheck(std::function<bool()> check) { connectivityCheck() = std::move(check); }

std::string Share::serviceSetting(const std::string& key, const std::string& fallback) {
    return userDefaults().stringForKey(key).value_or(fallback);
}

bool Share::isUnsetAddress(const std::string& hostOrURL) { return quiven::isUnsetAddress(hostOrURL); }

std::string Share::unsetAddressMessage(const std::string& service, const std::string& setting) {
    return quiven::unsetAddressMessage(service, setting);
}

// error() gives code 1; it is replaced so callers can tell this case by code, with the setting
// name in userInfo.
Error Share::unsetAddressError(const std::string& service, const std::string& setting) {
    Error e = error(unsetAddressMessage(service, setting));
    e.code = kUnsetAddressCode;
    e.userInfo.set("setting", setting);
    return e;
}

// Creation errors are swallowed through ec; the path is returned whether or not the folder could
// be made.
fs::path Share::offlineQueuePath() {
    fs::path folder = Paths::caches() / "Share";
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder;
}

fs::path Share::offlineQueueListPath() { return offlineQueuePath() / kOfflineQueueListName; }

namespace {

// A list that could not be read nor moved aside: nothing is written over it in this run (main thread only).
bool damagedListInPlace = false;

// Whether a list set aside lies in the folder: the data files there may be its entries'.
bool damagedListBeside(const fs::path& folder) {
    // Set-aside lists are named "ShareOfflineQueue.plist.damaged-" plus a suffix.
    const std::string prefix = std::string(Share::kOfflineQueueListName) + ".damaged-";
    std::error_code ec;
    // A folder that cannot be listed sets ec and yields an empty range, so the answer is false.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().starts_with(prefix)) return true;
    return false;
}

// On a failed move, the flag stops every later save for the run, and the log is written only on
// the first failure. On a successful move, the person gets one alert naming the kept file.
void setAsideDamagedList(const fs::path& file) {
    std::error_code ec;
    const std::optional<fs::path> aside = setAsideDamagedFile(file, ec);
    if (!aside) {
        if (!damagedListInPlace)
            Logf("sharing: the offline queue %s cannot be read nor moved aside (%s); nothing is queued over it",
                 file.c_str(), ec.message().c_str());
        damagedListInPlace = true;
        return;
    }
    Logf("sharing: the offline queue could not be read; it was kept as %s", aside->c_str());
    const std::string name = aside->filename().string();
    // Told once the browser's window shows (at launch this runs before it is made).
    MainQueue::post([name] {
        auto alert = std::make_shared<AlertView>(
            ShareLocalizedString("Queued Shares Not Sent"),
            ShareLocalizedString("The list of shares waiting for the network could not be read, so they will not be "
                                 "sent. It was kept as \"%@\".",
                                 {name}),
            nullptr, ShareLocalizedString("OK"));
        alert->show();
    });
}

// As a replay names its entry (flushOfflineQueue).
std::string uidOf(const Value& entry) { return entry.isDictionary() ? entry.asDictionary()["uid"].toString() : ""; }

// A non-dictionary entry is never held; "held" is read with toBool.
bool isHeld(const Value& entry) { return entry.isDictionary() && entry.asDictionary()["held"].toBool(); }

// Writes what is left of the list, or removes the file when nothing is.
void storeList(const Array& kept, bool changed) {
    // An empty list deletes the file (errors ignored). An unchanged non-empty list is not
    // rewritten.
    std::error_code ec;
    if (kept.empty())
        fs::remove(Share::offlineQueueListPath(), ec);
    else if (changed)
        Share::saveOfflineQueueList(kept);
}

// Changes the entry of `uid` in the stored list; false when there is none.
template <class Change>
bool changeEntry(const std::string& uid, Change change) {
    // Re-reads the list from disk, changes only the first entry with the uid and saves the whole
    // list. An unreadable list reports false.
    std::optional<Array> list = Share::getOfflineQueueList();
    if (!list) return false;
    for (Value& entry : *list)
        if (uidOf(entry) == uid && entry.isDictionary()) {
            change(entry.asDictionary());
            Share::saveOfflineQueueList(*list);
            return true;
        }
    return false;
}

}  // namespace

// A missing file reads as none without being set aside. An unparsable file, or one whose top level
// is not an array, is set aside.
std::optional<Array> Share::getOfflineQueueList() {
    const fs::path file = offlineQueueListPath();
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;
    std::optional<Value> v = PropertyList::readFile(file);
    if (v && v->isArray()) return v->asArray();
    setAsideDamagedList(file);
    return std::nullopt;
}

// Once the damaged list could not be moved, every save in this run refuses, so the unreadable file
// is kept intact.
bool Share::saveOfflineQueueList(const Array& list) {
    if (damagedListInPlace) {
        Log("sharing: the offline queue is not written over the damaged list in its place");
        return false;
    }
    // The whole list is rewritten as an XML property list on each save.
    if (PropertyList::writeFile(list, offlineQueueListPath(), PropertyList::Format::Xml)) return true;
    Log("sharing: the offline queue could not be written");
    return false;
}

// Accepts "ShareMail-1-100--7" for sharer "ShareMail" and type 1. "ShareMail-1-100" (one number)
// and "ShareMail-1-100-7x" (a trailing character) are refused. The remainder holds only digits and
// '-', so the path stays inside the queue folder.
std::optional<fs::path> Share::offlineQueueDataFile(const std::string& uid, const std::string& sharerId,
                                                    ShareType type) {
    const std::string prefix = sharerId + "-" + std::to_string(static_cast<int>(type)) + "-";
    if (sharerId.empty() || !uid.starts_with(prefix)) return std::nullopt;
    // Control characters and slashes in the sharer id would make an odd or nested path, so they
    // are refused.
    for (unsigned char c : sharerId)
        if (c < 0x20 || c == '/' || c == '\\') return std::nullopt;
    // Then two decimal numbers (each may be negative) joined by "-".
    std::size_t at = prefix.size();
    // The second number must follow a '-' separator; then each number takes an optional '-' and at
    // least one digit.
    for (int number = 0; number < 2; ++number) {
        if (number == 1) {
            if (at >= uid.size() || uid[at] != '-') return std::nullopt;
            ++at;
        }
        if (at < uid.size() && uid[at] == '-') ++at;
        const std::size_t digits = at;
        while (at < uid.size() && uid[at] >= '0' && uid[at] <= '9') ++at;
        if (at == digits) return std::nullopt;
    }
    // Anything after the second number makes the uid foreign.
    if (at != uid.size()) return std::nullopt;
    return offlineQueuePath() / uid;
}

bool Share::addToOfflineQueue(const ShareItem& item, const std::string& sharerId) {
    const std::string uid = makeUid(sharerId, item.shareType());
    // An image share without an image carries no data file, just like a text or URL share.
    const bool image = item.shareType() == ShareType::Image && item.image();
    const bool hasData = image || (item.shareType() == ShareType::File && item.data());
    // Images are re-encoded as JPEG at full quality; file shares store their bytes as given.
    const Data bytes = image ? item.image()->jpegData(1.0) : hasData ? *item.data() : Data{};
    // An entry is listed only once its data lies beside it, and answered queued only once listed: a share that could
    // not be kept is said so, never lost behind a promise to send it later.
    const fs::path dataFile = offlineQueuePath() / uid;
    // An empty JPEG encoding counts as a failure; an empty file share is written as an empty file.
    if (hasData && ((image && bytes.empty()) || !writeFileAtomically(dataFile, bytes.data(), bytes.size()))) {
        Logf("sharing: a share could not be queued: its data could not be written");
        return false;
    }
    // If the read found an unreadable list, that list has been set aside, so a new list starts
    // with only this entry.
    Array list = getOfflineQueueList().value_or(Array{});
    list.emplace_back(Dictionary{{"item", item.dictionaryRepresentation()}, {"sharer", sharerId}, {"uid", uid}});
    if (!saveOfflineQueueList(list)) {
        // Named by no entry, the data file would only wait to be removed at the next start.
        std::error_code ec;
        if (hasData) fs::remove(dataFile, ec);
        return false;
    }
    // Only a share that was stored starts the network watch.
    watchNetworkForOfflineQueue();
    return true;
}

namespace {

// The uids of the replays queued or under way, and of sends that outlived their replay's wait.
std::set<std::string> replaysUnderWay(OperationQueue& queue) {
    // Only OfflineSharer operations count; other operations on the queue are ignored.
    std::set<std::string> uids = OfflineSharer::sendsStillUnderWay();
    for (const auto& operation : queue.operations())
        if (auto replay = std::dynamic_pointer_cast<OfflineSharer>(operation); replay && !replay->isFinished())
            uids.insert(replay->uid());
    return uids;
}

// The data file an entry of the list names, when it names one of the queue's own.
std::optional<fs::path> entryDataFile(const Value& entry) {
    if (!entry.isDictionary()) return std::nullopt;
    const Dictionary& e = entry.asDictionary();
    // All three fields must have the right types, and the share type comes from rebuilding the
    // item.
    if (!e["item"].isDictionary() || !e["sharer"].isString() || !e["uid"].isString()) return std::nullopt;
    return Share::offlineQueueDataFile(e["uid"].asString(), e["sharer"].asString(),
                                       ShareItem::itemFromDictionary(e["item"].asDictionary()).shareType());
}

}  // namespace

// Builds the replay set from a fresh read of the list. Malformed entries are dropped from the list
// here; their data files are removed at the next resumeOfflineQueue, since no entry names them any
// more.
void Share::flushOfflineQueue() {
    if (!connected()) return;
    std::optional<Array> list = getOfflineQueueList();
    if (!list) return;
    Share& helper = currentHelper();
    const std::set<std::string> underWay = replaysUnderWay(*helper.offlineQueue());
    Array kept;
    for (const Value& entry : *list) {
        if (!entry.isDictionary()) continue;
        const Dictionary& e = entry.asDictionary();
        const Value& item = e["item"];
        const Value& sharer = e["sharer"];
        // An entry that cannot be replayed would never leave the list.
        if (!item.isDictionary() || !sharer.isString()) continue;
        kept.push_back(entry);
        // A missing uid reads as "".
        const std::string uid = e["uid"].toString();
        // A held share waits for the person's answer.
        if (underWay.contains(uid) || isHeld(entry)) continue;
        // The one-wide queue runs replays one after another in this order.
        helper.offlineQueue()->addOperation(
            std::make_shared<OfflineSharer>(ShareItem::itemFromDictionary(item.asDictionary()), sharer.asString(), uid));
    }
    // Replayed entries stay listed; they leave only through removeQueuedEntry, so the list is
    // rewritten just when malformed entries were dropped.
    storeList(kept, kept.size() != list->size());
}

// Data files are matched against paths built from the same folder, so named files compare equal.
// Subdirectories are kept. A missing list leaves only the list-file name protected.
void Share::resumeOfflineQueue() {
    const std::optional<Array> list = getOfflineQueueList();
    const fs::path folder = offlineQueuePath();
    // Data files of entries gone (a replay or a log-out interrupted by a quit), and half-written ones; while a list
    // set aside lies here, its entries' files stay with it.
    if (!damagedListInPlace && !damagedListBeside(folder)) {
        std::set<fs::path> named;
        for (const Value& entry : list.value_or(Array{}))
            if (auto file = entryDataFile(entry)) named.insert(*file);
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            if (entry.path().filename() == kOfflineQueueListName || named.contains(entry.path())) continue;
            if (entry.is_regular_file(ec)) fs::remove(entry.path(), ec);
        }
    }
    if (!list || list->empty()) return;
    // Held shares nobody answered (the program ended first) are told again once the window shows.
    MainQueue::post([] { tellHeldShares(); });
    watchNetworkForOfflineQueue();
    flushOfflineQueue();
}

// Removes every entry carrying the uid together with its data file, when the uid has the queue's
// own form.
void Share::removeQueuedEntry(const std::string& uid) {
    std::optional<Array> list = getOfflineQueueList();
    if (!list) return;
    Array kept;
    for (const Value& entry : *list) {
        if (uidOf(entry) == uid) {
            std::error_code ec;
            if (auto file = entryDataFile(entry)) fs::remove(*file, ec);
            continue;
        }
        kept.push_back(entry);
    }
    // Saves only when something was removed; an emptied list deletes the file.
    if (kept.size() != list->size()) storeList(kept, true);
}

// A missing count reads as 0. With three failures before holding, the first and second failures
// only count, and the third holds the entry; forGood holds it on the first failure.
void Share::queuedShareFailed(const std::string& uid, const std::string& reason, bool forGood) {
    bool held = false;
    const bool found = changeEntry(uid, [&](Dictionary& entry) {
        const std::int64_t failures = entry["failures"].toInteger() + 1;
        entry.set("failures", failures);
        entry.set("failure", reason);
        held = forGood || failures >= kReplayFailuresBeforeHeld;
        if (held) entry.set("held", true);
    });
    // An entry already removed (for example by a log-out) is neither logged nor told.
    if (!found) return;
    Logf("sharing: a queued share failed to send%s", held ? "; it is held until the person answers" : "");
    if (held) tellHeldShares();
}

namespace {

// What the person reads of a share: its title, else its address, file name or text.
std::string describe(const ShareItem& item) {
    // Takes the first non-blank value after trimming, so a title of spaces gives way to the
    // address.
    for (const auto* text : {&item.title(), &item.URL(), &item.filename(), &item.text()})
        if (*text && !trim(**text).empty()) return trim(**text);
    return ShareLocalizedString("Untitled");
}

// Answers the alerts of held shares: one delegate for all of them, so none outlives its alert.
class HeldShareAnswers : public AlertViewDelegate {
public:
    // Never deleted, so the delegate pointer handed to each alert stays valid.
    static HeldShareAnswers& shared() {
        static auto* answers = new HeldShareAnswers;
        return *answers;
    }
    // True while any alert is unanswered; tellHeldShares uses this to show one at a time.
    bool telling() const { return !shown_.empty(); }
    void tell(const std::string& uid, const std::string& message) {
        auto alert = std::make_shared<AlertView>(ShareLocalizedString("Share Not Sent"), message, this,
                                                 ShareLocalizedString("Keep"),
                                                 std::vector<std::string>{ShareLocalizedString("Try Again"),
                                                                          ShareLocalizedString("Remove")});
        // Keyed by the alert's address, so a dismissal finds its uid.
        shown_[alert.get()] = uid;
        alert->show();
    }
    // An alert not in the map is ignored. A negative index gives "", which falls through to Keep.
    void didDismissWithButtonIndex(AlertView& alert, long index) override {
        auto it = shown_.find(&alert);
        if (it == shown_.end()) return;
        const std::string uid = it->second;
        // Erased before tellHeldShares is called at the end, so telling() is false and the next
        // held share can be shown.
        shown_.erase(it);
        const std::string answer = index >= 0 ? alert.buttonTitleAtIndex(index) : "";
        if (answer == ShareLocalizedString("Remove")) {
            Share::removeQueuedEntry(uid);
        } else if (answer == ShareLocalizedString("Try Again")) {
            // Clearing the failure keys makes the entry an ordinary unheld share with a fresh
            // count, so the flush replays it.
            changeEntry(uid, [](Dictionary& entry) {
                for (const char* key : {"failures", "failure", "held", "told"}) entry.remove(key);
            });
            Share::flushOfflineQueue();
        } else {
            // "told" makes tellHeldShares skip the entry until a restart or a Try Again.
            changeEntry(uid, [](Dictionary& entry) { entry.set("told", true); });
        }
        Share::tellHeldShares();
    }

private:
    std::map<const AlertView*, std::string> shown_;
};

}  // namespace

// Shows the first held, untold entry whose item is a dictionary, then returns; the answer handler
// calls this again for the next one.
void Share::tellHeldShares() {
    HeldShareAnswers& answers = HeldShareAnswers::shared();
    if (answers.telling()) return;
    const std::optional<Array> list = getOfflineQueueList();
    for (const Value& entry : list.value_or(Array{})) {
        // isHeld has already checked that the entry is a dictionary, so asDictionary is only
        // reached for dictionaries.
        if (!isHeld(entry) || entry.asDictionary()["told"].toBool() || !entry.asDictionary()["item"].isDictionary())
            continue;
        const Dictionary& e = entry.asDictionary();
        const std::string sharerId = e["sharer"].toString();
        const std::shared_ptr<Sharer> sharer = SharerRegistry::create(sharerId);
        // Uses the sharer's title, or its id when no class is registered or the title is empty.
        const std::string service = sharer && !sharer->sharerTitle().empty() ? sharer->sharerTitle() : sharerId;
        std::string reason = e["failure"].toString();
        // A non-empty reason gets a full stop unless it already ends in '.', '!' or '?', so "timed
        // out" becomes "timed out.".
        if (!reason.empty() && std::string_view(".!?").find(reason.back()) == std::string_view::npos) reason += ".";
        answers.tell(uidOf(entry),
                     ShareLocalizedString("\"%@\" could not be sent to %@. %@ It is kept, unsent, until you remove it "
                                          "or log out of %@.",
                                          {describe(ShareItem::itemFromDictionary(e["item"].asDictionary())), service,
                                           reason, service}));
        return;
    }
}

// A static flag makes later calls do nothing, so one observer is registered per process.
void Share::watchNetworkForOfflineQueue() {
    static bool watching = false;
    if (watching) return;
    watching = true;
    // Keeps the network monitor running for the process (never destroyed, so nothing disconnects it at exit).
    static Reachability* reachability = Reachability::reachabilityForInternetConnection().release();
    reachability->startNotifier();
    NotificationCenter::defaultCenter().addObserver(&currentHelper(), kReachabilityChangedNotification,
                                                    [](const Notification&) {
                                                        // The notification can arrive off the main thread,
                                                        // so the flush is posted to the main queue.
                                                        MainQueue::post([] { flushOfflineQueue(); });
                                                    });
}

void Share::clearOfflineQueue() {
    // Reads offlineQueue_ directly, so no queue is created just to be cleared.
    if (auto& queue = currentHelper().offlineQueue_) queue->cancelAllOperations();
    std::error_code ec;
    // remove_all takes everything in the folder, including the list file and any set-aside lists.
    for (const auto& entry : fs::directory_iterator(offlineQueuePath(), ec)) fs::remove_all(entry.path(), ec);
}

void Share::removeQueuedShares(const std::string& sharerId) {
    if (auto& queue = currentHelper().offlineQueue_)
        for (const auto& operation : queue->operations()) {
            auto replay = std::dynamic_pointer_cast<OfflineSharer>(operation);
            // Cancels only this sharer's replays; other operations keep running.
            if (replay && replay->sharerId() == sharerId) replay->cancel();
        }
    std::error_code ec;
    if (std::optional<Array> list = getOfflineQueueList()) {
        Array kept;
        for (const Value& entry : *list) {
            const bool ours = entry.isDictionary() && entry.asDictionary()["sharer"].isString() &&
                              entry.asDictionary()["sharer"].asString() == sharerId;
            if (!ours) kept.push_back(entry);
        }
        storeList(kept, kept.size() != list->size());
    }
    // Data files are named "<sharer>-<type>-...": the folder is searched, so files whose entry a replay already took
    // go too.
    const std::string prefix = sharerId + "-";
    for (const auto& entry : fs::directory_iterator(offlineQueuePath(), ec)) {
        const std::string name = entry.path().filename().string();
        // The name must start with "<sharer>-", then a digit, with at least two characters after
        // the prefix. With a digit required, "ShareMail-Pro-1-..." is kept when "ShareMail" logs
        // out.
        if (name.size() > prefix.size() + 1 && name.starts_with(prefix) &&
            std::isdigit(static_cast<unsigned char>(name[prefix.size()])) && entry.is_regular_file(ec))
            fs::remove(entry.path(), ec);
    }
}

// Refuses empty, dot and parent names, the list file's name and anything with a slash, so only a
// plain file in the queue folder is removed.
void Share::removeQueuedShareData(const std::string& uid) {
    // Only a plain name in the queue folder: the list is read from disk.
    if (uid.empty() || uid == "." || uid == ".." || uid == kOfflineQueueListName || uid.find('/') != std::string::npos)
        return;
    std::error_code ec;
    fs::remove(offlineQueuePath() / uid, ec);
}

Error Share::error(const std::string& text) { return Error{kErrorDomain, 1, text, {}}; }

std::shared_ptr<OperationQueue> Share::offlineQueue() {
    // One replay at a time, in the order queued.
    if (!offlineQueue_) offlineQueue_ = OperationQueue::create(1);
    return offlineQueue_;
}

// Follows modal screens from the root to the topmost one; a null root gives null.
ViewController* Share::getTopViewController() {
    ViewController* top = rootViewController_;
    while (top && top->modalViewController()) top = top->modalViewController().get();
    return top;
}

void Share::showViewController(std::shared_ptr<ViewController> controller) {
    if (!controller) return;
    // A root taken from the window is not marked installed, so viewWasDismissed forgets it and
    // looks for it again next time.
    if (!rootViewController_)
        if (Window* window = Application::sharedApplication().keyWindowOrFirst())
            rootViewController_ = window->rootViewController().get();
    ViewController* top = getTopViewController();
    if (currentView_) {
        // One sharing screen at a time: this one comes once the current one has gone.
        pendingView_ = std::move(controller);
        if (ViewController* presenter = currentView_->presentingViewController())
            presenter->dismissModalViewControllerAnimated(true);
        return;
    }
    if (!top) {
        Log("sharing: there is no screen to show the sharing screen over");
        return;
    }
    std::shared_ptr<ViewController> presented = controller;
    // A navigation controller comes with its own presentation (a sharer's is the configured one).
    if (!controller->asNavigationController()) {
        presented = std::make_shared<NavigationController>(controller);
        presented->setModalPresentationStyle(static_cast<ViewController::ModalPresentationStyle>(
            std::min(modalPresentationStyle(), static_cast<int>(ViewController::ModalPresentationStyle::FormSheet))));
    }
    currentView_ = presented;
    // Clears any waiting screen, since this one is the one now shown.
    pendingView_.reset();
    top->presentModalViewController(presented, true);
}

void Share::hideCurrentViewControllerAnimated(bool animated) {
    // The flag stops a second dismissal while one is under way.
    if (isDismissingView_ || !currentView_) return;
    if (ViewController* presenter = currentView_->presentingViewController()) {
        isDismissingView_ = true;
        presenter->dismissModalViewControllerAnimated(animated);
    } else {
        // With no presenter, the screen is only forgotten; viewWasDismissed is not called here.
        currentView_.reset();
    }
}

void Share::viewWasDismissed() {
    isDismissingView_ = false;
    currentView_.reset();
    // A root the browser installed stays: its window has no root screen to find it again by.
    if (!rootInstalled_) rootViewController_ = nullptr;
    // The waiting screen is shown on the main queue after a short delay (0.02), so it is presented
    // only after this dismissal has finished.
    if (pendingView_) MainQueue::after(0.02, [] { currentHelper().showPendingView(); });
}

void Share::showPendingView() {
    // pendingView_ is moved out first, so showViewController does not find it still waiting.
    if (auto pending = std::move(pendingView_)) showViewController(std::move(pending));
}

}  // namespace quiven
