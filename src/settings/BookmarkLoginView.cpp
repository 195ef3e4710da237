#include "BookmarkLoginView.h"

#include "common/QuivenStrings.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "settings/BookmarkImportService.h"
#include "settings/ImportBookmarksScrollView.h"

namespace quiven {

BookmarkLoginView::~BookmarkLoginView() {
    if (loadingActionSheet_) loadingActionSheet_->dismissWithClickedButtonIndex(0, false);
}

void BookmarkLoginView::loadView() {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 480});
    explanation_ = std::make_shared<Label>(
        Rect{20, 20, 280, 60},
        LocalizedString("Choose a password for a new import account. The service then gives the account its code."));
    explanation_->setNumberOfLines(0);
    explanation_->setAutoresizingMask(View::FlexibleWidth);
    root->addSubview(explanation_);
    pass1_ = makeField(90, LocalizedString("Password"));
    pass2_ = makeField(140, LocalizedString("Confirm Password"));
    root->addSubview(pass1_);
    root->addSubview(pass2_);
    setView(root);
}

std::shared_ptr<TextField> BookmarkLoginView::makeField(double y, const std::string& placeholder) {
    auto field = std::make_shared<TextField>(Rect{20, y, 280, 36});
    field->setBorderStyle(TextField::BorderStyle::RoundedRect);
    field->setSecureTextEntry(true);
    field->setAutocorrection(false);
    field->setAutoresizingMask(View::FlexibleWidth);
    field->setPlaceholder(placeholder);
    field->setDelegate(this);
    return field;
}

void BookmarkLoginView::viewDidLoad() {
    setTitle(LocalizedString("Import Account"));
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(
        LocalizedString("Cancel"), BarButtonItem::Style::Bordered, [this](BarButtonItem&) { cancel(); }));
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
        LocalizedString("Create"), BarButtonItem::Style::Done, [this](BarButtonItem&) { didPressLogin(); }));
}

void BookmarkLoginView::viewDidAppear(bool) {
    if (BookmarkImportService::importAccountExists()) cancel();
}

void BookmarkLoginView::cancel() {
    auto keep = shared_from_this();
    if (NavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void BookmarkLoginView::tell(const std::string& message) {
    alert_ = std::make_shared<AlertView>("", LocalizedString(message), nullptr, kSTR_OK);
    alert_->show();
}

bool BookmarkLoginView::textFieldShouldReturn(TextField& field) {
    if (&field == pass1_.get()) {
        pass2_->becomeFirstResponder();
    } else {
        field.resignFirstResponder();
        didPressLogin();
    }
    return true;
}

void BookmarkLoginView::didPressLogin() {
    if (loadingActionSheet_) return;  // one account at a time
    // Without a real address the password would go nowhere: the alert names the setting instead.
    if (!BookmarkImportService::addressIsSet()) return;
    const std::string password = pass1_->text();
    if (password.empty()) {
        tell("All fields are required");
        return;
    }
    if (password != pass2_->text()) {
        tell("The passwords do not match");
        pass1_->setText("");
        pass2_->setText("");
        return;
    }
    pass1_->resignFirstResponder();
    pass2_->resignFirstResponder();
    loadingActionSheet_ = ImportBookmarksScrollView::showLoadingSheet(*this, "Creating account");
    std::weak_ptr<ViewController> weak = weak_from_this();
    BookmarkImportService::createAccountAsync(password, [weak](std::optional<std::string> code, bool keychainRefused) {
        if (auto self = std::static_pointer_cast<BookmarkLoginView>(weak.lock())) self->updatekeyCode(code, keychainRefused);
    });
}

void BookmarkLoginView::updatekeyCode(const std::optional<std::string>& code, bool keychainRefused) {
    auto keep = shared_from_this();
    if (loadingActionSheet_) {
        loadingActionSheet_->dismissWithClickedButtonIndex(0, true);
        loadingActionSheet_.reset();
    }
    // Only an account the service really made (and that is now stored) moves on to the import form.
    if (!code || code->empty() || !BookmarkImportService::importAccountExists()) {
        tell(keychainRefused ? BookmarkImportService::kPasswordNotKept : BookmarkImportService::kNoConnection);
        return;
    }
    pass1_->setText("");
    pass2_->setText("");
    if (callback_) callback_->passcodeCompleted();
}

}  // namespace quiven
