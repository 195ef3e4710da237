#include "shell/FsSearchViewController.h"

#include "platform/foundation/LocalizedString.h"
#include "platform/ui/TextField.h"

namespace quiven {

FsSearchViewController::FsSearchViewController(SearchEngineViewDelegate* target) : target_(target) {}
FsSearchViewController::~FsSearchViewController() {
    if (searchView_ && searchView_->delegate() == this) searchView_->setDelegate(nullptr);
}

void FsSearchViewController::loadView() {
    loadBar(LocalizedString("Enter Search Term"), TextField::ReturnKeyType::Search,
            [this] { searchFieldDoneEditing(); }, [this] { searchFieldChanged(); });

    searchView_ = std::make_shared<SearchEngineViewController>();
    searchView_->setDelegate(this);
    placeList(searchView_->view(), View::FlexibleWidth | View::FlexibleHeight);

    searchView_->gainFocus();
}

void FsSearchViewController::searchFieldChanged() { searchView_->updateGoogleSuggestions(addressBar_->text()); }

void FsSearchViewController::searchFieldDoneEditing() {
    auto self = shared_from_this();
    // A find in the page starts a moment later, when this screen is gone: it goes straight to the target.
    searchView_->setDelegate(target_);
    searchView_->performSearch(addressBar_->text());
    dismissModalViewControllerAnimated(true);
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
