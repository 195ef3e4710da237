#pragma once
// The one main screen: the top bar, the tab strip and the tabs' pages. It opens addresses ("LoadURL"), runs the
// application's own commands ("quivenmod:"), chooses the first page at start-up, opens new tabs and follows the
// pages' loads (title, buttons, full screen on load, the saved tab list).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "downloads/DownloadsHost.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Popover.h"
#include "platform/ui/ViewController.h"
#include "shell/BrowserActionTarget.h"
#include "shell/BrowserSheets.h"
#include "shell/CustomScrollerViewController.h"
#include "shell/MainViewControllerInterface.h"
#include "shell/TopBarViewController.h"
#include "shell/TypedText.h"
#include "store/ui/BookmarksHost.h"

namespace quiven {

class CloudUploads;

class ActionSheet;
class BarButtonItem;
class BrowserPage;
class BrowserSettingsHost;
class SavedPagesBrowserHost;
class FSButton;
class SegmentedControl;
class TabBarViewController;
class Toolbar;

// What the tab model tells the main view.
class BrowserTabsObserver {
public:
    virtual ~BrowserTabsObserver() = default;
    // Another tab is about to become current (the current one still is).
    virtual void currentTabWillChange() {}
    // Another tab became current (switched to, opened or closed): the controls show the new current tab.
    virtual void currentTabChanged() {}
    // Tabs were added or removed.
    virtual void tabCountChanged() {}
    // The current tab's title changed after its load ended.
    virtual void currentTabTitleChanged() {}
    // A new tab asks for the bookmark list ("NewTabAction" 3).
    virtual void bookmarkButtonPressed() {}
    // A tab's load failed for want of a connection (the main view's alert).
    virtual void showNoConnectionAlert(const std::string& /*message*/) {}
    // A typing field of the current page took (true) or gave up the keyboard focus.
    virtual void formFieldFocusChanged(bool /*focused*/) {}
    // The current page came to rest after it showed, scrolled or changed size.
    virtual void currentPageDidEndScrolling() {}
    // A page that cannot scroll: the quick-scroll pad shows no position.
    virtual void hideScrollMark() {}
    // A blank tab the person opened asks for the address field (unless "NewTabAction" chose the home page or the
    // bookmark list; in full screen only with "Display keyboard", 2).
    virtual void setFocusOnAddressBar() {}
    // Tabs placed without the main view (a new or switched-to tab) take its screen mode.
    virtual bool isFullScreen() const { return false; }
    // A screen of the browser's own covers the tabs (a modal screen: the settings, the passcode).
    virtual bool tabsCovered() const { return false; }
};

// What the main view needs of the tab model.
class BrowserTabs {
public:
    virtual ~BrowserTabs() = default;
    // The current tab's page, or null without tabs.
    virtual BrowserPage* getCurrentTab() = 0;
    // The page of a web view controller by its id ("objID" of the load notifications), or null.
    virtual BrowserPage* pageWithID(std::int64_t /*id*/) { return nullptr; }
    virtual void lauchURLInCurrentTab(const std::string& url) = 0;
    virtual void newTabWithURL(const std::string& url) = 0;
    // Opens a tab behind the current one.
    virtual void backgroundTabWithURL(const std::string& url) { newTabWithURL(url); }
    // The tab whose view carries the tag (10000 and up), and every tab but that one.
    virtual void deleteTabId(long /*tag*/) {}
    virtual void closeAllBut(long /*tag*/) {}
    // A prepared request: {"URL", and optionally "method", "headers", "body"}.
    virtual void newTabWithRequest(const Dictionary& request) { newTabWithURL(request["URL"].toString()); }
    virtual void reloadSavedTabs() {}
    virtual void loadBookmarkFolder() {}
    // The links of a bookmark folder as tabs.
    virtual void loadBookmarkFolderWithID(long long /*folder*/) {}
    virtual void clearTabs() {}
    virtual void saveTabPosition() {}
    // How many tabs are loading.
    virtual int loadingCount() { return 0; }
    virtual void setLoadingForWebViewController(std::int64_t /*id*/) {}
    virtual void updateTitle(std::int64_t /*id*/) {}
    virtual void prevTab() {}
    virtual void nextTab() {}
    virtual void deleteCurrentTab() {}
    virtual void redrawTabsRemoveWebViews(bool /*remove*/) {}
    virtual void launchFileInNewTabWithPath(const std::string& /*path*/) {}
    // Shows a saved page in the current tab.
    virtual void lauchSavedPageInCurrentTab(long long /*savedPageID*/) {}
    virtual void changeUAs() {}
    virtual void resetCurrentTab() {}
    // Memory pressure: unloads the least recently used idle tab.
    virtual void resetLastUsed() {}
    // What was typed in the top bar, kept with the current tab until it is current again (and taken back then).
    virtual void keepTypedText(TypedText /*typed*/) {}
    virtual std::optional<TypedText> takeTypedText() { return std::nullopt; }
    // The strip the tabs are shown in, and where the tabs' web views lie.
    virtual void setTabBarViewController(std::shared_ptr<TabBarViewController> /*strip*/) {}
    virtual void setWebFrameMaker(std::function<Rect()> /*frame*/) {}
    virtual void setObserver(BrowserTabsObserver* /*observer*/) {}
    virtual std::size_t tabCount() const { return 1; }
    // The current tab's web view takes the frame and the full-screen state; its orientation as an angle.
    virtual void layoutCurrentTab(Rect /*frame*/, bool /*fullScreen*/) {}
    virtual Rect currentTabFrame() const { return {}; }
    virtual void orientationChanged(double /*angle*/) {}
    // The tabs as a table, when they are shown so ("UseTableViewTabs"); null when there is none.
    virtual std::shared_ptr<ViewController> makeTabTable() { return nullptr; }
    // The screen that reorders the tabs; null when there is none.
    virtual std::shared_ptr<ViewController> makeTabArrangement() { return nullptr; }
    // The current tab shows again after a screen covered it: what its page failed or asked meanwhile is told now.
    virtual void currentTabShown() {}
};

// Screens of other parts that the main view presents (each made by its own part).
struct BrowserScreens {
    // The search-engine editor, filled with an offered name and address template.
    std::function<std::shared_ptr<ViewController>(const std::string& name, const std::string& url)> searchEngineEditor;
    // The add-bookmark form.
    std::function<std::shared_ptr<ViewController>(const std::string& name, const std::string& url)> addBookmark;
    // The modal screen that lets the user answer the start-up question (tag 11), answering with a button index.
    // Without one the main view shows its own sheet.
    std::function<void(std::function<void(long)> answer)> startupOptions;
    // The login screen for an HTTP authentication challenge ("challengeReceived": "objID", "URL", "challenge",
    // "sender").
    std::function<std::shared_ptr<ViewController>(const Dictionary& info)> challenge;
    // The bookmark list (in its navigation controller), made once and kept by the main view.
    std::function<std::shared_ptr<ViewController>()> bookmarks;
    // The source viewer of a page.
    std::function<std::shared_ptr<ViewController>(BrowserPage* page)> viewSource;
};

// The main view's frame formulas for a screen of W x H points, as pure functions of the state they read.
struct MainLayout {
    static constexpr double kTabStripHeight = 30;
    static constexpr double kBottomBarHeight = 44;
    static constexpr double kFloatingButtonSize = 32;
    // Below the page's end while the floating buttons show: their height, the gap under them and some air.
    static constexpr double kFloatingButtonsRoom = kFloatingButtonSize + 8;
    struct Input {
        Size screen;
        bool tablet = false;
        bool fullScreen = false;
        bool tabStripShown = false;
        double statusBar = 0;  // the status bar's height while it shows (none on the desktop)
        double topBarHeight = 42;
    };
    // Where the current page lies.
    static Rect webViewFrame(const Input& in);
    // The quick-scroll pad along the page's right edge, clear of the floating buttons.
    static Rect scrollPadFrame(const Input& in, Rect web);
    // The seven floating buttons, along the bottom of the page.
    static Rect floatingButtonFrame(Rect web, int index);
};

class QuivenBrowserViewController : public ViewController,
                                    public MainViewControllerInterface,
                                    public TopBarHost,
                                    public BrowserTabsObserver,
                                    public AlertViewDelegate,
                                    public DownloadsHost,
                                    public BookmarksHost,
                                    public PopoverDelegate,
                                    public BrowserActionTarget,
                                    public ScrollPadCallback,
                                    public ActionSheetDelegate {
public:
    // The tabs' web views lie in the main view: a factory makes the tabs once the view exists.
    using TabsFactory = std::function<std::shared_ptr<BrowserTabs>(View& container)>;

    QuivenBrowserViewController(std::shared_ptr<BrowserTabs> tabs, BrowserScreens screens = {});
    QuivenBrowserViewController(TabsFactory tabs, BrowserScreens screens = {});
    ~QuivenBrowserViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    // Back from a modal screen: the current tab tells what waited for it.
    void viewDidAppear(bool animated) override;

    // MainViewControllerInterface: the notifications the application delegate hands over, and its questions.
    ViewController& viewController() override { return *this; }
    void loadURL(const Notification& notification) override;
    void loadingStarted(const Notification& notification) override;
    void loadingStopped(const Notification& notification) override;
    void topBarTextFieldLostFocusAnimation(bool animated) override { topBar_->textFieldLostFocusAnimation(animated); }
    void topBarClear() override { topBar_->clear(); }
    // The current tab's frame.
    Rect getWebFrame() const override;
    void setLocked(bool locked) override;
    bool isLocked() const { return locked_; }

    // Layout. The window's current size stands for the screen: wider than high is landscape (3), else portrait (1),
    // and a change of size lays the screen out again as a rotation does, unless the rotation is locked
    // ("orientationLock"): the layout then keeps its orientation.
    int interfaceOrientation() const;
    Size screenSize(int orientation) const override;
    Rect webViewFrameMake(int orientation) const;
    void reDraw(int orientation);
    void willRotateToInterfaceOrientation(int orientation, double duration, bool isRotating) override;
    void didRotateFromInterfaceOrientation(int fromOrientation);
    void tabButtonPressed() override;
    // The desktop has no status bar: a reset only lays the screen out again.
    void resetStatusBar();

    void processMod(const std::string& command);
    void startUpURL();
    void showStartupOptions() override;
    void loadBookmarkFolder() override;
    void clearTabs() override;
    void newTabButtonPressed() override;
    void setFocusOnAddressBar() override;
    void homePagePressed() override;
    void reloadButtonPressed() override;
    void didPressFullScreenBackButton() override;
    void didPressFullScreenForwardButton() override;
    void setHomepage() override;
    void enterUrlPressed() override;
    void searchPressed() override;
    // The current page's source, in the source viewer.
    void viewSource() override;
    void saveState() override;
    std::string currentURL();
    int webViewLoadingCount() const override;
    // DownloadsHost (installed while the view is loaded): files open in a new tab, or the "Unrecognized file" alert.
    bool launchFileInNewTabWithPath(const std::string& path) override;
    // Cloud storage, for the download and saved-page screens and the settings.
    bool cloudIsLinked() override;
    void uploadFile(const std::string& name, const std::string& toPath, const std::string& fromPath) override;
    void presentCloudLogin(ViewController& from, std::function<void()> loggedIn = {}) override;
    void cancelFileLoad(const std::string& path) override;
    void cancelFileUpload(const std::string& sourcePath) override;
    CloudUploads& cloudUploads();
    // BookmarksHost (installed while the view is loaded).
    void loadBookmarkFolderWithID(int folder) override;
    std::shared_ptr<ViewController> makeDownloadViewController() override;
    std::shared_ptr<ViewController> makeSavedPageViewController() override;
    std::shared_ptr<ViewController> bookmarkController() const { return bookmarkController_; }
    void showNoConnectionAlert(const std::string& message) override;
    // A download the user just started: the downloads screen shows it.
    void showStartedDownload();
    void challengeReceived(const Notification& notification);
    void askToRate() override;
    void updateWebViewControls();
    void updateWebViewControlsWithOutURL();
    void updateButtons();
    void stopNetworkIndicatorIfNeeded();
    // The settings root (modal), and the user-agent quick chooser.
    void fullSettingsButtonPressed() override;
    void LaunchChangeUAView();
    BrowserSettingsHost& settingsHost() { return *settingsHost_; }

    std::shared_ptr<TopBarViewController> topBarViewController() const { return topBar_; }
    std::shared_ptr<TabBarViewController> tabBarViewController() const { return tabBar_; }
    BrowserTabs& tabController() { return *tabs_; }
    bool didLoad() const override { return didLoad_; }
    bool didLoadOnStartup() const { return didLoadOnStartup_; }
    bool isFullScreen() const override { return fullScreen_; }
    bool networkActivityIndicatorVisible() const { return networkIndicator_; }
    // The phone's tool bar at the bottom (null on tablets) and its buttons.
    std::shared_ptr<Toolbar> bottomBar() const { return bottomBar_; }
    std::shared_ptr<BarButtonItem> backButton() const { return backButton_; }
    std::shared_ptr<BarButtonItem> forwardButton() const { return forwardButton_; }
    std::shared_ptr<BarButtonItem> tabButton() const { return tabButton_; }
    std::shared_ptr<BarButtonItem> actionButton() const { return actionButton_; }
    std::shared_ptr<BarButtonItem> settingsButton() const { return settingsButton_; }
    bool backEnabled() const { return backEnabled_; }
    bool forwardEnabled() const { return forwardEnabled_; }
    // The tab button shows how many tabs are open.
    void updateTabButton();
    // The first-run start page: the setting "firstStartURL", by default the welcome page among the resources.
    static constexpr const char* kFirstStartPage = "firstStart.html";
    static std::string firstStartURL();
    // True on the first start of a new user (set by the application delegate).
    void setFirstTime(bool first) { firstTime_ = first; }

    // Full screen: the bars go out of sight and the page takes the window; the floating buttons show the full-screen
    // actions. Not while a field of the top bar is being edited.
    void goFullScreen() override;
    void didPressExitFullScreenButton() override;
    // The seven floating buttons: their opacity, then their actions and pictures.
    void drawFullScreenButtons();
    void fullScreenButtonSetup();
    const std::array<std::shared_ptr<FSButton>, 7>& fullScreenButtons() const { return fullScreenButtons_; }
    std::shared_ptr<CustomScrollerViewController> scrollPad() const { return scrollPad_; }

    // Browser actions.
    void bookmarkButtonPressed() override;
    // The settings quick menu (private mode, rotation, text size, tabs, brightness, user agent, the settings root).
    void settingsButtonPressed() override;
    // The action menu: the browser actions the settings list for it.
    void actionButtonPressed() override;
    void increaseFontButtonPressed() override;
    void decreaseFontButtonPressed() override;
    // Keeps the current page's text size for its site, and says so.
    void saveFontButtonPressed();
    void scrollDownButtonPressed() override;
    void scrollUpButtonPressed() override;
    void deleteCurrentTabButtonPressed() override;
    void switchCurrentTabButtonPressed() override;
    void switchPrevTabButtonPressed() override;
    void openInSafari() override;
    void addBookMark() override;
    // The delegate's bookmark form, else the built-in link editor.
    void presentBookmarkForm(const std::string& name, const std::string& url);
    // The Save Webpage dialog for the current page.
    void savePage() override;
    void instapaperFormat() override;
    void readability() override;
    void autoScroll() override;
    void showHideScrollbar() override;
    void printPage() override;
    // Sharing the current page (PageSharing): the share sheet, mail, a text message, the services.
    void shareLinkMenu() override;
    void shareLinkFacebook() override;
    void shareLinkTwitter() override { launchTwitterDialog(); }
    void shareLinkEmail() override;
    void launchTwitterDialog();
    void sendSMS() override;
    void delicious() override;
    void pinboard() override;
    void evernote() override;
    void readItLater() override;
    void instapaperSave() override;
    // Prints into this PDF file instead of asking with the print dialog (empty: the dialog).
    void setPrintFile(const std::string& pdf) { printFile_ = pdf; }

    // The quick-scroll pad (ScrollPadCallback) and the page's scroll position.
    void scrollToPercent(double fraction) override;
    void scrollPageUpButtonPressed() override;
    void scrollPageDownButtonPressed() override;
    void currentScrollHeight(std::function<void(double)> done);
    void hideScrollMark() override;

    // Memory warnings: unload idle tabs (at most one pass every 1.5 s; two tabs when free memory is very low) and,
    // with many tabs, a banner. Free memory and the clock can be replaced (tests).
    void didReceiveMemoryWarning() override;
    void displayLowMemoryWarning();
    void removeMemWarning();
    std::shared_ptr<ViewController> lowMemoryViewController() const { return lowMemory_; }
    void setFreeMemorySource(std::function<std::uint64_t()> source) { freeMemory_ = std::move(source); }
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }
    static constexpr std::uint64_t kEnoughFreeMemory = 7'500'000;
    static constexpr std::uint64_t kVeryLowFreeMemory = 4'000'000;

