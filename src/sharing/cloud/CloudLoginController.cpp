/*
 * Builds and drives the account-linking screen, plus the helpers the create-account screen reuses.
 * loadView puts the form table in a root view with the background, a logo header, a section
 * picture, the create-account button and, on tablets, a footer with the link button and a spinner;
 * viewDidLoad adds the bar buttons. didPressLogin checks the fields and the address setting, makes
 * the REST client on first use, calls setWorking(true) and starts the login. The client's
 * callbacks either close the screen through accountLinked or show an alert built by
 * cloudLoginFailureMessage. working_ blocks every action and edit while a login runs, and only
 * setWorking changes it, together with input, spinner or overlay and the Link item.
 */
#include "CloudLoginController.h"

#include <cmath>
#include <utility>

#include "CloudCreateAccountController.h"
#include "CloudFormTable.h"
#include "CloudLoadingView.h"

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

namespace {

// These indices follow the order of the labels given to the table in loadView.
constexpr std::size_t kEmailRow = 0, kPasswordRow = 1;
// A phone's table scrolls this far while a field is edited, so the fields stand near the top.
constexpr double kEditingOffset = 150;

// Ends the sharing manager's presentation when the whole stack goes, not when one screen covers the other.
class CloudNavigationController : public NavigationController {
public:
    using NavigationController::NavigationController;
    void viewDidDisappear(bool animated) override {
        // Pushing the create-account screen covers only this screen; the navigation controller
        // disappears when the whole stack is dismissed.
        NavigationController::viewDidDisappear(animated);
        Share::currentHelper().viewWasDismissed();
    }
};

}  // namespace

std::string cloudLoginFailureMessage(const Error& error, const std::string& fallback) {
    // Any error outside CloudErrorDomain gets this text, whatever the fallback.
    if (error.domain != CloudErrorDomain) return "There was an error connecting to Dropbox.";
    if (const Value* e = error.userInfo.find("error")) {
        if (e->isString()) return e->asString();
        // A dictionary gives the text of its first value in the Dictionary's order.
        if (e->isDictionary() && !e->asDictionary().values().empty()) return e->asDictionary().values()[0].toString();
    }
    // No "error" entry, an empty dictionary or another type leaves the fallback.
    return fallback;
}

namespace cloudscreens {

std::shared_ptr<View> makeRootView(std::shared_ptr<ImageView>& background, const std::shared_ptr<CloudFormTable>& table) {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 460});
    background = std::make_shared<ImageView>(root->bounds(), Image::imageNamed("db_background.svg"));
    background->setAutoresizingMask(View::FlexibleSize);
    root->addSubview(background);
    // The table is centred on the root; flexible side margins keep it centred and its height
    // follows the root's.
    table->setFrame({std::floor(root->bounds().width / 2 - CloudFormTable::kWidth / 2), 0, CloudFormTable::kWidth,
                     root->bounds().height});
    table->setAutoresizingMask(View::FlexibleLeftMargin | View::FlexibleRightMargin | View::FlexibleHeight);
    root->addSubview(table);
    return root;
}

std::shared_ptr<Button> pictureButton(const std::string& picture, const std::string& pressed, Size size) {
    auto button = std::make_shared<Button>(Button::Type::Custom, Rect{0, 0, size.width, size.height});
    button->setImage(Image::imageNamed(picture));
    // An empty name leaves no pressed picture.
    if (!pressed.empty()) button->setPressedImage(Image::imageNamed(pressed));
    return button;
}

std::shared_ptr<View> footerWithButton(const std::shared_ptr<Button>& button,
                                       const std::shared_ptr<ActivityIndicatorView>& spinner) {
    auto footer = std::make_shared<View>(Rect{0, 0, CloudFormTable::kWidth, 80});
    // The picture's size wins over the size given to pictureButton.
    const Size size = button->image() ? button->image()->size() : button->frame().size();
    // For a 96-point button: x = 320 − 96 − 8 = 216, 8 points from the top.
    button->setFrame({CloudFormTable::kWidth - size.width - 8, 8, size.width, size.height});
    footer->addSubview(button);
    const Size spin = ActivityIndicatorView::sizeForStyle(ActivityIndicatorView::Style::Gray);
    // The spinner ends 21 points before the button's left edge.
    spinner->setFrame({button->frame().x - spin.width - 21, 17, spin.width, spin.height});
    footer->addSubview(spinner);
    return footer;
}

std::shared_ptr<ViewController> makeNavigation(std::shared_ptr<ViewController> root) {
    auto nav = std::make_shared<CloudNavigationController>(std::move(root));
    nav->setModalPresentationStyle(Device::isIpad() ? ViewController::ModalPresentationStyle::FormSheet
                                                    : ViewController::ModalPresentationStyle::FullScreen);
    return nav;
}

}  // namespace cloudscreens

CloudLoginController::CloudLoginController() = default;

CloudLoginController::~CloudLoginController() {
    // The overlay is removed at once when the controller goes.
    if (loadingView_) loadingView_->dismissAnimated(false);
}

