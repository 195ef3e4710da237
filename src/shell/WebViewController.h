#pragma once
// One tab's web view: launching addresses, the navigation policy, new windows, failed loads and their alerts,
// certificates and logins, a form sent again only when the person agrees, load counting with "LoadingStarted" /
// "LoadingStopped", the progress bar, the page scripts, the per-site text size, scrolling, the long-press lookup,
// forms and the history record.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "shell/BetterWebView.h"
#include "shell/NavigationPolicy.h"
#include "store/History.h"

namespace quiven {

class Button;
class ProgressView;
class StoppedPageNotice;
class WebViewController;

// What a web view asks of the browser around it (the main view controller). Every method has a harmless default.
class WebViewHost {
public:
    virtual ~WebViewHost() = default;
    // How many tabs are loading (the progress bar advances by a share of each request).
    virtual long webViewLoadingCount() { return 0; }
    virtual void showNoConnectionAlert(const std::string& /*message*/) {}
    // True when the platform's link menus are replaced by the browser's own (the page's callout then stays on).
    virtual bool canFilterMenues() { return false; }
    // The link captured by the link-sheet override, handed over once (then cleared).
    virtual std::string takeTempURL() { return {}; }
    virtual void hideScrollMark() {}
    // The page's title changed (the engine may report it after the end of the load).
    virtual void webViewTitleChanged(WebViewController&) {}
    // A typing field of the page took the keyboard focus (shown) or gave it up, or the page went away (not shown).
    virtual void webViewKeyboardChanged(WebViewController&, bool /*shown*/) {}
    // The page came to rest after it showed, scrolled or changed size.
    virtual void webViewDidEndScrolling(WebViewController&) {}
    // Whether the view is the one on screen: a failure of a page out of sight is told when it shows.
    virtual bool isShown(const WebViewController&) { return true; }
};

// Notification names and payload keys. The notification's object is the WebViewController*; "objID" carries the
// same pointer as an integer, for payload readers that only see the dictionary.
inline constexpr const char* kLoadingStarted = "LoadingStarted";
inline constexpr const char* kLoadingStopped = "LoadingStopped";
inline constexpr const char* kCachedRequest = "CachedRequest";
inline constexpr const char* kLoadURL = "LoadURL";
inline constexpr const char* kChallengeReceived = "challengeReceived";
// A page's link became a download (userInfo "objID").
inline constexpr const char* kDownloadStarted = "DownloadStarted";

class WebViewController : public BetterWebView, public WebViewDelegate, public AlertViewDelegate {
public:
    WebViewController(std::unique_ptr<WebView> webView, Rect frame);
    ~WebViewController() override;

    static std::shared_ptr<WebViewController> create(std::unique_ptr<WebView> webView, Rect frame);
    std::shared_ptr<WebViewController> self() { return std::static_pointer_cast<WebViewController>(shared_from_this()); }

    void setHost(WebViewHost* host) { host_ = host; }
    WebViewHost* host() const { return host_; }

    // State.
    long loadinRequestCount() const { return loadinRequestCount_; }
    const std::string& currentUrl() const { return currentUrl_; }
    void setCurrentUrl(const std::string& url) { currentUrl_ = url; }
    bool isClosing() const { return isClosing_; }
    void setIsClosing(bool closing) { isClosing_ = closing; }
    int fontSizePercent() const { return fontSizePercent_; }
    bool insertedJavaScript() const { return insertedJavaScript_; }
    bool noConnectionDisplayed() const { return noConnectionDisplayed_; }
    bool openNextInNewPage() const { return openNextInNewPage_; }
    Rect oldFrame() const { return oldFrame_; }
    void setOldFrame(Rect frame) { oldFrame_ = frame; }
    bool isLoading() const { return webView().isLoading(); }
    ProgressView& progressView() const { return *progressView_; }
    Button& stopButton() const { return *stopButton_; }