    // The Save/Fill bar over the page while a typing field of the page has the keyboard focus.
    void webViewKeyboardWillShow();
    void webViewKeyboardWillHide();
    void addKeyBoard();
    void processSaveFillForm();
    void resetSaveFillForm();
    bool isKeyboardDisplayed() const { return keyboardDisplayed_; }
    std::shared_ptr<SegmentedControl> saveFillControl() const { return saveFillControl_; }
    std::shared_ptr<View> saveFillBar() const { return saveFillBar_; }

    // The external screen follows "enableVgaOut".
    void setupVGA();

    // TopBarHost
    BrowserPage* getCurrentWebView() override;
    void launchInCurrentTab(const std::string& url) override;
    void newTabWithURL(const std::string& url) override;
    void reDraw() override;  // (both interfaces)
    void hideTabBarAndScrollPad() override;
    bool isPresentingModal() const override { return modalViewController() != nullptr; }
    void dismissModal() override { dismissModalViewControllerAnimated(true); }
    void didPressBackButton() override;
    void didPressForwardButton() override;
    void didPresDownloadsButton() override;
    void didPressSettingsButton() override;
    void didPressBookMarkButton() override { bookmarkButtonPressed(); }
    void didPressActionButton() override { actionButtonPressed(); }
    void didPressFullScreenButton() override { goFullScreen(); }
    void alertOrPopoverOccured() override;
    std::shared_ptr<ViewController> makeFindBar(int matches) override;

