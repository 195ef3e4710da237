#include "shell/QuivenBrowserAppDelegate.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/BrowserUserAgents.h"
#include "common/Device.h"
#include "common/QuivenStrings.h"
#include "common/TextUtil.h"
#include "http/CookieStorage.h"
#include "http/HttpRequest.h"
#include "http/ui/HttpAuthenticationDialog.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebContext.h"
#include "downloads/DownloadList.h"
#include "downloads/FileDownload.h"
#include "shell/BetterWebView.h"
#include "sharing/core/Share.h"
#include "sharing/services/SharerServices.h"
#include "sharing/services/social/ShareFacebook.h"
#include "sharing/services/social/SocialSettings.h"
#include "settings/FontSetting.h"
#include "settings/PrivateData.h"
#include "shell/BrightnessViewController.h"
#include "shell/BrowserPage.h"
#include "shell/ChallengeViewController.h"
#include "shell/PasswordFieldViewController.h"
#include "shell/ViewSourceViewController.h"
#include "shell/MyUIWindow.h"
#include "shell/NavigationPolicy.h"
#include "shell/PageFetch.h"
#include "shell/Passcode.h"
#include "shell/RateApp.h"
#include "shell/ReleaseMigrations.h"
#include "shell/LiveBrowserTabs.h"
#include "shell/QuivenBrowserViewController.h"
#include "shell/SavedPageLoader.h"
#include "shell/SimpleMainViewController.h"
#include "shell/WebViewController.h"
#include "store/SavedPage.h"
#include "store/DataBase.h"
#include "store/FormFields.h"
#include "store/History.h"
#include "store/IconFetcher.h"