    // Launching (the road of a typed address): "javascript:" runs in the page; a single word gets "TLD_SUFFIX" when
    // "addDotCom" is on; then the address loads and becomes currentUrl. One refused at once (a host that cannot be
    // converted, an address the ad filter blocks) loads nothing, and the tab stays on the page it shows.
    void launchURL(const std::optional<std::string>& text);
    // Launches an address a tab had before the browser started again: the page comes back, but that is no new
    // visit, so the load adds no history row.
    void launchRestoredURL(const std::string& url);
    // Launches the address a tab stood for while it had no web view (unloaded): a load of it that does not go
    // through leaves the tab on that address, as no other page shows in its place.
    void launchTabAddress(const std::string& url);
    // A downloaded file: audio and video inside the player page, anything else as it is.
    void loadFileRequest(const std::string& path);
    // A saved page by id (through the saved-page lookup); nothing happens for an unknown id.
    void loadSavedPage(long long savedPageID);
    struct SavedPageRecord {
        int type = 0;  // 0: the page's own HTML (UTF-16) with its images beside it; 6: a web archive; other: any file
        std::string fileSavePath;
        long long savedPageID = 0;
        std::string path;  // the address the page was saved from
    };
    static void setSavedPageLookup(std::function<std::optional<SavedPageRecord>(long long)> lookup);
    void loadSavedPageRecord(const SavedPageRecord& record);
    // "<html></html>" over "about:blank" (a closed tab's last page).
    void loadBlank();
    // The stored user agent ("browserUserAgent") from the next request on; the engine's own when none is chosen.
    void forceUpdateUA();
    // The person's reload of a page a form brought (shown, still loading, or ended and not loaded again because a
    // site it used is no longer trusted or its process ended): its form is sent again once the person agrees, rather
    // than its address fetched; while a form's reply is on its way, nothing is sent. False, and nothing done, for any
    // other page, or while another is on its way.
    bool sendFormAgain();
    // Tells what was held while the view was out of sight (a background tab's): the failure of the last load, or
    // the login its page asked for.
    void tellHeldFailure();
    bool holdsFailure() const { return heldFailure_.has_value(); }
    // The view went out of sight (its tab is no longer shown, or closes): the failure or certificate question it has
    // up waits again, to be told when it shows (the question first: one waits at most), so that nothing of a tab
    // out of sight stays over the tab in view, and a question's "Continue" is only answered with its tab in sight.
    void putAwayAlerts();

    // Full-screen layout of the progress bar and stop button.
    void setFullScreen(bool fullScreen);
    bool isFullScreen() const { return isFullScreen_; }
    void setFrame(Rect frame) override;
    void allowScrolling(bool allow) { scrollingAllowed_ = allow; }
    bool scrollingAllowed() const { return scrollingAllowed_; }
    void didPressStopButton() { webView().stopLoading(); }
    // Back and Forward as the person asks for them.
    void goBack();
    void goForward();

    // Progress.
    void reDrawControls();
    void hideControls();
    void processCachedResponse();
    void incrementProgressBar();
    // The step the bar takes from p (0 when it stays).
    static double progressStep(double p);

    // Page scripts.
    void insertCustomJavascript(bool resetTextSize = true);
    bool insertCustomGoogleJavascript();
    void setPage(long long sameDomain, long long otherDomain);
    void setZoomScale();
    void autoScroll();
    void readability();
    void removeImages();
    void updateUANavagator();
    void linkCount(std::function<void(long long)> completion);
    void orientationChanged(double value = 0);

    // Text size.
    void changeFont();
    void increaseFont();
    void decreaseFont();
    static int largerTextSize(int percent);
    // nullopt: no smaller size (nothing is applied).
    static std::optional<int> smallerTextSize(int percent);

    // Scrolling.
    void scrollUp();
    void scrollDown();
    void scrollPageUp(bool up);
    void scrollToPercent(double percent);
    // The fraction the page is scrolled to (0 when it cannot scroll or has no document, and then the host hides its
    // scroll mark).
    void currentScrollHeight(std::function<void(double)> completion);
    // The room added below the page's end (a box after the root) does not make a page that fits its view one
    // that scrolls: a blank or short page whose root fills the view would scroll by that room alone.
    static constexpr const char* kScrollFractionScript =
        "(function(){var e=document.documentElement,d=e.scrollHeight-window.innerHeight,"
        "r=parseFloat(getComputedStyle(e,'::after').height)||0;"
        "return d-r<=0?-1:window.pageYOffset/d;})()";
    // Room below the page's end for what floats over the view's bottom edge.
    void setEndRoom(double points) { webView().setEndRoom(points); }

    // The long-press lookup at a point of the page: "IMG[[TYPE]]<image>", "A[[TYPE]]<link>", both joined by
    // "[[CHUNK]]", or nullopt over neither.
    void getLinkOrImage(long long x, long long y, std::function<void(std::optional<std::string>)> completion);
    static std::optional<std::string> linkOrImageString(const std::string& image, const std::string& link,
                                                        const std::string& tempURL);

