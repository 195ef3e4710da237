#include "shell/FsSearchViewController.h"

#include "platform/foundation/LocalizedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TextField.h"
#include "shell/ColoredUINavigationBar.h"

namespace quiven {

FsSearchViewController::FsSearchViewController(SearchEngineViewDelegate* target) : target_(target) {}
FsSearchViewController::~FsSearchViewController() {
    if (searchView_ && searchView_->delegate() == this) searchView_->setDelegate(nullptr);
}

void FsSearchViewController::loadView() {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 480});
    setView(root);
    double width = root->frame().width;
    navBar_ = std::make_shared<ColoredUINavigationBar>(Rect{0, 0, width, 42});
    navBar_->setAutoresizingMask(View::FlexibleWidth);
    root->addSubview(navBar_);

    addressBar_ = std::make_shared<TextField>(Rect{5, 7, width - 50, 28});
    addressBar_->setBorderStyle(TextField::BorderStyle::RoundedRect);
    addressBar_->setReturnKeyType(TextField::ReturnKeyType::Search);
    addressBar_->setPlaceholder(LocalizedString("Enter Search Term"));
    addressBar_->setClearButtonMode(TextField::ClearButtonMode::WhileEditing);
    addressBar_->setAutocorrection(false);
    addressBar_->setAutocapitalization(TextField::Autocapitalization::None);
    addressBar_->setAutoresizingMask(View::FlexibleWidth);
    addressBar_->addTarget(this, [this](Control&) { searchFieldDoneEditing(); }, Control::EditingDidEndOnExit);
    addressBar_->addTarget(this, [this](Control&) { searchFieldChanged(); }, Control::EditingChanged);
    navBar_->addSubview(addressBar_);

    searchView_ = std::make_shared<SearchEngineViewController>();
    searchView_->setDelegate(this);
    auto list = searchView_->view();
    list->setFrame({0, 42, width, root->frame().height - 42});
    list->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    root->addSubview(list);

    cancelButton_ = std::make_shared<Button>(Button::Type::Custom, Rect{width - 40, 2, 40, 40});
    cancelButton_->setAutoresizingMask(View::FlexibleLeftMargin);
    cancelButton_->setImage(Image::imageNamed("cancel.png"));
    cancelButton_->addTarget(this, [this](Control&) { didPressClose(); }, Control::TouchUpInside);
    navBar_->addSubview(cancelButton_);

    searchView_->gainFocus();
}

void FsSearchViewController::viewDidAppear(bool) { addressBar_->becomeFirstResponder(); }

void FsSearchViewController::searchFieldChanged() { searchView_->updateGoogleSuggestions(addressBar_->text()); }

void FsSearchViewController::searchFieldDoneEditing() {
    auto self = shared_from_this();
    // A find in the page starts a moment later, when this screen is gone: it goes straight to the target.
    searchView_->setDelegate(target_);
    searchView_->performSearch(addressBar_->text());
    dismissModalViewControllerAnimated(true);
}

void FsSearchViewController::didPressClose() { dismissModalViewControllerAnimated(true); }

void FsSearchViewController::keyboardDidShow(double keyboardHeight) {
    Rect v = view()->frame();
    Rect list = searchView_->view()->frame();
    searchView_->view()->setFrame({list.x, list.y, list.width, v.height - 42 - keyboardHeight});
}

void FsSearchViewController::webViewWordSearch(const std::string& word) {
    if (target_) target_->webViewWordSearch(word);
}

void FsSearchViewController::openSearchURL(const std::string& url, bool newTab) {
    if (target_) target_->openSearchURL(url, newTab);
}

void FsSearchViewController::suggestionChosen(const std::string&) {
    auto self = shared_from_this();
    // The search the choice started may still be on its way (a find in the page runs a moment later): it goes to
    // the target, which outlives this screen.
    searchView_->setDelegate(target_);
    dismissModalViewControllerAnimated(true);
}

}  // namespace quiven