    // BrowserTabsObserver
    void currentTabWillChange() override;
    void currentTabChanged() override;
    void tabCountChanged() override { updateTabButton(); }
    void currentTabTitleChanged() override { updateWindowTitle(); }
    void formFieldFocusChanged(bool focused) override;
    void currentPageDidEndScrolling() override;
    // Not the lock: it holds every alert and login itself and tells them all once it opens, where a covered tab
    // would keep only its last.
    bool tabsCovered() const override { return modalViewController() != nullptr && !locked_; }

    // AlertViewDelegate
    void clickedButtonAtIndex(AlertView& alert, long index) override;

    // Gestures of the window ("gestureOccured") and shakes. Nothing happens while a modal screen, an edited field of
    // the top bar, a sheet, a popover or the page's keyboard has the user's attention.
    void gestureOccured(const Notification& notification) override;
    bool gesturesAllowed() const;
    // Two-finger swipes 2..5, the three-finger tap 6, two-finger taps 9..11: the browser action of the setting.
    void handleTwoFingerGesture(long kind);
    void handleShakeGesture() override;
    // The setting a gesture kind reads ("MT1_Type".."MT8_Type") and the picture it flashes; empty for other kinds.
    static std::string gestureSettingKey(long kind);
    static std::string gestureImageName(long kind);
    // Flashes a picture naming the gesture in the middle of the screen.
    void displaySwipeView(std::shared_ptr<Image> image);
    std::shared_ptr<View> swipeView() const { return swipeView_; }
    // The link and image menu for a long press at a point of the page (x, y in the page's view, winX, winY in the
    // window). The page is asked what lies there; the sheet shows when it answers with something.
    bool UpdateActionSheetForLongPress(double x, double y, double winX, double winY);
    const std::optional<LongPressData>& longPressData() const { return longPressData_; }
    long clickedTabTag() const { return clickedTabTag_; }