namespace quiven {

namespace {

// Private-mode switches are read as floats and truncated: any non-zero whole part is on.
bool switchOn(const char* key) { return static_cast<long long>(userDefaults().floatForKey(key)) != 0; }

std::string schemeOf(const std::string& url) {
    std::size_t colon = url.find(':');
    return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

constexpr const char* kBookmarkletKey = "bookmarkletURL";
constexpr const char* kDefaultHomePage = "https://duckduckgo.com/";
// Without a first page (a start with no tab), the whole database file is read this long after launch.
constexpr double kDatabaseCheckDelay = 20;

MigrationHooks migrationHooks(QuivenBrowserAppDelegate& delegate) {
    MigrationHooks hooks;
    hooks.copyDatabaseIfNeeded = [&delegate] { delegate.copyDatabaseIfNeeded(); };
    hooks.fontInitialCreate = [] { FontSetting::initialCreate(); };
    hooks.historyUpdateTables = [] { History::updateTables(); };
    hooks.formFieldsInitialCreate = [] { FormFields::initialCreate(); };
    hooks.fileDownloadVersionFourUpdate = [] { FileDownload::versionFourUpdate(); };
    hooks.defaultHomePage = [] { return std::string(kDefaultHomePage); };
    hooks.moveOldSavedPages = [] {
        Worker::detach([] {
            for (const auto& item : SavedPage::getSavedPages()) {
                if (item.type() == SavedPage::kFolder) continue;
                if (auto error = item.moveFromOldDirectory()) Logf("failed to move item: %s", error->c_str());
            }
        });
    };
    return hooks;
}

}  // namespace

QuivenBrowserAppDelegate::QuivenBrowserAppDelegate() {
    mainFactory_ = [](QuivenBrowserAppDelegate& delegate) -> std::shared_ptr<MainViewControllerInterface> {
        WebContext* context = delegate.webContext();
        if (!context) return std::make_shared<SimpleMainViewController>(context);
        return delegate.makeBrowserViewController([context] { return context->createWebView(); });
    };
    passcodeFactory_ = [](const std::string& stored, int mode) -> std::shared_ptr<ViewController> {
        return std::make_shared<PasswordFieldViewController>(stored, mode);
    };
    // The login dialog loads the address again in the tab that asked, if that tab is still open.
    screens_.challenge = [this](const Dictionary& info) {
        std::int64_t tab = info["objID"].toInteger();
        return ChallengeViewController::makeScreen(info, [this, tab](const std::string& url) {
            auto* main = dynamic_cast<QuivenBrowserViewController*>(viewController_.get());
            if (BrowserPage* page = main ? main->tabController().pageWithID(tab) : nullptr) page->launchURL(url);
        });
    };
}

std::shared_ptr<QuivenBrowserViewController> QuivenBrowserAppDelegate::makeBrowserViewController(
    std::function<std::unique_ptr<WebView>()> webViews) {
    BrowserScreens screens;
    screens.searchEngineEditor = [this](const std::string& name, const std::string& url) -> std::shared_ptr<ViewController> {
        // Null lets the main view open its own search-engine form.
        return screens_.searchEngineEditor ? screens_.searchEngineEditor(name, url) : nullptr;
    };
    screens.addBookmark = [this](const std::string& name, const std::string& url) -> std::shared_ptr<ViewController> {
        // Null lets the main view open its own link editor.
        return screens_.addBookmark ? screens_.addBookmark(name, url) : nullptr;
    };
    screens.challenge = [this](const Dictionary& info) -> std::shared_ptr<ViewController> {
        if (screens_.challenge) return screens_.challenge(info);
        Log("HTTP login: no login screen is installed, so the page that asked for a login stays unloaded");
        return nullptr;
    };
    screens.bookmarks = [this]() -> std::shared_ptr<ViewController> {
        // Null lets the main view make its own bookmark list.
        return screens_.bookmarks ? screens_.bookmarks() : nullptr;
    };
    screens.viewSource = [this](BrowserPage* page) -> std::shared_ptr<ViewController> {
        if (screens_.viewSource) return screens_.viewSource(page);
        if (!webContext_) return nullptr;
        return std::make_shared<ViewSourceViewController>(webContext_->createWebView(), page);
    };
    // The main view asks its own start-up sheet when no other screen is installed.
    screens.startupOptions = screens_.startupOptions;
    auto main = std::make_shared<QuivenBrowserViewController>(
        [webViews = std::move(webViews)](View& container) { return std::make_shared<LiveBrowserTabs>(container, webViews); },
        std::move(screens));
    main->setFirstTime(firstTime());
    return main;
}

QuivenBrowserAppDelegate::~QuivenBrowserAppDelegate() {
    if (launched_) {
        IconFetcher::setFetcher(nullptr);
        SavedPage::setFetcher(nullptr);
        WebViewController::setSavedPageLookup(nullptr);
        HttpRequest::setAuthenticationDialogPresenter(nullptr);
        HttpRequest::setDefaultUserAgentProvider(nullptr);
    }
    NotificationCenter::defaultCenter().removeObserver(this);
    MainQueue::cancelPrevious(this);
    if (Accelerometer::sharedAccelerometer().delegate() == this) {
        Accelerometer::sharedAccelerometer().setDelegate(nullptr);
        Accelerometer::sharedAccelerometer().stopUpdates();
    }
    // Web views go before their context.
    bc_.reset();
    pwController_.reset();
    viewController_.reset();
    window_.reset();
    filterAttachment_.reset();
    webContext_.reset();
}

QuivenBrowserAppDelegate* QuivenBrowserAppDelegate::sharedDelegate() {
    return dynamic_cast<QuivenBrowserAppDelegate*>(Application::sharedApplication().delegate());
}

// ---------------------------------------------------------------------------------------------------------------
// Start-up

void QuivenBrowserAppDelegate::applicationDidFinishLaunching(Application&) {
    registerObservers();
    launched_ = true;
    // Page and search-engine icons come through the HTTP library; requests that need a login ask with its sheet.
    IconFetcher::setFetcher(&QuivenBrowserAppDelegate::fetchIcon);
    // Saved pages: resources come through the HTTP library, a tab opens a saved item by its id.
    SavedPageLoader::installFetcher();
    WebViewController::setSavedPageLookup([](long long id) -> std::optional<WebViewController::SavedPageRecord> {
        auto item = SavedPage::getFileDownloadData(static_cast<int>(id));
        if (!item) return std::nullopt;
        return WebViewController::SavedPageRecord{item->type(), item->fileSavePath().string(), id, item->path()};
    });
    HttpAuthenticationDialog::install();
    registerSharerServices();
    // Shares queued while offline in an earlier run go once the network is there.
    Share::resumeOfflineQueue();
    // The ui layer has popovers, so the page's own link callout can be replaced by the browser's sheets.
    canFilterMenues_ = true;
    if (auto agent = BrowserUserAgents::getBrowserUserAgent()) userDefaults().registerDefaults({{"UserAgent", *agent}});
    // The browser's own requests (icons, suggestions, saved pages, downloads ...) name themselves as its pages do:
    // with the agent chosen in the settings at the time, else the engine's own.
    HttpRequest::setDefaultUserAgentProvider([engine = WebContext::engineUserAgent()] {
        return BrowserUserAgents::getBrowserUserAgent().value_or(engine);
    });

    // Settings that could not be read were moved aside and start afresh; that is no first start: the welcome page
    // would take the place of the tabs, which were kept apart from the settings.
    std::optional<std::filesystem::path> settingsAside = userDefaults().takeDamagedFileNotice();
    // The saved tabs and the passcode live in files of their own, set aside on their own when damaged.
    std::optional<std::filesystem::path> tabsAside = savedTabsStore().takeDamagedFileNotice();
    std::optional<std::filesystem::path> passcodeAside = Passcode::takeSetAsideNotice();
    long long release = userDefaults().integerForKey(kSTR_KEY_RELEASE_NUMBER);
    firstTime_ = false;
    ranMigrations_ = release != ReleaseMigrations::kCurrentRelease;
    if (ranMigrations_) {
        Logf("start-up: release migrations from release %lld", release);
        firstTime_ = ReleaseMigrations(migrationHooks(*this)).run() && !settingsAside;
    }
    updateFilters();
    // Upload rows are dropped, stored downloads loaded and the interrupted ones started again.
    DownloadList::shared().loadStoredDownloads();

    if (makesWindow_) {
        webContext_ = std::make_unique<WebContext>();
        filterAttachment_ = FilteredCache::attach(*webContext_);
        SavedPageLoader::install(*webContext_);
        window_ = std::make_shared<MyUIWindow>(Device::isIpad() ? Rect{0, 0, 1024, 768} : Rect{0, 0, 400, 720});
        window_->setTitle("Quiven");
    }
    if (mainFactory_) viewController_ = mainFactory_(*this);
    if (Passcode::isSet()) {
        // Locked from the first moment, not only once the lock screen is up.
        if (passcodeFactory_ && viewController_) viewController_->setLocked(true);
        MainQueue::after(0.2, [this] { launchPWDialogIfNeeded(); }, this);
    }
    if (window_ && viewController_) {
        auto view = viewController_->viewController().view();
        view->setFrame(window_->bounds());
        view->setAutoresizingMask(View::FlexibleSize);
        window_->addSubview(view);
        window_->makeKeyAndVisible();
    }
    bc_ = std::make_shared<BrightnessViewController>();
    if (window_) {
        auto overlay = bc_->view();
        overlay->setFrame(window_->bounds());
        window_->addSubview(overlay);
        window_->bringSubviewToFront(overlay.get());
    }
    MainQueue::after(kDatabaseCheckDelay, [this] { checkDatabaseOnce(); }, this);
    Accelerometer::sharedAccelerometer().setDelegate(this);
    // Shakes come from the machine's accelerometer where it has one.
    if (window_) Accelerometer::sharedAccelerometer().startUpdates();
    // Files that could not be read were moved aside and start afresh: each is told once, with the name it was kept
    // under.
    auto kept = [](const std::filesystem::path& file) {
        return " The damaged file was kept as \"" + file.filename().string() + "\".";
    };
    std::vector<std::pair<std::string, std::string>> notices;
    if (settingsAside)
        notices.emplace_back("Settings Reset",
                             "The settings could not be read, so the defaults are used." + kept(*settingsAside));
    if (tabsAside)
        notices.emplace_back("Saved Tabs Lost",
                             "The tabs of the last session could not be read, so they were not opened again." +
                                 kept(*tabsAside));
    if (passcodeAside)
        notices.emplace_back("Passcode Lock Off",
                             "The passcode could not be read, so the passcode lock is off. Set a passcode again under "
                             "Passcode Protection in the settings." + kept(*passcodeAside));
    for (const auto& [title, message] : notices)
        std::make_shared<AlertView>(title, message, nullptr, kSTR_OK)->show();
}

void QuivenBrowserAppDelegate::registerObservers() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, "LoadingStarted", [this](const Notification& n) { forward(n, &MainViewControllerInterface::loadingStarted); });
    center.addObserver(this, "LoadingStopped", [this](const Notification& n) {
        forward(n, &MainViewControllerInterface::loadingStopped);
        std::weak_ptr<bool> alive = alive_;
        MainQueue::post([this, alive] {
            if (alive.lock()) checkDatabaseOnce();
        });
    });
    center.addObserver(this, "LoadURL", [this](const Notification& n) { forward(n, &MainViewControllerInterface::loadURL); });
    center.addObserver(this, "gestureOccured", [this](const Notification& n) {
        if (viewController_) viewController_->gestureOccured(n);
    });
    // A damaged database set aside while launching is told once the window shows (the next turn of the loop); one
    // found later is told the same way.
    center.addObserver(this, DataBase::kDatabaseSetAside, [this](const Notification& n) {
        std::string path = n.userInfo["path"].toString();
        auto parts = [&](const char* key) {
            std::vector<std::string> names;
            if (const Value& list = n.userInfo[key]; list.isArray())
                for (const Value& part : list.asArray()) names.push_back(part.toString());
            return names;
        };
        std::vector<std::string> unreadable = parts("unreadable"), notKept = parts("notKept");
        const std::int64_t fromPages = n.userInfo["fromPages"].isInteger() ? n.userInfo["fromPages"].asInteger() : 0;
        std::weak_ptr<bool> alive = alive_;
        MainQueue::post([this, alive, path, unreadable, fromPages, notKept] {
            if (!alive.lock()) return;
            // Read at launch, through the damage or while the new file was built: read again from it.
            updateFilters();
            DownloadList::shared().readStoredDownloadsAgain();
            MainQueue::after(
                0,
                [this, path, unreadable, fromPages, notKept] {
                    tellDatabaseSetAside(path, unreadable, fromPages, notKept);
                },
                this);
        });
    });
    center.addObserver(this, DataBase::kDatabaseNotReplaced, [this](const Notification&) {
        std::weak_ptr<bool> alive = alive_;
        MainQueue::post([this, alive] {
            if (alive.lock()) MainQueue::after(0, [] { tellDatabaseNotReplaced(); }, this);
        });
    });
}

