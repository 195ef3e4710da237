#pragma once
// "Import Account": a password typed twice makes a new account with the import service; the service's code and the
// password are stored by the service client, and the screen around this form moves on to the import form.

#include <memory>

#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace quiven {

class ActionSheet;
class AlertView;
class ImportBookmarksScrollView;
class Label;

class BookmarkLoginView : public ViewController, public TextFieldDelegate {
public:
    ~BookmarkLoginView() override;

    std::shared_ptr<TextField> pass1() const { return pass1_; }
    std::shared_ptr<TextField> pass2() const { return pass2_; }
    std::shared_ptr<ActionSheet> loadingActionSheet() const { return loadingActionSheet_; }
    // The screen that holds this form (not owned).
    void addCallback(ImportBookmarksScrollView* callback) { callback_ = callback; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // "Create": checks the two fields, then asks the service for an account.
    void didPressLogin();
    // The service's answer: the code of the new account, or none.
    void updatekeyCode(const std::optional<std::string>& code, bool keychainRefused = false);

    bool textFieldShouldReturn(TextField& field) override;

private:
    void cancel();
    void tell(const std::string& message);
    std::shared_ptr<TextField> makeField(double y, const std::string& placeholder);

    std::shared_ptr<Label> explanation_;
    std::shared_ptr<TextField> pass1_;
    std::shared_ptr<TextField> pass2_;
    std::shared_ptr<ActionSheet> loadingActionSheet_;
    std::shared_ptr<AlertView> alert_;
    ImportBookmarksScrollView* callback_ = nullptr;
};

}  // namespace quiven
