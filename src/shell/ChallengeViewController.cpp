/*
 * Shows the login screen for an HTTP authentication challenge and hands the typed login on for the
 * next request. fromNotification reads the challenge out of a notification's dictionary,
 * makeScreen wraps the screen in the themed navigation controller, and loadView then viewDidLoad
 * build the fields, fill them from a saved login and, on a retry, show the refusal. Submit stores
 * the login with LoginHandOver, calls the relaunch callback with the page's address and dismisses
 * the screen; Save stores name and password joined by kSeparator under a key built from the page's
 * base address.
 */
#include "shell/ChallengeViewController.h"

#include "common/BaseURL.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "shell/ColoredUINavigationController.h"
#include "shell/LoginHandOver.h"
#include "store/FormFields.h"

namespace quiven {

ChallengeViewController::ChallengeViewController(AuthenticationChallenge::Info challenge, std::string url,
                                                 Relaunch relaunch, std::optional<std::string> refusedUser)
    : challenge_(std::move(challenge)), url_(std::move(url)), relaunch_(std::move(relaunch)),
      refusedUser_(std::move(refusedUser)) {}

std::shared_ptr<ChallengeViewController> ChallengeViewController::fromNotification(const Dictionary& info,
                                                                                   Relaunch relaunch) {
    AuthenticationChallenge::Info c;
    std::optional<std::string> refusedUser;
    // A missing or non-dictionary "challenge" leaves every challenge field at its default; the
    // screen is still built for the notification's "URL".
    if (const Value* challenge = info.find("challenge"); challenge && challenge->isDictionary()) {
        const Dictionary& d = challenge->asDictionary();
        c.host = d["host"].toString();
        c.port = static_cast<int>(d["port"].toInteger());
        c.realm = d["realm"].toString();
        c.scheme = d["scheme"].toString();
        c.proxy = d["proxy"].toBool();
        c.retry = d["retry"].toBool();
        c.proposedUser = d["proposedUser"].toString();
        // refusedUser is kept only when it is a string, so otherwise it stays nullopt and
        // viewDidLoad falls back to the proposed user.
        if (const Value* user = d.find("refusedUser"); user && user->isString()) refusedUser = user->asString();
    }
    return std::make_shared<ChallengeViewController>(std::move(c), info["URL"].toString(), std::move(relaunch),
                                                     std::move(refusedUser));
}

std::shared_ptr<ViewController> ChallengeViewController::makeScreen(const Dictionary& info, Relaunch relaunch) {
    return std::make_shared<ColoredUINavigationController>(fromNotification(info, std::move(relaunch)));
}

void ChallengeViewController::loadView() {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 300});
    root->setBackgroundColor(Color{0.93, 0.93, 0.95, 1});
    setView(root);
    // Which site asks, so that a login is never typed for another one by mistake.
    std::string where = challenge_.host + (challenge_.port ? ":" + std::to_string(challenge_.port) : "");
    if (!challenge_.realm.empty()) where += " \u2014 " + challenge_.realm;
    site_ = std::make_shared<Label>(Rect{20, 16, 280, 22}, where);
    site_->setAutoresizingMask(View::FlexibleWidth);
    root->addSubview(site_);

    // Each field is 280 points wide at x 20, grows with the screen's width, and is added to the
    // root view before it is returned.
    auto field = [&](double y, const std::string& placeholder) {
        auto f = std::make_shared<TextField>(Rect{20, y, 280, 34});
        f->setBorderStyle(TextField::BorderStyle::RoundedRect);
        f->setPlaceholder(placeholder);
        f->setAutocorrection(false);
        f->setAutocapitalization(TextField::Autocapitalization::None);
        f->setAutoresizingMask(View::FlexibleWidth);
        root->addSubview(f);
        return f;
    };
    username_ = field(50, LocalizedString("User Name"));
    password_ = field(94, LocalizedString("Password"));
    password_->setSecureTextEntry(true);
    // Return in the password field submits, the same as the Submit bar button.
    password_->addTarget(this, [this](Control&) { didPressSubmitButton(); }, Control::EditingDidEndOnExit);

    saveButton_ = std::make_shared<Button>(Button::Type::RoundedRect, Rect{20, 140, 280, 36});
    saveButton_->setTitle(LocalizedString("Save"));
    saveButton_->setAutoresizingMask(View::FlexibleWidth);
    saveButton_->addTarget(this, [this](Control&) { didPressSaveButton(); }, Control::TouchUpInside);
    root->addSubview(saveButton_);

    errorMessage_ = std::make_shared<Label>(Rect{20, 186, 280, 44});
    errorMessage_->setTextColor(Color{0.75, 0.1, 0.1, 1});
    errorMessage_->setNumberOfLines(2);
    errorMessage_->setAutoresizingMask(View::FlexibleWidth);
    root->addSubview(errorMessage_);
}