void QuivenBrowserAppDelegate::tellDatabaseSetAside(const std::string& path, const std::vector<std::string>& unreadable,
                                                    std::int64_t fromPages, const std::vector<std::string>& notKept) {
    auto listed = [](const std::vector<std::string>& names) {
        std::string parts;
        for (std::size_t i = 0; i < names.size(); ++i)
            parts += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + LocalizedString(names[i]);
        return parts;
    };
    std::string name = std::filesystem::path(path).filename().string();
    std::string message =
        LocalizedString("The file that holds the history, bookmarks, downloads and search engines could not be read. "
                        "It was kept as") +
        " \"" + name + "\" " + LocalizedString("and a new one was started.");
    if (unreadable.empty()) {
        message += " " + LocalizedString("Everything in it was carried over.");
    } else {
        message += " " + LocalizedString("What could be read was carried over; not all of the") + " " +
                   listed(unreadable) + " " + LocalizedString("could be read.");
    }
    if (fromPages > 0)
        message += " " + LocalizedString("Of what was carried over,") + " " + std::to_string(fromPages) + " " +
                   LocalizedString(fromPages == 1 ? "entry was read from pages the damage had cut off."
                                                  : "entries were read from pages the damage had cut off.");
    if (!notKept.empty())
        message += " " + LocalizedString("Some changes made to the") + " " + listed(notKept) + " " +
                   LocalizedString("while the new file was made could not be kept.");
    std::make_shared<AlertView>(LocalizedString("Damaged Browsing Data"), message, nullptr, kSTR_OK)->show();
}

