#pragma once
// The microblog client's demonstration screen "Hello OAuth-Twitter": sign in and out (the PIN sign-in screen),
// read the latest posts, post a status, open the media demonstration. Requests run off the main thread and come
// back to the screen.

#include <memory>

#include "platform/ui/ViewController.h"
#include "sharing/services/microblog/OAuth.h"
#include "sharing/services/microblog/TwitterLoginPopup.h"

namespace quiven {

class Button;
class Label;
class Switch;
class TextField;
class TextView;

class RootViewController : public ViewController, public TwitterLoginPopupDelegate, public TwitterLoginUiFeedback {
public:
    RootViewController();
    ~RootViewController() override;

    const std::shared_ptr<Button>& postButton() const { return postButton_; }
    const std::shared_ptr<Button>& latestTweetsButton() const { return latestTweetsButton_; }
    const std::shared_ptr<Button>& uploadMediaButton() const { return uploadMediaButton_; }
    const std::shared_ptr<TextField>& statusText() const { return statusText_; }
    const std::shared_ptr<Label>& signedInAs() const { return signedInAs_; }
    const std::shared_ptr<TextView>& tweets() const { return tweets_; }
    const std::shared_ptr<Switch>& includeLocation() const { return includeLocation_; }
    const std::shared_ptr<TwitterLoginPopup>& loginPopup() const { return loginSheet_.popup(); }
    const std::shared_ptr<OAuth>& oAuth() const { return oAuth_; }

    void loadView() override;
    void viewDidLoad() override;
    void resetUi();
    void login();
    void logout();
    void didPressLatestTweets();
    void didPressPost();
    void didPressUploadMedia();

    void twitterLoginPopupDidAuthorize(TwitterLoginPopup&) override;
    void twitterLoginPopupDidCancel(TwitterLoginPopup&) override;
    void tokenRequestDidStart(TwitterLoginPopup&) override;
    void tokenRequestDidSucceed(TwitterLoginPopup&) override;
    void tokenRequestDidFail(TwitterLoginPopup&) override;
    void authorizationRequestDidStart(TwitterLoginPopup&) override;
    void authorizationRequestDidSucceed(TwitterLoginPopup&) override;
    void authorizationRequestDidFail(TwitterLoginPopup&) override;

private:
    std::shared_ptr<Button> postButton_;
    std::shared_ptr<Button> latestTweetsButton_;
    std::shared_ptr<Button> uploadMediaButton_;
    std::shared_ptr<TextField> statusText_;
    std::shared_ptr<Label> signedInAs_;
    std::shared_ptr<TextView> tweets_;
    std::shared_ptr<Switch> includeLocation_;
    TwitterLoginSheet loginSheet_;
    std::shared_ptr<OAuth> oAuth_;
};

}  // namespace quiven
