/*
 * Shows a social network web dialog as a panel over a dimmed cover that fills the key window, and
 * turns the page's navigation into an ending. show loads the page, attaches the cover and panel,
 * lays them out and runs a grow-and-settle animation on the sharing scheduler.
 * shouldStartLoadWithRequest catches "fbconnect" addresses and routes them to dialogDidSucceed,
 * dialogDidCancel or dismissWithError. All of these end in dismiss, which guards against running
 * twice and fades the panel before postDismissCleanup detaches it. SocialLoginDialog pulls the
 * token and expiry from the success address and reports to its own delegate, which it drops after
 * one call.
 */
#include "SocialDialog.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>

#include "common/Device.h"
#include "common/TextUtil.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "platform/web/WebContext.h"
#include "sharing/core/ShareOAuthView.h"
#include "sharing/core/ShareScheduler.h"
#include "sharing/core/URLEncoding.h"
#include "sharing/services/social/SocialRequest.h"
#include "sharing/services/social/SocialSession.h"

namespace quiven {

namespace {

// A function-local static, so the opener exists on first use. It stays empty until a test installs
// one.
std::function<bool(const std::string&)>& urlOpener() {
    static std::function<bool(const std::string&)> opener;
    return opener;
}

// The cover behind the panel: as large as the window, and it lays the panel out again when the window changes size.
class DialogCover : public View {
public:
    using View::View;
    // Set by show and cleared by postDismissCleanup, so a resize after dismissal calls nothing.
    std::function<void()> onLayout;
    void layoutSubviews() override {
        if (onLayout) onLayout();
    }
};

// Used both to draw the title label and to measure it in layoutPanel, so the two sizes agree.
Font titleFont() { return Font::boldSystemFontOfSize(Device::isIpad() ? 18 : 14); }

}  // namespace

// With no opener installed, or after an empty function is installed, the address goes to the
// application's openURL.
bool openSocialURLOutside(const std::string& url) {
    if (urlOpener()) return urlOpener()(url);
    return Application::sharedApplication().openURL(url);
}

void setSocialURLOpener(std::function<bool(const std::string&)> opener) { urlOpener() = std::move(opener); }

// The subviews exist before the delegating constructor stores the address, parameters and
// delegate.
SocialDialog::SocialDialog() : View(Rect{}) { build(); }

SocialDialog::SocialDialog(std::string serverURL, Params params, std::shared_ptr<SocialDialogDelegate> delegate)
    : SocialDialog() {
    serverURL_ = std::move(serverURL);
    params_ = std::move(params);
    delegate_ = std::move(delegate);
}

// Clearing the web view's delegate stops callbacks into a dialog being torn down. Cancelling the
// timer drops any frame still waiting.
SocialDialog::~SocialDialog() {
    if (webView_) webView_->setDelegate(nullptr);
    if (animationTimer_) ShareScheduler::current().cancel(animationTimer_);
}

void SocialDialog::build() {
    setBackgroundColor(kBorderGray);
    setCornerRadius(10);
    setAutoresizesSubviews(true);

    titleBar_ = std::make_shared<View>();
    titleBar_->setBackgroundColor(kFacebookBlue);
    addSubview(titleBar_);
    iconView_ = std::make_shared<ImageView>(Rect{}, Image::imageNamed("social_icon.svg"));
    addSubview(iconView_);
    closeButton_ = std::make_shared<Button>(Button::Type::Custom);
    closeButton_->setImage(Image::imageNamed("social_close.svg"));
    closeButton_->setTitleColor(Color{167 / 255.0, 184 / 255.0, 216 / 255.0, 1});
    closeButton_->setFont(Font::boldSystemFontOfSize(12));
    closeButton_->setAutoresizingMask(View::FlexibleLeftMargin | View::FlexibleBottomMargin);
    closeButton_->addTarget(this, [this](Control&) { cancel(); }, Control::TouchUpInside);
    addSubview(closeButton_);
    titleLabel_ = std::make_shared<Label>(Rect{}, kDefaultTitle);
    titleLabel_->setTextColor(Color::white());
    titleLabel_->setFont(titleFont());
    titleLabel_->setAutoresizingMask(View::FlexibleRightMargin | View::FlexibleBottomMargin);
    addSubview(titleLabel_);

    // The web view comes from the shared web context. Its native widget is adopted when it has
    // one; otherwise a plain view stands in. The 480×480 frame lasts only until layoutPanel runs.
    webView_ = ShareOAuthView::webContext().createWebView();
    webView_->setDelegate(this);
    webHolder_ = webView_->nativeWidget() ? View::adoptNative(webView_->nativeWidget(), {10, 10, 480, 480})
                                          : std::make_shared<View>(Rect{10, 10, 480, 480});
    webHolder_->setBackgroundColor(Color::white());
    webHolder_->setAutoresizingMask(View::FlexibleSize);
    addSubview(webHolder_);
    spinner_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::WhiteLarge);
    spinner_->setAutoresizingMask(View::FlexibleLeftMargin | View::FlexibleRightMargin | View::FlexibleTopMargin |
                                  View::FlexibleBottomMargin);
    addSubview(spinner_);
    // The cover is created here but goes into a window only in show.
    modalBackgroundView_ = std::make_shared<DialogCover>();
}