void QuivenBrowserAppDelegate::checkDatabaseOnce() {
    if (databaseChecked_) return;
    databaseChecked_ = true;
    // The whole file is read on a worker once the first page has loaded (or a while after launch without one), so
    // the first page never waits for it; damage it finds is set aside and told as at launch. Then the history's
    // search index is built if it has to be, in the background too.
    DataBase::checkInBackground([](bool) { History::startSearchIndexBuilds(); });
}

void QuivenBrowserAppDelegate::tellDatabaseNotReplaced() {
    std::make_shared<AlertView>(
        LocalizedString("Damaged Browsing Data"),
        LocalizedString("The file that holds the history, bookmarks, downloads and search engines could not be read, "
                        "and there is no room on the disk for a new one. It was left as it is: until the browser "
                        "starts again with free space, nothing is added to the history, bookmarks or downloads."),
        nullptr, kSTR_OK)
        ->show();
}

void QuivenBrowserAppDelegate::forward(const Notification& n, void (MainViewControllerInterface::*op)(const Notification&)) {
    // Posted from any thread: the screen runs on the main thread, and the poster waits for it.
    MainQueue::postAndWait([this, &n, op] {
        if (viewController_) (viewController_.get()->*op)(n);
    });
}

std::optional<Data> QuivenBrowserAppDelegate::fetchIcon(const std::string& url) {
    auto request = pageFetchRequest(url);
    if (!request) return std::nullopt;
    request->setTimeOutSeconds(kIconTimeout);
    request->setNumberOfTimesToRetryOnTimeout(0);
    request->setMaxResponseBytes(kMaxIconBytes);
    // An icon is never worth a login question.
    request->setShouldPresentAuthenticationDialog(false);
    request->setShouldPresentProxyAuthenticationDialog(false);
    request->startSynchronous();
    int status = request->responseStatusCode();
    if (request->error() || status < 200 || status > 299) return std::nullopt;
    return request->responseData();
}

