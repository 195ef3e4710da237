#include "CloudLoginController.h"

#include <cmath>

#include "CloudCreateAccountController.h"

#include "common/QuivenStrings.h"
#include "http/HttpRequest.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "sharing/core/Share.h"

namespace quiven {

std::string cloudLoginFailureMessage(const Error& error, const std::string& fallback) {
    if (error.domain != CloudErrorDomain) return "There was an error connecting to Dropbox.";
    if (const Value* e = error.userInfo.find("error")) {
        if (e->isString()) return e->asString();
        if (e->isDictionary() && !e->asDictionary().values().empty()) return e->asDictionary().values()[0].toString();
    }
    return fallback;
}

CloudLoginController::CloudLoginController() : ShareFormController(TableView::Style::Grouped, "Link Account", "Link") {
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(
        BarButtonItem::SystemItem::Cancel, [this](BarButtonItem&) { didPressCancel(); }));
    addSection({{"Email", "email", ShareFormFieldSettings::Text, ""},
                {"Password", "password", ShareFormFieldSettings::Password, ""}},
               std::nullopt, std::nullopt);
    setAutoSelect(true);
    navigationItem().setBackButtonTitle("Link");
}

void CloudLoginController::loadView() {
    ShareFormController::loadView();
    // The button sits under the form, across the bottom of the screen.
    constexpr double kBar = 52;
    auto root = view();
    const Rect bounds = root->bounds();
    tableView()->setFrame({0, 0, bounds.width, bounds.height - kBar});
    createAccountButton_ = std::make_shared<Button>(
        Button::Type::RoundedRect, Rect{std::floor(bounds.width / 2 - 132), bounds.height - kBar + 8, 264, 36});
    createAccountButton_->setTitle("Create Account");
    createAccountButton_->setAutoresizingMask(View::FlexibleTopMargin | View::FlexibleLeftMargin |
                                              View::FlexibleRightMargin);
    createAccountButton_->addTarget(this, [this](Control&) { didPressCreateAccount(); }, Control::TouchUpInside);
    root->addSubview(createAccountButton_);
}

void CloudLoginController::viewDidDisappear(bool animated) {
    // Covered by the create-account screen, the presentation is still up; only its end is the form's end.
    NavigationController* nav = navigationController();
    if (nav && nav->topViewController() != this) return;
    ShareFormController::viewDidDisappear(animated);
}

void CloudLoginController::didPressCreateAccount() {
    if (working_) return;
    NavigationController* nav = navigationController();
    if (!nav) return;
    auto screen = std::make_shared<CloudCreateAccountController>();
    screen->setLoginController(std::static_pointer_cast<CloudLoginController>(shared_from_this()));
    nav->pushViewController(std::move(screen), true);
}

CloudLoginController::~CloudLoginController() = default;

void CloudLoginController::presentFromController(ViewController*) {
    // The delegate and validate hooks keep the screen's work on this object.
    ShareFormController::setDelegate(std::shared_ptr<void>(std::shared_ptr<void>{}, this), [this](ShareFormController&) { didPressLogin(); },
                nullptr);
    Share::currentHelper().showViewController(shared_from_this());
}

void CloudLoginController::didPressLogin() {
    if (working_) return;
    const Dictionary values = formValues();
    const Value* email = values.find("email");
    const Value* password = values.find("password");
    if (!email || email->toString().empty()) return showAlert("Email Required", "Please enter your email.");
    if (!password || password->toString().empty()) return showAlert("Password Required", "Please enter you password.");
    if (!restClient_) {
        auto session = CloudSession::sharedSession();
        if (!session) return showAlert("Unable to Login", "An unknown error has occurred.");
        restClient_ = std::make_unique<CloudRestClient>(session);
        restClient_->setDelegate(this);
    }
    setWorking(true);
    restClient_->loginWithEmail(email->toString(), password->toString());
}

void CloudLoginController::didPressCancel() {
    auto keep = shared_from_this();
    setWorking(false);
    if (restClient_) restClient_.reset();
    close();
    auto delegate = std::move(loginDelegate_);
    if (delegate) delegate->loginControllerDidCancel(*this);
}

void CloudLoginController::setWorking(bool working) {
    working_ = working;
    if (auto item = navigationItem().rightBarButtonItem()) item->setEnabled(!working);
}

void CloudLoginController::showAlert(const std::string& title, const std::string& message) {
    alert_ = std::make_shared<AlertView>(title, message, nullptr, kSTR_OK);
    alert_->show();
}

void CloudLoginController::restClientDidLogin(CloudRestClient&) { accountLinked(); }

void CloudLoginController::accountLinked() {
    auto keep = shared_from_this();
    setWorking(false);
    close();
    auto delegate = std::move(loginDelegate_);
    if (delegate) delegate->loginControllerDidLogin(*this);
}

void CloudLoginController::loginFailedWithError(CloudRestClient&, const Error& error) {
    setWorking(false);
    showAlert("Unable to Login", cloudLoginFailureMessage(error, "An unknown error has occurred."));
}

}  // namespace quiven
