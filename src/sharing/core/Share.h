#pragma once
// The sharing manager. Its class operations keep what outlives one share: the list of sharer classes, the user's
// favourite sharers per share type, the service logins in the keychain and the offline queue of shares made
// without a network. Its one instance presents the sharing screens over whatever the browser shows, one at a
// time. The file also holds the small helpers of the subsystem.

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "sharing/core/ShareItem.h"

namespace quiven {

class OperationQueue;
class ViewController;

// The localised text of the key, its "%@" placeholders filled with the arguments in order.
std::string ShareLocalizedString(const std::string& key, std::initializer_list<std::string> arguments = {});
// A form or query value: "&amp;" read as "&", then every byte but letters, digits and "-._~" percent-escaped as
// UTF-8, so "+", "=", "&", "@", ":", "/", "?" and "#" arrive as written. None gives "".
std::string ShareEncode(const std::optional<std::string>& text);
// An address as one query value: every reserved character escaped as well. None gives "".
std::string ShareEncodeURL(const std::optional<std::string>& url);
std::string ShareStringOrBlank(const std::optional<std::string>& text);

class Share {
public:
    static constexpr const char* kErrorDomain = "sharing";
    static constexpr const char* kFavoritesKeyPrefix = "SHARE_FAVS_";
    static constexpr const char* kExcludedKey = "ShareExcluded";
    static constexpr const char* kAuthServicePrefix = "SHARE_AUTH_";
    static constexpr const char* kOfflineQueueListName = "ShareOfflineQueue.plist";

    // The shared instance, made on first use.
    static Share& currentHelper();
    static void setRootViewController(ViewController* controller);

    // The resource "Sharers.plist": {"actions": [...], "services": [...]} of sharer class names; empty when the
    // resource is missing. Read once.
    static const Dictionary& sharersDictionary();
    // The class's log-out (a name without a registered class forgets nothing but its queued shares).
    static void logoutOfService(const std::string& className);
    static void logoutOfAll();

    // Favourites per share type, most recent first: the defaults on first read, without the excluded classes.
    static std::vector<std::string> favoriteSharersForType(ShareType type);
    // Moves the name to the front of the type's favourites and keeps three.
    static void pushOnFavorites(const std::string& className, ShareType type);
    static void setFavorites(const std::vector<std::string>& favorites, ShareType type);
    static void setUserExclusions(const Value& exclusions);
    static std::optional<Value> getUserExclusions();

    // Service logins and tokens: keychain service "SHARE_AUTH_" + sharer id, account = key. A keychain failure is
    // logged (never the value) and reads as none.
    static std::optional<std::string> getAuthValueForKey(const std::string& key, const std::string& sharerId);
    // False when the keychain refused; removing a value that is not there is no failure.
    static bool setAuthValue(const std::string& value, const std::string& key, const std::string& sharerId);
    static bool removeAuthValueForKey(const std::string& key, const std::string& sharerId);

    // How the sharing screens are presented, as the platform's number: form sheet (2).
    static int modalPresentationStyle();

    // Whether the network can be reached: the HTTP library's reachability, unless a test installed its own check.
    static bool connected();
    static void setConnectivityCheck(std::function<bool()> check);

    // A service's setting (an address or a consumer key): the user default of that name, else the fallback.
    static std::string serviceSetting(const std::string& key, const std::string& fallback);
    // Whether a host or address names no real place: empty, or a host under ".invalid" (the placeholders a service
    // has until its setting is given).
    static bool isUnsetAddress(const std::string& hostOrURL);
    // What a share says while the setting naming a service's address is not given (under kUnsetAddressTitle), and
    // the failure carrying it (code kUnsetAddressCode, "setting" in its userInfo).
    static std::string unsetAddressMessage(const std::string& service, const std::string& setting);
    static constexpr std::int64_t kUnsetAddressCode = 2;
    static Error unsetAddressError(const std::string& service, const std::string& setting);

