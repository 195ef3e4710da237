// The sharing flow as a user meets it, with a sharer of a form service on 127.0.0.1: login, share form, the network
// check with the offline queue, sending, and what is reported (share delegate, notifications, alerts, the activity
// display).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>

#include "LoopbackHttpServer.h"
#include "SharingTestSupport.h"
#include "TestSupport.h"
#include "../platform/ui/UiTestSupport.h"
#include "http/Reachability.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Window.h"
#include "sharing/core/OfflineSharer.h"
#include "sharing/core/ShareActivityIndicator.h"
#include "sharing/core/ShareFormController.h"
#include "sharing/core/SharerRegistry.h"

using namespace quiven;
using namespace quiven::test;

namespace {

enum class Reply { Ok, Relogin, ServerError, InvalidItem };

class SharingFlowTest : public UiTest {
protected:
    void SetUp() override {
        window_ = showWindow({0, 0, 800, 600});
        server_.server().Post("/add", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            bodies_.push_back(req.params);
            res.status = status_;
            res.set_content(status_ < 300 ? "ok" : "no", "text/plain");
        });
        UserDefaults::standardUserDefaults().setString("ShareLoopbackURL", server_.url("/add"));
        Share::setConnectivityCheck([this] { return online_.load(); });
        ShareScheduler::setCurrent(&clock_);
        Keychain::useMemoryKeychain();
        LoopbackSharer::calls.clear();
        LoopbackSharer::lastTryToSend.reset();
    }
    void TearDown() override {
        clearScreens();
        clock_.advance(5);
        ShareScheduler::setCurrent(nullptr);
        Share::setConnectivityCheck(nullptr);
        Share::clearOfflineQueue();
        window_->close();
    }

    std::size_t hits() {
        std::lock_guard lock(mutex_);
        return bodies_.size();
    }
    std::multimap<std::string, std::string> lastBody() {
        std::lock_guard lock(mutex_);
        return bodies_.empty() ? std::multimap<std::string, std::string>{} : bodies_.back();
    }

    std::shared_ptr<Window> window_;
    LoopbackHttpServer server_;
    std::mutex mutex_;
    std::vector<std::multimap<std::string, std::string>> bodies_;
    std::atomic<int> status_{200};
    std::atomic<bool> online_{true};
    FakeScheduler clock_;
};

struct FlowCase {
    const char* name;
    // What holds when the user shares.
    bool authorized, autoShare, online, offlineCapable, quiet;
    Reply reply;
    // What the user does with the screen that comes up.
    bool userLogsIn, userSends;
    // What must follow.
    std::vector<std::string> calls;
    std::vector<std::string> notifications;
    std::optional<bool> tryToSendResult;
    std::string alert;         // "title: message", or "" for none
    std::string screenLeft;    // "login", "share" or ""
    std::size_t serviceHits;
    bool queued;
};

