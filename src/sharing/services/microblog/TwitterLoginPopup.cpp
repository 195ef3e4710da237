#include "TwitterLoginPopup.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "http/Operation.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/web/WebContext.h"
#include "sharing/core/Share.h"
#include "sharing/services/ServiceURL.h"
#include "sharing/core/ShareOAuthView.h"
#include "sharing/core/URLEncoding.h"
#include "sharing/services/microblog/MicroblogSettings.h"

namespace quiven {

namespace {

// The screen's root: it lays the steps out again whenever the window changes its size.
class LaidOutView : public View {
public:
    using View::View;
    std::function<void()> onLayout;
    void layoutSubviews() override {
        if (onLayout) onLayout();
    }
};

// One piece of blocking work on a worker thread, as an operation of a queue.
class WorkerOperation : public Operation {
public:
    explicit WorkerOperation(std::function<void()> work) : work_(std::move(work)) {}
    void start() override {
        executing_ = true;
        auto self = std::static_pointer_cast<WorkerOperation>(shared_from_this());
        Worker::detach([self] {
            if (!self->isCancelled()) self->work_();
            self->work_ = nullptr;
            self->executing_ = false;
            self->finished_ = true;
            self->operationDidFinish();
        });
    }
    bool isExecuting() const override { return executing_; }
    bool isFinished() const override { return finished_; }

private:
    std::function<void()> work_;
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
};

}  // namespace

std::string TwitterLoginPopup::authorizeURL(const std::string& requestToken) {
    return ShareServiceURL(MicroblogSettings::apiHost(), "/oauth/authorize?oauth_token=") +
           URLEncodedString(requestToken);
}

TwitterLoginPopup::TwitterLoginPopup() { setTitle(ShareLocalizedString("Sign In")); }

TwitterLoginPopup::~TwitterLoginPopup() {
    if (webView_) webView_->setDelegate(nullptr);
    if (oAuth_ && oAuth_->delegate() == this) oAuth_->setDelegate(nullptr);
    if (auto* nav = navigationController(); nav && nav->delegate() == this) nav->setDelegate(nullptr);
}

void TwitterLoginPopup::loadView() {
    // The sheet's themed background shows through; the steps stand in a column sized to the window.
    auto root = std::make_shared<LaidOutView>(Rect{0, 0, 540, 576});
    scrollView_ = std::make_shared<ScrollView>(root->bounds());
    scrollView_->setAutoresizingMask(View::FlexibleSize);
    root->addSubview(scrollView_);
    contentView_ = std::make_shared<View>(scrollView_->bounds());
    scrollView_->addSubview(contentView_);

    mark_ = std::make_shared<ImageView>(Rect{0, 0, 44, 44}, Image::imageNamed("microblog_mark.svg"));
    contentView_->addSubview(mark_);
    heading_ = std::make_shared<Label>(Rect{}, ShareLocalizedString("Sign in to Twitter"));
    heading_->setFont(Font::boldSystemFontOfSize(18));
    contentView_->addSubview(heading_);

    signInBullet1_ = std::make_shared<ImageView>(Rect{0, 0, 26, 26}, Image::imageNamed("microblog_step1.svg"));
    contentView_->addSubview(signInBullet1_);
    intro_ = std::make_shared<Label>(Rect{}, ShareLocalizedString("Allow Quiven to post for you; the Twitter page then "
                                                                  "shows a PIN."));
    intro_->setNumberOfLines(3);
    contentView_->addSubview(intro_);
    getPinButton_ = std::make_shared<Button>(Button::Type::RoundedRect, Rect{0, 0, 160, 36});
    getPinButton_->setTitle(ShareLocalizedString("Get PIN"));
    getPinButton_->addTarget(this, [this](Control&) { getPin(); }, Control::TouchUpInside);
    contentView_->addSubview(getPinButton_);

    signInBullet2_ = std::make_shared<ImageView>(Rect{0, 0, 26, 26}, Image::imageNamed("microblog_step2.svg"));
    contentView_->addSubview(signInBullet2_);
    typePinBelow_ = std::make_shared<Label>(Rect{}, ShareLocalizedString("Type the PIN below:"));
    contentView_->addSubview(typePinBelow_);

    pinField_ = std::make_shared<TextField>(Rect{0, 0, 200, 36});
    pinField_->setBorderStyle(TextField::BorderStyle::RoundedRect);
    pinField_->setKeyboardType(TextField::KeyboardType::Number);
    pinField_->setAutocorrection(false);
    pinField_->setAutocapitalization(TextField::Autocapitalization::None);
    pinField_->setPlaceholder(ShareLocalizedString("PIN"));
    pinField_->addTarget(this, [this](Control&) { savePin(); }, Control::EditingDidEndOnExit);
    contentView_->addSubview(pinField_);

    signInButton_ = std::make_shared<Button>(Button::Type::RoundedRect, Rect{0, 0, 120, 36});
    signInButton_->setTitle(ShareLocalizedString("Sign In"));
    signInButton_->addTarget(this, [this](Control&) { savePin(); }, Control::TouchUpInside);
    contentView_->addSubview(signInButton_);
    root->onLayout = [this] { layoutSteps(); };
    setView(root);
    layoutSteps();
}

void TwitterLoginPopup::layoutSteps() {
    if (!isViewLoaded() || !signInButton_) return;
    const Rect b = view()->bounds();
    const double column = std::max(0.0, std::min(b.width - 32, 460.0));
    const double x = std::floor((b.width - column) / 2), text = column - 36;
    double y = 16;
    mark_->setFrame({x, y, 44, 44});
    heading_->setFrame({x + 56, y + 10, std::max(0.0, column - 56), 26});
    y += 64;
    signInBullet1_->setFrame({x, y, 26, 26});
    // The explanation wraps within the column.
    const Size one = Label::sizeOfText(intro_->text(), intro_->font());
    const double lines = std::clamp(text > 0 ? std::ceil(one.width / text) : 1.0, 1.0, 3.0);
    const double introHeight = std::max(26.0, lines * one.height + 4);
    intro_->setFrame({x + 36, y + 3, std::max(0.0, text), introHeight});
    y += introHeight + 12;
    getPinButton_->setFrame({x + 36, y, 160, 36});
    y += 36 + 28;
    signInBullet2_->setFrame({x, y, 26, 26});
    typePinBelow_->setFrame({x + 36, y + 1, std::max(0.0, text), 24});
    y += 36;
    pinField_->setFrame({x + 36, y, std::min(200.0, std::max(0.0, text)), 36});
    fixSignInButtonPosition();
    // As after a rotation: the content ends 16 points under the sign-in button.
    contentView_->setFrame({0, 0, b.width, signInButton_->frame().maxY() + 16});
    scrollView_->setContentSize(contentView_->frame().size());
    focusPinField();
}

void TwitterLoginPopup::viewDidLoad() {
    setTitle(ShareLocalizedString("Sign In"));
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(
        ShareLocalizedString("Cancel"), BarButtonItem::Style::Plain, [this](BarButtonItem&) { cancel(); }));
    queue_ = OperationQueue::create(1);
    if (oAuth_) oAuth_->setDelegate(this);
    if (auto* nav = navigationController()) nav->setDelegate(this);
    pinField_->setEnabled(false);
    signInButton_->setEnabled(false);
    for (View* v : {static_cast<View*>(signInButton_.get()), static_cast<View*>(typePinBelow_.get()),
                    static_cast<View*>(signInBullet2_.get())})
        v->setAlpha(0.5);
    fixSignInButtonPosition();
}