    // Forms.
    bool canAutoFill() const;
    void fillForm(bool alertWhenNone);
    void saveForm(std::function<void(bool saved)> completion = {});
    // Whether a typing field of the page has the keyboard focus.
    bool isFormFieldFocused() const { return formFieldFocused_; }

    // Printing: the desktop's print dialog, or a PDF file.
    void print(const PrintJob& job, WebView::PrintCompletion completion);

    // History and load counting.
    void addHistory();
    void loadingStopped(bool error);

    // New tabs through "LoadURL".
    void postNewWindow(const std::string& address);
    void postNewWindowWithRequest(const URLRequest& request);
    static Dictionary requestValue(const URLRequest& request);
    static std::optional<URLRequest> requestFromValue(const Value& value);

    // Another application's address (the application store).
    static bool isCustomURL(const std::string& url);
    // Opens an address in another application; the default asks the desktop.
    static void setExternalOpener(std::function<bool(const std::string&)> opener);
    // Called for every request the page's process reports; none by default ("CachedRequest" comes from the
    // filtering cache attached to the engine).
    static void setRequestReportHandler(std::function<void(WebViewController&, const RequestReport&)> handler);

    // WebViewDelegate
    void shouldStartLoadWithRequest(WebView&, const NavigationAction&, std::shared_ptr<PolicyDecision>) override;
    void decidePolicyForNewWindowAction(WebView&, const NavigationAction&) override;
    void webViewDidStartLoad(WebView&) override;
    void webViewDidFinishLoad(WebView&) override;
    void didFailLoadWithError(WebView&, const Error&) override;
    bool trustsCertificateForSite(WebView&, const std::string& address, const std::string& fingerprint) override;
    // A page or link the engine cannot show becomes a download of the browser's own.
    void didRefuseResponse(WebView&, const RefusedResponse& response) override;
    void didReceiveAuthenticationChallenge(WebView&, std::shared_ptr<AuthenticationChallenge>) override;
    void didReportRequest(WebView&, const RequestReport&) override;
    void titleDidChange(WebView&) override;
    void formFieldFocusChanged(WebView&, bool focused) override;
    void pageDidEndScrolling(WebView&) override;
    // The engine's own link and image menu gives way to the browser's (when the host says so): on phones the hold
    // brings it up, on tablets it comes up where the pointer asked for it.
    bool contextMenuForTarget(WebView&, const ContextMenuTarget& target) override;

    // AlertViewDelegate (the failure alert, the untrusted-certificate question, the question before a form is sent
    // again)
    void clickedButtonAtIndex(AlertView&, long buttonIndex) override;

private:
    void setUp();
    Dictionary payload() const;
    void post(const std::string& name, Dictionary userInfo);
    void run(const std::string& script, WebView::ScriptCompletion completion = {});
    void runResource(const std::string& resource, const std::string& entry, WebView::ScriptCompletion completion = {});
    void applyDecision(const NavigationDecision& decision, std::shared_ptr<PolicyDecision> answer);
    bool deceideToLaunch(const std::string& url);
    // Whether the main frame's navigation that asked for this address was the person's.
    bool startedByThePerson(const std::string& url) const;
    void expireNewPageTimer() { openNextInNewPage_ = false; }
    void hideControlsAfterDelay();
    void createAndLoadAcceptedRequest();
    // A navigation that would send a form again (FormResubmitted): refused, and the person is asked; agreeing sends
    // it. True when the navigation may go on: the person agreed to this one.
    bool mayResendForm(const NavigationAction& action, PolicyDecision& answer);
    void askToSendFormAgain(const std::string& url);
    void tellFailure(const Error& error);
    void replaceAlert(std::shared_ptr<AlertView>& slot, std::shared_ptr<AlertView> next);
    // An address whose host name cannot be converted: nothing loads, and the person is told, now or when the view
    // shows.
    void refuseAddress(const std::string& host);
    static Error refusedHostError(const std::string& host);
    // Tells the failure now, or when the view shows.
    void tellOrHold(const Error& error);
    void hold(const Error& error);
    // As after any load that did not go through: the window hears that the tab is on the page it shows.
    void postLoadFailed();
    // The certificate question was about a form the view no longer holds (its page went on meanwhile): the person
    // hears that it was not sent, and nothing is accepted for it.
    void tellFormNotSent();
    // Over the page, while the page shown ended with its process and no load is on its way: that it stopped, in the
    // words of the failure that ended it, in place of a dead page that looks alive.
    void showStoppedPage(bool shown);
    std::string addressOfShownPage() const;
    // The address as the browser shows and keeps it: a saved archive's own address stays inside the engine.
    static std::string shown(const std::string& url);
    void openExternal(const std::string& url);

