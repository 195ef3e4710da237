#include "TwitterViewController.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "common/QuivenStrings.h"
#include "common/ServiceAddress.h"
#include "common/TextUtil.h"
#include "http/HttpFormDataRequest.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "sharing/core/Share.h"
#include "sharing/services/ServiceURL.h"
#include "sharing/core/ShareItem.h"
#include "sharing/core/URLEncoding.h"
#include "sharing/services/microblog/MicroblogSettings.h"

namespace quiven {

namespace {

std::atomic<double> shortenTimeout{10};

// The composer's root: it lays the screen out again whenever the window changes its size.
class LaidOutView : public View {
public:
    using View::View;
    std::function<void()> onLayout;
    void layoutSubviews() override {
        if (onLayout) onLayout();
    }
};

void showAlert(const std::string& title, const std::string& message, const std::string& button) {
    std::make_shared<AlertView>(title, message, nullptr, button)->show();
}

}  // namespace

std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

double TwitterViewController::shortenTimeoutSeconds() { return shortenTimeout; }
void TwitterViewController::setShortenTimeoutSeconds(double seconds) { shortenTimeout = seconds; }

TwitterViewController::TwitterViewController(std::string urlString, std::string title)
    : prePopURL_(std::move(urlString)), prePopTitle_(std::move(title)) {}

TwitterViewController::~TwitterViewController() {
    if (request_) {
        request_->setDelegate(nullptr);
        if (!request_->complete()) request_->cancel();
    }
    if (twitterMessageText_) twitterMessageText_->setDelegate(nullptr);
    dismissLoadingSheet();
}

std::optional<std::string> TwitterViewController::shortenedURL(const std::string& url) {
    // Without a shortener of its own the message keeps the full address.
    if (Share::isUnsetAddress(MicroblogSettings::shortenerHost())) return std::nullopt;
    const std::string address = ShareServiceURL(MicroblogSettings::shortenerHost(),
                                                              "/api-create.php?url=" + URLEncodedString(url));
    auto request = HttpRequest::requestWithURL(address);
    if (!request) return std::nullopt;
    request->setDownloadCache(nullptr);
    request->setShouldPresentAuthenticationDialog(false);
    request->setTimeOutSeconds(shortenTimeoutSeconds());
    request->setNumberOfTimesToRetryOnTimeout(0);
    request->startSynchronous();
    const int status = request->responseStatusCode();
    if (request->error() || status < 200 || status > 299) return std::nullopt;
    // Only an address is pasted into the message.
    const std::string reply = trim(request->responseString().value_or(""));
    if (!(reply.starts_with("http://") || reply.starts_with("https://")) || !isWellFormedURLString(reply))
        return std::nullopt;
    return reply;
}

void TwitterViewController::loadView() {
    // The sheet's (or the screen's) themed background shows around the message.
    auto root = std::make_shared<LaidOutView>(Rect{0, 0, 540, 576});
    messageRim_ = std::make_shared<View>();
    messageRim_->setBackgroundColor(Color{0.5, 0.55, 0.6, 0.45});
    messageRim_->setCornerRadius(7);
    root->addSubview(messageRim_);
    twitterMessageText_ = std::make_shared<TextView>();
    twitterMessageText_->setFont(Font::systemFontOfSize(16));
    twitterMessageText_->setDelegate(this);
    messageRim_->addSubview(twitterMessageText_);
    mark_ = std::make_shared<ImageView>(Rect{}, Image::imageNamed("microblog_mark.svg"));
    root->addSubview(mark_);
    charCount_ = std::make_shared<Label>();
    charCount_->setTextAlignment(TextAlignment::Right);
    charCount_->setFont(Font::boldSystemFontOfSize(15));
    root->addSubview(charCount_);
    root->onLayout = [this] { layoutComposer(); };
    setView(root);
    layoutComposer();
}

void TwitterViewController::layoutComposer() {
    if (!isViewLoaded()) return;
    // The message takes the width of the window and as much height as 140 characters want.
    const Rect b = view()->bounds();
    const double margin = b.width >= 480 ? 20 : 10;
    const double height = std::clamp(b.height - 2 * margin - 40, 88.0, 240.0);
    messageRim_->setFrame({margin, margin, std::max(0.0, b.width - 2 * margin), height});
    twitterMessageText_->setFrame({1, 1, std::max(0.0, messageRim_->frame().width - 2), height - 2});
    const double below = messageRim_->frame().maxY() + 8;
    mark_->setFrame({margin, below, 28, 28});
    charCount_->setFrame({margin + 36, below, std::max(0.0, b.width - 2 * margin - 36), 28});
}

void TwitterViewController::viewDidLoad() {
    setTitle(ShareLocalizedString("Twitter"));
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
        ShareLocalizedString("Post"), BarButtonItem::Style::Bordered, [this](BarButtonItem&) { didPressLogin(); }));
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(
        ShareLocalizedString("Cancel"), BarButtonItem::Style::Bordered, [this](BarButtonItem&) { didPressCancel(); }));
    oAuth_ = std::make_shared<OAuth>();
    oAuth_->loadOAuthTwitterContextFromUserDefaults();
    updateCharCount();

    if (characterCount(prePopURL_) < kShortenFrom) {
        updateTextView(prePopURL_);
        twitterMessageText_->becomeFirstResponder();
        return;
    }
    // The shortener answers off the main thread; without an answer the full address is used.
    std::weak_ptr<ViewController> weak = weak_from_this();
    const std::string url = prePopURL_;
    Worker::detach([weak, url] {
        const std::string shortURL = shortenedURL(url).value_or(url);
        MainQueue::post([weak, shortURL] {
            if (auto self = weak.lock()) static_cast<TwitterViewController&>(*self).removeActionSheetAndUpdateTextView(shortURL);
        });
    });
}