void TwitterLoginPopup::fixSignInButtonPosition() {
    // Wider than high is landscape: the button stands beside the field, else under it.
    const Rect field = pinField_->frame();
    Rect button = signInButton_->frame();
    const Rect bounds = view()->bounds();
    if (bounds.width > bounds.height) {
        button.x = field.maxX() + 8;
        button.y = field.y + (field.height - button.height) / 2;
    } else {
        button.x = field.x + (field.width - button.width) / 2;
        button.y = field.y + 56;
    }
    signInButton_->setFrame(button);
}

void TwitterLoginPopup::focusPinField() {
    // The button under the field, and a little room below it, come into view.
    if (signInButton_->isEnabled()) scrollView_->scrollRectToVisible(signInButton_->frame().offsetBy(0, 16), true);
}

void TwitterLoginPopup::enqueue(std::function<void(OAuth&)> work) {
    if (!oAuth_ || !queue_) return;
    auto self = std::static_pointer_cast<TwitterLoginPopup>(shared_from_this());
    auto oAuth = oAuth_;
    queue_->addOperation(std::make_shared<WorkerOperation>([self, oAuth, work = std::move(work)]() mutable {
        work(*oAuth);
        // Screens go on the main thread.
        MainQueue::keepAliveUntilPostedWorkRuns(std::move(self));
    }));
}