std::string QuivenBrowserAppDelegate::getDBPath() { return DataBase::getDBPath().string(); }
std::string QuivenBrowserAppDelegate::getOldDBPath() { return (Paths::documents() / DataBase::kFileName).string(); }

void QuivenBrowserAppDelegate::copyDatabaseIfNeeded() {
    std::error_code ec;
    std::filesystem::path target = getDBPath(), old = getOldDBPath();
    if (std::filesystem::exists(target, ec)) return;
    if (std::filesystem::exists(old, ec)) {
        std::filesystem::create_directories(target.parent_path(), ec);
        std::filesystem::rename(old, target, ec);
        if (ec) Logf("start-up: moving the database from %s failed: %s", old.c_str(), ec.message().c_str());
        return;
    }
    if (!DataBase::createInitialDatabase(target)) Logf("start-up: the database could not be made at %s", target.c_str());
}

bool QuivenBrowserAppDelegate::setDefaultsIfNeeded() {
    return ReleaseMigrations(migrationHooks(*this)).setDefaultsIfNeeded();
}

// ---------------------------------------------------------------------------------------------------------------
// URL schemes

std::optional<std::string> QuivenBrowserAppDelegate::bookmarkletAddress(const std::string& url, bool repairHttps) {
    std::size_t at = url.find("://");
    if (at == std::string::npos) return std::nullopt;
    std::string address = url.substr(at + 3);
    if (!lower(address).starts_with("http")) address = "http://" + address;
    address = replaceAll(std::move(address), "http//", "http://");
    if (repairHttps) address = replaceAll(std::move(address), "https//", "https://");
    return address;
}

bool QuivenBrowserAppDelegate::applicationHandleOpenURL(Application&, const std::string& url) {
    if (schemeOf(url) != kURLScheme) return handleOpenURLFacebook(url);
    auto address = bookmarkletAddress(url, true);
    if (!address) return true;
    userDefaults().setString(kBookmarkletKey, *address);
    sendBookmarkletNotification(*address);
    return true;
}

