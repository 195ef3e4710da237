#pragma once
// The screen that makes a new cloud-storage account (first and last name, e-mail, password) and then logs in with
// it. The link screen pushes it; a successful login closes both and tells the link screen's delegate. Phones get a
// "Create" bar button and the "Creating Account" overlay, tablets a button under the form with a spinner.

#include <memory>

#include "CloudRestClient.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace quiven {

class ActivityIndicatorView;
class Button;
class CloudFormTable;
class CloudLoadingView;
class CloudLoginController;
class ImageView;

class CloudCreateAccountController : public ViewController, public TextFieldDelegate, private CloudRestClientDelegate {
public:
    enum Row : std::size_t { FirstNameRow, LastNameRow, EmailRow, PasswordRow };

    CloudCreateAccountController();
    ~CloudCreateAccountController() override;

    // The link screen that pushed this one (not held).
    void setLoginController(std::weak_ptr<CloudLoginController> controller) { loginController_ = std::move(controller); }
    std::shared_ptr<CloudLoginController> loginController() const { return loginController_.lock(); }

    // Checks the four fields, then creates the account, or only logs in once it was created.
    void didPressCreateAccount();
    // "Create" only with all four fields filled and nothing under way.
    void updateActionButton();
    bool isWorking() const { return working_; }
    bool hasCreatedAccount() const { return hasCreatedAccount_; }

    // The screen's pieces (its view is made first when it is not yet).
    std::shared_ptr<CloudFormTable> tableView();
    std::shared_ptr<TextField> field(Row row);
    // Tablets: the button under the fields and its spinner.
    const std::shared_ptr<Button>& createButton() const { return createButton_; }
    const std::shared_ptr<ActivityIndicatorView>& activityIndicator() const { return activityIndicator_; }
    // Phones: the "Creating Account" overlay while the service is asked.
    const std::shared_ptr<CloudLoadingView>& loadingView() const { return loadingView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // TextFieldDelegate
    bool textFieldShouldBeginEditing(TextField&) override { return !working_; }
    bool textFieldShouldChangeCharactersInRange(TextField&, std::size_t, std::size_t, const std::string&) override {
        return !working_;
    }
    bool textFieldShouldReturn(TextField& field) override;

private:
    void setWorking(bool working);
    void showAlert(const std::string& title, const std::string& message);
    void restClientCreatedAccount(CloudRestClient&) override;
    void createAccountFailedWithError(CloudRestClient&, const Error& error) override;
    void restClientDidLogin(CloudRestClient&) override;
    void loginFailedWithError(CloudRestClient&, const Error& error) override;

    std::weak_ptr<CloudLoginController> loginController_;
    std::unique_ptr<CloudRestClient> restClient_;
    std::shared_ptr<AlertView> alert_;
    std::shared_ptr<ImageView> background_;
    std::shared_ptr<CloudFormTable> tableView_;
    std::shared_ptr<Button> createButton_;
    std::shared_ptr<ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<CloudLoadingView> loadingView_;
    std::string email_, password_;
    bool working_ = false;
    bool hasCreatedAccount_ = false;
};

}  // namespace quiven