void TwitterLoginPopup::onMain(std::function<void(TwitterLoginPopup&)> block) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    MainQueue::post([weak, block = std::move(block)] {
        if (auto self = weak.lock()) block(static_cast<TwitterLoginPopup&>(*self));
    });
}

void TwitterLoginPopup::getPin() {
    getPinButton_->setEnabled(false);
    getPinButton_->setAlpha(0.5);
    if (uiDelegate_) uiDelegate_->tokenRequestDidStart(*this);
    enqueue([](OAuth& oAuth) { oAuth.synchronousRequestTwitterToken(); });
}

void TwitterLoginPopup::requestTwitterTokenDidSucceed(OAuth&) {
    if (MainQueue::isMainThread()) return requestTokenSucceeded();
    onMain([](TwitterLoginPopup& self) { self.requestTokenSucceeded(); });
}

void TwitterLoginPopup::requestTokenSucceeded() {
    const std::string address = authorizeURL(oAuth_->oauth_token());
    if (!webViewController_) {
        webViewController_ = std::make_shared<TwitterWebViewController>();
        navigationItem().setBackButtonTitle(ShareLocalizedString("Enter PIN"));
        webViewController_->setManagingVc(shared_from_this());
    }
    if (!webView_) {
        webView_ = ShareOAuthView::webContext().createWebView();
        webView_->setDelegate(this);
        auto holder = webViewController_->view();
        std::shared_ptr<View> page = webView_->nativeWidget() ? View::adoptNative(webView_->nativeWidget(), holder->bounds())
                                                              : std::make_shared<View>(holder->bounds());
        page->setAutoresizingMask(View::FlexibleSize);
        holder->addSubview(page);
    }
    if (auto* nav = navigationController()) nav->pushViewController(webViewController_, true);
    webView_->loadRequest(URLRequest{address, {}});
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
        ShareLocalizedString("See PIN >"), BarButtonItem::Style::Bordered, [this](BarButtonItem&) { seePinAgain(); }));
    willBeEditingPin_ = true;
    if (uiDelegate_) uiDelegate_->tokenRequestDidSucceed(*this);
}

void TwitterLoginPopup::requestTwitterTokenDidFail(OAuth&) {
    onMain([](TwitterLoginPopup& self) {
        self.getPinButton_->setEnabled(true);
        self.getPinButton_->setAlpha(1);
        if (self.uiDelegate_) self.uiDelegate_->tokenRequestDidFail(self);
    });
}

void TwitterLoginPopup::willShowViewController(NavigationController&, ViewController& controller, bool) {
    if (&controller == this && willBeEditingPin_) fixSignInButtonPosition();
}

