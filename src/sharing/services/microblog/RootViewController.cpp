#include "RootViewController.h"

#include "http/HttpFormDataRequest.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "sharing/core/Share.h"
#include "sharing/services/ServiceURL.h"
#include "sharing/json/Json.h"
#include "sharing/services/microblog/MicroblogCall.h"
#include "sharing/services/microblog/MicroblogSettings.h"
#include "sharing/services/microblog/UploadMedia.h"

namespace quiven {

RootViewController::RootViewController() = default;

RootViewController::~RootViewController() = default;

void RootViewController::loadView() {
    auto root = std::make_shared<View>(Rect{0, 0, 540, 576});
    // Opaque also where the screen is a sheet over another one.
    root->setBackgroundColor(Color::white());
    const double width = root->bounds().width;
    signedInAs_ = std::make_shared<Label>(Rect{20, 16, width - 40, 24});
    signedInAs_->setAutoresizingMask(View::FlexibleWidth);
    root->addSubview(signedInAs_);
    statusText_ = std::make_shared<TextField>(Rect{20, 48, width - 40, 36});
    statusText_->setBorderStyle(TextField::BorderStyle::RoundedRect);
    statusText_->setAutoresizingMask(View::FlexibleWidth);
    root->addSubview(statusText_);
    auto locationLabel = std::make_shared<Label>(Rect{20, 94, 200, 31}, ShareLocalizedString("Include location"));
    root->addSubview(locationLabel);
    includeLocation_ = std::make_shared<Switch>(Rect{230, 94, 51, 31});
    root->addSubview(includeLocation_);
    postButton_ = std::make_shared<Button>(Button::Type::RoundedRect, Rect{20, 136, 120, 40});
    postButton_->setTitle(ShareLocalizedString("Post"));
    postButton_->addTarget(this, [this](Control&) { didPressPost(); }, Control::TouchUpInside);
    root->addSubview(postButton_);
    latestTweetsButton_ = std::make_shared<Button>(Button::Type::RoundedRect, Rect{150, 136, 160, 40});
    latestTweetsButton_->setTitle(ShareLocalizedString("Latest tweets"));
    latestTweetsButton_->addTarget(this, [this](Control&) { didPressLatestTweets(); }, Control::TouchUpInside);
    root->addSubview(latestTweetsButton_);
    uploadMediaButton_ = std::make_shared<Button>(Button::Type::RoundedRect, Rect{320, 136, 160, 40});
    uploadMediaButton_->setTitle(ShareLocalizedString("Upload media"));
    uploadMediaButton_->addTarget(this, [this](Control&) { didPressUploadMedia(); }, Control::TouchUpInside);
    root->addSubview(uploadMediaButton_);
    tweets_ = std::make_shared<TextView>(Rect{20, 190, width - 40, root->bounds().height - 210});
    tweets_->setEditable(false);
    tweets_->setAutoresizingMask(View::FlexibleSize);
    root->addSubview(tweets_);
    setView(root);
}

void RootViewController::viewDidLoad() {
    setTitle(ShareLocalizedString("Hello OAuth-Twitter"));
    oAuth_ = std::make_shared<OAuth>();
    oAuth_->loadOAuthTwitterContextFromUserDefaults();
    resetUi();
    tweets_->setFont(Font::systemFontOfSize(12));
}

void RootViewController::resetUi() {
    const bool authorized = oAuth_->oauth_token_authorized();
    tweets_->setText("");
    tweets_->setHidden(!authorized);
    uploadMediaButton_->setHidden(!authorized);
    latestTweetsButton_->setHidden(!authorized);
    postButton_->setEnabled(authorized);
    statusText_->setEnabled(authorized);
    includeLocation_->setEnabled(authorized);
    if (authorized) {
        signedInAs_->setText(ShareLocalizedString("Logged in as %@.", {oAuth_->screen_name()}));
        Logf("Resetting UI to authorized state. Twitter user: %s", oAuth_->screen_name().c_str());
        navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
            ShareLocalizedString("Log out"), BarButtonItem::Style::Bordered, [this](BarButtonItem&) { logout(); }));
    } else {
        signedInAs_->setText("");
        statusText_->setText("");
        Log("Resetting UI to non-authorized state.");
        navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
            ShareLocalizedString("Log in"), BarButtonItem::Style::Bordered, [this](BarButtonItem&) { login(); }));
    }
    statusText_->resignFirstResponder();
}

void RootViewController::login() { loginSheet_.present(*this, oAuth_, this, this, false); }

void RootViewController::twitterLoginPopupDidAuthorize(TwitterLoginPopup&) {
    loginSheet_.hide(*this);
    oAuth_->saveOAuthTwitterContextToUserDefaults();
    resetUi();
}

void RootViewController::twitterLoginPopupDidCancel(TwitterLoginPopup&) { loginSheet_.hide(*this); }

void RootViewController::tokenRequestDidStart(TwitterLoginPopup&) { Log("token request did start"); }
void RootViewController::tokenRequestDidSucceed(TwitterLoginPopup&) { Log("token request did succeed"); }
void RootViewController::tokenRequestDidFail(TwitterLoginPopup&) { Log("token request did fail"); }
void RootViewController::authorizationRequestDidStart(TwitterLoginPopup&) { Log("authorization request did start"); }
void RootViewController::authorizationRequestDidSucceed(TwitterLoginPopup&) { Log("authorization request did succeed"); }
void RootViewController::authorizationRequestDidFail(TwitterLoginPopup&) { Log("token request did fail"); }

void RootViewController::logout() {
    oAuth_->forget();
    oAuth_->saveOAuthTwitterContextToUserDefaults();
    resetUi();
}

void RootViewController::didPressLatestTweets() {
    const std::string url = ShareServiceURL(MicroblogSettings::apiHost(), "/1/statuses/user_timeline.json");
    const OAuth::Params params{{"count", "5"}};
    auto request = HttpRequest::requestWithURL(url + "?count=" + params.at("count"));
    request->addRequestHeader("Authorization", oAuth_->oAuthHeaderForMethod("GET", url, params));
    std::weak_ptr<ViewController> weak = weak_from_this();
    sendMicroblogCall(request, weak, [this](const MicroblogReply& reply) {
        Logf("Got statuses. HTTP result code: %d", reply.status);
        const std::optional<Value> posts = reply.status >= 200 && reply.status <= 299 ? JSONValue(reply.body) : std::nullopt;
        if (!posts || !posts->isArray()) return;
        std::string text = tweets_->text();
        for (const Value& post : posts->asArray()) text += post["text"].toString() + "\n";
        tweets_->setText(text);
    });
}

void RootViewController::didPressPost() {
    const std::string url = ShareServiceURL(MicroblogSettings::apiHost(), "/1/statuses/update.json");
    OAuth::Params params{{"status", statusText_->text()}};
    if (includeLocation_->isOn()) {
        params["lat"] = "37.33182";
        params["long"] = "-122.03118";
    }
    auto request = HttpFormDataRequest::requestWithURL(url);
    for (const auto& [name, value] : params) request->setPostValue(value, name);
    request->addRequestHeader("Authorization", oAuth_->oAuthHeaderForMethod("POST", url, params));
    sendMicroblogCall(request, weak_from_this(),
                      [](const MicroblogReply& reply) { Logf("Status posted. HTTP result code: %d", reply.status); });
    statusText_->setText("");
}

void RootViewController::didPressUploadMedia() {
    auto media = std::make_shared<UploadMedia>();
    media->setOAuth(oAuth_);
    if (auto* nav = navigationController()) nav->pushViewController(media, true);
}

}  // namespace quiven
