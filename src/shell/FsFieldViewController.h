#pragma once
// What the full-screen address and search screens share: a bar holding their text field and a cancel button, a list
// under the bar that makes room for the keyboard, and Cancel closing the screen.

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace quiven {

class Button;
class NavigationBar;

class FsFieldViewController : public ViewController {
public:
    void viewDidAppear(bool animated) override;

    void didPressClose();
    // Escape is the bar's cancel button, though the field has the keyboard.
    bool pressEscape() override {
        didPressClose();
        return true;
    }
    // Fits the list above a keyboard of that height.
    void keyboardDidShow(double keyboardHeight);

    std::shared_ptr<TextField> addressBar() const { return addressBar_; }
    std::shared_ptr<Button> cancelButton() const { return cancelButton_; }
    std::shared_ptr<NavigationBar> navBar() const { return navBar_; }

protected:
    // The root view and its bar: the field shows `placeholder` and `returnKey`; Return calls `done`, an edit `changed`.
    void loadBar(const std::string& placeholder, TextField::ReturnKeyType returnKey, std::function<void()> done,
                 std::function<void()> changed);
    // Puts the list under the bar, as wide as the screen and down to its bottom; `mask` is how it follows the screen.
    void placeList(std::shared_ptr<View> list, unsigned mask);

    std::shared_ptr<NavigationBar> navBar_;
    std::shared_ptr<TextField> addressBar_;
    std::shared_ptr<Button> cancelButton_;

private:
    std::shared_ptr<View> list_;
};

}  // namespace quiven