void TwitterLoginPopup::didShowViewController(NavigationController&, ViewController& controller, bool) {
    if (&controller != this) return;
    getPinButton_->setEnabled(true);
    getPinButton_->setAlpha(1);
    if (!willBeEditingPin_) return;
    pinField_->setEnabled(true);
    signInButton_->setEnabled(true);
    for (View* v : {static_cast<View*>(signInButton_.get()), static_cast<View*>(typePinBelow_.get()),
                    static_cast<View*>(signInBullet2_.get())})
        v->setAlpha(1);
    pinField_->becomeFirstResponder();
    focusPinField();
}

void TwitterLoginPopup::seePinAgain() {
    if (pinField_->isEditing()) pinField_->resignFirstResponder();
    willBeEditingPin_ = true;
    if (auto* nav = navigationController(); nav && webViewController_) nav->pushViewController(webViewController_, true);
}

void TwitterLoginPopup::savePin() {
    if (!signInButton_->isEnabled()) return;
    pinField_->resignFirstResponder();
    if (uiDelegate_) uiDelegate_->authorizationRequestDidStart(*this);
    const std::string pin = pinField_->text();
    enqueue([pin](OAuth& oAuth) { oAuth.synchronousAuthorizeTwitterTokenWithVerifier(pin); });
}

void TwitterLoginPopup::authorizeTwitterTokenDidSucceed(OAuth&) {
    onMain([](TwitterLoginPopup& self) {
        auto keep = self.shared_from_this();
        if (self.uiDelegate_) self.uiDelegate_->authorizationRequestDidSucceed(self);
        if (self.delegate_) self.delegate_->twitterLoginPopupDidAuthorize(self);
    });
}

void TwitterLoginPopup::authorizeTwitterTokenDidFail(OAuth&) {
    onMain([](TwitterLoginPopup& self) {
        if (self.uiDelegate_) self.uiDelegate_->authorizationRequestDidFail(self);
    });
}

void TwitterLoginPopup::cancel() {
    auto keep = shared_from_this();
    if (queue_) queue_->cancelAllOperations();
    if (delegate_) delegate_->twitterLoginPopupDidCancel(*this);
}

void TwitterLoginPopup::webViewDidStartLoad(WebView&) {
    Application::sharedApplication().setNetworkActivityIndicatorVisible(true);
}

void TwitterLoginPopup::webViewDidFinishLoad(WebView&) {
    Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
}

void TwitterLoginPopup::didFailLoadWithError(WebView&, const Error&) {
    Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
}

namespace {
ViewController& presenterOf(ViewController& screen) {
    return screen.navigationController() ? static_cast<ViewController&>(*screen.navigationController()) : screen;
}
}  // namespace

TwitterLoginSheet::~TwitterLoginSheet() {
    if (popup_) {
        popup_->setDelegate(nullptr);
        popup_->setUiDelegate(nullptr);
    }
}

void TwitterLoginSheet::present(ViewController& screen, const std::shared_ptr<OAuth>& oAuth,
                                TwitterLoginPopupDelegate* delegate, TwitterLoginUiFeedback* feedback, bool matchBar) {
    if (!popup_) {
        popup_ = std::make_shared<TwitterLoginPopup>();
        popup_->setOAuth(oAuth);
        popup_->setDelegate(delegate);
        popup_->setUiDelegate(feedback);
    }
    auto nav = std::make_shared<NavigationController>(popup_);
    nav->setModalPresentationStyle(ViewController::ModalPresentationStyle::FormSheet);
    if (matchBar && screen.navigationController())
        nav->navigationBar().setTintColor(screen.navigationController()->navigationBar().tintColor());
    presenterOf(screen).presentModalViewController(nav, true);
}

void TwitterLoginSheet::hide(ViewController& screen) {
    ViewController& presenter = presenterOf(screen);
    if (presenter.modalViewController()) presenter.dismissModalViewControllerAnimated(true);
    if (auto popup = std::move(popup_)) {
        popup->setDelegate(nullptr);
        popup->setUiDelegate(nullptr);
        MainQueue::keepAliveUntilPostedWorkRuns(popup);  // it is still on the call stack
    }
}

}  // namespace quiven
