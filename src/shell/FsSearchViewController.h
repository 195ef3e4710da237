#pragma once
// The full-screen search screen: a field for the search term with the engine list and live suggestions under it.
// Return searches with the chosen engine (or finds in the page) and closes the screen.

#include <memory>
#include <string>

#include "shell/FsFieldViewController.h"
#include "shell/SearchEngineViewController.h"

namespace quiven {

class FsSearchViewController : public FsFieldViewController, public SearchEngineViewDelegate {
public:
    // Searches and finds go to `target` (the top bar).
    explicit FsSearchViewController(SearchEngineViewDelegate* target);
    ~FsSearchViewController() override;

    void loadView() override;

    void searchFieldChanged();
    void searchFieldDoneEditing();

    std::shared_ptr<SearchEngineViewController> searchView() const { return searchView_; }

    void webViewWordSearch(const std::string& word) override;
    void openSearchURL(const std::string& url, bool newTab) override;
    void suggestionChosen(const std::string& text) override;

private:
    SearchEngineViewDelegate* target_;
    std::shared_ptr<SearchEngineViewController> searchView_;
};

}  // namespace quiven