TEST_F(SharingFlowTest, EveryPathThroughTheFlow) {
    const std::string relogin = "Error: Could not authenticate you. Please relogin.";
    const FlowCase cases[] = {
        {"auto-share sends at once", true, true, true, true, false, Reply::Ok, false, false,
         {"tryToSend", "send"}, {"start", "finish"}, true, "", "", 1, false},
        {"the share form, then Send", true, false, true, true, false, Reply::Ok, false, true,
         {"show", "tryToSend", "send"}, {"start", "finish"}, true, "", "", 1, false},
        {"a refused login asks for it again", true, true, true, true, false, Reply::Relogin, false, false,
         {"tryToSend", "send", "promptAuthorization"}, {"start", "fail"}, true, relogin, "login", 1, false},
        {"a quiet sharer asks nobody", true, true, true, true, true, Reply::Relogin, false, false,
         {"tryToSend", "send"}, {"start", "fail"}, true, "", "", 1, false},
        {"a service failure shows its error", true, true, true, true, false, Reply::ServerError, false, false,
         {"tryToSend", "send"}, {"start", "fail"}, true, "Error: The service answered 500", "", 1, false},
        {"an item the service cannot take shows the form", true, true, true, true, false, Reply::InvalidItem, false,
         false, {"tryToSend", "send", "show"}, {}, false, "", "share", 0, false},
        {"offline: queued", true, true, false, true, false, Reply::Ok, false, false,
         {"tryToSend"}, {}, true, "", "", 0, true},
        {"offline, no queue: refused with an alert", true, true, false, false, false, Reply::Ok, false, false,
         {"tryToSend"}, {}, true, "Offline: You must be online in order to share with Loopback", "", 0, false},
        {"offline, no queue, quiet: the form instead", true, true, false, false, true, Reply::Ok, false, false,
         {"tryToSend", "show"}, {}, false, "", "share", 0, false},
        {"no login: the login form, then the share", false, true, true, true, false, Reply::Ok, true, false,
         {"promptAuthorization", "tryToSend", "send"}, {"start", "finish"}, true, "", "", 1, false},
        {"no login while offline", false, true, false, true, false, Reply::Ok, false, false,
         {"promptAuthorization"}, {}, std::nullopt, "Offline: You must be online to login to Loopback", "", 0, false},
        {"no login while offline, quiet", false, true, false, true, true, Reply::Ok, false, false,
         {"promptAuthorization"}, {}, std::nullopt, "", "", 0, false},
    };

    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackSharer::calls.clear();
        LoopbackSharer::lastTryToSend.reset();
        LoopbackSharer::offlineCapable = c.offlineCapable;
        Keychain::useMemoryKeychain();
        Share::clearOfflineQueue();
        std::error_code ec;
        std::filesystem::remove(Share::offlineQueueListPath(), ec);
        if (c.authorized) Share::setAuthValue("ada", "username", "ShareLoopback");
        UserDefaults::standardUserDefaults().setBool("ShareLoopback_shouldAutoShare", c.autoShare);
        online_ = c.online;
        status_ = c.reply == Reply::Relogin ? 401 : c.reply == Reply::ServerError ? 500 : 200;
        const std::size_t hitsBefore = hits();
        SharerNotifications notes;

        auto sharer = std::make_shared<LoopbackSharer>();
        sharer->setQuiet(c.quiet);
        ShareItem item = ShareItem::URL("http://example.com/a%20b?q=1&r=%2F", "A page");
        if (c.reply == Reply::InvalidItem) item.setURL(std::nullopt);
        Sharer::startShare(sharer, item, true);
        const Sharer* expectedSender = sharer.get();
        std::weak_ptr<Sharer> weak = sharer;
        sharer.reset();  // the flow keeps what it needs

        if (c.userLogsIn) {
            ASSERT_TRUE(waitFor([] { return shownForm() != nullptr; }));
            auto form = shownForm();
            EXPECT_EQ(form->title(), "Login");
            ASSERT_TRUE(form->cellAt({0, 0}) && form->cellAt({0, 1}));
            form->cellAt({0, 0})->getTextField()->typeText("ada");
            form->cellAt({0, 1})->getTextField()->typeText("p+w=&1");
            EXPECT_TRUE(form->cellAt({0, 1})->getTextField()->isSecureTextEntry());
            form->navigationItem().rightBarButtonItem()->tap();
        }
        if (c.userSends) {
            ASSERT_TRUE(waitFor([] { return shownForm() != nullptr; }));
            auto form = shownForm();
            EXPECT_EQ(form->navigationItem().rightBarButtonItem()->title(), "Send to Loopback");
            EXPECT_EQ(form->sections().at(0).footer, item.URL());
            form->navigationItem().rightBarButtonItem()->tap();
        }
        waitFor([&] { return notes.seen.size() >= c.notifications.size() && hits() - hitsBefore >= c.serviceHits; }, 5);
        MainQueue::runFor(0.1);

        EXPECT_EQ(LoopbackSharer::calls, c.calls);
        EXPECT_EQ(notes.seen, c.notifications);
        for (const Sharer* sender : notes.senders) EXPECT_EQ(sender, expectedSender);
        EXPECT_EQ(LoopbackSharer::lastTryToSend, c.tryToSendResult);
        EXPECT_EQ(hits() - hitsBefore, c.serviceHits);
        if (c.serviceHits) {
            const auto body = lastBody();
            EXPECT_EQ(valueOf(body, "url"), "http://example.com/a%20b?q=1&r=%2F");
            EXPECT_EQ(valueOf(body, "title"), "A page");
            EXPECT_EQ(valueOf(body, "user"), "ada");
        }
        std::string alert;
        if (auto alerts = AlertView::visibleAlerts(); !alerts.empty())
            alert = alerts.back()->title() + ": " + alerts.back()->message();
        EXPECT_EQ(alert, c.alert);
        auto form = shownForm();
        const std::string screen = !form ? "" : form->title() == "Login" ? "login" : "share";
        EXPECT_EQ(screen, c.screenLeft);
        EXPECT_EQ(Share::getOfflineQueueList().has_value(), c.queued);
        if (c.userLogsIn) {
            EXPECT_EQ(Share::getAuthValueForKey("username", "ShareLoopback"), "ada");
            EXPECT_EQ(Share::getAuthValueForKey("password", "ShareLoopback"), "p+w=&1");
        }
        if (!c.quiet && c.notifications == std::vector<std::string>{"start", "finish"}) {
            auto indicator = ShareActivityIndicator::existingIndicator();
            ASSERT_TRUE(indicator && indicator->subMessageLabel());
            EXPECT_EQ(indicator->subMessageLabel()->text(), "Saved!");
        }

        clearScreens();
        clock_.advance(5);
        MainQueue::runFor(0.05);
        // Nothing keeps a finished sharer.
        EXPECT_TRUE(waitFor([&] { return weak.expired(); }, 2)) << "the sharer outlived its flow";
    }
}

}  // namespace