    // Sheets shown from their description, answered by the button pressed; from a rectangle of `in` (the main view
    // unless given) in a popover, else over the main view.
    std::shared_ptr<ActionSheet> showSheet(const SheetModel& model, std::optional<Rect> fromRect, bool animated,
                                           View* in = nullptr);
    void performSheetButton(const SheetButton& button, long tag);
    // The sheet in a popover on tablets (replaced by the next one).
    std::shared_ptr<ActionSheet> popUpSheet() const { return popUpSheet_; }
    // ActionSheetDelegate: the dispatcher.
    void clickedButtonAtIndex(ActionSheet& sheet, long index) override;
    void didDismissWithButtonIndex(ActionSheet& sheet, long index) override;

    // The one tablet popover: a new one replaces it; "RemovePopOver" closes it.
    void createPopOver(std::shared_ptr<ViewController> content, Rect rect, Size size);
    void removePopOver();
    std::shared_ptr<Popover> popoverController() const { return popover_; }
    void popoverControllerDidDismissPopover(Popover&) override { removePopOver(); }

private:
    void present(std::shared_ptr<ViewController> screen);
    void loadStartupSheet();
    void buildBottomBar();
    void buildFloatingButtons();
    void viewResized();
    int windowOrientation() const;
    int orientationToLayOut() const;
    void updatePageEndRoom();
    void updateWindowTitle();
    MainLayout::Input layoutInput(int orientation) const;
    // Where a popover of a browser action opens: the first floating button showing the action in full screen.
    Rect popoverAnchor(Rect regular, long long action) const;
    double now() const;
    void answeredHold();

