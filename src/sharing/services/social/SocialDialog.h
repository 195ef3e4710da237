#pragma once
// A floating panel over the whole window with a title bar and a web view that shows one of the social network's
// web dialogs (a post, the sign-in). It watches the page's navigation for an address of the scheme "fbconnect" to
// learn how the dialog ended: "fbconnect://cancel..." cancels (or fails, with an error code), any other such
// address completes. Links the user clicks open in the desktop's browser. The delegate is held until it has been
// told how the dialog ended.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/ui/View.h"
#include "platform/web/WebView.h"

namespace quiven {

class ActivityIndicatorView;
class Button;
class ImageView;
class Label;
class SocialDialog;

class SocialDialogDelegate {
public:
    virtual ~SocialDialogDelegate() = default;
    virtual void dialogDidComplete(SocialDialog&) {}
    virtual void dialogCompleteWithUrl(SocialDialog&, const std::string& /*url*/) {}
    virtual void dialogDidNotCompleteWithUrl(SocialDialog&, const std::string& /*url*/) {}
    virtual void dialogDidNotComplete(SocialDialog&) {}
    virtual void dialogDidFailWithError(SocialDialog&, const Error&) {}
    // Whether a clicked link opens in the desktop's browser (the default); otherwise nothing happens.
    virtual bool dialogShouldOpenURLInExternalBrowser(SocialDialog&, const std::string& /*url*/) { return true; }
};

class SocialLoginDialogDelegate {
public:
    virtual ~SocialLoginDialogDelegate() = default;
    // An expiry of none: the reply gave none.
    virtual void fbDialogLogin(const std::string& token, const std::optional<Date>& expirationDate) = 0;
    // `error` says what went wrong when the sign-in could not be done (none for a refusal or a cancel).
    virtual void fbDialogNotLogin(bool cancelled, const std::optional<Error>& error) = 0;
};

// Opens an address in the desktop's browser; tests install their own.
bool openSocialURLOutside(const std::string& url);
void setSocialURLOpener(std::function<bool(const std::string&)> opener);

class SocialDialog : public View, public WebViewDelegate {
public:
    static constexpr const char* kDefaultTitle = "Connect to Facebook";
    static constexpr Color kBorderGray{0.3, 0.3, 0.3, 0.8};
    static constexpr Color kFacebookBlue{0.42578125, 0.515625, 0.703125, 1.0};
    static constexpr Color kBorderBlue{0.23, 0.35, 0.6, 1.0};
    static constexpr Color kBorderBlack{0.3, 0.3, 0.3, 1.0};
    using Params = std::vector<std::pair<std::string, std::string>>;
    // The panel grows past its size and settles, and fades when it goes.
    static constexpr double kGrowSeconds = 0.2, kBounceSeconds = 0.15, kFadeSeconds = 0.3;

    SocialDialog();
    SocialDialog(std::string serverURL, Params params, std::shared_ptr<SocialDialogDelegate> delegate);
    ~SocialDialog() override;

    const std::shared_ptr<SocialDialogDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<SocialDialogDelegate> delegate) { delegate_ = std::move(delegate); }
    const Params& params() const { return params_; }
    const std::string& serverURL() const { return serverURL_; }
    const std::string& loadingURL() const { return loadingURL_; }
    WebView* webView() const { return webView_.get(); }
    const std::shared_ptr<View>& webHolder() const { return webHolder_; }
    const std::shared_ptr<Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<ActivityIndicatorView>& spinner() const { return spinner_; }
    const std::shared_ptr<View>& modalBackgroundView() const { return modalBackgroundView_; }
    // Shown and not yet dismissed.
    bool isShowing() const { return showing_; }

    // The address with the parameters in its query, each value escaped.
    static std::string generateURL(const std::string& base, const std::optional<Params>& params);
    // The text after the needle up to the next "&" (or the end), percent-decoded; none without the needle.
    static std::optional<std::string> getStringFromUrl(const std::string& url, const std::string& needle);

    std::string title() const;
    void setTitle(const std::string& title);

    // Loads the dialog's page and brings the panel up over the key window.
    void show();
    void load();
    void loadURL(const std::string& url, const std::optional<Params>& params);
    // The close button.
    void cancel();
    virtual void dialogDidSucceed(const std::string& url);
    virtual void dialogDidCancel(const std::string& url);
    void dismissWithSuccess(bool success, bool animated);
    void dismissWithError(const Error& error, bool animated);
    void dismiss(bool animated);
    virtual void dialogWillAppear() {}
    virtual void dialogWillDisappear() {}
    // Lays the panel out for the window's size (called again when the window changes size).
    void sizeToFitOrientation();

    void shouldStartLoadWithRequest(WebView&, const NavigationAction& action, std::shared_ptr<PolicyDecision> d) override;
    // A page the network answers with an error status is not shown: the dialog ends with the error.
    bool shouldShowResponse(WebView&, const ResponseHead& head) override;
    void webViewDidFinishLoad(WebView&) override;
    void didFailLoadWithError(WebView&, const Error& error) override;

protected:
    // The dialog's page could not be had (no reply, an error status): the dialog ends with the error said in
    // words the person can act on.
    virtual void pageFailed(const Error& error);
    // Tells the delegate once, then lets it go.
    std::shared_ptr<SocialDialogDelegate> takeDelegate() { return std::move(delegate_); }

private:
    void build();
    void layoutPanel();
    void postDismissCleanup();
    // Calls step with the fraction of the time gone, frame by frame on the sharing clock, then done.
    void animate(double seconds, std::function<void(double)> step, std::function<void()> done);
    void grow(std::size_t stage, double from);

    std::shared_ptr<SocialDialogDelegate> delegate_;
    Params params_;
    std::string serverURL_;
    std::string loadingURL_;
    std::unique_ptr<WebView> webView_;
    std::shared_ptr<View> webHolder_;
    std::shared_ptr<ActivityIndicatorView> spinner_;
    std::shared_ptr<ImageView> iconView_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> closeButton_;
    std::shared_ptr<View> titleBar_;
    std::vector<std::shared_ptr<View>> outlines_;
    int orientation_ = 0;
    bool showingKeyboard_ = false;
    std::shared_ptr<View> modalBackgroundView_;
    bool showing_ = false;
    bool dismissed_ = false;
    std::uint64_t animationTimer_ = 0;
    int animationFrame_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class SocialLoginDialog : public SocialDialog {
public:
    SocialLoginDialog(std::string serverURL, Params loginParams, SocialLoginDialogDelegate* loginDelegate);

    void dialogDidSucceed(const std::string& url) override;
    void dialogDidCancel(const std::string& url) override;
    void didFailLoadWithError(WebView&, const Error& error) override;

protected:
    void pageFailed(const Error& error) override;

private:
    SocialLoginDialogDelegate* loginDelegate_;
};

}  // namespace quiven