namespace {

// Files of at most `bytes` for as long as it lives, as on a disk with that much room left.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousSignal_);
    }

private:
    rlimit previous_{};
    void (*previousSignal_)(int) = nullptr;
};

// Offline, a share that could not be stored is never answered queued: the person is told, the share form comes back
// with what they typed in it, and nothing half-made stays in the queue (no entry without its data, no data file
// without its entry, a damaged list left as it lay).
TEST_F(SharingFlowTest, AShareThatCouldNotBeQueuedIsSaidSoAndTheFormKeepsWhatWasTyped) {
    enum class Trouble { UnwritableFolder, DamagedListInAnUnwritableFolder, NoRoomForTheData };
    const struct {
        const char* name;
        Trouble trouble;
        bool file;  // a file share (its data travels in a file of its own), else a page typed into the form
    } cases[] = {
        {"a folder nothing can be written in", Trouble::UnwritableFolder, false},
        {"no room for a file share's data", Trouble::NoRoomForTheData, true},
        // Last: the list stays refused for the rest of the run.
        {"a damaged list that cannot be moved aside", Trouble::DamagedListInAnUnwritableFolder, false},
    };
    LoopbackSharer::offlineCapable = true;
    Share::setAuthValue("ada", "username", "ShareLoopback");
    online_ = false;
    const std::string notKept =
        "Share Not Kept: The share to Loopback could not be stored to be sent once you are online (the disk may be "
        "full). It was not queued.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Share::clearOfflineQueue();
        std::error_code ec;
        std::filesystem::remove(Share::offlineQueueListPath(), ec);
        const std::filesystem::path folder = Share::offlineQueuePath();
        const std::string damaged = "<plist><array><dict>";
        if (c.trouble == Trouble::DamagedListInAnUnwritableFolder) writeFile(Share::offlineQueueListPath(), damaged);
        UserDefaults::standardUserDefaults().setBool("ShareLoopback_shouldAutoShare", c.file);
        {
            std::optional<UnwritableFolder> unwritable;
            std::optional<FileSizeLimit> noRoom;
            if (c.trouble == Trouble::NoRoomForTheData) {
                noRoom.emplace(4096);
            } else {
                unwritable.emplace(folder);
                if (!unwritable->ok()) GTEST_SKIP() << unwritable->why();
            }
            if (c.file) {
                const Data bytes(64 * 1024, 'q');
                Sharer::startShare(std::make_shared<LoopbackSharer>(),
                                   ShareItem::file(bytes, "big.bin", "application/octet-stream", "Big"), true);
            } else {
                Sharer::startShare(std::make_shared<LoopbackSharer>(), ShareItem::URL("http://example.com/typed"),
                                   true);
                ASSERT_TRUE(waitFor([] { return shownForm() != nullptr; }));
                auto form = shownForm();
                form->cellAt({0, 0})->getTextField()->typeText("Typed by hand");
                form->navigationItem().rightBarButtonItem()->tap();
            }
            EXPECT_TRUE(waitFor([&] { return shownAlert() == notKept; }, 5)) << shownAlert();
        }
        EXPECT_EQ(LoopbackSharer::lastTryToSend, true) << "told, not refused";
        if (!c.file) {
            ASSERT_TRUE(waitFor([] {
                auto form = shownForm();
                return form && form->cellAt({0, 0}) &&
                       form->cellAt({0, 0})->getTextField()->text() == "Typed by hand";
            })) << "the form back with what was typed";
        }
        if (c.trouble == Trouble::DamagedListInAnUnwritableFolder) {
            EXPECT_EQ(readFile(Share::offlineQueueListPath()), damaged) << "left as it lay";
        } else {
            EXPECT_FALSE(std::filesystem::exists(Share::offlineQueueListPath(), ec));
        }
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.path().filename() != Share::kOfflineQueueListName) left.push_back(entry.path().filename());
        EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
        EXPECT_EQ(hits(), 0u);
        clearScreens();
        clock_.advance(5);
        MainQueue::runFor(0.05);
        std::filesystem::remove(Share::offlineQueueListPath(), ec);
    }
}

}  // namespace