    std::shared_ptr<BrowserTabs> tabs_;
    TabsFactory tabsFactory_;
    BrowserScreens screens_;
    std::shared_ptr<TopBarViewController> topBar_;
    std::shared_ptr<TabBarViewController> tabBar_;
    std::shared_ptr<Popover> popover_;
    std::unique_ptr<BrowserSettingsHost> settingsHost_;
    std::unique_ptr<SavedPagesBrowserHost> savedPagesHost_;
    std::shared_ptr<CloudUploads> cloudUploads_;
    bool didLoad_ = false;
    bool didLoadOnStartup_ = false;
    bool fullScreen_ = false;
    bool firstTime_ = false;
    bool networkIndicator_ = false;
    bool noConnectionAlertDisplayed_ = false;
    bool locked_ = false;
    // A login a page asked for behind the lock, asked once it opens.
    std::optional<Dictionary> heldChallenge_;
    bool backEnabled_ = false;
    bool forwardEnabled_ = false;
    bool rotating_ = false;
    bool keyboardDisplayed_ = false;
    bool lowMemoryDisplayed_ = false;
    int laidOutOrientation_ = 0;
    double lastClearedTabs_ = 0;
    std::function<std::uint64_t()> freeMemory_;
    std::function<double()> clock_;
    std::string printFile_;
    std::array<std::shared_ptr<FSButton>, 7> fullScreenButtons_;
    std::shared_ptr<CustomScrollerViewController> scrollPad_;
    std::shared_ptr<ViewController> bookmarkController_;
    std::shared_ptr<ViewController> lowMemory_;
    std::shared_ptr<View> saveFillBar_;
    std::shared_ptr<SegmentedControl> saveFillControl_;
    std::shared_ptr<Toolbar> bottomBar_;
    std::shared_ptr<ActionSheet> popUpSheet_;
    std::vector<std::pair<const ActionSheet*, SheetModel>> sheetModels_;
    std::optional<LongPressData> longPressData_;
    long clickedTabTag_ = 0;
    std::shared_ptr<View> swipeView_;
    std::shared_ptr<BarButtonItem> backButton_, forwardButton_, tabButton_, actionButton_, settingsButton_;
};

}  // namespace quiven
