#include "UploadMedia.h"

#include "http/HttpFormDataRequest.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "sharing/core/Share.h"
#include "sharing/services/ServiceURL.h"
#include "sharing/json/Json.h"
#include "sharing/services/microblog/MicroblogCall.h"
#include "sharing/services/microblog/MicroblogSettings.h"

namespace quiven {

void UploadMedia::loadView() {
    auto root = std::make_shared<View>(Rect{0, 0, 540, 576});
    // Opaque also where the screen is a sheet over another one.
    root->setBackgroundColor(Color::white());
    const double width = root->bounds().width;
    imageView_ = std::make_shared<ImageView>(Rect{20, 16, 160, 160});
    root->addSubview(imageView_);
    pickButton_ = std::make_shared<Button>(Button::Type::RoundedRect, Rect{200, 16, 160, 40});
    pickButton_->setTitle(ShareLocalizedString("Pick image"));
    pickButton_->addTarget(this, [this](Control&) { didPressPickImage(); }, Control::TouchUpInside);
    root->addSubview(pickButton_);
    profileLabel_ = std::make_shared<Label>(Rect{200, 66, width - 220, 24}, ShareLocalizedString("Profile image"));
    root->addSubview(profileLabel_);
    postProfileImageButton_ = std::make_shared<Button>(Button::Type::RoundedRect, Rect{200, 92, 160, 40});
    postProfileImageButton_->setTitle(ShareLocalizedString("Post profile image"));
    postProfileImageButton_->addTarget(this, [this](Control&) { didPressPostProfileImage(); }, Control::TouchUpInside);
    root->addSubview(postProfileImageButton_);
    twitpicLabel_ = std::make_shared<Label>(Rect{200, 142, width - 220, 24}, ShareLocalizedString("Image host"));
    root->addSubview(twitpicLabel_);
    postButton_ = std::make_shared<Button>(Button::Type::RoundedRect, Rect{200, 168, 160, 40});
    postButton_->setTitle(ShareLocalizedString("Post image"));
    postButton_->addTarget(this, [this](Control&) { didPressPostImage(); }, Control::TouchUpInside);
    root->addSubview(postButton_);
    textView_ = std::make_shared<TextView>(Rect{20, 220, width - 40, 80});
    textView_->setEditable(false);
    textView_->setAutoresizingMask(View::FlexibleWidth);
    root->addSubview(textView_);
    for (View* v : {static_cast<View*>(postButton_.get()), static_cast<View*>(postProfileImageButton_.get()),
                    static_cast<View*>(profileLabel_.get()), static_cast<View*>(twitpicLabel_.get())})
        v->setHidden(true);
    setView(root);
}

void UploadMedia::viewDidLoad() { setTitle(ShareLocalizedString("Upload media demo")); }

void UploadMedia::imagePickerControllerDidFinishPickingImage(std::shared_ptr<Image> image) {
    Log("image picker did finish");
    imageView_->setImage(std::move(image));
    for (View* v : {static_cast<View*>(postButton_.get()), static_cast<View*>(postProfileImageButton_.get()),
                    static_cast<View*>(profileLabel_.get()), static_cast<View*>(twitpicLabel_.get())})
        v->setHidden(false);
}

void UploadMedia::imagePickerControllerDidCancel() { Log("image picker did cancel"); }

void UploadMedia::didPressPostProfileImage() {
    if (!imageView_->image() || !oAuth_) return;
    const std::string url =
        ShareServiceURL(MicroblogSettings::apiHost(), "/1/account/update_profile_image.json");
    auto request = HttpFormDataRequest::requestWithURL(url);
    request->addRequestHeader("Authorization", oAuth_->oAuthHeaderForMethod("POST", url, std::nullopt));
    request->setPostFormat(MultipartFormDataPostFormat);
    request->setData(imageView_->image()->jpegData(0.8), "myProfileImage.jpg", "image/jpeg", "image");
    sendMicroblogCall(request, weak_from_this(), [](const MicroblogReply& reply) {
        Logf("Got HTTP status code from Twitter after posting profile image: %d", reply.status);
        Logf("Response string: %s", reply.body.c_str());
    });
}

void UploadMedia::didPressPostImage() {
    if (!imageView_->image() || !oAuth_) return;
    if (Share::isUnsetAddress(MicroblogSettings::imageHost()))
        return textView_->setText(Share::unsetAddressMessage("TwitPic", MicroblogSettings::kImageHostKey));
    const std::string verify =
        ShareServiceURL(MicroblogSettings::apiHost(), "/1/account/verify_credentials.json");
    auto request =
        HttpFormDataRequest::requestWithURL(ShareServiceURL(MicroblogSettings::imageHost(), "/2/upload.json"));
    request->addRequestHeader("X-Auth-Service-Provider", verify);
    request->addRequestHeader("X-Verify-Credentials-Authorization", oAuth_->oAuthHeaderForMethod("GET", verify, std::nullopt));
    request->setPostFormat(MultipartFormDataPostFormat);
    request->setData(imageView_->image()->jpegData(0.8), "media");
    // The image host gave this program its own key.
    request->setPostValue(MicroblogSettings::imageHostAPIKey(), "key");
    sendMicroblogCall(request, weak_from_this(), [this](const MicroblogReply& reply) {
        Logf("Got HTTP status code from TwitPic: %d", reply.status);
        const std::optional<Value> answer = JSONValue(reply.body);
        if (answer && answer->isDictionary())
            textView_->setText(ShareLocalizedString("Posted image URL: %@", {answer->asDictionary()["url"].toString()}));
    });
}

}  // namespace quiven
