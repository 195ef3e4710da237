#include "shell/FsURLViewController.h"

#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TextField.h"
#include "shell/ColoredUINavigationBar.h"
#include "shell/AddressBarResultsViewController.h"

namespace quiven {

namespace {
bool setting(const char* key) { return UserDefaults::standardUserDefaults().boolForKey(key); }
}  // namespace

FsURLViewController::FsURLViewController(std::string url) : originalUrl_(std::move(url)) {}

FsURLViewController::~FsURLViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

void FsURLViewController::loadView() {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 480});
    setView(root);
    double width = root->frame().width;
    navBar_ = std::make_shared<ColoredUINavigationBar>(Rect{0, 0, width, 42});
    navBar_->setAutoresizingMask(View::FlexibleWidth);
    root->addSubview(navBar_);

    addressBar_ = std::make_shared<TextField>(Rect{5, 7, width - 50, 28});
    addressBar_->setBorderStyle(TextField::BorderStyle::RoundedRect);
    addressBar_->setKeyboardType(TextField::KeyboardType::URL);
    addressBar_->setReturnKeyType(TextField::ReturnKeyType::Go);
    addressBar_->setPlaceholder(LocalizedString("Enter Web Address"));
    addressBar_->setClearButtonMode(TextField::ClearButtonMode::WhileEditing);
    addressBar_->setAutocorrection(false);
    addressBar_->setAutocapitalization(TextField::Autocapitalization::None);
    addressBar_->setAutoresizingMask(View::FlexibleWidth);
    addressBar_->addTarget(this, [this](Control&) { urlFieldDoneEditing(); }, Control::EditingDidEndOnExit);
    addressBar_->addTarget(this, [this](Control&) { updateHistorySearchResults(); }, Control::EditingChanged);
    navBar_->addSubview(addressBar_);

    searchView_ = std::make_shared<AddressBarResultsViewController>();
    searchView_->setChoiceHandler([this] { dismissModalViewControllerAnimated(true); });
    auto list = searchView_->view();
    list->setFrame({0, 42, width, root->frame().height - 42});
    list->setAutoresizingMask(View::FlexibleWidth | View::FlexibleBottomMargin);
    root->addSubview(list);

    cancelButton_ = std::make_shared<Button>(Button::Type::Custom, Rect{width - 40, 2, 40, 40});
    cancelButton_->setAutoresizingMask(View::FlexibleLeftMargin);
    cancelButton_->setImage(Image::imageNamed("cancel.png"));
    cancelButton_->addTarget(this, [this](Control&) { didPressClose(); }, Control::TouchUpInside);
    navBar_->addSubview(cancelButton_);

    updateTable(originalUrl_);
}

void FsURLViewController::viewDidAppear(bool) { addressBar_->becomeFirstResponder(); }

void FsURLViewController::urlFieldDoneEditing() {
    auto self = shared_from_this();
    // Typed by the user: an application command in it may be honoured.
    NotificationCenter::defaultCenter().postNotificationName(
        "LoadURL", static_cast<ViewController*>(this), Dictionary{{"URL", addressBar_->text()}, {"UserGesture", true}});
    dismissModalViewControllerAnimated(true);
}

void FsURLViewController::didPressClose() { dismissModalViewControllerAnimated(true); }

void FsURLViewController::updateTable(const std::string& url) {
    if (!setting("autoClearUrlBar")) addressBar_->setText(url);
    if (!setting("disableAddressBarSuggestions")) searchView_->updateTable(url);
}

void FsURLViewController::updateHistorySearchResults() {
    if (!setting("disableAddressBarSuggestions")) searchView_->updateTable(addressBar_->text());
}

void FsURLViewController::keyboardDidShow(double keyboardHeight) {
    Rect v = view()->frame();
    Rect list = searchView_->view()->frame();
    searchView_->view()->setFrame({list.x, list.y, list.width, v.height - 42 - keyboardHeight});
}

}  // namespace quiven
