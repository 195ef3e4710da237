#include "shell/WebViewController.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <sys/stat.h>

#include "common/BaseURL.h"
#include "common/TextUtil.h"
#include "downloads/FileDownload.h"
#include "common/BrowserUserAgents.h"
#include "common/Device.h"
#include "common/QuivenStrings.h"
#include "common/UnicodeURL.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ProgressView.h"
#include "settings/FontSetting.h"
#include "shell/HelperFunctions.h"
#include "shell/PageScripts.h"
#include "shell/SavedPageLoader.h"
#include "store/SavedPage.h"
#include "store/FormFields.h"
#include "store/History.h"

namespace quiven {

namespace {

std::mutex hooksMutex;
std::function<bool(const std::string&)>& externalOpener() {
    static std::function<bool(const std::string&)> opener = [](const std::string& url) {
        return Application::sharedApplication().openURL(url);
    };
    return opener;
}
std::function<void(WebViewController&, const RequestReport&)>& reportHandler() {
    // The filtering cache posts "CachedRequest" for every report itself (it sees them before the view does).
    static std::function<void(WebViewController&, const RequestReport&)> handler;
    return handler;
}
std::function<std::optional<WebViewController::SavedPageRecord>(long long)>& savedPageLookup() {
    static std::function<std::optional<WebViewController::SavedPageRecord>(long long)> lookup;
    return lookup;
}
std::optional<WebViewController::SavedPageRecord> lookUpSavedPage(long long id) {
    std::function<std::optional<WebViewController::SavedPageRecord>(long long)> lookup;
    {
        std::lock_guard lock(hooksMutex);
        lookup = savedPageLookup();
    }
    return lookup ? lookup(id) : std::nullopt;
}

// A response's address has no fragment; the link that asked for it may have one.
std::string withoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

// One file, by its identity rather than its name's spelling; false when either is missing.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat first {}, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace

std::string WebViewController::shown(const std::string& url) {
    return SavedPageLoader::shownAddress(url).value_or(url);
}

WebViewController::WebViewController(std::unique_ptr<WebView> webView, Rect frame)
    : BetterWebView(std::move(webView), frame) {}

std::shared_ptr<WebViewController> WebViewController::create(std::unique_ptr<WebView> webView, Rect frame) {
    auto controller = std::make_shared<WebViewController>(std::move(webView), frame);
    controller->setUp();
    return controller;
}

void WebViewController::setUp() {
    webView().setDelegate(this);
    setTag(101);
    webView().setTag(101);
    progressView_ = std::make_shared<ProgressView>();
    progressView_->setAutoresizingMask(FlexibleTopMargin);
    progressView_->setAlpha(0);
    stopButton_ = std::make_shared<Button>(Button::Type::Custom);
    stopButton_->setAutoresizingMask(FlexibleTopMargin);
    if (auto image = Image::imageNamed("FSStopButton.png"))
        stopButton_->setImage(image);
    else
        stopButton_->setTitle("\u2715");
    stopButton_->addTarget(this, [this](Control&) { didPressStopButton(); }, Control::TouchUpInside);
    stopButton_->setAlpha(0);
    addSubview(progressView_);
    addSubview(stopButton_);

    std::weak_ptr<View> weak = shared_from_this();
    cachedRequestToken_ = NotificationCenter::defaultCenter().addObserver(
        this, kCachedRequest, [weak](const Notification&) {
            auto work = [weak] {
                if (auto view = weak.lock()) static_cast<WebViewController&>(*view).processCachedResponse();
            };
            if (MainQueue::isMainThread())
                work();
            else
                MainQueue::postAndWait(work);
        });

    setFullScreen(false);
    if (auto agent = BrowserUserAgents::getBrowserUserAgent()) webView().setUserAgent(*agent);
    iPad_ = Device::isIpad();
}

void WebViewController::forceUpdateUA() { webView().setUserAgent(BrowserUserAgents::getBrowserUserAgent().value_or("")); }

WebViewController::~WebViewController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    MainQueue::cancelPrevious(this);
    // Its questions are about this tab: gone with it. (What failed stays told.)
    replaceAlert(certificateAlert_, nullptr);
    replaceAlert(formAlert_, nullptr);
    if (failureAlert_) failureAlert_->setDelegate(nullptr);
}

Dictionary WebViewController::payload() const {
    return Dictionary{{"objID", static_cast<long long>(reinterpret_cast<std::intptr_t>(this))}};
}

void WebViewController::post(const std::string& name, Dictionary userInfo) {
    NotificationCenter::defaultCenter().postNotificationName(name, this, std::move(userInfo));
}

void WebViewController::run(const std::string& script, WebView::ScriptCompletion completion) {
    webView().evaluateJavaScript(script, completion ? std::move(completion)
                                                    : WebView::ScriptCompletion([](const std::string&,
                                                                                   const std::optional<Error>&) {}));
}

void WebViewController::runResource(const std::string& resource, const std::string& entry,
                                    WebView::ScriptCompletion completion) {
    run(PageScripts::resource(resource) + "\n" + entry, std::move(completion));
}

// ---- Launching ------------------------------------------------------------------------------------------------------

void WebViewController::launchURL(const std::optional<std::string>& given) {
    if (given && startsWith(*given, "javascript:")) {
        run(BaseURL::urlDecodeValue(*given));
        return;
    }
    restoring_ = false;
    launchedByBrowser_ = true;
    personActs();
    heldFailure_.reset();
    heldLogin_.reset();
    acceptedLoad_.clear();
    std::string text = given ? *given : std::string(kSTR_BLANKURL);
    if (given && userDefaults().boolForKey("addDotCom") && !text.empty() && text.find('.') == std::string::npos &&
        text.find('/') == std::string::npos)
        text += userDefaults().stringForKey("TLD_SUFFIX").value_or("");
    const BetterWebView::LaunchPlan plan = BetterWebView::launchURL(text);
    if (plan.refusedHost) {
        refuseAddress(*plan.refusedHost);
        return;
    }
    if (plan.blocked) {
        // Its alert is up and nothing loads: as after a failed load, the tab is back on the page it shows.
        currentUrl_ = addressOfShownPage();
        postLoadFailed();
        return;
    }
    noConnectionDisplayed_ = false;
    // Letters beyond ASCII in the path or query (Return on what the address field shows) are kept as they are sent,
    // so the saved tab and the history name the address loaded even before the load ends.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    currentUrl_ = ascii ? text : UnicodeURL::unicodeString(UnicodeURL::asciiString(text)).value_or(text);
}

void WebViewController::launchRestoredURL(const std::string& url) {
    launchTabAddress(url);
    restoring_ = true;
    launchedByBrowser_ = false;
}

void WebViewController::launchTabAddress(const std::string& url) {
    // First: a launch refused at once leaves the tab standing for the address it was brought back for.
    tabAddress_ = url;
    launchURL(url);
}

void WebViewController::loadFileRequest(const std::string& path) {
    std::filesystem::path file(path);
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    if (HelperFunctions::isAVFile(extension)) {
        std::string tmpl = PageScripts::resource("video.html");
        std::string media = markupEscaped(fileURL(file.parent_path().string() + "/" +
                                                  BaseURL::urlDecodeValue(file.filename().string())));
        auto at = tmpl.find("%@");
        if (at != std::string::npos) tmpl.replace(at, 2, media);
        webView().loadHTMLString(tmpl, fileURL(path));
        return;
    }
    webView().loadRequest(URLRequest{fileURL(path), {}});
}

void WebViewController::setSavedPageLookup(std::function<std::optional<SavedPageRecord>(long long)> lookup) {
    std::lock_guard lock(hooksMutex);
    savedPageLookup() = std::move(lookup);
}

void WebViewController::loadSavedPage(long long savedPageID) {
    webView().stopLoading();
    if (auto record = lookUpSavedPage(savedPageID)) loadSavedPageRecord(*record);
}

void WebViewController::loadSavedPageRecord(const SavedPageRecord& record) {
    // The tab stands for the stored file from the start of the load (the address field, the saved tab list).
    if (!record.fileSavePath.empty()) currentUrl_ = fileURL(record.fileSavePath);
    if (record.type == SavedPage::kWebArchive) {
        // Shown offline through our scheme (the engine cannot open the archive file itself).
        noConnectionDisplayed_ = true;
        webView().loadRequest(URLRequest{SavedPageLoader::archiveURL(static_cast<int>(record.savedPageID), record.path), {}});
        return;
    }
    if (record.type != 0) {
        noConnectionDisplayed_ = true;
        webView().loadRequest(URLRequest{fileURL(record.fileSavePath), {}});
        return;
    }
    if (record.fileSavePath.empty()) return;
    std::ifstream in(record.fileSavePath, std::ios::binary);
    std::ostringstream raw;
    raw << in.rdbuf();
    // The page was stored as UTF-16 (either byte order, with or without a mark); turned into UTF-8 here.
    std::string html = replaceAll(utf8FromUTF16(raw.str()), "http://[QUIVEN/PATH]", "img_");
    savedHTMLLoad_ = record.fileSavePath;
    webView().loadHTMLString(html, fileURL(record.fileSavePath));
}

void WebViewController::loadBlank() { webView().loadHTMLString("<html></html>", kSTR_BLANKURL); }

bool WebViewController::deceideToLaunch(const std::string& url) {
    auto id = NavigationPolicy::savedPageID(url, SavedPage::savedPagesFolder());
    if (!id) return true;
    // The file a file address names, however the engine escaped it (it escapes letters beyond ASCII, among others).
    std::optional<std::filesystem::path> file = NavigationPolicy::filePath(url);
    auto record = lookUpSavedPage(*id);
    // The engine shows any other file as it is (a saved PDF or text, an image beside a page); the stored archive
    // and the stored HTML only through the browser, whichever way their address is opened.
    if (!record || (record->type != SavedPage::kWebArchive && record->type != 0)) return true;
    if (!file || !sameFile(*file, record->fileSavePath)) return true;
    // The stored HTML, loaded under its own file's address, comes back here once as that address written the
    // engine's way ("/./" and "dir/.." gone from a home's path): the same file passes once, however spelled, so
    // that the load never asks for itself again.
    if (!savedHTMLLoad_.empty() && sameFile(savedHTMLLoad_, record->fileSavePath)) {
        savedHTMLLoad_.clear();
        return true;
    }
    webView().stopLoading();
    loadSavedPageRecord(*record);
    return false;
}

// ---- Layout ---------------------------------------------------------------------------------------------------------

void WebViewController::goBack() {
    personActs();
    webView().goBack();
}

void WebViewController::goForward() {
    personActs();
    webView().goForward();
}

void WebViewController::setFullScreen(bool fullScreen) {
    isFullScreen_ = fullScreen;
    double d = iPad_ ? 28 : (fullScreen ? 26 : 2);
    double h = frame().height;
    progressView_->setFrame({10, h - 16 - d, 100, 9});
    stopButton_->setFrame({116, h - 27 - d, 34, 32});
}

void WebViewController::setFrame(Rect frame) {
    View::setFrame(frame);
    if (progressView_) setFullScreen(isFullScreen_);
}

// ---- Progress -------------------------------------------------------------------------------------------------------

void WebViewController::reDrawControls() {
    if (!userDefaults().boolForKey("hideStatusBar")) {
        progressView_->setAlpha(0.7);
        stopButton_->setAlpha(1.0);
    }
    progressView_->setProgress(0.01);
}

void WebViewController::hideControls() {
    MainQueue::after(0.1, [this] { hideControlsAfterDelay(); }, this);
}

void WebViewController::hideControlsAfterDelay() {
    if (loadinRequestCount_ != 0) return;
    progressView_->setProgress(1.0);
    progressView_->setAlpha(0);
    stopButton_->setAlpha(0);
}

void WebViewController::processCachedResponse() {
    if (progressView_->progress() == 1.0) return;
    incrementProgressBar();
}

double WebViewController::progressStep(double p) {
    if (p == 0.01) return 0.1;
    if (p < 0.4) return 0.05;
    if (p < 0.6) return 0.02;
    if (p < 0.8) return 0.01;
    if (p < 0.9) return 0.005;
    if (p < 0.98) return 0.001;
    return 0;
}

void WebViewController::incrementProgressBar() {
    double p = progressView_->progress();
    if (p == 0.01 && !userDefaults().boolForKey("displayImage")) removeImages();
    long n = host_ ? host_->webViewLoadingCount() : 0;
    if (n <= 0) n = 1;
    progressView_->setProgress(p + progressStep(p) / static_cast<double>(n));
}

// ---- Page scripts ---------------------------------------------------------------------------------------------------

void WebViewController::insertCustomJavascript(bool resetTextSize) {
    if (resetTextSize) {
        // A new page starts at its own size; the engine's zoom is kept in step with the number.
        fontSizePercent_ = 100;
        changeFont();
    }
    if (userDefaults().boolForKey("maxZoom")) setZoomScale();
    run(PageScripts::linkTargetFunction());
    long long same = userDefaults().integerForKey("tabSameDomain");
    long long other = userDefaults().integerForKey("tabOtherDomain");
    if (!googleInjected_) {
        if (same != 0 || other != 0)
            setPage(same + 1, other + 1);
        else
            run(PageScripts::windowOpenRewrite());
    }
    if (!(host_ && host_->canFilterMenues())) run(PageScripts::touchCalloutOff());
}

bool WebViewController::insertCustomGoogleJavascript() {
    googleInjected_ = false;
    if (currentUrl_.find(NavigationSites::kSearchPortal) == std::string::npos) return false;
    if (currentUrl_.find("view=stream") == std::string::npos && currentUrl_.find("/app/plus") == std::string::npos)
        return false;
    run(PageScripts::siteWindowOpenWrapper());
    googleInjected_ = true;
    return true;
}

void WebViewController::setPage(long long sameDomain, long long otherDomain) {
    runResource("bkbutton.js", PageScripts::setAskForTabWindow(otherDomain, sameDomain));
}

void WebViewController::setZoomScale() { runResource("zs.js", ""); }
void WebViewController::autoScroll() { runResource("autoscroll.js", ""); }
void WebViewController::readability() { runResource("readability.js", ""); }

void WebViewController::removeImages() {
    run("(function(){var l=document.getElementsByTagName('img');while(l.length){l[0].parentNode.removeChild(l[0]);}})();");
}

void WebViewController::updateUANavagator() {
    if (auto agent = BrowserUserAgents::getBrowserUserAgent()) run(PageScripts::navigatorUserAgent(*agent));
}

void WebViewController::linkCount(std::function<void(long long)> completion) {
    run("zendo_l=document.getElementsByTagName('a');  zendo_l.length",
        [completion = std::move(completion)](const std::string& r, const std::optional<Error>&) {
            if (completion) completion(std::atoll(r.c_str()));
        });
}

void WebViewController::orientationChanged(double value) {
    run(PageScripts::orientation(value));
    MainQueue::after(1.0, [this] {
        run("var e = document.createEvent('Events'); e.initEvent('orientationchange', true, false); "
            "document.dispatchEvent(e);  ");
    }, this);
}

// ---- Text size ------------------------------------------------------------------------------------------------------

void WebViewController::changeFont() { webView().setTextZoom(fontSizePercent_ / 100.0); }

int WebViewController::largerTextSize(int p) {
    switch (p) {
    case 25: return 50;
    case 50: return 63;
    case 63: return 75;
    case 75: return 88;
    case 88: return 100;
    case 100: return 150;
    case 175: return 200;
    default: return p + 50;
    }
}

std::optional<int> WebViewController::smallerTextSize(int p) {
    if (p > 175) return p - 50;
    switch (p) {
    case 150:
    case 175: return 100;
    case 100: return 88;
    case 88: return 75;
    case 75: return 63;
    case 63: return 50;
    case 50: return 25;
    default: return std::nullopt;
    }
}

void WebViewController::increaseFont() {
    fontSizePercent_ = largerTextSize(fontSizePercent_);
    changeFont();
}

void WebViewController::decreaseFont() {
    if (auto smaller = smallerTextSize(fontSizePercent_)) {
        fontSizePercent_ = *smaller;
        changeFont();
    }
}

// ---- Scrolling ------------------------------------------------------------------------------------------------------

void WebViewController::scrollUp() { run("javascript:scroll(0,0);"); }

void WebViewController::scrollDown() {
    run("javascript:scroll(0,document.getElementsByTagName('body')[0].scrollHeight);");
}

void WebViewController::scrollPageUp(bool up) {
    run(up ? "window.scrollTo(window.pageXOffset,Math.max(0,window.pageYOffset-window.innerHeight+2));"
           : "window.scrollTo(window.pageXOffset,window.pageYOffset+window.innerHeight-2);");
}

void WebViewController::scrollToPercent(double percent) {
    char script[200];
    std::snprintf(script, sizeof script,
                  "(function(){var m=Math.max(0,document.documentElement.scrollHeight-window.innerHeight);"
                  "window.scrollTo(window.pageXOffset,Math.min(m,m*%f));})();",
                  percent);
    run(script);
}

void WebViewController::currentScrollHeight(std::function<void(double)> completion) {
    // -1: the page is no longer than its view, so there is no position to show.
    run(kScrollFractionScript, [this, completion = std::move(completion)](const std::string& r,
                                                                       const std::optional<Error>& error) {
        double fraction = error ? 0 : std::atof(r.c_str());
        if (completion) completion(std::max(0.0, fraction));
        // After the answer, which may have moved the mark. A page without a document has no position either.
        if ((error || fraction < 0) && host_) host_->hideScrollMark();
    });
}

// ---- Long press -----------------------------------------------------------------------------------------------------

std::optional<std::string> WebViewController::linkOrImageString(const std::string& image, const std::string& givenLink,
                                                                const std::string& tempURL) {
    std::string link = givenLink;
    if (!tempURL.empty() && tempURL != "JavaScript" && !startsWith(tempURL, "data:")) link = tempURL;
    std::optional<std::string> result;
    if (!image.empty()) result = "IMG[[TYPE]]" + image;
    if (link.empty()) return result;
    if (startsWith(link, "NEWPAGE:")) link.erase(0, 8);
    if (result) return *result + "[[CHUNK]]A[[TYPE]]" + link;
    return "A[[TYPE]]" + link;
}

void WebViewController::getLinkOrImage(long long x, long long y,
                                       std::function<void(std::optional<std::string>)> completion) {
    std::weak_ptr<View> weak = shared_from_this();
    runResource("zds.js",
                PageScripts::contextMenuURLsAt(x, y) +
                    ";(quiven_ContextualMenuImageURL||'')+'\\n'+(quiven_ContextualMenuLinkURL||'')",
                [weak, completion = std::move(completion)](const std::string& r, const std::optional<Error>&) {
                    auto view = weak.lock();
                    if (!view) return;
                    auto& self = static_cast<WebViewController&>(*view);
                    auto nl = r.find('\n');
                    std::string image = nl == std::string::npos ? r : r.substr(0, nl);
                    std::string link = nl == std::string::npos ? std::string() : r.substr(nl + 1);
                    std::string temp = self.host_ ? self.host_->takeTempURL() : std::string();
                    if (completion) completion(linkOrImageString(image, link, temp));
                });
}

// ---- Forms ----------------------------------------------------------------------------------------------------------

bool WebViewController::canAutoFill() const {
    auto url = getUrl();
    return url && FormFields::fieldsForPath(*url).has_value();
}

void WebViewController::fillForm(bool alertWhenNone) {
    auto url = getUrl();
    std::optional<std::string> fields = url ? FormFields::fieldsForPath(*url) : std::nullopt;
    if (fields && !fields->empty()) {
        runResource("sf.js", PageScripts::setFormsData(*fields));
        return;
    }
    if (alertWhenNone) {
        auto alert = std::make_shared<AlertView>(LocalizedString("No saved forms found."),
                                                 LocalizedString("To save a form, fill out the form then press save."),
                                                 nullptr, "Ok");
        alert->show();
    }
}

void WebViewController::saveForm(std::function<void(bool)> completion) {
    auto url = getUrl();
    if (!url) {
        if (completion) completion(false);
        return;
    }
    runResource("sf.js", "QuivenWeb_GetFormsData();QuivenWeb_FormsData",
                [key = *url, completion = std::move(completion)](const std::string& r, const std::optional<Error>& e) {
                    bool saved = !e && FormFields::addField(key, r);
                    if (completion) completion(saved);
                });
}

// ---- History and load counting --------------------------------------------------------------------------------------

void WebViewController::addHistory() {
    auto url = getUrl();
    if (!url || *url == kSTR_BLANKURL) return;
    currentUrl_ = *url;
    History entry(0);
    entry.setUrl(*url);
    entry.setName(getTitle());
    recordedVisit_.reset();
    if (restoring_) return;
    if (entry.url() != kSTR_BLANKURL && !startsWith(entry.url(), "file")) {
        entry.addHistory();
        // The engine often tells the title after the end of the load: the row takes it when it comes.
        if (entry.historyID() > 0) recordedVisit_ = entry;
    }
}

void WebViewController::webViewDidStartLoad(WebView& view) {
    savedHTMLLoad_.clear();
    // The page that had a field focused is going away, and a question about sending a form again is about a
    // navigation no longer there.
    if (formFieldFocused_) formFieldFocusChanged(view, false);
    replaceAlert(formAlert_, nullptr);
    showStoppedPage(false);  // a load is on its way
    if (loadinRequestCount_ == 0) {
        reDrawControls();
        Dictionary info = payload();
        info.set("URL", shown(webView().url()));
        post(kLoadingStarted, std::move(info));
    }
    ++loadinRequestCount_;
}

void WebViewController::webViewDidFinishLoad(WebView&) { loadingStopped(false); }

void WebViewController::loadingStopped(bool error) {
    if (loadinRequestCount_ > 0) --loadinRequestCount_;
    insertCustomGoogleJavascript();
    // A page that ended with its process is said to have stopped once nothing else is on its way (a load that failed
    // left it as it was).
    showStoppedPage(loadinRequestCount_ == 0 && webView().pageEnded());
    if (!error && !insertedJavaScript_) {
        auto url = getUrl();
        if (url && *url != kSTR_BLANKURL) currentUrl_ = *url;
        insertCustomJavascript();
        insertedJavaScript_ = true;
    }
    if (loadinRequestCount_ != 0) return;
    noConnectionDisplayed_ = false;
    hideControls();
    if (!error) {
        addHistory();
        pageUrl_ = currentUrl_;
        // A page shows: the tab stands for it now, and a failure or login held before it is old news, as is a form
        // the person agreed to send again.
        tabAddress_.clear();
        formPageEnded_ = false;
        formAgreedURL_.reset();
        heldFailure_.reset();
        heldLogin_.reset();
        acceptedLoad_.clear();
        // After the page set-up, so that the size shown and the number agree ("Save Font for Site" saves it).
        int size = FontSetting::sizeForDomain(BaseURL::domain(currentUrl_));
        if (size != 100) {
            fontSizePercent_ = size;
            changeFont();
        }
    }
    // The restored page's load is over however it ended (failed, stopped): the next page is a visit again.
    restoring_ = false;
    Dictionary info = payload();
    info.set("URL", shown(webView().url()));
    info.set("DidErrorOccur", error ? "YES" : "NO");
    post(kLoadingStopped, std::move(info));
    insertCustomJavascript(false);
}

// ---- Navigation policy ----------------------------------------------------------------------------------------------

void WebViewController::shouldStartLoadWithRequest(WebView&, const NavigationAction& action,
                                                   std::shared_ptr<PolicyDecision> answer) {
    if (action.type == NavigationType::FormResubmitted && !mayResendForm(action, *answer)) return;
    NavigationInput in;
    if (!action.request.url.empty()) in.url = action.request.url;
    in.type = action.type;
    in.referer = action.request.header("Referer");
    in.userGesture = action.userGesture;
    // Whether what the page fetches comes of the person's own doing: a click (or key) in the page, or an address
    // the browser was given (typed, a bookmark, a menu); not a page's script, nor a restored tab. Only the main
    // frame's navigations count, each kept with its address: the engine only guesses which frame navigates, so a
    // busy frame's navigation may pass for the main frame's, but never for the one that asked for a response.
    if (action.mainFrame) {
        if (action.userGesture) personActs();
        bool launched = std::exchange(launchedByBrowser_, false);
        mainNavigations_.emplace_back(withoutFragment(action.request.url), action.userGesture || launched);
        if (mainNavigations_.size() > kKeptNavigations) mainNavigations_.pop_front();
    }
    // Wherever a navigation comes from (a link, a redirect, a script, a form, a frame), a host the address field
    // refuses is refused as it is there: the engine would reach another host (its network layer ends a name at ";")
    // or one no site is known by. A frame's is refused in the frame, without a word of the host its page chose; so is
    // one that may be a frame's (a busy page did not say in time).
    if (auto refused = UnicodeURL::refusedHost(action.request.url)) {
        answer->refuse();
        if (action.mainFrame && !action.mainFrameGuessed)
            refuseAddress(*refused);
        else if (action.mainFrameGuessed)
            Log("A navigation that may be a frame's (its page did not say in time) was refused without a word");
        return;
    }
    in.currentUrl = currentUrl_;
    in.loadCount = loadinRequestCount_;
    in.openNextInNewPage = openNextInNewPage_;
    in.keyboardFix = userDefaults().boolForKey(kSTR_KEYBOARD_FIX);
    in.transcoderPrefix = NavigationSites::transcoderPrefix();
    auto dd = NavigationPolicy::decide(in);
    applyDecision(dd, std::move(answer));
}

void WebViewController::applyDecision(const NavigationDecision& d, std::shared_ptr<PolicyDecision> answer) {
    if (d.setCurrentUrl) currentUrl_ = *d.setCurrentUrl;
    for (const auto& effect : d.effects) {
        switch (effect.kind) {
        case NavigationEffect::Kind::SavedPageCheck:
            if (deceideToLaunch(effect.text))
                answer->allow();
            else
                answer->refuse();
            return;
        case NavigationEffect::Kind::PostLoadURL: post(kLoadURL, Dictionary{{"URL", effect.text}}); break;
        case NavigationEffect::Kind::PostCommand:
            post(kLoadURL, Dictionary{{"URL", effect.text}, {"UserGesture", true}});
            break;
        case NavigationEffect::Kind::EvaluateScript: run(effect.text); break;
        case NavigationEffect::Kind::OpenExternal: openExternal(effect.text); break;
        case NavigationEffect::Kind::OpenNewTab: postNewWindow(effect.text); break;
        case NavigationEffect::Kind::ReloadPage: webView().reload(); break;
        case NavigationEffect::Kind::ArmNewPageTimer:
            openNextInNewPage_ = true;
            MainQueue::after(0.5, [this] { expireNewPageTimer(); }, this);
            break;
        case NavigationEffect::Kind::AskLinkTarget: {
            std::weak_ptr<View> weak = shared_from_this();
            std::string url = effect.text;
            run(PageScripts::linkTargetOf(url),
                [weak, url, d, answer](const std::string& target, const std::optional<Error>&) {
                    auto view = weak.lock();
                    if (!view) return;
                    auto& self = static_cast<WebViewController&>(*view);
                    if (target == "_blank") {
                        self.postNewWindow(url);
                        answer->refuse();
                        return;
                    }
                    if (d.currentUrlUnlessBlank) self.currentUrl_ = shown(*d.currentUrlUnlessBlank);
                    if (d.clearInsertedJavaScript) self.insertedJavaScript_ = false;
                    if (d.clearOpenNextInNewPage) self.openNextInNewPage_ = false;
                    answer->allow();
                });
            return;
        }
        }
    }
    if (d.clearInsertedJavaScript) insertedJavaScript_ = false;
    if (d.clearOpenNextInNewPage) openNextInNewPage_ = false;
    if (d.allow)
        answer->allow();
    else
        answer->refuse();
}

void WebViewController::decidePolicyForNewWindowAction(WebView&, const NavigationAction& action) {
    // Refused here, as a link in the tab would be: a new tab would be left empty.
    if (auto refused = UnicodeURL::refusedHost(action.request.url)) {
        if (action.userGesture) personActs();
        refuseAddress(*refused);
        return;
    }
    if (userDefaults().integerForKey("tabSameDomain") == 1)
        launchURL(action.request.url);
    else
        postNewWindowWithRequest(action.request);
}

void WebViewController::postNewWindow(const std::string& given) {
    std::string address = given;
    if (startsWith(address, "/")) {
        bool secure = startsWith(currentUrl_, "https") || startsWith(currentUrl_, "HTTPS");
        address = (secure ? "https://" : "http://") + BaseURL::domain(currentUrl_) + address;
    } else if (!startsWith(address, "http")) {
        address = BaseURL::getBase(currentUrl_) + address;
    }
    post(kLoadURL, Dictionary{{"URL", address}, {"NewTab", 1}});
}

Dictionary WebViewController::requestValue(const URLRequest& request) {
    Dictionary headers;
    for (const auto& [name, value] : request.headers) headers.set(name, value);
    return Dictionary{{"url", request.url}, {"headers", headers}};
}

std::optional<URLRequest> WebViewController::requestFromValue(const Value& value) {
    if (!value.isDictionary() || !value["url"].isString()) return std::nullopt;
    URLRequest request{value["url"].asString(), {}};
    if (value["headers"].isDictionary()) {
        const auto& headers = value["headers"].asDictionary();
        for (size_t i = 0; i < headers.size(); ++i) request.setHeader(headers.keys()[i], headers.values()[i].toString());
    }
    return request;
}

void WebViewController::postNewWindowWithRequest(const URLRequest& request) {
    post(kLoadURL, Dictionary{{"URL", ""}, {"REQUEST", requestValue(request)}, {"NewTab", 1}});
}

bool WebViewController::isCustomURL(const std::string& url) { return NavigationSites::isStoreLink(url); }

void WebViewController::setExternalOpener(std::function<bool(const std::string&)> opener) {
    std::lock_guard lock(hooksMutex);
    externalOpener() = std::move(opener);
}

void WebViewController::setRequestReportHandler(std::function<void(WebViewController&, const RequestReport&)> handler) {
    std::lock_guard lock(hooksMutex);
    reportHandler() = std::move(handler);
}

void WebViewController::openExternal(const std::string& url) {
    std::function<bool(const std::string&)> opener;
    {
        std::lock_guard lock(hooksMutex);
        opener = externalOpener();
    }
    if (opener && !opener(url)) {
        Log("Could not open a link in another application");
        LogDebugf("not opened: %s", url.c_str());
    }
}

void WebViewController::didReportRequest(WebView&, const RequestReport& report) {
    std::function<void(WebViewController&, const RequestReport&)> handler;
    {
        std::lock_guard lock(hooksMutex);
        handler = reportHandler();
    }
    if (handler) handler(*this, report);
}

void WebViewController::titleDidChange(WebView&) {
    std::string title = getTitle();
    if (recordedVisit_ && !title.empty() && title != recordedVisit_->name() && webView().url() == recordedVisit_->url())
        recordedVisit_->updateName(title);
    if (host_) host_->webViewTitleChanged(*this);
}

void WebViewController::formFieldFocusChanged(WebView&, bool focused) {
    if (focused == formFieldFocused_) return;
    formFieldFocused_ = focused;
    if (host_) host_->webViewKeyboardChanged(*this, focused);
}

void WebViewController::pageDidEndScrolling(WebView&) {
    if (host_) host_->webViewDidEndScrolling(*this);
}

void WebViewController::print(const PrintJob& job, WebView::PrintCompletion completion) {
    webView().print(job, std::move(completion));
}

bool WebViewController::startedByThePerson(const std::string& url) const {
    const std::string address = withoutFragment(url);
    for (auto it = mainNavigations_.rbegin(); it != mainNavigations_.rend(); ++it)
        if (it->first == address) return it->second;
    // An address no navigation asked for (a redirect's): the latest navigation's.
    return !mainNavigations_.empty() && mainNavigations_.back().second;
}

void WebViewController::didRefuseResponse(WebView&, const RefusedResponse& response) {
    if (!response.mainFrame) return;
    // The page stays as it was, so the tab still stands for that page (the saved tab list, a reload), not the file.
    currentUrl_ = pageUrl_;
    std::string name = response.suggestedFilename.empty() ? BaseURL::fileName(response.url) : response.suggestedFilename;
    FileDownload::createAndStartFileDownload(name, response.url);
    Dictionary info = payload();
    info.set("UserStarted", startedByThePerson(response.url));
    post(kDownloadStarted, std::move(info));
}

}  // namespace quiven

namespace quiven {

bool WebViewController::contextMenuForTarget(WebView&, const ContextMenuTarget& target) {
    if (!(host_ && host_->canFilterMenues())) return false;
    // Text fields and selections keep the engine's editing menu.
    if (target.linkURL.empty() && target.imageURL.empty()) return false;
    if (Device::isIpad()) {
        const Rect inWindow = convertRectToView(Rect{target.x, target.y, 0, 0}, nullptr);
        NotificationCenter::defaultCenter().postNotificationName(
            "gestureOccured", std::any(),
            Dictionary{{"count", 1},
                       {"x", target.x},
                       {"y", target.y},
                       {"winX", inWindow.x},
                       {"winY", inWindow.y},
                       {"viewTag", 0.0}});
    }
    return true;
}

}  // namespace quiven
