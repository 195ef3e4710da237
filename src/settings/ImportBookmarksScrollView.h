#pragma once
// "Bookmark Import": holds the account form while there is no import account, else the import form, in a scroll
// view; once the account form has made an account, the import form takes its place. The bar shows the buttons of
// the form inside.

#include <memory>
#include <string>

#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace quiven {

class ActionSheet;

class ImportBookmarksScrollView : public ViewController, public ScrollViewDelegate {
public:
    ~ImportBookmarksScrollView() override;

    std::shared_ptr<ScrollView> scrollView() const { return scrollView_; }
    // The form shown inside.
    std::shared_ptr<ViewController> vc() const { return vc_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // The account form made an account: the import form replaces it.
    void passcodeCompleted();

    // The sheet the forms show while the service works: a title over a running wheel, in the navigation view.
    static std::shared_ptr<ActionSheet> showLoadingSheet(ViewController& form, const std::string& title);
    // The import account's new password, sent to the service behind a plain "Updating password..." sheet that
    // `screen` keeps in `held`; the answer is said in an alert, and `held` is cleared if it still holds that sheet.
    static void changeImportPassword(ViewController& screen, std::shared_ptr<ActionSheet>& held,
                                     const std::string& password);

private:
    void show(std::shared_ptr<ViewController> form);
    void remove();

    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<ViewController> vc_;
};

}  // namespace quiven
