#include "CloudCreateAccountController.h"

#include "CloudLoginController.h"
#include "common/QuivenStrings.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"

namespace quiven {

namespace {
constexpr IndexPath kEmailRow{0, 2};
constexpr IndexPath kPasswordRow{0, 3};
}  // namespace

CloudCreateAccountController::CloudCreateAccountController()
    : ShareFormController(TableView::Style::Grouped, "Create Account", "Create") {
    // Pushed over the link screen: its back button leads there.
    navigationItem().setLeftBarButtonItem(nullptr);
    addSection({{"First Name", "firstName", ShareFormFieldSettings::Text, ""},
                {"Last Name", "lastName", ShareFormFieldSettings::Text, ""},
                {"Email", "email", ShareFormFieldSettings::Text, ""},
                {"Password", "password", ShareFormFieldSettings::Password, ""}},
               std::nullopt, std::nullopt);
    setAutoSelect(true);
    ShareFormController::setDelegate(std::shared_ptr<void>(std::shared_ptr<void>{}, this),
                                     [this](ShareFormController&) { didPressCreateAccount(); }, nullptr);
}

CloudCreateAccountController::~CloudCreateAccountController() = default;

void CloudCreateAccountController::didPressCreateAccount() {
    if (working_) return;
    const Dictionary values = formValues();
    auto text = [&](const char* key) {
        const Value* v = values.find(key);
        return v ? v->toString() : std::string();
    };
    const std::string firstName = text("firstName"), lastName = text("lastName");
    const std::string email = text("email"), password = text("password");
    if (firstName.empty()) return showAlert("First Name Required", "Please enter your first name.");
    if (lastName.empty()) return showAlert("Last Name Required", "Please enter your last name.");
    if (email.empty()) return showAlert("Email Address Required", "Please enter your email address.");
    if (password.empty()) return showAlert("Password Required", "Please enter your desired password");
    if (!restClient_) {
        auto session = CloudSession::sharedSession();
        if (!session) return showAlert("Create Account Failed", "An unknown error occured.");
        restClient_ = std::make_unique<CloudRestClient>(session);
        restClient_->setDelegate(this);
    }
    setWorking(true);
    email_ = email;
    password_ = password;
    if (hasCreatedAccount_)
        restClient_->loginWithEmail(email, password);
    else
        restClient_->createAccount(email, password, firstName, lastName);
}

void CloudCreateAccountController::viewDidDisappear(bool animated) {
    // Popped back to the link screen, the presentation is still up; only its end is the form's end.
    NavigationController* nav = navigationController();
    if (nav && nav->topViewController() != this) return;
    ShareFormController::viewDidDisappear(animated);
}

void CloudCreateAccountController::setWorking(bool working) {
    working_ = working;
    if (auto item = navigationItem().rightBarButtonItem()) item->setEnabled(!working);
}

void CloudCreateAccountController::showAlert(const std::string& title, const std::string& message) {
    alert_ = std::make_shared<AlertView>(title, message, nullptr, kSTR_OK);
    alert_->show();
}

void CloudCreateAccountController::restClientCreatedAccount(CloudRestClient& client) {
    hasCreatedAccount_ = true;
    client.loginWithEmail(email_, password_);
}

void CloudCreateAccountController::createAccountFailedWithError(CloudRestClient&, const Error& error) {
    setWorking(false);
    showAlert("Create Account Failed", cloudLoginFailureMessage(error, "An unknown error occured."));
}

void CloudCreateAccountController::restClientDidLogin(CloudRestClient&) {
    auto keep = shared_from_this();
    setWorking(false);
    if (auto login = loginController())
        login->accountLinked();
    else
        close();
}

void CloudCreateAccountController::loginFailedWithError(CloudRestClient&, const Error&) {
    setWorking(false);
    // The account exists now with these two: the next press logs in with them again.
    for (IndexPath row : {kEmailRow, kPasswordRow})
        if (auto cell = cellAt(row)) cell->getTextField()->setEnabled(false);
    showAlert("Login Failed", "Please try again.");
}

}  // namespace quiven