    WebViewHost* host_ = nullptr;
    long loadinRequestCount_ = 0;
    std::string currentUrl_;
    // The address of the page the view shows: the last load that finished without error.
    std::string pageUrl_;
    // The history row of that page, while its title may still change.
    std::optional<History> recordedVisit_;
    // The address a tab brought back stands for until a page shows in it, whatever else fails to load meanwhile.
    std::string tabAddress_;
    // A failure the view could not tell while out of sight, or the "challengeReceived" payload of a login asked
    // for then (at most one of them: the later replaces the earlier).
    std::optional<Error> heldFailure_;
    std::optional<Dictionary> heldLogin_;
    std::shared_ptr<ProgressView> progressView_;
    std::shared_ptr<Button> stopButton_;
    Rect oldFrame_;
    // The file of the stored HTML of a saved page while its load is asked for (the one file whose address passes).
    std::string savedHTMLLoad_;
    bool noConnectionDisplayed_ = false;
    bool insertedJavaScript_ = false;
    bool iPad_ = false;
    bool isClosing_ = false;
    int fontSizePercent_ = 100;
    bool isFullScreen_ = false;
    bool openNextInNewPage_ = false;
    bool scrollingAllowed_ = true;
    bool googleInjected_ = false;
    bool formFieldFocused_ = false;
    // The load under way brings back a tab of the last session.
    bool restoring_ = false;
    // The next navigation was asked for through the browser (launchURL), not by the page.
    bool launchedByBrowser_ = false;
    // The main frame's latest navigations, oldest first: the address and whether it was the person's (see
    // shouldStartLoadWithRequest).
    static constexpr std::size_t kKeptNavigations = 32;
    std::deque<std::pair<std::string, bool>> mainNavigations_;
    // The certificate the last load failed on, while the user is asked about it.
    std::string untrustedAddress_;  // whose site refused the certificate
    // The address whose site the certificate question is about: the one that refused it (a redirect's, say), else
    // the tab's.
    const std::string& untrustedAddress() const { return untrustedAddress_.empty() ? currentUrl_ : untrustedAddress_; }
    std::string untrustedFingerprint_;
    // The site key and fingerprint of the certificate accepted for the load under way (empty: none), which is loaded
    // again unasked once at most.
    std::string acceptedLoad_;
    std::shared_ptr<AlertView> certificateAlert_;
    // The question before a form is sent again, while up, and the address it is about. The navigation it asked about
    // was refused: agreeing goes there again, and that navigation, to the address agreed to, goes on (once, until a
    // page finishes loading).
    std::shared_ptr<AlertView> formAlert_;
    std::string formQuestionURL_;
    std::optional<std::string> formAgreedURL_;
    // The page shown is a form's, ended and not loaded again: a reload sends the form again (sendFormAgain).
    bool formPageEnded_ = false;
    // Why the page shown ended (its process ended, or its certificate was refused as it showed), and the notice that
    // says it over the page.
    std::string stoppedText_;
    std::shared_ptr<StoppedPageNotice> stoppedNotice_;
    // The certificate question is about a load that would have sent a form: accepting sends it. The form reached
    // its server before the refusal: sending it again is asked first.
    bool untrustedForm_ = false;
    bool untrustedFormReachedServer_ = false;
    std::shared_ptr<AlertView> failureAlert_;
    Error failureAlerted_;  // what failureAlert_ says
    // The person answered a failure of this tab (or refused its certificate, or to send a form again): the tab's
    // later failures and questions are not raised until the person acts in it (a navigation they start), as a page
    // failing over and over would bring its alert back at once, over the tab's close button.
    bool failureAnswered_ = false;
    // The person acted in the tab: its failures are told again.
    void personActs() { failureAnswered_ = false; }
    NotificationCenter::Token cachedRequestToken_ = 0;
};

}  // namespace quiven
