#pragma once
// The microblog composer: the page's title and (shortened) address in a text view, the characters left of 140,
// and "Post", which signs in first when needed (the PIN sign-in screen) and then posts the status. The composer
// stays open after a refused or failed post and closes after a post the service took.

#include <memory>
#include <string>

#include "http/HttpRequest.h"
#include "platform/foundation/Value.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "sharing/services/microblog/OAuth.h"
#include "sharing/services/microblog/TwitterLoginPopup.h"

namespace quiven {

class ActionSheet;
class HttpFormDataRequest;
class ImageView;
class Label;

// Receives a user name and password from the basic-auth login screen.
class TwitterCredentialsReceiver {
public:
    virtual ~TwitterCredentialsReceiver() = default;
    virtual void performPost(const Dictionary& credentials) = 0;
};

class TwitterViewController : public ViewController,
                              public TwitterLoginPopupDelegate,
                              public TwitterLoginUiFeedback,
                              public TextViewDelegate,
                              public TwitterCredentialsReceiver,
                              private HttpRequestDelegate {
public:
    static constexpr int kMaxLength = 140;
    // Addresses this long or longer are shortened.
    static constexpr std::size_t kShortenFrom = 26;
    // How long the shortener may take before the full address is used (settable for tests).
    static double shortenTimeoutSeconds();
    static void setShortenTimeoutSeconds(double seconds);

    // The page's address (percent-escaped) and title.
    TwitterViewController(std::string urlString, std::string title);
    ~TwitterViewController() override;

    const std::string& prePopURL() const { return prePopURL_; }
    const std::string& prePopTitle() const { return prePopTitle_; }
    const std::shared_ptr<TextView>& twitterMessageText() const { return twitterMessageText_; }
    const std::shared_ptr<Label>& charCount() const { return charCount_; }
    const std::shared_ptr<ActionSheet>& loadingActionSheet() const { return loadingActionSheet_; }
    const std::shared_ptr<TwitterLoginPopup>& loginPopup() const { return loginSheet_.popup(); }
    const std::shared_ptr<OAuth>& oAuth() const { return oAuth_; }

    // The shortener's answer for an address, on the calling thread (blocks up to the time-out); none when it
    // gave no usable address.
    static std::optional<std::string> shortenedURL(const std::string& url);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;

    // The Post button.
    void didPressLogin();
    void performPost(const Dictionary& credentials = {}) override;
    void didPressCancel();
    void removeActionSheetAndUpdateTextView(const std::string& shortURL);
    void updateTextView(const std::string& url);
    void updateCharCount();

    // TwitterLoginPopupDelegate
    void twitterLoginPopupDidAuthorize(TwitterLoginPopup&) override;
    void twitterLoginPopupDidCancel(TwitterLoginPopup&) override;
    // TwitterLoginUiFeedback
    void tokenRequestDidStart(TwitterLoginPopup&) override {}
    void tokenRequestDidSucceed(TwitterLoginPopup&) override {}
    void tokenRequestDidFail(TwitterLoginPopup&) override;
    void authorizationRequestDidStart(TwitterLoginPopup&) override {}
    void authorizationRequestDidSucceed(TwitterLoginPopup&) override {}
    void authorizationRequestDidFail(TwitterLoginPopup&) override;
    // TextViewDelegate
    void textViewDidChange(TextView&) override { updateCharCount(); }

private:
    void requestFinished(HttpRequest& request) override;
    void requestFailed(HttpRequest& request) override;
    void dismissLoadingSheet();
    void layoutComposer();
    // The screen goes away (it is a modal screen, alone or inside a navigation stack).
    void close();
    // The alert for a failed token exchange: before the PIN was typed, or after.
    void showSignInFailure(TwitterLoginPopup& popup, bool pinTyped);

    std::string prePopURL_;
    std::string prePopTitle_;
    std::shared_ptr<View> messageRim_;
    std::shared_ptr<TextView> twitterMessageText_;
    std::shared_ptr<ImageView> mark_;
    std::shared_ptr<Label> charCount_;
    std::shared_ptr<ActionSheet> loadingActionSheet_;
    TwitterLoginSheet loginSheet_;
    std::shared_ptr<OAuth> oAuth_;
    std::shared_ptr<HttpFormDataRequest> request_;
};

// The number of characters of a UTF-8 text.
std::size_t characterCount(const std::string& text);

}  // namespace quiven