namespace {

// Starts sending and never reports back.
class SilentSharer : public LoopbackSharer {
public:
    SilentSharer() : LoopbackSharer("ShareSilent") {}
    bool send() override {
        sendDidStart();
        return true;
    }
};

TEST_F(SharingFlowTest, OfflineSharesAreQueuedAndReplayedOnceWhenTheNetworkComesBack) {
    SharerRegistry::registerSharer("ShareLoopback", [] { return std::make_shared<LoopbackSharer>(); });
    SharerRegistry::registerSharer("ShareSilent", [] { return std::make_shared<SilentSharer>(); });
    SharerRegistry::registerSharer("ShareLeft", [] { return std::make_shared<LoopbackSharer>("ShareLeft"); });
    OfflineSharer::setTimeout(0.5);
    LoopbackSharer::offlineCapable = true;
    for (const char* id : {"ShareLoopback", "ShareSilent", "ShareLeft"}) {
        Share::setAuthValue("ada", "username", id);
        UserDefaults::standardUserDefaults().setBool(std::string(id) + "_shouldAutoShare", true);
    }
    online_ = false;

    // A service that never answers comes first: the replay must not wait for it for ever.
    Sharer::startShare(std::make_shared<SilentSharer>(), ShareItem::URL("http://example.com/silent"), true);
    const Data bytes{'h', 'e', 'l', 'l', 'o', ' ', 'q', '&', 'a'};
    Sharer::startShare(std::make_shared<LoopbackSharer>(), ShareItem::file(bytes, "notes.txt", "text/plain", "Notes"),
                       true);
    Sharer::startShare(std::make_shared<LoopbackSharer>(), ShareItem::URL("http://example.com/x%20y", "Spaced"), true);
    Sharer::startShare(std::make_shared<LoopbackSharer>("ShareLeft"), ShareItem::URL("http://example.com/left"), true);

    auto list = Share::getOfflineQueueList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ(hits(), 0u);
    const Dictionary& fileEntry = list->at(1).asDictionary();
    EXPECT_EQ(fileEntry["sharer"].toString(), "ShareLoopback");
    EXPECT_EQ(fileEntry["uid"].toString().rfind("ShareLoopback-4-", 0), 0u) << fileEntry["uid"].toString();
    const auto dataFile = Share::offlineQueuePath() / fileEntry["uid"].toString();
    EXPECT_EQ(readFile(dataFile), "hello q&a");
    EXPECT_EQ(list->at(2).asDictionary()["item"]["URL"].toString(), "http://example.com/x%20y");
    // The user leaves one service before the network returns.
    Share::logoutOfService("ShareLeft");

    // The network comes back.
    online_ = true;
    NotificationCenter::defaultCenter().postNotificationName(kReachabilityChangedNotification);
    auto queue = Share::currentHelper().offlineQueue();
    // While the first replay waits for its service, every entry is still in the list: a quit now loses none.
    MainQueue::runFor(0.2);
    ASSERT_EQ(hits(), 0u);
    EXPECT_EQ(Share::getOfflineQueueList().value_or(Array{}).size(), 3u);
    EXPECT_EQ(readFile(dataFile), "hello q&a");
    ASSERT_TRUE(waitFor([&] { return hits() == 2 && queue->operationCount() == 0; }, 10))
        << hits() << " sent, " << queue->operationCount() << " waiting";
    std::error_code ec;
    // What was sent left the list with its data; the share whose service never reported back stays for the next try.
    list = Share::getOfflineQueueList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->at(0).asDictionary()["sharer"].toString(), "ShareSilent");
    EXPECT_FALSE(std::filesystem::exists(dataFile, ec));
    {
        std::lock_guard lock(mutex_);
        ASSERT_EQ(bodies_.size(), 2u);
        EXPECT_EQ(valueOf(bodies_[0], "file"), "hello q&a");
        EXPECT_EQ(valueOf(bodies_[0], "title"), "Notes");
        EXPECT_EQ(valueOf(bodies_[1], "url"), "http://example.com/x%20y");
    }
    // Replayed once: another change of the network sends nothing more.
    NotificationCenter::defaultCenter().postNotificationName(kReachabilityChangedNotification);
    MainQueue::runFor(0.5);
    EXPECT_EQ(hits(), 2u);
    ASSERT_TRUE(waitFor([&] { return queue->operationCount() == 0; }, 10));
    EXPECT_TRUE(AlertView::visibleAlerts().empty()) << "a replay is quiet";

    for (const char* id : {"ShareLoopback", "ShareSilent", "ShareLeft"}) SharerRegistry::unregisterSharer(id);
    OfflineSharer::setTimeout(OfflineSharer::kDefaultTimeoutSeconds);
}