void TwitterViewController::viewDidDisappear(bool) {}

void TwitterViewController::removeActionSheetAndUpdateTextView(const std::string& shortURL) {
    twitterMessageText_->becomeFirstResponder();
    dismissLoadingSheet();
    updateTextView(shortURL);
}

void TwitterViewController::updateTextView(const std::string& url) {
    twitterMessageText_->setText(prePopTitle_ + " - " + url);
    updateCharCount();
}

void TwitterViewController::updateCharCount() {
    const long left = kMaxLength - static_cast<long>(characterCount(twitterMessageText_ ? twitterMessageText_->text() : ""));
    charCount_->setText(ShareLocalizedString("%@ characters left", {std::to_string(left)}));
}

void TwitterViewController::didPressLogin() {
    if (characterCount(twitterMessageText_->text()) > kMaxLength) {
        showAlert("", ShareLocalizedString("Error: The tweet must be less then %@ characters", {std::to_string(kMaxLength)}),
                  ShareLocalizedString(kSTR_CANT_COMPLETE_REQUEST));
        return;
    }
    if (auto setting = MicroblogSettings::unsetAddressSetting()) {
        showAlert(ShareLocalizedString(kUnsetAddressTitle), Share::unsetAddressMessage("Twitter", *setting),
                  ShareLocalizedString("OK"));
        return;
    }
    if (oAuth_->oauth_token_authorized()) return performPost();
    // A sheet over this one: the composer stays where it is underneath, its bar colours carried over.
    loginSheet_.present(*this, oAuth_, this, this, true);
}

void TwitterViewController::performPost(const Dictionary&) {
    twitterMessageText_->resignFirstResponder();
    const std::string message = twitterMessageText_->text();
    const std::string url = ShareServiceURL(MicroblogSettings::apiHost(), "/1/statuses/update.json");
    if (request_) {
        request_->setDelegate(nullptr);
        if (!request_->complete()) request_->cancel();
    }
    request_ = HttpFormDataRequest::requestWithURL(url);
    request_->setPostValue(message, "status");
    request_->addRequestHeader("Authorization", oAuth_->oAuthHeaderForMethod("POST", url, OAuth::Params{{"status", message}}));
    request_->setDownloadCache(nullptr);
    request_->setShouldPresentAuthenticationDialog(false);
    request_->setUseKeychainPersistence(false);
    request_->setUseSessionPersistence(false);
    request_->setDelegate(this);
    request_->startAsynchronous();

    dismissLoadingSheet();
    loadingActionSheet_ = std::make_shared<ActionSheet>(ShareLocalizedString("Posting To Twitter..."), nullptr, "", "");
    loadingActionSheet_->setTag(1);
    ViewController* top = navigationController() && navigationController()->topViewController()
                              ? navigationController()->topViewController()
                              : this;
    loadingActionSheet_->showInView(top->view().get());
}