bool QuivenBrowserAppDelegate::applicationOpenURL(Application&, const std::string& url, const std::string&) {
    if (schemeOf(url) != kURLScheme) return handleOpenURLFacebook(url);
    auto address = bookmarkletAddress(url, false);
    if (!address) return true;
    userDefaults().setString(kBookmarkletKey, *address);
    sendBookmarkletNotification(*address);
    return true;
}

void QuivenBrowserAppDelegate::applicationOpenAddress(Application&, const std::string& address) {
    sendBookmarkletNotification(address);
}

std::string QuivenBrowserAppDelegate::applicationRefusesHandOver(Application& app, const std::string& urlOrAddress) {
    std::optional<std::string> address = urlOrAddress;
    if (schemeOf(urlOrAddress) == kURLScheme)
        address = bookmarkletAddress(urlOrAddress, false);
    else if (app.isApplicationURL(urlOrAddress))
        return {};  // opens no page
    if (!address) return {};
    // The tab's own judgement, made before there is a tab: otherwise it would stay behind, empty or loading.
    const auto plan = BetterWebView::planLaunch(*address, NavigationSites::transcoderPrefix());
    if (plan.refusedHost) return "the host name \"" + *plan.refusedHost + "\" is not valid";
    return plan.blocked ? "the address is blocked by the ad block filter" : std::string();
}

void QuivenBrowserAppDelegate::sendBookmarkletNotification(const std::string& url) {
    NotificationCenter::defaultCenter().postNotificationName(
        "LoadURL", std::any(this), Dictionary{{"URL", url}, {"NewTab", 1}, {"resetSB", 1}});
    userDefaults().removeObjectForKey(kBookmarkletKey);
}