// The list file is read back from disk: an entry whose uid names anything but a data file the queue made (a path
// out of the folder, another entry's kind of name, the list itself) has nothing read or removed for it.
TEST_F(SharingFlowTest, AQueuedEntryReadsAndRemovesOnlyADataFileTheQueueNamed) {
    SharerRegistry::registerSharer("ShareLoopback", [] { return std::make_shared<LoopbackSharer>(); });
    OfflineSharer::setTimeout(0.5);
    Share::setAuthValue("ada", "username", "ShareLoopback");
    UserDefaults::standardUserDefaults().setBool("ShareLoopback_shouldAutoShare", true);
    const std::filesystem::path queue = Share::offlineQueuePath();
    const std::filesystem::path outside = queue.parent_path() / "outside.txt";
    writeFile(outside, "not the queue's");
    writeFile(queue / "ShareLoopback-3-1700000000-5", "an image entry's file");
    writeFile(queue / "ShareLoopback-4-1700000000--42", "queued bytes");

    const std::string uids[] = {
        "../outside.txt",
        outside.string(),
        "ShareLoopback-4-1700000000-1/../../outside.txt",
        "ShareLoopback-3-1700000000-5",
        "ShareLoopback-4-1700000000-",
        "ShareLoopback-4-1700000000-5x",
        Share::kOfflineQueueListName,
        "",
        ".",
        "ShareLoopback-4-1700000000--42",
    };
    Array list;
    for (const std::string& uid : uids) {
        const ShareItem item = ShareItem::file(Data{'s', 't', 'a', 'l', 'e'}, "a.txt", "text/plain", uid);
        list.emplace_back(Dictionary{{"item", item.dictionaryRepresentation()}, {"sharer", "ShareLoopback"}, {"uid", uid}});
    }
    ASSERT_TRUE(Share::saveOfflineQueueList(list));

    Share::flushOfflineQueue();
    auto operations = Share::currentHelper().offlineQueue();
    ASSERT_TRUE(waitFor([&] { return operations->operationCount() == 0; }, 20)) << operations->operationCount();
    std::error_code ec;
    EXPECT_EQ(readFile(outside), "not the queue's");
    EXPECT_EQ(readFile(queue / "ShareLoopback-3-1700000000-5"), "an image entry's file");
    // The one entry with a name of the queue's own had its bytes sent, and its file is gone.
    EXPECT_FALSE(std::filesystem::exists(queue / "ShareLoopback-4-1700000000--42", ec));
    bool sent = false;
    {
        std::lock_guard lock(mutex_);
        for (const auto& body : bodies_) sent = sent || valueOf(body, "file") == "queued bytes";
    }
    EXPECT_TRUE(sent);
    EXPECT_TRUE(std::filesystem::is_directory(queue, ec));

    std::filesystem::remove(outside, ec);
    SharerRegistry::unregisterSharer("ShareLoopback");
    OfflineSharer::setTimeout(OfflineSharer::kDefaultTimeoutSeconds);
}

}  // namespace

namespace {

std::vector<std::string> queueFolder() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Share::offlineQueuePath(), ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Leaving a service takes its queued shares with it, list entries and data files alike, whichever way it was left;
// another service's stay and are sent.
TEST_F(SharingFlowTest, LeavingAServiceForgetsItsQueuedShares) {
    SharerRegistry::registerSharer("ShareLoopback", [] { return std::make_shared<LoopbackSharer>(); });
    SharerRegistry::registerSharer("ShareLeft", [] { return std::make_shared<LoopbackSharer>("ShareLeft"); });
    OfflineSharer::setTimeout(0.5);
    LoopbackSharer::offlineCapable = true;
    for (const char* id : {"ShareLoopback", "ShareLeft"}) {
        Share::setAuthValue("ada", "username", id);
        UserDefaults::standardUserDefaults().setBool(std::string(id) + "_shouldAutoShare", true);
    }
    online_ = false;
    auto file = [](const std::string& text) {
        return ShareItem::file(Data(text.begin(), text.end()), "f.txt", "text/plain", text);
    };
    Sharer::startShare(std::make_shared<LoopbackSharer>(), file("kept"), true);
    Sharer::startShare(std::make_shared<LoopbackSharer>("ShareLeft"), file("left"), true);
    Sharer::startShare(std::make_shared<LoopbackSharer>("ShareLeft"), ShareItem::URL("http://example.com/left"), true);
    ASSERT_EQ(Share::getOfflineQueueList()->size(), 3u);
    ASSERT_EQ(queueFolder().size(), 3u) << "the list and two data files";

    // The log-out the settings and the privacy clears use.
    Share::logoutOfService("ShareLeft");
    auto list = Share::getOfflineQueueList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->at(0).asDictionary()["sharer"].toString(), "ShareLoopback");
    const std::string keptFile = list->at(0).asDictionary()["uid"].toString();
    EXPECT_EQ(queueFolder(), (std::vector<std::string>{keptFile, Share::kOfflineQueueListName}));

    // Left another way (its login values gone): the replay sends nothing and leaves no data behind.
    Share::setAuthValue("ada", "username", "ShareLeft");
    Sharer::startShare(std::make_shared<LoopbackSharer>("ShareLeft"), file("late"), true);
    ASSERT_EQ(queueFolder().size(), 3u);
    Share::removeAuthValueForKey("username", "ShareLeft");
    online_ = true;
    NotificationCenter::defaultCenter().postNotificationName(kReachabilityChangedNotification);
    auto queue = Share::currentHelper().offlineQueue();
    ASSERT_TRUE(waitFor([&] { return hits() == 1 && queue->operationCount() == 0; }, 10))
        << hits() << " sent, " << queue->operationCount() << " waiting";
    EXPECT_EQ(valueOf(lastBody(), "file"), "kept");
    EXPECT_TRUE(queueFolder().empty()) << ::testing::PrintToString(queueFolder());

