#include "CloudCreateAccountController.h"

#include <utility>

#include "CloudFormTable.h"
#include "CloudLoadingView.h"
#include "CloudLoginController.h"
#include "common/Device.h"
#include "common/QuivenStrings.h"
#include "common/ServiceAddress.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "sharing/core/Share.h"

namespace quiven {

CloudCreateAccountController::CloudCreateAccountController() = default;

CloudCreateAccountController::~CloudCreateAccountController() {
    if (loadingView_) loadingView_->dismissAnimated(false);
}

std::shared_ptr<CloudFormTable> CloudCreateAccountController::tableView() {
    view();
    return tableView_;
}

std::shared_ptr<TextField> CloudCreateAccountController::field(Row row) { return tableView()->field(row); }

void CloudCreateAccountController::loadView() {
    const bool tablet = Device::isIpad();
    tableView_ = std::make_shared<CloudFormTable>(std::vector<std::string>{"First Name", "Last Name", "Email", "Password"},
                                                  108, 182);
    setView(cloudscreens::makeRootView(background_, tableView_));
    if (tablet) {
        tableView_->setTableHeaderView(std::make_shared<View>(Rect{0, 0, CloudFormTable::kWidth, 64}));
        auto sectionHeader = std::make_shared<ImageView>(Rect{}, Image::imageNamed("db_link_header.svg"));
        const Size size = sectionHeader->image() ? sectionHeader->image()->size() : Size{CloudFormTable::kWidth, 53};
        sectionHeader->setFrame({0, 0, size.width, 53});
        tableView_->setSectionHeaderView(sectionHeader);
        createButton_ = cloudscreens::pictureButton("db_create_account_button.svg",
                                                    "db_create_account_button_down.svg", {180, 37});
        createButton_->addTarget(this, [this](Control&) { didPressCreateAccount(); }, Control::TouchUpInside);
        activityIndicator_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::Gray);
        tableView_->setSectionFooterView(cloudscreens::footerWithButton(createButton_, activityIndicator_));
    }

    struct Hints {
        Row row;
        const char* placeholder;
        TextField::ReturnKeyType returnKey;
    };
    for (const Hints& h : {Hints{FirstNameRow, "Ada", TextField::ReturnKeyType::Next},
                           Hints{LastNameRow, "Lovelace", TextField::ReturnKeyType::Next},
                           Hints{EmailRow, "ada@example.org", TextField::ReturnKeyType::Next},
                           Hints{PasswordRow, "Required", TextField::ReturnKeyType::Done}}) {
        auto f = field(h.row);
        f->setPlaceholder(h.placeholder);
        f->setReturnKeyType(h.returnKey);
        f->setAutocorrection(false);
        f->setDelegate(this);
        f->addTarget(this, [this](Control&) { updateActionButton(); }, Control::EditingChanged);
    }
    field(EmailRow)->setKeyboardType(TextField::KeyboardType::Email);
    field(EmailRow)->setAutocapitalization(TextField::Autocapitalization::None);
    field(PasswordRow)->setSecureTextEntry(true);
    tableView_->setSelectionHandler([this](std::size_t row) { field(static_cast<Row>(row))->becomeFirstResponder(); });
}

void CloudCreateAccountController::viewDidLoad() {
    if (Device::isIpad()) {
        setTitle("Create Dropbox Account");
    } else {
        setTitle("Create Account");
        navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
            "Create", BarButtonItem::Style::Done, [this](BarButtonItem&) { didPressCreateAccount(); }));
    }
    updateActionButton();
}

void CloudCreateAccountController::viewWillAppear(bool) { updateActionButton(); }

void CloudCreateAccountController::viewDidAppear(bool) {
    if (!working_) field(FirstNameRow)->becomeFirstResponder();
}

void CloudCreateAccountController::updateActionButton() {
    auto item = navigationItem().rightBarButtonItem();
    if (!item || !tableView_) return;
    bool filled = true;
    for (Row row : {FirstNameRow, LastNameRow, EmailRow, PasswordRow}) filled = filled && !field(row)->text().empty();
    item->setEnabled(filled && !loadingView_);
}

bool CloudCreateAccountController::textFieldShouldReturn(TextField& f) {
    for (Row row : {FirstNameRow, LastNameRow, EmailRow}) {
        if (&f != field(row).get()) continue;
        field(static_cast<Row>(row + 1))->becomeFirstResponder();
        return true;
    }
    didPressCreateAccount();
    return true;
}

void CloudCreateAccountController::didPressCreateAccount() {
    if (working_) return;
    view();
    const std::string firstName = field(FirstNameRow)->text(), lastName = field(LastNameRow)->text();
    const std::string email = field(EmailRow)->text(), password = field(PasswordRow)->text();
    if (firstName.empty()) return showAlert("First Name Required", "Please enter your first name.");
    if (lastName.empty()) return showAlert("Last Name Required", "Please enter your last name.");
    if (email.empty()) return showAlert("Email Address Required", "Please enter your email address.");
    if (password.empty()) return showAlert("Password Required", "Please enter your desired password");
    if (auto setting = CloudRestClient::unsetAddressSetting())
        return showAlert(kUnsetAddressTitle, Share::unsetAddressMessage("Dropbox", *setting));
    if (!restClient_) {
        auto session = CloudSession::sharedSession();
        if (!session) return showAlert("Create Account Failed", "An unknown error occured.");
        restClient_ = std::make_unique<CloudRestClient>(session);
        restClient_->setDelegate(this);
    }
    if (Device::isIpad())
        for (Row row : {FirstNameRow, LastNameRow, EmailRow, PasswordRow}) field(row)->resignFirstResponder();
    setWorking(true);
    email_ = email;
    password_ = password;
    if (hasCreatedAccount_)
        restClient_->loginWithEmail(email, password);
    else
        restClient_->createAccount(email, password, firstName, lastName);
}

void CloudCreateAccountController::setWorking(bool working) {
    working_ = working;
    if (isViewLoaded()) view()->setUserInteractionEnabled(!working);
    if (Device::isIpad()) {
        if (activityIndicator_) working ? activityIndicator_->startAnimating() : activityIndicator_->stopAnimating();
    } else if (working && !loadingView_) {
        loadingView_ = std::make_shared<CloudLoadingView>("Creating Account");
        loadingView_->show();
    } else if (!working && loadingView_) {
        std::exchange(loadingView_, nullptr)->dismissAnimated(false);
    }
    updateActionButton();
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
        Share::currentHelper().hideCurrentViewControllerAnimated(true);
}

void CloudCreateAccountController::loginFailedWithError(CloudRestClient&, const Error&) {
    setWorking(false);
    // The account exists now with these two: the next press logs in with them again.
    field(EmailRow)->setEnabled(false);
    field(PasswordRow)->setEnabled(false);
    showAlert("Login Failed", "Please try again.");
}

}  // namespace quiven
