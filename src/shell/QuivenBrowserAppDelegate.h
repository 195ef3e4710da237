#pragma once
// The application delegate: the browser's global access point. It runs the start-up (release migrations, the
// window, the main view controller, the dimming overlay), forwards the system-wide notifications to the main view
// controller on the main thread, opens addresses handed over through the "quiven" URL scheme, reacts to the
// life-cycle events and turns accelerometer samples into shake gestures.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Accelerometer.h"
#include "platform/ui/Application.h"
#include "shell/MainViewControllerInterface.h"
#include "shell/QuivenBrowserViewController.h"
#include "shell/ShakeDetector.h"
#include "store/FilteredCache.h"

namespace quiven {

class BrightnessViewController;
class ViewController;
class WebContext;
class WebView;
class Window;

// What entering the background or terminating clears, from the private-mode settings.
struct PrivacyClears {
    bool closeTabs = false;     // the main view controller's clearTabs
    bool clearTopBar = false;   // the top bar's clear, after closing the tabs in private mode
    bool clearCookies = false;
    bool clearCache = false;    // the filtering cache
    bool operator==(const PrivacyClears&) const = default;
};

class QuivenBrowserAppDelegate : public ApplicationDelegate, public AccelerometerDelegate {
public:
    static constexpr const char* kURLScheme = "quiven";

    using MainViewControllerFactory = std::function<std::shared_ptr<MainViewControllerInterface>(QuivenBrowserAppDelegate&)>;
    // Makes the passcode screen for a stored passcode and a mode (2: unlock).
    using PasscodeScreenFactory = std::function<std::shared_ptr<ViewController>(const std::string& passcode, int mode)>;

    QuivenBrowserAppDelegate();
    ~QuivenBrowserAppDelegate() override;

    // The delegate of the shared application, or null.
    static QuivenBrowserAppDelegate* sharedDelegate();

    // Set-up before launch.
    void setMainViewControllerFactory(MainViewControllerFactory factory) { mainFactory_ = std::move(factory); }
    void setPasscodeScreenFactory(PasscodeScreenFactory factory) { passcodeFactory_ = std::move(factory); }
    // Without a window the start-up makes none (logic tests run without a display).
    void setMakesWindow(bool makesWindow) { makesWindow_ = makesWindow; }
    // Resets the filtering URL cache and its databases (the private-mode cache clear).
    void setFilteredCacheReset(std::function<void()> reset) { filteredCacheReset_ = std::move(reset); }
    // Screens of other parts that the main view presents (the search-engine form, the add-bookmark form, the HTTP
    // login screen, the start-up question). Each part installs its own here; the main view asks for them when it
    // needs one, so a screen installed after launch is used too. Without one the request is logged and dropped.
    BrowserScreens& browserScreens() { return screens_; }
    // The browser's main view over tabs whose web views the factory makes (the default main screen).
    std::shared_ptr<QuivenBrowserViewController> makeBrowserViewController(std::function<std::unique_ptr<WebView>()> webViews);

    // Life cycle.
    void applicationDidFinishLaunching(Application&) override;
    void applicationDidBecomeActive(Application&) override {}
    void applicationWillResignActive(Application&) override;
    void applicationDidEnterBackground(Application&) override;
    void applicationWillEnterForeground(Application&) override;
    void applicationWillTerminate(Application&) override;
    void applicationDidReceiveMemoryWarning(Application&) override;
    bool applicationHandleOpenURL(Application&, const std::string& url) override;
    bool applicationOpenURL(Application&, const std::string& url, const std::string& sourceApplication) override;
    // An address given to a later start opens in a new tab, as a link from another application does.
    void applicationOpenAddress(Application&, const std::string& address) override;
    // A later start's address (or the one its "quiven" URL carries) whose host a tab would refuse: no tab is made,
    // and the later start tells why.
    std::string applicationRefusesHandOver(Application&, const std::string& urlOrAddress) override;
    void accelerometerDidAccelerate(const Acceleration& sample) override;

    // The address a "quiven" URL opens, or nothing when it carries none. `repairHttps` also mends "https//".
    static std::optional<std::string> bookmarkletAddress(const std::string& url, bool repairHttps);
    // The clears for entering the background and for terminating, from the stored settings.
    static PrivacyClears backgroundClears();
    static PrivacyClears terminateClears();

    // The icon download installed at start-up for the store's icon fetcher (history, tabs, search engines): a GET
    // through the HTTP library with a short time-out and a size cap, answering only a 2xx body; called on a worker.
    static constexpr double kIconTimeout = 10;
    static constexpr std::uint64_t kMaxIconBytes = 512 * 1024;
    static std::optional<Data> fetchIcon(const std::string& url);

    // Start-up and hand-over steps.
    static std::string getDBPath();
    static std::string getOldDBPath();
    void copyDatabaseIfNeeded();
    bool setDefaultsIfNeeded();
    void sendBookmarkletNotification(const std::string& url);
    bool handleOpenURLFacebook(const std::string& url);
    void shouldLaunchRateScreen();
    // Whether this launch ran release steps (for the start-up log and tests).
    bool ranMigrations() const { return ranMigrations_; }

    // Operations other parts use.
    MainViewControllerInterface* viewController() const { return viewController_.get(); }
    Window* window() const { return window_.get(); }
    // The engine's shared session for every web view (made with the window).
    WebContext* webContext() const { return webContext_.get(); }
    ViewController* pwController() const { return pwController_.get(); }
    BrightnessViewController* bc() const { return bc_.get(); }
    // Puts the stored ad filters and the image switches in force in every page process.
    void updateFilters();
    void clearCookies();
    void launchPWDialogIfNeeded();
    void passcodeVerified();
    void adjustBrightness();
    void bringBVtoFront();
    Rect getWebFrame() const;
    int webViewLoadingCount() const;

    // Hand-over fields.
    bool firstTime() const { return firstTime_; }
    bool canFilterMenues() const { return canFilterMenues_; }

private:
    void registerObservers();
    void tellDatabaseSetAside(const std::string& path, const std::vector<std::string>& unreadable,
                              std::int64_t fromPages, const std::vector<std::string>& notKept);
    static void tellDatabaseNotReplaced();
    void forward(const Notification& n, void (MainViewControllerInterface::*op)(const Notification&));
    void applyClears(const PrivacyClears& clears);
    void resetFilteredCache();
    void dismissModal();

    MainViewControllerFactory mainFactory_;
    PasscodeScreenFactory passcodeFactory_;
    std::function<void()> filteredCacheReset_;
    BrowserScreens screens_;
    bool makesWindow_ = true;

    std::unique_ptr<WebContext> webContext_;
    // Declared after the context: it must go first.
    std::unique_ptr<FilteredCache::Attachment> filterAttachment_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<MainViewControllerInterface> viewController_;
    std::shared_ptr<ViewController> pwController_;
    std::shared_ptr<BrightnessViewController> bc_;

    bool firstTime_ = false;
    bool canFilterMenues_ = false;
    bool ranMigrations_ = false;
    bool launched_ = false;
    // Whether the whole database file has been read in this run (after the first page, off the main thread).
    bool databaseChecked_ = false;
    void checkDatabaseOnce();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ShakeDetector shake_;
};

}  // namespace quiven