    // The queue folder "Share" in the caches folder (made when missing) and its list file.
    static std::filesystem::path offlineQueuePath();
    static std::filesystem::path offlineQueueListPath();
    // The stored list; none when there is none. A list that cannot be read is set aside, never deleted, as
    // "ShareOfflineQueue.plist.damaged-YYYYMMDD-HHMMSS" (the person is told once), and reads as none; the data files
    // of its entries stay. When it cannot be moved, nothing is written over it during this run.
    static std::optional<Array> getOfflineQueueList();
    static bool saveOfflineQueueList(const Array& list);
    // The data file of a queued entry: only for a uid of the form the queue gives its own entries' files
    // ("<sharer>-<type>-<seconds>-<random>"), since the list file is read back from disk.
    static std::optional<std::filesystem::path> offlineQueueDataFile(const std::string& uid, const std::string& sharerId,
                                                                     ShareType type);
    // Queues a share (an image or a file travels in a data file named by the entry's uid) and starts listening
    // for the network to come back. False when it could not be stored (its data or the list not written, a damaged
    // list in the way): then nothing of it is left in the queue.
    static bool addToOfflineQueue(const ShareItem& item, const std::string& sharerId);
    // Replays every queued share neither held nor already under way (when connected). An entry stays in the list,
    // with its data file, until it was sent or nothing can ever send it (its service left or gone), so what a quit
    // interrupts is replayed at the next start.
    static void flushOfflineQueue();
    // At launch, once the sharers are registered: removes the queue folder's files no entry refers to (none while a
    // damaged list lies beside it), tells the held shares not answered yet and, when shares wait, replays them as
    // soon as the network is there.
    static void resumeOfflineQueue();
    // Forgets one queued entry and its data file (sent, or nothing will ever send it).
    static void removeQueuedEntry(const std::string& uid);
    // A replay of a queued share failed, for `reason`. After kReplayFailuresBeforeHeld failures, or at once when it
    // cannot pass by itself (`forGood`: a refused login, an item the service does not take), the entry is held:
    // kept with its data, never replayed again, and the person is told once (tellHeldShares).
    static constexpr int kReplayFailuresBeforeHeld = 3;
    static void queuedShareFailed(const std::string& uid, const std::string& reason, bool forGood);
    // One alert at a time for each held share whose alert nobody has answered, naming the share, the service and why:
    // "Remove" forgets it, "Try Again" replays it as a new share, "Keep" leaves it held until it is removed or its
    // service is logged out of.
    static void tellHeldShares();
    // Replays the queue whenever the network comes back (the reachability notification); idempotent.
    static void watchNetworkForOfflineQueue();
    // Forgets every queued share with its data files and stops their replays.
    static void clearOfflineQueue();
    // Forgets the queued shares of one service, with their data files, and stops their replays (its log-out).
    static void removeQueuedShares(const std::string& sharerId);
    // Removes the data file of one queued share.
    static void removeQueuedShareData(const std::string& uid);

    // An error in the domain "sharing", code 1, with the text.
    static Error error(const std::string& text);

    // Presenting: one sharing screen at a time. A second screen waits until the first has gone.
    void showViewController(std::shared_ptr<ViewController> controller);
    void hideCurrentViewControllerAnimated(bool animated);
    void hideCurrentViewController() { hideCurrentViewControllerAnimated(true); }
    // Every sharing screen calls this when it goes off screen.
    void viewWasDismissed();
    void showPendingView();
    // The root screen followed through its modal screens.
    ViewController* getTopViewController();

    ViewController* rootViewController() const { return rootViewController_; }
    const std::shared_ptr<ViewController>& currentView() const { return currentView_; }
    const std::shared_ptr<ViewController>& pendingView() const { return pendingView_; }
    bool isDismissingView() const { return isDismissingView_; }
    std::shared_ptr<OperationQueue> offlineQueue();

private:
    Share() = default;

    ViewController* rootViewController_ = nullptr;
    bool rootInstalled_ = false;
    std::shared_ptr<ViewController> currentView_;
    std::shared_ptr<ViewController> pendingView_;
    bool isDismissingView_ = false;
    std::shared_ptr<OperationQueue> offlineQueue_;
};

}  // namespace quiven
