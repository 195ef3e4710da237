#include "shell/FsURLViewController.h"

#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/TextField.h"
#include "shell/AddressBarResultsViewController.h"

namespace quiven {

namespace {
bool setting(const char* key) { return UserDefaults::standardUserDefaults().boolForKey(key); }
}  // namespace

FsURLViewController::FsURLViewController(std::string url) : originalUrl_(std::move(url)) {}

FsURLViewController::~FsURLViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

void FsURLViewController::loadView() {
    loadBar(LocalizedString("Enter Web Address"), TextField::ReturnKeyType::Go, [this] { urlFieldDoneEditing(); },
            [this] { updateHistorySearchResults(); });
    addressBar_->setKeyboardType(TextField::KeyboardType::URL);

    searchView_ = std::make_shared<AddressBarResultsViewController>();
    searchView_->setChoiceHandler([this] { dismissModalViewControllerAnimated(true); });
    placeList(searchView_->view(), View::FlexibleWidth | View::FlexibleBottomMargin);

    updateTable(originalUrl_);
}

void FsURLViewController::urlFieldDoneEditing() {
    auto self = shared_from_this();
    // Typed by the user: an application command in it may be honoured.
    NotificationCenter::defaultCenter().postNotificationName(
        "LoadURL", static_cast<ViewController*>(this), Dictionary{{"URL", addressBar_->text()}, {"UserGesture", true}});
    dismissModalViewControllerAnimated(true);
}

void FsURLViewController::updateTable(const std::string& url) {
    if (!setting("autoClearUrlBar")) addressBar_->setText(url);
    if (!setting("disableAddressBarSuggestions")) searchView_->updateTable(url);
}

void FsURLViewController::updateHistorySearchResults() {
    if (!setting("disableAddressBarSuggestions")) searchView_->updateTable(addressBar_->text());
}

}  // namespace quiven
