#include "ShareOAuthView.h"

#include <algorithm>
#include <cctype>

#include "common/TextUtil.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/View.h"
#include "platform/web/WebContext.h"
#include "sharing/core/Share.h"
#include "sharing/core/URLEncoding.h"

namespace quiven {

namespace {

WebContext* installedContext = nullptr;
// Never destroyed: the engine's context must not be taken apart after the main loop ended.
std::unique_ptr<WebContext>& ownContext() {
    static auto* context = new std::unique_ptr<WebContext>();
    return *context;
}

std::string effectivePort(const URLParts& p) {
    std::string_view hostPort = p.authority;
    if (auto at = hostPort.rfind('@'); at != std::string_view::npos) hostPort.remove_prefix(at + 1);
    if (auto close = hostPort.rfind(']'); close != std::string_view::npos) hostPort.remove_prefix(close + 1);
    if (auto colon = hostPort.rfind(':'); colon != std::string_view::npos && colon + 1 < hostPort.size())
        return std::string(hostPort.substr(colon + 1));
    const std::string scheme = lower(p.scheme);
    return scheme == "https" ? "443" : scheme == "http" ? "80" : "";
}

}  // namespace

void ShareOAuthView::setWebContext(WebContext* context) { installedContext = context; }

WebContext& ShareOAuthView::webContext() {
    if (installedContext) return *installedContext;
    if (!ownContext()) {
        WebContext::Configuration configuration;
        configuration.ephemeral = true;
        ownContext() = std::make_unique<WebContext>(configuration);
    }
    return *ownContext();
}

WebContext* ShareOAuthView::existingWebContext() { return installedContext ? installedContext : ownContext().get(); }

bool ShareOAuthView::isCallbackURL(const std::string& url, const std::string& callbackURL) {
    const URLParts a = URLParts::parse(url), b = URLParts::parse(callbackURL);
    if (b.scheme.empty() || b.host.empty()) return false;
    auto path = [](const std::string& p) { return p.empty() ? std::string("/") : p; };
    return lower(a.scheme) == lower(b.scheme) && lower(a.host) == lower(b.host) && effectivePort(a) == effectivePort(b) &&
           path(a.path) == path(b.path);
}

std::optional<ShareOAuthViewDelegate::QueryParams> ShareOAuthView::queryParams(const std::string& url) {
    const URLParts parts = URLParts::parse(url);
    if (!parts.hasQuery) return std::nullopt;
    ShareOAuthViewDelegate::QueryParams params;
    std::string_view query = parts.query;
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        if (const std::size_t eq = piece.find('=');
            eq != std::string_view::npos && piece.find('=', eq + 1) == std::string_view::npos)
            params[std::string(piece.substr(0, eq))] = std::string(piece.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return params;
}

ShareOAuthView::ShareOAuthView(const std::string& url, std::shared_ptr<ShareOAuthViewDelegate> delegate)
    : webView_(webContext().createWebView()), delegate_(std::move(delegate)) {
    navigationItem().setLeftBarButtonItem(
        std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Cancel, [this](BarButtonItem&) { cancel(); }));
    webView_->setDelegate(this);
    webView_->loadRequest(URLRequest{url, {}});
}

ShareOAuthView::~ShareOAuthView() { webView_->setDelegate(nullptr); }

void ShareOAuthView::loadView() {
    GtkWidget* native = webView_->nativeWidget();
    setView(native ? View::adoptNative(native, {0, 0, 320, 480}) : std::make_shared<View>(Rect{0, 0, 320, 480}));
}

void ShareOAuthView::cancel() {
    auto keep = shared_from_this();
    if (auto delegate = std::move(delegate_)) delegate->tokenAuthorizeCancelledView(*this);
    Share::currentHelper().hideCurrentViewControllerAnimated(true);
    MainQueue::keepAliveUntilPostedWorkRuns(keep);
}

void ShareOAuthView::startSpinner() {
    if (!spinner_) {
        spinner_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::White);
        navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(spinner_));
    }
    spinner_->startAnimating();
}

void ShareOAuthView::stopSpinner() {
    if (spinner_) spinner_->stopAnimating();
}

void ShareOAuthView::viewDidDisappear(bool) { Share::currentHelper().viewWasDismissed(); }

void ShareOAuthView::report(bool success, const std::optional<ShareOAuthViewDelegate::QueryParams>& params,
                            const std::optional<Error>& error) {
    auto keep = shared_from_this();
    // Told once: later page events report nothing.
    if (auto delegate = std::move(delegate_)) delegate->tokenAuthorizeView(*this, success, params, error);
    // The engine is still calling into this screen's web view: the screen goes on the loop's next turn at the earliest.
    MainQueue::keepAliveUntilPostedWorkRuns(keep);
}

void ShareOAuthView::shouldStartLoadWithRequest(WebView&, const NavigationAction& action,
                                                std::shared_ptr<PolicyDecision> decision) {
    if (!delegate_ || !isCallbackURL(action.request.url, delegate_->authorizeCallbackURL())) return decision->allow();
    decision->refuse();
    report(true, queryParams(action.request.url), std::nullopt);
}

void ShareOAuthView::webViewDidStartLoad(WebView&) { startSpinner(); }

void ShareOAuthView::webViewDidFinishLoad(WebView& webView) {
    stopSpinner();
    const std::string pinHost = Share::serviceSetting(kPINPageHostKey, kPINPageHostPlaceholder);
    if (pinHost.empty() || lower(URLParts::parse(webView.url()).host) != lower(pinHost)) return;
    std::weak_ptr<int> alive = alive_;
    webView.evaluateJavaScript("document.getElementById('oauth_pin').innerHTML",
                               [this, alive](const std::string& result, const std::optional<Error>& error) {
                                   if (alive.expired() || error || result.empty()) return;
                                   report(false, std::nullopt,
                                          Share::error(ShareLocalizedString(
                                              "Your ShareTwitter config is incorrect.  You must set your application "
                                              "type to Browser and define a callback url.  See ShareConfig for more "
                                              "details")));
                               });
}

void ShareOAuthView::didFailLoadWithError(WebView&, const Error& error) {
    // A cancelled or interrupted load (a quick second tap, the refused callback) and a missing file are no failure.
    if (error.code == kWebErrorCancelled || error.code == kWebErrorFrameLoadInterrupted || error.code == -1100) return;
    stopSpinner();
    report(false, std::nullopt, error);
}

}  // namespace quiven
