#pragma once
// The full-screen address screen: a field with the page's address and the history suggestions under it. Return
// posts "LoadURL" for the current tab and closes the screen.

#include <memory>
#include <string>

#include "shell/FsFieldViewController.h"

namespace quiven {

class AddressBarResultsViewController;

class FsURLViewController : public FsFieldViewController {
public:
    explicit FsURLViewController(std::string url);
    ~FsURLViewController() override;

    void loadView() override;

    void urlFieldDoneEditing();
    void updateTable(const std::string& url);
    void updateHistorySearchResults();

    std::shared_ptr<AddressBarResultsViewController> searchView() const { return searchView_; }

private:
    std::string originalUrl_;
    std::shared_ptr<AddressBarResultsViewController> searchView_;
};

}  // namespace quiven