bool QuivenBrowserAppDelegate::handleOpenURLFacebook(const std::string& url) {
    if (lower(schemeOf(url)) == SocialSettings::callbackScheme()) return ShareFacebook::handleOpenURL(url);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Life cycle

PrivacyClears QuivenBrowserAppDelegate::backgroundClears() {
    PrivacyClears c;
    if (switchOn("privateMode")) {
        c.closeTabs = c.clearTopBar = switchOn("PM_ClearSession");
        c.clearCookies = switchOn("PM_ClearCookies");
        c.clearCache = switchOn("PM_ClearCache");
    } else {
        long long startup = userDefaults().integerForKey("startupType");
        c.closeTabs = startup == 1 || startup == 5;
    }
    return c;
}

PrivacyClears QuivenBrowserAppDelegate::terminateClears() {
    PrivacyClears c;
    if (switchOn("privateMode")) {
        c.clearCookies = switchOn("PM_ClearCookies");
        c.clearCache = switchOn("PM_ClearCache");
    }
    return c;
}

void QuivenBrowserAppDelegate::applyClears(const PrivacyClears& clears) {
    if (clears.closeTabs && viewController_) viewController_->clearTabs();
    if (clears.clearTopBar && viewController_) viewController_->topBarClear();
    if (clears.clearCookies) clearCookies();
    if (clears.clearCache) resetFilteredCache();
}

void QuivenBrowserAppDelegate::resetFilteredCache() {
    if (filteredCacheReset_) {
        filteredCacheReset_();
        return;
    }
    PrivateData::clear(PrivateData::Kind::Cache, webContext_.get());
}

void QuivenBrowserAppDelegate::updateFilters() {
    // Typed addresses are refused by the same decision the page processes apply.
    BetterWebView::setAddressFilter([](const std::string& address) { return FilteredCache::shouldFilterURL(address); });
    FilteredCache::updateFilters();
}

void QuivenBrowserAppDelegate::dismissModal() {
    if (!viewController_) return;
    ViewController& screen = viewController_->viewController();
    if (screen.modalViewController()) screen.dismissModalViewControllerAnimated(false);
}

void QuivenBrowserAppDelegate::applicationWillResignActive(Application&) {
    if (viewController_) viewController_->saveState();
    userDefaults().synchronize();
}

void QuivenBrowserAppDelegate::applicationDidEnterBackground(Application&) {
    dismissModal();
    if (viewController_) viewController_->topBarTextFieldLostFocusAnimation(false);
    pwController_.reset();
    launchPWDialogIfNeeded();
    applyClears(backgroundClears());
    DownloadList::shared().stopAllDownloads();
    userDefaults().synchronize();
    History::removeLimit();
}

void QuivenBrowserAppDelegate::applicationWillEnterForeground(Application&) {
    if (!pwController_ && viewController_) viewController_->reDraw();
    long long startup = userDefaults().integerForKey("startupType");
    if (startup == 1) {
        NotificationCenter::defaultCenter().postNotificationName(
            "LoadURL", std::any(this), Dictionary{{"URL", userDefaults().stringForKey("homePage").value_or("")}});
    } else if (startup == 5 && viewController_) {
        viewController_->loadBookmarkFolder();
    }
    DownloadList::shared().startAllDownloads();
    MainQueue::after(0.2, [this] { shouldLaunchRateScreen(); }, this);
}

void QuivenBrowserAppDelegate::shouldLaunchRateScreen() {
    if (RateApp::canAskToRate() && viewController_) viewController_->askToRate();
}

void QuivenBrowserAppDelegate::applicationWillTerminate(Application&) {
    applyClears(terminateClears());
    userDefaults().removeObjectForKey(kBookmarkletKey);
    if (viewController_) viewController_->saveState();
    userDefaults().synchronize();
    DownloadList::shared().stopAllDownloads();
    History::removeLimit();
    // A build ended in the middle of a step would be taken for a crash of the index at the next start.
    History::stopSearchIndexBuilds();
    DataBase::finalizeStatements();
}

void QuivenBrowserAppDelegate::applicationDidReceiveMemoryWarning(Application&) {
    if (viewController_) viewController_->didReceiveMemoryWarning();
}

void QuivenBrowserAppDelegate::accelerometerDidAccelerate(const Acceleration& sample) {
    if (shake_.accelerometerDidAccelerate(sample) && viewController_) viewController_->handleShakeGesture();
}

// ---------------------------------------------------------------------------------------------------------------
// Services

void QuivenBrowserAppDelegate::clearCookies() {
    // The same clear as the privacy settings' "Delete Cookies".
    PrivateData::clear(PrivateData::Kind::Cookies, webContext_.get());
}

void QuivenBrowserAppDelegate::launchPWDialogIfNeeded() {
    if (!Passcode::isSet() || pwController_) return;
    if (!passcodeFactory_) {
        Log("passcode: the lock screen is not available, so the browser cannot be locked");
        return;
    }
    pwController_ = passcodeFactory_(Passcode::storedValue(), 2);
    if (viewController_) viewController_->setLocked(pwController_ != nullptr);
    if (!pwController_ || !viewController_) return;
    dismissModal();
    viewController_->viewController().presentModalViewController(pwController_, false);
}

void QuivenBrowserAppDelegate::passcodeVerified() {
    if (viewController_) viewController_->viewController().dismissModalViewControllerAnimated(false);
    if (pwController_ && pwController_->isViewLoaded()) pwController_->view()->removeFromSuperview();
    pwController_.reset();
    if (!viewController_) return;
    viewController_->setLocked(false);
    viewController_->reDraw();
    if (userDefaults().integerForKey("startupType") == 6 && !viewController_->didLoad()) viewController_->showStartupOptions();
    if (auto url = userDefaults().stringForKey(kBookmarkletKey); url && !url->empty()) sendBookmarkletNotification(*url);
}

void QuivenBrowserAppDelegate::adjustBrightness() {
    double dim = std::min<double>(userDefaults().floatForKey("DimValue"), BrightnessViewController::kAdjustCap);
    if (bc_) bc_->view()->setAlpha(std::max(0.0, dim));
}

void QuivenBrowserAppDelegate::bringBVtoFront() {
    if (window_ && bc_ && bc_->isViewLoaded()) window_->bringSubviewToFront(bc_->view().get());
}

Rect QuivenBrowserAppDelegate::getWebFrame() const { return viewController_ ? viewController_->getWebFrame() : Rect{}; }
int QuivenBrowserAppDelegate::webViewLoadingCount() const {
    return viewController_ ? viewController_->webViewLoadingCount() : 0;
}

}  // namespace quiven
