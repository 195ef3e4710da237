#pragma once
// The screen that links the cloud-storage account: e-mail and password over the service's pictures; "Link" logs in
// through the screen's own REST client over the shared session. Success closes it and tells the delegate; a
// failure leaves the texts and says why. Phones get a "Link" bar button and the "Linking" overlay while it works,
// tablets a "Link" button under the form with a spinner beside it.

#include <functional>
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

class CloudLoginControllerDelegate {
public:
    virtual ~CloudLoginControllerDelegate() = default;
    virtual void loginControllerDidLogin(CloudLoginController&) {}
    virtual void loginControllerDidCancel(CloudLoginController&) {}
};

class CloudLoginController : public ViewController, public TextFieldDelegate, private CloudRestClientDelegate {
public:
    CloudLoginController();
    ~CloudLoginController() override;

    // Held while the screen is up.
    void setDelegate(std::shared_ptr<CloudLoginControllerDelegate> delegate) { loginDelegate_ = std::move(delegate); }
    // Shows the screen over the browser in a navigation controller of its own (a sheet on tablets).
    void presentFromController(ViewController* from);

    void didPressLogin();
    void didPressCancel();
    // Opens the create-account screen over this one.
    void didPressCreateAccount();
    // The account is linked (here or on the create-account screen): the screen closes and tells the delegate.
    void accountLinked();
    // "Link" only with both fields filled and nothing under way.
    void updateActionButton();
    bool isWorking() const { return working_; }
    bool hasAppeared() const { return hasAppeared_; }
    // Every way on tablets; phones stand upright.
    bool shouldAutorotateToInterfaceOrientation(int orientation) const;

    // The screen's pieces (its view is made first when it is not yet).
    std::shared_ptr<CloudFormTable> tableView();
    std::shared_ptr<TextField> emailField();
    std::shared_ptr<TextField> passwordField();
    // The "Create Account" picture under the form.
    const std::shared_ptr<Button>& createAccountButton() const { return createAccountButton_; }
    // Tablets: the "Link" button under the fields and its spinner.
    const std::shared_ptr<Button>& linkButton() const { return linkButton_; }
    const std::shared_ptr<ActivityIndicatorView>& activityIndicator() const { return activityIndicator_; }
    // Phones: the "Linking" overlay while the login runs.
    const std::shared_ptr<CloudLoadingView>& loadingView() const { return loadingView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // TextFieldDelegate
    bool textFieldShouldBeginEditing(TextField&) override { return !working_; }
    void textFieldDidBeginEditing(TextField& field) override;
    bool textFieldShouldChangeCharactersInRange(TextField&, std::size_t, std::size_t, const std::string&) override {
        return !working_;
    }
    bool textFieldShouldReturn(TextField& field) override;

private:
    void setWorking(bool working);
    void showAlert(const std::string& title, const std::string& message);
    void restClientDidLogin(CloudRestClient&) override;
    void loginFailedWithError(CloudRestClient&, const Error& error) override;

    std::shared_ptr<CloudLoginControllerDelegate> loginDelegate_;
    std::unique_ptr<CloudRestClient> restClient_;
    std::shared_ptr<AlertView> alert_;
    std::shared_ptr<ImageView> background_;
    std::shared_ptr<CloudFormTable> tableView_;
    std::shared_ptr<Button> createAccountButton_;
    std::shared_ptr<Button> linkButton_;
    std::shared_ptr<ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<CloudLoadingView> loadingView_;
    bool working_ = false;
    bool hasAppeared_ = false;
};

// What a failed login or account creation says: the service's "error" text (or the first value of an "error"
// dictionary), a connection failure in plain words, or the fallback.
std::string cloudLoginFailureMessage(const Error& error, const std::string& fallback);

// The pieces both cloud-storage screens share.
namespace cloudscreens {
// The background picture over the whole view and the 320-point column centred on it.
std::shared_ptr<View> makeRootView(std::shared_ptr<ImageView>& background, const std::shared_ptr<CloudFormTable>& table);
// A button showing a picture (and another while pressed) at the given size.
std::shared_ptr<Button> pictureButton(const std::string& picture, const std::string& pressed, Size size);
// The tablets' section footer: the button at the right end with a grey spinner left of it.
std::shared_ptr<View> footerWithButton(const std::shared_ptr<Button>& button,
                                       const std::shared_ptr<ActivityIndicatorView>& spinner);
// The presentation both screens live in: it tells the sharing manager when it goes.
std::shared_ptr<ViewController> makeNavigation(std::shared_ptr<ViewController> root);
}  // namespace cloudscreens

}  // namespace quiven