void TwitterViewController::dismissLoadingSheet() {
    if (auto sheet = std::move(loadingActionSheet_)) sheet->dismissWithClickedButtonIndex(0, true);
}

void TwitterViewController::requestFinished(HttpRequest& request) {
    auto keep = shared_from_this();
    dismissLoadingSheet();
    const int status = request.responseStatusCode();
    if (status >= 200 && status <= 299) return close();
    if (status == 401) {
        // The service no longer takes the stored sign-in: the next Post asks for a new one.
        oAuth_->forget();
        oAuth_->saveOAuthTwitterContextToUserDefaults();
        return showAlert(ShareLocalizedString(kSTR_CANT_COMPLETE_REQUEST),
                         ShareLocalizedString("Twitter did not accept your sign-in. Post again to sign in again."),
                         ShareLocalizedString("OK"));
    }
    showAlert(ShareLocalizedString(kSTR_CANT_COMPLETE_REQUEST),
              ShareLocalizedString("Twitter refused the post (HTTP status %@).", {std::to_string(status)}),
              ShareLocalizedString("OK"));
}

void TwitterViewController::requestFailed(HttpRequest& request) {
    // A refusal the library did not answer with a login is still the service's reply.
    if (request.responseStatusCode() >= 400) return requestFinished(request);
    auto keep = shared_from_this();
    dismissLoadingSheet();
    const std::optional<Error> error = request.error();
    showAlert(ShareLocalizedString(kSTR_CANT_COMPLETE_REQUEST),
              error ? error->description : ShareLocalizedString("The request failed"), ShareLocalizedString("OK"));
}

void TwitterViewController::didPressCancel() { close(); }

void TwitterViewController::close() {
    ViewController* presented = navigationController() ? static_cast<ViewController*>(navigationController()) : this;
    if (presented->presentingViewController()) presented->presentingViewController()->dismissModalViewControllerAnimated(true);
}

void TwitterViewController::twitterLoginPopupDidAuthorize(TwitterLoginPopup&) {
    auto keep = shared_from_this();
    loginSheet_.hide(*this);
    oAuth_->saveOAuthTwitterContextToUserDefaults();
    performPost();
}

void TwitterViewController::twitterLoginPopupDidCancel(TwitterLoginPopup&) { loginSheet_.hide(*this); }

void TwitterViewController::tokenRequestDidFail(TwitterLoginPopup& popup) { showSignInFailure(popup, false); }

void TwitterViewController::authorizationRequestDidFail(TwitterLoginPopup& popup) { showSignInFailure(popup, true); }

void TwitterViewController::showSignInFailure(TwitterLoginPopup& popup, bool pinTyped) {
    // Only a refused PIN is the person's to mend; the service's silence or its own error is said as such.
    const OAuth::ExchangeFailure failure = popup.oAuth() ? popup.oAuth()->lastFailure() : OAuth::ExchangeFailure::None;
    const std::string loginError = ShareLocalizedString("Login Error");
    if (failure == OAuth::ExchangeFailure::NoReply)
        return showAlert(loginError, ShareLocalizedString("Twitter could not be reached. Please try again later."),
                         ShareLocalizedString("OK"));
    if (failure == OAuth::ExchangeFailure::ServerError)
        return showAlert(loginError, ShareLocalizedString("Twitter reported an error. Please try again later."),
                         ShareLocalizedString("OK"));
    if (!pinTyped)
        return showAlert(loginError, ShareLocalizedString("Twitter did not sign you in. Please try again later."),
                         ShareLocalizedString("OK"));
    showAlert(ShareLocalizedString("Token request failed"),
              ShareLocalizedString("Please re-enter the pin.  You can click see pin on the top right to verify it"),
              ShareLocalizedString("OK"));
}

}  // namespace quiven