    for (const char* id : {"ShareLoopback", "ShareLeft"}) SharerRegistry::unregisterSharer(id);
    OfflineSharer::setTimeout(OfflineSharer::kDefaultTimeoutSeconds);
}

}  // namespace

namespace {

// Shares queued by one run of the program go at the start of the next, against this test's service: each run is a
// process of its own (the test program started again) sharing one home folder. The first run queues while offline
// and ends; the list also holds an entry of a service the program no longer has, and the folder a data file nothing
// names. The second run finds the network there at start-up.
TEST_F(SharingFlowTest, SharesQueuedBeforeAQuitGoAtTheNextStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A run started again executes this body from the top: the first one chooses the home and the service.
    static TempDir* home = nullptr;
    if (!std::getenv("QUIVEN_TEST_SHARED_HOME")) {
        home = new TempDir;
        setenv("QUIVEN_TEST_SHARED_HOME", home->path().c_str(), 1);
        setenv("QUIVEN_TEST_SHARED_SERVICE", server_.url("/add").c_str(), 1);
    }
    const std::filesystem::path sharedHome = std::getenv("QUIVEN_TEST_SHARED_HOME");
    const std::filesystem::path queueFolder = sharedHome / "Library" / "Caches" / "Share";
    auto startProgram = [&] {
        setenv("QUIVEN_HOME", sharedHome.c_str(), 1);
        UserDefaults::standardUserDefaults().setString("ShareLoopbackURL", std::getenv("QUIVEN_TEST_SHARED_SERVICE"));
        SharerRegistry::registerSharer("ShareLoopback", [] { return std::make_shared<LoopbackSharer>(); });
        Share::setAuthValue("ada", "username", "ShareLoopback");  // the keychain is the process's own
    };
    auto files = [&] {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(queueFolder, ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    auto firstRun = [&] {
        startProgram();
        UserDefaults::standardUserDefaults().setBool("ShareLoopback_shouldAutoShare", true);
        online_ = false;
        const Data bytes{'k', 'e', 'p', 't'};
        Sharer::startShare(std::make_shared<LoopbackSharer>(), ShareItem::file(bytes, "k.txt", "text/plain", "Kept"),
                           true);
        Sharer::startShare(std::make_shared<LoopbackSharer>(), ShareItem::URL("http://example.com/later", "Later"),
                           true);
        Share::addToOfflineQueue(ShareItem::file(bytes, "g.txt", "text/plain", "Gone"), "ShareGone");
        writeFile(Share::offlineQueuePath() / "ShareLoopback-4-1700000000-7", "nobody's");
        std::exit(0);
    };
    EXPECT_EXIT(firstRun(), ::testing::ExitedWithCode(0), "");
    ASSERT_EQ(files().size(), 4u) << "the list, two data files and the stray one";
    EXPECT_EQ(hits(), 0u);

    auto secondRun = [&] {
        startProgram();
        online_ = true;
        Share::resumeOfflineQueue();
        auto queue = Share::currentHelper().offlineQueue();
        const bool done = waitFor(
            [&] { return queue->operationCount() == 0 && !std::filesystem::exists(Share::offlineQueueListPath()); },
            20);
        std::exit(done ? 0 : 1);
    };
    EXPECT_EXIT(secondRun(), ::testing::ExitedWithCode(0), "");
    {
        std::lock_guard lock(mutex_);
        ASSERT_EQ(bodies_.size(), 2u);
        EXPECT_EQ(valueOf(bodies_[0], "file"), "kept");
        EXPECT_EQ(valueOf(bodies_[0], "user"), "ada");
        EXPECT_EQ(valueOf(bodies_[1], "url"), "http://example.com/later");
    }
    // Sent, dropped (no such service) or named by nothing: the folder is empty.
    EXPECT_TRUE(files().empty()) << ::testing::PrintToString(files());

    unsetenv("QUIVEN_TEST_SHARED_HOME");
    unsetenv("QUIVEN_TEST_SHARED_SERVICE");
    delete home;
    home = nullptr;
}

}  // namespace

namespace {

// The index of the alert's button with that title (-1 when it has none).
long buttonTitled(AlertView& alert, const std::string& title) {
    for (long i = 0; i < alert.numberOfButtons(); ++i)
        if (alert.buttonTitleAtIndex(i) == title) return i;
    return -1;
}

std::vector<std::string> queuedTitles() {
    std::vector<std::string> titles;
    for (const Value& entry : Share::getOfflineQueueList().value_or(Array{}))
        titles.push_back(entry.asDictionary()["item"]["title"].toString());
    return titles;
}

class OfflineReplayTest : public SharingFlowTest {
protected:
    void SetUp() override {
        SharingFlowTest::SetUp();
        SharerRegistry::registerSharer("ShareLoopback", [] { return std::make_shared<LoopbackSharer>(); });
        OfflineSharer::setTimeout(0.3);
        LoopbackSharer::offlineCapable = true;
        Share::setAuthValue("ada", "username", "ShareLoopback");
        UserDefaults::standardUserDefaults().setBool("ShareLoopback_shouldAutoShare", true);
    }
    void TearDown() override {
        SharerRegistry::unregisterSharer("ShareLoopback");
        OfflineSharer::setTimeout(OfflineSharer::kDefaultTimeoutSeconds);
        SharingFlowTest::TearDown();
    }
    // A file share made while offline: it waits in the queue with a data file.
    void queueOffline(const std::string& title) {
        online_ = false;
        const Data bytes(title.begin(), title.end());
        Sharer::startShare(std::make_shared<LoopbackSharer>(), ShareItem::file(bytes, "f.txt", "text/plain", title),
                           true);
        online_ = true;
    }
    // The network comes back; every replay it starts has ended.
    void networkComesBack() {
        NotificationCenter::defaultCenter().postNotificationName(kReachabilityChangedNotification);
        MainQueue::runFor(0.05);
        auto queue = Share::currentHelper().offlineQueue();
        ASSERT_TRUE(waitFor([&] { return queue->operationCount() == 0; }, 20)) << queue->operationCount();
    }
    static std::filesystem::path dataFileOf(const std::string& title) {
        for (const Value& entry : Share::getOfflineQueueList().value_or(Array{}))
            if (entry.asDictionary()["item"]["title"].toString() == title)
                return Share::offlineQueuePath() / entry.asDictionary()["uid"].toString();
        return {};
    }
};

// A service that answers after the replay stopped waiting for it: its answer still counts, so the share leaves the
// list, and in the meantime no change of the network sends it again.
TEST_F(OfflineReplayTest, AShareAnsweredAfterTheWaitRanOutIsSentOnce) {
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    auto sent = std::make_shared<std::atomic<int>>(0);
    std::atomic<int>& slowHits = *sent;
    server_.server().Post("/slow", [sent, answered](const httplib::Request&, httplib::Response& res) {
        ++*sent;
        answered.wait();
        res.set_content("ok", "text/plain");
    });
    struct Release {
        std::promise<void>& p;
        bool done = false;
        void operator()() {
            if (!done) p.set_value();
            done = true;
        }
        ~Release() { (*this)(); }
    } release{answer};
    UserDefaults::standardUserDefaults().setString("ShareLoopbackURL", server_.url("/slow"));
    queueOffline("Slow");
    const std::filesystem::path dataFile = dataFileOf("Slow");
    ASSERT_TRUE(std::filesystem::exists(dataFile));

    // The replay sends, waits its time and ends while the service still holds its answer.
    networkComesBack();
    ASSERT_TRUE(waitFor([&] { return slowHits == 1; }, 20));
    auto queue = Share::currentHelper().offlineQueue();
    ASSERT_TRUE(waitFor([&] { return queue->operationCount() == 0; }, 20));
    EXPECT_EQ(queuedTitles(), std::vector<std::string>{"Slow"}) << "unanswered: it stays for a quit";
    // The network changes again while the first send is still under way: nothing is sent twice.
    networkComesBack();
    MainQueue::runFor(0.2);
    EXPECT_EQ(slowHits, 1);

    release();
    ASSERT_TRUE(waitFor([&] { return !Share::getOfflineQueueList().has_value(); }, 20)) << "the late answer counts";
    EXPECT_FALSE(std::filesystem::exists(dataFile));
    networkComesBack();
    EXPECT_EQ(slowHits, 1);
}

// A share the service keeps refusing is replayed a few times, then held: the person is told once, one alert at a
// time naming the share, the service and the reason, and it stays with its data until they remove it, try it again
// or leave the service. A refused login is held at its first failure.
TEST_F(OfflineReplayTest, AShareThatKeepsFailingIsToldOnceAndKeptUntilThePersonDecides) {
    status_ = 500;
    for (const char* title : {"Remove me", "Keep me", "Try me again"}) queueOffline(title);
    for (int replay = 1; replay <= Share::kReplayFailuresBeforeHeld; ++replay) {
        SCOPED_TRACE(replay);
        EXPECT_TRUE(AlertView::visibleAlerts().empty()) << "told only once it is held";
        networkComesBack();
        ASSERT_TRUE(waitFor([&] { return hits() == static_cast<std::size_t>(3 * replay); }, 20)) << hits();
        // The service counts a send before the queue has read its answer: a change of the network meanwhile finds
        // the send still under way and leaves it alone.
        ASSERT_TRUE(waitFor([] { return Share::currentHelper().offlineQueue()->operationCount() == 0; }, 20));
    }
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 1; }));
    // Held: no change of the network sends them again, and no start of the program either.
    networkComesBack();
    Share::resumeOfflineQueue();
    MainQueue::runFor(0.1);
    EXPECT_EQ(hits(), 9u);
    EXPECT_EQ(AlertView::visibleAlerts().size(), 1u) << "one alert at a time";

