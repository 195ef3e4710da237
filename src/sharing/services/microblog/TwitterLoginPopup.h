#pragma once
// The PIN sign-in: a request token, the service's authorize page in a web view (its own screen, pushed on this
// screen's navigation stack), the PIN the page shows typed back here, and the access token. The blocking
// exchanges run on an operation queue; their answers come back to the main thread before any screen work.

#include <memory>
#include <string>

#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"
#include "sharing/services/microblog/OAuth.h"

namespace quiven {

class Button;
class ImageView;
class Label;
class OperationQueue;
class ScrollView;
class TextField;
class TwitterLoginPopup;
class View;

class TwitterLoginPopupDelegate {
public:
    virtual ~TwitterLoginPopupDelegate() = default;
    virtual void twitterLoginPopupDidAuthorize(TwitterLoginPopup&) = 0;
    virtual void twitterLoginPopupDidCancel(TwitterLoginPopup&) = 0;
};

class TwitterLoginUiFeedback {
public:
    virtual ~TwitterLoginUiFeedback() = default;
    virtual void tokenRequestDidStart(TwitterLoginPopup&) = 0;
    virtual void tokenRequestDidSucceed(TwitterLoginPopup&) = 0;
    virtual void tokenRequestDidFail(TwitterLoginPopup&) = 0;
    virtual void authorizationRequestDidStart(TwitterLoginPopup&) = 0;
    virtual void authorizationRequestDidSucceed(TwitterLoginPopup&) = 0;
    virtual void authorizationRequestDidFail(TwitterLoginPopup&) = 0;
};

// Holds the authorize page inside the sign-in screen's navigation stack.
class TwitterWebViewController : public ViewController {
public:
    // The sign-in screen (not held: it holds this holder).
    std::shared_ptr<ViewController> managingVc() const { return managingVc_.lock(); }
    void setManagingVc(const std::shared_ptr<ViewController>& vc) { managingVc_ = vc; }

private:
    std::weak_ptr<ViewController> managingVc_;
};

class TwitterLoginPopup : public ViewController,
                          public OAuthTwitterCallbacks,
                          public NavigationControllerDelegate,
                          public WebViewDelegate {
public:
    TwitterLoginPopup();
    ~TwitterLoginPopup() override;

    TwitterLoginPopupDelegate* delegate() const { return delegate_; }
    void setDelegate(TwitterLoginPopupDelegate* delegate) { delegate_ = delegate; }
    TwitterLoginUiFeedback* uiDelegate() const { return uiDelegate_; }
    void setUiDelegate(TwitterLoginUiFeedback* delegate) { uiDelegate_ = delegate; }
    const std::shared_ptr<OAuth>& oAuth() const { return oAuth_; }
    void setOAuth(std::shared_ptr<OAuth> oAuth) { oAuth_ = std::move(oAuth); }

    const std::shared_ptr<TextField>& pinField() const { return pinField_; }
    const std::shared_ptr<Button>& getPinButton() const { return getPinButton_; }
    const std::shared_ptr<Button>& signInButton() const { return signInButton_; }
    const std::shared_ptr<Label>& typePinBelow() const { return typePinBelow_; }
    const std::shared_ptr<ImageView>& signInBullet2() const { return signInBullet2_; }
    WebView* webView() const { return webView_.get(); }
    const std::shared_ptr<TwitterWebViewController>& webViewController() const { return webViewController_; }
    bool willBeEditingPin() const { return willBeEditingPin_; }
    // The authorize page of a request token.
    static std::string authorizeURL(const std::string& requestToken);

    void loadView() override;
    void viewDidLoad() override;

    void getPin();
    void savePin();
    void seePinAgain();
    void cancel();
    void fixSignInButtonPosition();
    void focusPinField();
    // Places the steps for the window's size (and the sign-in button for its shape).
    void layoutSteps();
    const std::shared_ptr<ScrollView>& scrollView() const { return scrollView_; }

    // OAuthTwitterCallbacks, from the queue's thread.
    void requestTwitterTokenDidSucceed(OAuth&) override;
    void requestTwitterTokenDidFail(OAuth&) override;
    void authorizeTwitterTokenDidSucceed(OAuth&) override;
    void authorizeTwitterTokenDidFail(OAuth&) override;

    // NavigationControllerDelegate
    void willShowViewController(NavigationController&, ViewController& controller, bool animated) override;
    void didShowViewController(NavigationController&, ViewController& controller, bool animated) override;

    // WebViewDelegate
    void webViewDidStartLoad(WebView&) override;
    void webViewDidFinishLoad(WebView&) override;
    void didFailLoadWithError(WebView&, const Error&) override;

private:
    // Runs the blocking work on the queue; this screen stays alive until it has ended, and is let go on the main
    // thread.
    void enqueue(std::function<void(OAuth&)> work);
    // Runs the block on the main thread while this screen is there.
    void onMain(std::function<void(TwitterLoginPopup&)> block);
    void requestTokenSucceeded();

    TwitterLoginPopupDelegate* delegate_ = nullptr;
    TwitterLoginUiFeedback* uiDelegate_ = nullptr;
    std::shared_ptr<OperationQueue> queue_;
    std::shared_ptr<OAuth> oAuth_;
    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<ImageView> mark_;
    std::shared_ptr<Label> heading_;
    std::shared_ptr<ImageView> signInBullet1_;
    std::shared_ptr<Label> intro_;
    std::shared_ptr<TextField> pinField_;
    std::shared_ptr<Button> getPinButton_;
    std::shared_ptr<Button> signInButton_;
    std::shared_ptr<Label> typePinBelow_;
    std::shared_ptr<ImageView> signInBullet2_;
    std::unique_ptr<WebView> webView_;
    std::shared_ptr<TwitterWebViewController> webViewController_;
    bool willBeEditingPin_ = false;
};

// The PIN sign-in as a screen that signs in through it keeps it: made once, shown as a sheet over the screen (over
// its navigation controller when it has one) and put away again; let go with its delegates cleared.
class TwitterLoginSheet {
public:
    ~TwitterLoginSheet();
    const std::shared_ptr<TwitterLoginPopup>& popup() const { return popup_; }
    // `matchBar`: the sheet's bar takes the colours of the screen's navigation bar.
    void present(ViewController& screen, const std::shared_ptr<OAuth>& oAuth, TwitterLoginPopupDelegate* delegate,
                 TwitterLoginUiFeedback* feedback, bool matchBar);
    void hide(ViewController& screen);

private:
    std::shared_ptr<TwitterLoginPopup> popup_;
};

}  // namespace quiven
