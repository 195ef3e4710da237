#pragma once
// A small search screen: a themed bar holding a search field and a cancel button. Return posts "PerformSearch"
// with the text under "token"; both Return and Cancel take the screen away.

#include <memory>

#include "platform/ui/ViewController.h"

namespace quiven {

class Button;
class ColoredUINavigationBar;
class TextField;

class ColoredUISearchBar : public ViewController {
public:
    // `portrait`: the screen's orientation decides the bar's width (phone 320 or 480, tablet 768 or 1024).
    explicit ColoredUISearchBar(bool portrait = true);

    std::shared_ptr<TextField> searchBar() const { return searchBar_; }
    void setSearchBar(std::shared_ptr<TextField> field) { searchBar_ = std::move(field); }
    std::shared_ptr<Button> cancelButton() const { return cancelButton_; }
    void setCancelButton(std::shared_ptr<Button> button) { cancelButton_ = std::move(button); }
    std::shared_ptr<ColoredUINavigationBar> bar() const { return bar_; }

    void loadView() override;
    void viewDidLoad() override;
    void hideKeyPad();
    void cancelPressed() { hideKeyPad(); }
    void performSearch();
    void loadKeyBoard();

private:
    bool portrait_;
    std::shared_ptr<ColoredUINavigationBar> bar_;
    std::shared_ptr<TextField> searchBar_;
    std::shared_ptr<Button> cancelButton_;
};

}  // namespace quiven