    auto answer = [&](const std::string& expectedTitle, const std::string& button) {
        SCOPED_TRACE(expectedTitle);
        ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 1; }));
        auto alert = AlertView::visibleAlerts().front();
        EXPECT_EQ(alert->title(), "Share Not Sent");
        EXPECT_EQ(alert->message(), "\"" + expectedTitle +
                                        "\" could not be sent to Loopback. The service answered 500. It is kept, "
                                        "unsent, until you remove it or log out of Loopback.");
        const long index = buttonTitled(*alert, button);
        ASSERT_GE(index, 0) << button;
        alert->clickButtonAtIndex(index);
        MainQueue::runFor(0.05);
    };
    const std::filesystem::path removed = dataFileOf("Remove me"), kept = dataFileOf("Keep me");
    answer("Remove me", "Remove");
    EXPECT_EQ(queuedTitles(), (std::vector<std::string>{"Keep me", "Try me again"}));
    EXPECT_FALSE(std::filesystem::exists(removed));
    answer("Keep me", "Keep");
    status_ = 200;
    answer("Try me again", "Try Again");
    ASSERT_TRUE(waitFor([&] { return hits() == 10u && queuedTitles().size() == 1; }, 20)) << hits();
    EXPECT_EQ(valueOf(lastBody(), "file"), "Try me again");
    EXPECT_TRUE(AlertView::visibleAlerts().empty());

    // What the person kept stays, with its data, unsent and untold, over network changes and starts.
    EXPECT_EQ(queuedTitles(), std::vector<std::string>{"Keep me"});
    EXPECT_EQ(readFile(kept), "Keep me");
    networkComesBack();
    Share::resumeOfflineQueue();
    MainQueue::runFor(0.1);
    EXPECT_EQ(hits(), 10u);
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_EQ(readFile(kept), "Keep me");
    // Leaving the service takes it.
    Share::logoutOfService("ShareLoopback");
    EXPECT_FALSE(Share::getOfflineQueueList().has_value());
    EXPECT_FALSE(std::filesystem::exists(kept));

    // A refused login does not pass by itself: held and told at its first failure.
    Share::setAuthValue("ada", "username", "ShareLoopback");
    status_ = 401;
    queueOffline("Relogin");
    networkComesBack();
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 1; }, 20));
    EXPECT_EQ(hits(), 11u);
    EXPECT_NE(AlertView::visibleAlerts().front()->message().find("Could not authenticate you. Please relogin."),
              std::string::npos);
    EXPECT_EQ(queuedTitles(), std::vector<std::string>{"Relogin"});
}