void ChallengeViewController::viewDidLoad() {
    setTitle("Authentication");
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(
        LocalizedString("Cancel"), BarButtonItem::Style::Bordered, [this](BarButtonItem&) { didPressCloseButton(); }));
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
        LocalizedString("Submit"), BarButtonItem::Style::Bordered, [this](BarButtonItem&) { didPressSubmitButton(); }));
    // The saved login is filled first, so on a retry the name and empty password set below
    // override it.
    didPressFillButton();
    if (challenge_.retry) {
        // The same site asks again: the login it was given is refused. The name stays for a second try; the
        // password that failed does not.
        std::string user = refusedUser_.value_or(challenge_.proposedUser);
        if (!user.empty()) username_->setText(user);
        password_->setText("");
        errorMessage_->setText(LocalizedString(kRefused));
    }
}

void ChallengeViewController::viewDidAppear(bool) {
    // After a refusal with the name kept, only the password is left to type.
    if (challenge_.retry && !username_->text().empty())
        password_->becomeFirstResponder();
    else
        username_->becomeFirstResponder();
}

// Fill and save use this one key, built from FormFields' auth prefix and the page's base address,
// so every page sharing that base address shares the saved login.
std::string ChallengeViewController::formString() const { return FormFields::htAuthPrefix() + BaseURL::getBase(url_); }

void ChallengeViewController::didPressFillButton() {
    auto value = FormFields::fieldsForPath(formString());
    // With no saved value, or one of five characters or fewer, the fields are left as they are.
    if (!value || value->size() <= 5) return;
    std::string sep = kSeparator;
    std::size_t at = value->find(sep);
    // Exactly two parts: a separator inside the name or the password makes the value unusable.
    if (at == std::string::npos || value->find(sep, at + sep.size()) != std::string::npos) return;
    username_->setText(value->substr(0, at));
    password_->setText(value->substr(at + sep.size()));
}

void ChallengeViewController::didPressSaveButton() {
    // Stored under the same key didPressFillButton reads, as the name, kSeparator, then the
    // password.
    FormFields::addField(formString(), username_->text() + kSeparator + password_->text());
}

void ChallengeViewController::didPressSubmitButton() {
    // The login answers only the next challenge of this host, port and realm.
    LoginHandOver::setLogin(challenge_, username_->text(), password_->text());
    // Holds a strong reference so the screen stays alive through the relaunch callback and the
    // dismissal, even if either drops its last other owner.
    auto self = shared_from_this();
    // Without a relaunch callback the login is still handed over and the screen still closes.
    if (relaunch_) relaunch_(url_);
    didPressCloseButton();
}

void ChallengeViewController::didPressCloseButton() {
    // When wrapped by makeScreen, the navigation controller is what was presented, so it is the
    // one dismissed; otherwise this screen dismisses itself, and nothing happens if it was never
    // presented.
    ViewController* shown = navigationController() ? static_cast<ViewController*>(navigationController()) : this;
    if (shown->presentingViewController()) shown->dismissModalViewControllerAnimated(true);
}

}  // namespace quiven
