#pragma once
// The full-screen search screen: a field for the search term with the engine list and live suggestions under it.
// Return searches with the chosen engine (or finds in the page) and closes the screen.

#include <memory>
#include <string>

#include "platform/ui/ViewController.h"
#include "shell/SearchEngineViewController.h"

namespace quiven {

class Button;
class NavigationBar;
class TextField;

class FsSearchViewController : public ViewController, public SearchEngineViewDelegate {
public:
    // Searches and finds go to `target` (the top bar).
    explicit FsSearchViewController(SearchEngineViewDelegate* target);
    ~FsSearchViewController() override;

    void loadView() override;
    void viewDidAppear(bool animated) override;

    void searchFieldChanged();
    void searchFieldDoneEditing();
    void didPressClose();
    void keyboardDidShow(double keyboardHeight);

    std::shared_ptr<TextField> addressBar() const { return addressBar_; }
    std::shared_ptr<SearchEngineViewController> searchView() const { return searchView_; }
    std::shared_ptr<NavigationBar> navBar() const { return navBar_; }

    void webViewWordSearch(const std::string& word) override;
    void openSearchURL(const std::string& url, bool newTab) override;
    void suggestionChosen(const std::string& text) override;

private:
    SearchEngineViewDelegate* target_;
    std::shared_ptr<NavigationBar> navBar_;
    std::shared_ptr<TextField> addressBar_;
    std::shared_ptr<SearchEngineViewController> searchView_;
    std::shared_ptr<Button> cancelButton_;
};

}  // namespace quiven