std::string SocialDialog::title() const { return titleLabel_->text(); }
void SocialDialog::setTitle(const std::string& title) { titleLabel_->setText(title); }

// Only values are escaped; names go in as written. With no params the base comes back unchanged,
// and an empty list still adds "?". Example: base "B", {{"display","touch"},{"next","x"}} gives
// "B?display=touch&next=x".
std::string SocialDialog::generateURL(const std::string& base, const std::optional<Params>& params) {
    if (!params) return base;
    std::string pairs;
    for (const auto& [name, value] : *params) pairs += (pairs.empty() ? "" : "&") + name + "=" + URLEncodedString(value);
    return base + "?" + pairs;
}

std::optional<std::string> SocialDialog::getStringFromUrl(const std::string& url, const std::string& needle) {
    const std::size_t at = url.find(needle);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t start = at + needle.size();
    const std::size_t end = url.find('&', start);
    return URLDecodedString(url.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

void SocialDialog::load() { loadURL(serverURL_, params_); }

void SocialDialog::loadURL(const std::string& url, const std::optional<Params>& params) {
    // Stored so that shouldStartLoadWithRequest can let this exact address through.
    loadingURL_ = generateURL(url, params);
    webView_->loadRequest(URLRequest{loadingURL_, {}});
}

void SocialDialog::show() {
    // The page is loaded even when there is no window; in that case nothing is shown and showing_
    // stays false.
    Window* window = Application::sharedApplication().keyWindowOrFirst();
    load();
    if (!window) return;
    showing_ = true;
    modalBackgroundView_->setFrame(window->bounds());
    modalBackgroundView_->setAutoresizingMask(View::FlexibleSize);
    modalBackgroundView_->setBackgroundColor(Color::gray(0, 0.4));
    window->addSubview(modalBackgroundView_);
    // shared_from_this requires the dialog to be owned by a shared_ptr before show is called.
    modalBackgroundView_->addSubview(shared_from_this());
    // The escape and layout callbacks hold only weak references, so the cover never keeps the
    // dialog alive.
    std::weak_ptr<View> weak = weak_from_this();
    modalBackgroundView_->setEscapeAction([weak] {
        if (auto self = weak.lock()) static_cast<SocialDialog&>(*self).cancel();
    });
    static_cast<DialogCover&>(*modalBackgroundView_).onLayout = [weak] {
        if (auto self = weak.lock()) static_cast<SocialDialog&>(*self).sizeToFitOrientation();
    };
    // This must come after the cover's frame is set, because the panel's size is taken from the
    // cover's bounds.
    sizeToFitOrientation();
    spinner_->startAnimating();
    dialogWillAppear();
    // Desktops have no device orientation, so the page is told it stands upright.
    grow(0, 0.001);
}

// The scale runs 0.001→1.1 in kGrowSeconds, 1.1→0.9 and then 0.9→1.0 in kBounceSeconds each. Stage
// 3 stops the chain. A later animate call cancels the chain midway, for example a dismiss during
// the grow.
void SocialDialog::grow(std::size_t stage, double from) {
    static constexpr std::pair<double, double> kStages[] = {
        {1.1, kGrowSeconds}, {0.9, kBounceSeconds}, {1.0, kBounceSeconds}};
    if (stage >= std::size(kStages)) return;
    // Plain names, not a structured binding: clang 14 cannot capture those.
    const double to = kStages[stage].first, seconds = kStages[stage].second;
    setScale(from);
    animate(seconds, [this, from, to](double f) { setScale(from + (to - from) * f); },
            [this, stage, to] { grow(stage + 1, to); });
}

void SocialDialog::animate(double seconds, std::function<void(double)> step, std::function<void()> done) {
    constexpr double kFrameRate = 30;
    // Only one animation runs at a time. Starting one cancels the previous one, whose done is then
    // never called.
    if (animationTimer_) ShareScheduler::current().cancel(animationTimer_);
    animationTimer_ = 0;
    animationFrame_ = 0;
    // Example: 0.2 s at 30 frames a second gives 6 frames, 1/30 s apart. The fractions run 1/6,
    // 2/6 … 1, and done runs after the step at 1. At least one frame is always scheduled, even for
    // a zero duration.
    const double frames = std::max(1.0, std::ceil(seconds * kFrameRate));
    // Each waiting frame holds the closure; the closure holds only a weak reference to itself.
    auto tick = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weakTick = tick;
    std::weak_ptr<View> weak = weak_from_this();
    *tick = [this, weak, weakTick, frames, seconds, step = std::move(step), done = std::move(done)] {
        auto self = weak.lock();
        if (!self) return;
        // Reset on firing so that a later cancel never targets an id that has already run.
        animationTimer_ = 0;
        const double fraction = std::min(1.0, ++animationFrame_ / frames);
        step(fraction);
        if (fraction >= 1) {
            if (done) done();
            return;
        }
        // The next frame's closure holds a strong reference to the tick, which keeps it alive
        // between frames.
        animationTimer_ = ShareScheduler::current().after(seconds / frames, [t = weakTick.lock()] { (*t)(); });
    };
    animationTimer_ = ShareScheduler::current().after(seconds / frames, [tick] { (*tick)(); });
}

void SocialDialog::sizeToFitOrientation() {
    const Rect frame = modalBackgroundView_->bounds();
    // Example: a 1000×800 cover off iPad gives a 980×780 panel centred at (500, 400). A 1024×768
    // iPad cover gives 594×440.
    const double factor = Device::isIpad() ? 0.6 : 1.0;
    const double width = std::floor(factor * frame.width) - 20, height = std::floor(factor * frame.height) - 20;
    setFrame({10, 10, width, height});
    setCenter({frame.x + std::ceil(frame.width / 2), frame.y + std::ceil(frame.height / 2)});
    layoutPanel();
}

void SocialDialog::layoutPanel() {
    const double W = bounds().width, H = bounds().height;
    // A missing icon image is laid out as 16×16.
    const Size icon = iconView_->image() ? iconView_->image()->size() : Size{16, 16};
    // Measured with the default title when the label is empty, so the bar keeps its height.
    // Example: if the text is 17 high, the bar is 25 high, and the close button is a 25-pixel
    // square 35 from the right edge.
    const double T = Label::sizeOfText(titleLabel_->text().empty() ? kDefaultTitle : titleLabel_->text(), titleFont()).height;
    const double labelHeight = T + 8;
    titleLabel_->setFrame({18 + icon.width + 8, 10, W - 22 - (T + icon.width + 16), labelHeight});
    iconView_->setFrame({18, std::floor(labelHeight / 2 - icon.height / 2) + 10, icon.width, icon.height});
    closeButton_->setFrame({W - (10 + labelHeight), 10, labelHeight, labelHeight});
    webHolder_->setFrame({11, 10 + labelHeight, W - 22, H - (1 + labelHeight + 20)});
    const Size spin = ActivityIndicatorView::sizeForStyle(ActivityIndicatorView::Style::WhiteLarge);
    const Rect web = webHolder_->frame();
    spinner_->setFrame({web.x + (web.width - spin.width) / 2, web.y + (web.height - spin.height) / 2, spin.width, spin.height});

    // The title bar in the network's blue with a darker edge, and a dark edge around the page.
    titleBar_->setFrame({std::ceil(10.0), std::ceil(10.0), W - 20, labelHeight});
    // The edge lines are rebuilt on every layout. Removing the old ones first keeps repeated
    // resizes from stacking lines.
    for (auto& line : outlines_) line->removeFromSuperview();
    outlines_.clear();
    auto outline = [this](Rect r, Color c) {
        // Each outline is four 1-pixel strips along the top, bottom, left and right of the
        // rectangle.
        for (Rect edge : {Rect{r.x, r.y, r.width, 1}, Rect{r.x, r.maxY() - 1, r.width, 1}, Rect{r.x, r.y, 1, r.height},
                          Rect{r.maxX() - 1, r.y, 1, r.height}}) {
            auto line = std::make_shared<View>(edge);
            line->setBackgroundColor(c);
            insertSubviewAbove(line, titleBar_.get());
            outlines_.push_back(line);
        }
    };
    outline(titleBar_->frame(), kBorderBlue);
    outline({10, titleBar_->frame().maxY(), W - 20, webHolder_->frame().height + 1}, kBorderBlack);
}

// Passes an empty address, since the close button comes from no navigation.
void SocialDialog::cancel() { dialogDidCancel(""); }

// The delegate hears the address first. dismissWithSuccess then takes the delegate, so it hears of
// completion once.
void SocialDialog::dialogDidSucceed(const std::string& url) {
    if (delegate_) delegate_->dialogCompleteWithUrl(*this, url);
    dismissWithSuccess(true, true);
}

void SocialDialog::dialogDidCancel(const std::string& url) {
    if (delegate_) delegate_->dialogDidNotCompleteWithUrl(*this, url);
    dismissWithSuccess(false, true);
}

void SocialDialog::dismissWithSuccess(bool success, bool animated) {
    // Holds the dialog alive in case a delegate callback or the dismiss releases its last owner.
    auto keep = shared_from_this();
    if (auto delegate = takeDelegate()) {
        if (success)
            delegate->dialogDidComplete(*this);
        else
            delegate->dialogDidNotComplete(*this);
    }
    dismiss(animated);
}

void SocialDialog::dismissWithError(const Error& error, bool animated) {
    auto keep = shared_from_this();
    if (auto delegate = takeDelegate()) delegate->dialogDidFailWithError(*this, error);
    dismiss(animated);
}

void SocialDialog::dismiss(bool animated) {
    // Later calls do nothing, so several ending paths can meet here safely.
    if (dismissed_) return;
    dismissed_ = true;
    dialogWillDisappear();
    loadingURL_.clear();
    // Cutting the delegate first stops further navigation callbacks from ending the dialog a
    // second time.
    webView_->setDelegate(nullptr);
    webView_->stopLoading();
    if (!animated) {
        if (animationTimer_) ShareScheduler::current().cancel(animationTimer_);
        animationTimer_ = 0;
        return postDismissCleanup();
    }
    // The engine may still be calling into the page: the panel goes once it has faded, never inside this call.
    const double from = alpha();
    // Fades from the current alpha, which may be partway through the grow, down to 0 in
    // kFadeSeconds (9 frames).
    animate(kFadeSeconds, [this, from](double f) { setAlpha(from * (1 - f)); }, [this] { postDismissCleanup(); });
}

void SocialDialog::postDismissCleanup() {
    // Removing the panel from the cover may drop the last reference to it.
    auto keep = shared_from_this();
    showing_ = false;
    static_cast<DialogCover&>(*modalBackgroundView_).onLayout = nullptr;
    removeFromSuperview();
    modalBackgroundView_->removeFromSuperview();
}

void SocialDialog::shouldStartLoadWithRequest(WebView&, const NavigationAction& action,
                                              std::shared_ptr<PolicyDecision> decision) {
    const std::string& url = action.request.url;
    const URLParts parts = URLParts::parse(url);
    // The scheme is compared without regard to case. Such navigations are always refused, so the
    // page never loads the address.
    if (lower(parts.scheme) == "fbconnect") {
        decision->refuse();
        const std::string specifier = url.substr(url.find(':') + 1);
        if (specifier.compare(0, 8, "//cancel") == 0) {
            const auto code = getStringFromUrl(url, "error_code=");
            const auto message = getStringFromUrl(url, "error_msg=");
            if (code) {
                Dictionary info;
                if (message) info.set("error_msg", *message);
                dismissWithError(Error{kSocialErrorDomain, std::atoll(code->c_str()), message.value_or(""), info}, true);
            } else {
                dialogDidCancel(url);
            }
        } else {
            dialogDidSucceed(url);
        }
        return;
    }
    // The dialog's own address and any navigation that is not a clicked link (redirects, form
    // posts) load in place. Clicked links to other addresses leave the panel.
    if (url == loadingURL_ || action.type != NavigationType::LinkClicked) return decision->allow();
    decision->refuse();
    if (delegate_ && !delegate_->dialogShouldOpenURLInExternalBrowser(*this, url)) return;
    openSocialURLOutside(url);
}

void SocialDialog::webViewDidFinishLoad(WebView& webView) {
    spinner_->stopAnimating();
    spinner_->setHidden(true);
    // The script's answer may arrive after the dialog is gone. alive_ dies with the dialog, so the
    // title is then left alone, and an empty page title keeps the current one.
    std::weak_ptr<int> alive = alive_;
    webView.evaluateJavaScript("document.title", [this, alive](const std::string& title, const std::optional<Error>& e) {
        if (!alive.expired() && !e && !title.empty()) setTitle(title);
    });
    webView.evaluateJavaScript("document.body.removeAttribute('orientation');", [](const std::string&, const std::optional<Error>&) {});
}

bool SocialDialog::shouldShowResponse(WebView&, const ResponseHead& head) {
    // Example: 404 ends the dialog with error code 404 and the page is not shown; 302 is shown.
    if (head.statusCode < 400) return true;
    Logf("social network: the dialog's page answered with HTTP status %d", head.statusCode);
    pageFailed(Error{kSocialErrorDomain, head.statusCode, "Facebook reported an error. Please try again later.", {}});
    return false;
}

void SocialDialog::didFailLoadWithError(WebView&, const Error& error) {
    // An interrupted frame load (a refused address) is no failure.
    if (error.domain == kWebKitErrorDomain && error.code == kWebErrorFrameLoadInterrupted) return;
    Logf("social network: the dialog's page did not load (%s)", error.description.c_str());
    pageFailed(Error{error.domain, error.code, "Facebook could not be reached. Please try again later.", {}});
}

void SocialDialog::pageFailed(const Error& error) { dismissWithError(error, true); }

// ---- The sign-in dialog

SocialLoginDialog::SocialLoginDialog(std::string serverURL, Params loginParams, SocialLoginDialogDelegate* loginDelegate)
    : SocialDialog(std::move(serverURL), std::move(loginParams), nullptr), loginDelegate_(loginDelegate) {}

// Success needs a non-empty token; without one the address counts as a cancel. The base class was
// given no delegate, so only the login delegate hears of the ending, and it is cleared as it is
// called, which allows at most one report.
void SocialLoginDialog::dialogDidSucceed(const std::string& url) {
    const std::string token = getStringFromUrl(url, "access_token=").value_or("");
    const std::optional<std::string> expiresIn = getStringFromUrl(url, "expires_in=");
    std::optional<Date> expiry;
    // Without "expires_in=" the expiry stays empty.
    if (expiresIn) expiry = SocialSession::expiryIn(*expiresIn);
    if (!token.empty()) {
        auto keep = shared_from_this();
        if (auto* delegate = std::exchange(loginDelegate_, nullptr)) delegate->fbDialogLogin(token, expiry);
        dismissWithSuccess(true, true);
    } else {
        dialogDidCancel(url);
    }
}

// Here the panel is dismissed before the delegate is told, which is the reverse of the success
// path.
void SocialLoginDialog::dialogDidCancel(const std::string&) {
    auto keep = shared_from_this();
    dismissWithSuccess(false, true);
    if (auto* delegate = std::exchange(loginDelegate_, nullptr)) delegate->fbDialogNotLogin(true, std::nullopt);
}

void SocialLoginDialog::didFailLoadWithError(WebView& webView, const Error& error) {
    // A cancelled URL load is also ignored for sign-in, on top of the interrupted frame the base
    // ignores.
    if (error.domain == kURLErrorDomain && error.code == kWebErrorCancelled) return;
    SocialDialog::didFailLoadWithError(webView, error);
}

void SocialLoginDialog::pageFailed(const Error& error) {
    auto keep = shared_from_this();
    SocialDialog::pageFailed(error);
    // Reported as not cancelled and carries the error, after the base has dismissed the panel.
    if (auto* delegate = std::exchange(loginDelegate_, nullptr)) delegate->fbDialogNotLogin(false, error);
}

}  // namespace quiven
