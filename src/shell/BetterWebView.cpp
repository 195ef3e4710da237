#include "shell/BetterWebView.h"

#include <cctype>
#include <mutex>

#include "common/BaseURL.h"
#include "common/QuivenStrings.h"
#include "common/TextUtil.h"
#include "common/UnicodeURL.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/ui/AlertView.h"
#include "shell/NavigationPolicy.h"
#include "shell/PageScripts.h"
#include "shell/SavedPageLoader.h"

namespace quiven {

namespace {

std::mutex filterMutex;
std::function<bool(const std::string&)>& addressFilter() {
    static std::function<bool(const std::string&)> filter;
    return filter;
}

// Addresses that keep what they are; any other text is taken as a host and gets "http://".
bool needsHttpPrefix(const std::string& url) {
    static const char* kept[] = {"http://", "https://", "data:", "javascript:", "tel:", "about:", "file:", "sms", "/var/"};
    for (const char* p : kept)
        if (startsWith(url, p)) return false;
    return url.find("://") == std::string::npos;
}

}  // namespace

BetterWebView::BetterWebView(std::unique_ptr<WebView> webView, Rect frame) : View(frame), webView_(std::move(webView)) {
    if (GtkWidget* w = webView_->nativeWidget()) setContentWidget(w);
}

BetterWebView::~BetterWebView() {
    webView_->setDelegate(nullptr);
    setContentWidget(nullptr);
}

std::string BetterWebView::getUrlBasic() const {
    std::string url = trim(webView_->url(), " \t\n\v\f\r");
    return url == "/" ? std::string(kSTR_BLANKURL) : url;
}

std::optional<std::string> BetterWebView::getUrl() const {
    std::string url = getUrlBasic();
    if (url.empty()) return std::nullopt;
    // A saved archive is served under an address of ours that nobody outside the engine should see.
    if (auto shown = SavedPageLoader::shownAddress(url)) return shown;
    const std::string prefix = NavigationSites::transcoderPrefix();
    if (!prefix.empty() && startsWith(url, prefix) && url.size() > prefix.size()) {
        std::string rest = url.substr(prefix.size());
        return startsWith(rest, "http%3A%2F") ? BaseURL::urlDecodeValue(rest) : rest;
    }
    return UnicodeURL::unicodeString(url);
}

std::string BetterWebView::getTitle() const { return trim(webView_->title(), " \t\n\v\f\r"); }

void BetterWebView::getSource(std::function<void(const std::string&)> completion) {
    webView_->evaluateJavaScript("document.getElementsByTagName('html')[0].outerHTML",
                                 [completion = std::move(completion)](const std::string& r, const std::optional<Error>&) {
                                     if (completion) completion(r);
                                 });
}

namespace {
constexpr const char* kFindScript = "refresh.js";
}

void BetterWebView::search(const std::string& word, std::function<void()> done) {
    // The find bar opens on the first match, so the page shows and marks that one at once.
    std::string script =
        PageScripts::resource(kFindScript) + "\nquivenFind(" + PageScripts::literal(word) + ");\nquivenFindNext();";
    webView_->evaluateJavaScript(script, [done = std::move(done)](const std::string&, const std::optional<Error>&) {
        if (done) done();
    });
}

void BetterWebView::wordSearchWithTag(const std::string& tag, const std::string& token) {
    std::string script = PageScripts::resource(kFindScript) + "\nquivenFind(" + PageScripts::literal(token) + ", " +
                         PageScripts::literal(tag) + ");\nquivenFindNext();";
    webView_->evaluateJavaScript(script, {});
}

BetterWebView::LaunchPlan BetterWebView::planLaunch(const std::optional<std::string>& text,
                                                    const std::string& transcoderPrefix) {
    std::string url = text && !text->empty() ? *text : std::string(kSTR_BLANKURL);
    // Judged on the address itself: through the proxy, its name would still be the one the person gave.
    if (auto host = UnicodeURL::refusedHost(needsHttpPrefix(url) ? "http://" + url : url)) return {false, {}, host};
    // The proxy fetches over plain http: a secure address never goes through it.
    bool plainHttp = startsWithNoCase(url, "http://") || (!startsWithNoCase(url, "https://") && needsHttpPrefix(url));
    if (!transcoderPrefix.empty() && plainHttp) url = transcoderPrefix + urlEncodeValue(url);
    if (addressIsFiltered(url)) return {true, {}, {}};
    if (needsHttpPrefix(url)) url = "http://" + url;
    return {false, UnicodeURL::URLWithUnicodeString(url), {}};
}

BetterWebView::LaunchPlan BetterWebView::launchURL(const std::optional<std::string>& text) {
    LaunchPlan plan = planLaunch(text, NavigationSites::transcoderPrefix());
    if (plan.refusedHost) return plan;
    webView_->stopLoading();
    if (plan.blocked) {
        auto alert = std::make_shared<AlertView>("", LocalizedString("URL Blocked by Ad Block Filter"), nullptr, kSTR_OK);
        alert->show();
        return plan;
    }
    webView_->loadRequest(URLRequest{plan.url, {}});
    return plan;
}

void BetterWebView::setAddressFilter(std::function<bool(const std::string&)> filter) {
    std::lock_guard lock(filterMutex);
    addressFilter() = std::move(filter);
}

bool BetterWebView::addressIsFiltered(const std::string& url) {
    std::function<bool(const std::string&)> filter;
    {
        std::lock_guard lock(filterMutex);
        filter = addressFilter();
    }
    return filter && filter(url);
}

std::string BetterWebView::urlEncodeValue(const std::string& text) {
    // The characters the proxy wants as they are; "%" among them, so escapes already in the address pass unchanged.
    return percentEscape(text, [](unsigned char c) {
        static constexpr std::string_view kept = "&+,/:;=?@ \t#<>\"\n%";
        return isUnreservedURLByte(c) || kept.find(static_cast<char>(c)) != kept.npos;
    });
}

}  // namespace quiven