// A list that cannot be read is set aside under a name of its own, the person is told, and nothing it named is
// deleted, at this start or the next; new shares start a new list.
TEST_F(OfflineReplayTest, ADamagedQueueListIsSetAsideAndDeletesNothing) {
    const std::filesystem::path folder = Share::offlineQueuePath();
    const std::string damaged = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>sharer</key><str";
    writeFile(Share::offlineQueueListPath(), damaged);
    writeFile(folder / "ShareLoopback-4-1700000000-7", "queued bytes");
    writeFile(folder / "ShareLoopback-3-1700000000-8", "queued picture");

    Share::resumeOfflineQueue();
    auto asideFiles = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("ShareOfflineQueue.plist.damaged-"))
                names.push_back(entry.path().filename().string());
        return names;
    };
    const std::vector<std::string> aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u) << ::testing::PrintToString(queueFolder());
    EXPECT_TRUE(std::regex_match(aside[0], std::regex(R"(ShareOfflineQueue\.plist\.damaged-\d{8}-\d{6})"))) << aside[0];
    EXPECT_EQ(readFile(folder / aside[0]), damaged);
    EXPECT_FALSE(std::filesystem::exists(Share::offlineQueueListPath()));
    EXPECT_EQ(readFile(folder / "ShareLoopback-4-1700000000-7"), "queued bytes");
    EXPECT_EQ(readFile(folder / "ShareLoopback-3-1700000000-8"), "queued picture");
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 1; }));
    EXPECT_EQ(AlertView::visibleAlerts().front()->title(), "Queued Shares Not Sent");
    EXPECT_NE(AlertView::visibleAlerts().front()->message().find("\"" + aside[0] + "\""), std::string::npos);
    clearScreens();

    // A new share starts a new list beside it; the next start deletes nothing either.
    queueOffline("New");
    EXPECT_EQ(queuedTitles(), std::vector<std::string>{"New"});
    online_ = false;
    Share::resumeOfflineQueue();
    EXPECT_EQ(asideFiles(), aside);
    EXPECT_EQ(readFile(folder / aside[0]), damaged);
    EXPECT_EQ(readFile(folder / "ShareLoopback-4-1700000000-7"), "queued bytes");
    EXPECT_EQ(readFile(folder / "ShareLoopback-3-1700000000-8"), "queued picture");
    EXPECT_EQ(readFile(dataFileOf("New")), "New");
    EXPECT_TRUE(AlertView::visibleAlerts().empty()) << "told once";
}

}  // namespace