std::shared_ptr<CloudFormTable> CloudLoginController::tableView() {
    // view() runs loadView when needed, so tableView_ exists; the field accessors rely on this.
    view();
    return tableView_;
}

std::shared_ptr<TextField> CloudLoginController::emailField() { return tableView()->field(kEmailRow); }

std::shared_ptr<TextField> CloudLoginController::passwordField() { return tableView()->field(kPasswordRow); }

bool CloudLoginController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    return Device::isIpad() || orientation == 1;
}

void CloudLoginController::loadView() {
    const bool tablet = Device::isIpad();
    // Fields start at x 100 and are 190 wide, ending at 289 inside the card's 298-point white
    // view.
    tableView_ = std::make_shared<CloudFormTable>(std::vector<std::string>{"Email", "Password"}, 100, 190);
    setView(cloudscreens::makeRootView(background_, tableView_));

    auto header = std::make_shared<View>(Rect{0, 0, CloudFormTable::kWidth, 152});
    auto logo = std::make_shared<ImageView>(Rect{}, Image::imageNamed("db_logo.svg"));
    const Size logoSize = logo->image() ? logo->image()->size() : Size{};
    logo->setFrame({std::floor((CloudFormTable::kWidth - logoSize.width) / 2),
                    std::floor((152 - logoSize.height) / 2) + 7, logoSize.width, logoSize.height});
    header->addSubview(logo);
    tableView_->setTableHeaderView(header);

    auto sectionHeader = std::make_shared<ImageView>(Rect{}, Image::imageNamed("db_link_header.svg"));
    const Size headerSize = sectionHeader->image() ? sectionHeader->image()->size() : Size{CloudFormTable::kWidth, 53};
    // The height is 53 with or without the picture; without one the width falls back to the
    // column's.
    sectionHeader->setFrame({0, 0, headerSize.width, 53});
    tableView_->setSectionHeaderView(sectionHeader);

    // Phones set no section footer, so the table leaves 2·kGap under the card.
    if (tablet) {
        linkButton_ = cloudscreens::pictureButton("db_link_button.svg", "db_link_button_down.svg", {96, 37});
        linkButton_->addTarget(this, [this](Control&) { didPressLogin(); }, Control::TouchUpInside);
        activityIndicator_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::Gray);
        tableView_->setSectionFooterView(cloudscreens::footerWithButton(linkButton_, activityIndicator_));
    }
    // 264 wide; 44 points high on tablets, 36 on phones.
    createAccountButton_ = cloudscreens::pictureButton("db_create_account.svg", "", {264, tablet ? 44.0 : 36.0});
    createAccountButton_->addTarget(this, [this](Control&) { didPressCreateAccount(); }, Control::TouchUpInside);
    tableView_->setTableFooterView(createAccountButton_);

    auto email = emailField();
    email->setPlaceholder("ada@example.org");
    email->setKeyboardType(TextField::KeyboardType::Email);
    email->setReturnKeyType(TextField::ReturnKeyType::Next);
    email->setAutocapitalization(TextField::Autocapitalization::None);
    email->setAutocorrection(false);
    auto password = passwordField();
    password->setPlaceholder("Required");
    password->setSecureTextEntry(true);
    password->setReturnKeyType(TextField::ReturnKeyType::Done);
    for (const auto& field : {email, password}) {
        field->setDelegate(this);
        // Every edit decides again whether "Link" may be pressed.
        field->addTarget(this, [this](Control&) { updateActionButton(); }, Control::EditingChanged);
    }
    // A click beside a field puts the cursor in that field.
    tableView_->setSelectionHandler([this](std::size_t row) {
        (row == kEmailRow ? emailField() : passwordField())->becomeFirstResponder();
    });
}

void CloudLoginController::viewDidLoad() {
    setTitle("Link Account");
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(
        BarButtonItem::SystemItem::Cancel, [this](BarButtonItem&) { didPressCancel(); }));
    // Phones link from the bar button; tablets use the button under the form.
    if (!Device::isIpad()) {
        navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
            "Link", BarButtonItem::Style::Done, [this](BarButtonItem&) { didPressLogin(); }));
        navigationItem().setBackButtonTitle("Link");
    }
    // The fields start empty, so Link starts disabled.
    updateActionButton();
}

// Checked again on each appearance, such as on coming back from the create-account screen.
void CloudLoginController::viewWillAppear(bool) { updateActionButton(); }

void CloudLoginController::viewDidAppear(bool) {
    hasAppeared_ = true;
    // A tablet standing upright shows the keyboard's field at once.
    const Rect b = view()->bounds();
    // Only on an upright or square tablet, and not while a login runs.
    if (Device::isIpad() && b.height >= b.width && !working_) emailField()->becomeFirstResponder();
}

void CloudLoginController::viewWillDisappear(bool) { hasAppeared_ = false; }

