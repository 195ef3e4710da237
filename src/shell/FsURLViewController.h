#pragma once
// The full-screen address screen: a field with the page's address and the history suggestions under it. Return
// posts "LoadURL" for the current tab and closes the screen.

#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace quiven {

class AddressBarResultsViewController;
class Button;
class NavigationBar;
class TextField;

class FsURLViewController : public ViewController {
public:
    explicit FsURLViewController(std::string url);
    ~FsURLViewController() override;

    void loadView() override;
    void viewDidAppear(bool animated) override;

    void urlFieldDoneEditing();
    void didPressClose();
    void updateTable(const std::string& url);
    void updateHistorySearchResults();
    // Fits the list above a keyboard of that height.
    void keyboardDidShow(double keyboardHeight);

    std::shared_ptr<TextField> addressBar() const { return addressBar_; }
    std::shared_ptr<AddressBarResultsViewController> searchView() const { return searchView_; }
    std::shared_ptr<Button> cancelButton() const { return cancelButton_; }
    std::shared_ptr<NavigationBar> navBar() const { return navBar_; }

private:
    std::string originalUrl_;
    std::shared_ptr<NavigationBar> navBar_;
    std::shared_ptr<TextField> addressBar_;
    std::shared_ptr<AddressBarResultsViewController> searchView_;
    std::shared_ptr<Button> cancelButton_;
};

}  // namespace quiven