void CloudLoginController::updateActionButton() {
    auto item = navigationItem().rightBarButtonItem();
    // Tablets have no right bar item, so this returns at once there.
    if (!item || !tableView_) return;
    // loadingView_ exists only on phones while a login runs.
    item->setEnabled(!emailField()->text().empty() && !passwordField()->text().empty() && !loadingView_);
}

void CloudLoginController::textFieldDidBeginEditing(TextField&) {
    // Scrolls with animation only once the screen has appeared.
    if (!Device::isIpad()) tableView_->setContentOffset({0, kEditingOffset}, hasAppeared_);
}

bool CloudLoginController::textFieldShouldReturn(TextField& field) {
    // Return on the e-mail field moves to the password; return on the password starts the login.
    if (&field == emailField().get())
        passwordField()->becomeFirstResponder();
    else
        didPressLogin();
    return true;
}

void CloudLoginController::didPressCreateAccount() {
    if (working_) return;
    NavigationController* nav = navigationController();
    if (!nav) return;
    auto screen = std::make_shared<CloudCreateAccountController>();
    // Gives the pushed screen a shared pointer to this controller so it can reach it later.
    screen->setLoginController(std::static_pointer_cast<CloudLoginController>(shared_from_this()));
    nav->pushViewController(std::move(screen), true);
}

void CloudLoginController::presentFromController(ViewController*) {
    // makeNavigation's controller takes this controller as its root; shared_from_this needs it to
    // be owned by a shared_ptr.
    Share::currentHelper().showViewController(cloudscreens::makeNavigation(shared_from_this()));
}

void CloudLoginController::didPressLogin() {
    if (working_) return;
    view();
    const std::string email = emailField()->text(), password = passwordField()->text();
    // Checked in order (e-mail, password, then the address setting); the first failure shows its
    // alert and nothing starts.
    if (email.empty()) return showAlert("Email Required", "Please enter your email.");
    if (password.empty()) return showAlert("Password Required", "Please enter you password.");
    if (auto setting = CloudRestClient::unsetAddressSetting())
        return showAlert(kUnsetAddressTitle, Share::unsetAddressMessage("Dropbox", *setting));
    // The client is made once and reused by later attempts; without a shared session there is only
    // an alert.
    if (!restClient_) {
        auto session = CloudSession::sharedSession();
        if (!session) return showAlert("Unable to Login", "An unknown error has occurred.");
        restClient_ = std::make_unique<CloudRestClient>(session);
        restClient_->setDelegate(this);
    }
    emailField()->resignFirstResponder();
    passwordField()->resignFirstResponder();
    // Undoes the kEditingOffset scroll on phones.
    if (!Device::isIpad()) tableView_->setContentOffset({0, 0}, true);
    // The working state and overlay are in place before the request is sent.
    setWorking(true);
    restClient_->loginWithEmail(email, password);
}

void CloudLoginController::didPressCancel() {
    // Keeps this controller alive while hiding may drop the navigation controller's reference.
    auto keep = shared_from_this();
    setWorking(false);
    if (restClient_) restClient_.reset();
    Share::currentHelper().hideCurrentViewControllerAnimated(true);
    // Moved out, so the delegate is told at most once and is no longer held after the screen
    // closes.
    auto delegate = std::move(loginDelegate_);
    if (delegate) delegate->loginControllerDidCancel(*this);
}

void CloudLoginController::setWorking(bool working) {
    working_ = working;
    // isViewLoaded avoids building the view just to switch its input.
    if (isViewLoaded()) view()->setUserInteractionEnabled(!working);
    if (Device::isIpad()) {
        if (activityIndicator_) working ? activityIndicator_->startAnimating() : activityIndicator_->stopAnimating();
    } else if (working && !loadingView_) {
        loadingView_ = std::make_shared<CloudLoadingView>("Linking");
        loadingView_->show();
    } else if (!working && loadingView_) {
        // The member is cleared before the dismissal, so updateActionButton below sees no overlay.
        std::exchange(loadingView_, nullptr)->dismissAnimated(false);
    }
    updateActionButton();
}

void CloudLoginController::showAlert(const std::string& title, const std::string& message) {
    // Holding the alert keeps it alive while it shows; a new alert replaces the reference.
    alert_ = std::make_shared<AlertView>(title, message, nullptr, kSTR_OK);
    alert_->show();
}

void CloudLoginController::restClientDidLogin(CloudRestClient&) { accountLinked(); }

void CloudLoginController::accountLinked() {
    auto keep = shared_from_this();
    setWorking(false);
    Share::currentHelper().hideCurrentViewControllerAnimated(true);
    auto delegate = std::move(loginDelegate_);
    if (delegate) delegate->loginControllerDidLogin(*this);
}

void CloudLoginController::loginFailedWithError(CloudRestClient&, const Error& error) {
    // The fields keep their text, and input is back on before the alert shows.
    setWorking(false);
    showAlert("Unable to Login", cloudLoginFailureMessage(error, "An unknown error has occurred."));
}

}  // namespace quiven
