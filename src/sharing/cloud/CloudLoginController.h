#pragma once
// The screen that links the cloud-storage account: e-mail and password, "Link" logs in through the screen's own
// REST client over the shared session. Success closes it and tells the delegate; a failure leaves the texts and
// says why.

#include <functional>
#include <memory>

#include "CloudRestClient.h"
#include "platform/ui/AlertView.h"
#include "sharing/core/ShareFormController.h"

namespace quiven {

class Button;
class CloudLoginController;

class CloudLoginControllerDelegate {
public:
    virtual ~CloudLoginControllerDelegate() = default;
    virtual void loginControllerDidLogin(CloudLoginController&) {}
    virtual void loginControllerDidCancel(CloudLoginController&) {}
};

class CloudLoginController : public ShareFormController, private CloudRestClientDelegate {
public:
    CloudLoginController();
    ~CloudLoginController() override;

    // Held while the screen is up.
    void setDelegate(std::shared_ptr<CloudLoginControllerDelegate> delegate) { loginDelegate_ = std::move(delegate); }
    // Shows the screen over the browser.
    void presentFromController(ViewController* from);

    void didPressLogin();
    void didPressCancel();
    // Opens the create-account screen over this one.
    void didPressCreateAccount();
    // The account is linked (here or on the create-account screen): the screen closes and tells the delegate.
    void accountLinked();
    bool isWorking() const { return working_; }
    // The "Create Account" button under the form.
    const std::shared_ptr<Button>& createAccountButton() const { return createAccountButton_; }

    void loadView() override;
    void viewDidDisappear(bool animated) override;

private:
    void setWorking(bool working);
    void showAlert(const std::string& title, const std::string& message);
    void restClientDidLogin(CloudRestClient&) override;
    void loginFailedWithError(CloudRestClient&, const Error& error) override;

    std::shared_ptr<CloudLoginControllerDelegate> loginDelegate_;
    std::unique_ptr<CloudRestClient> restClient_;
    std::shared_ptr<AlertView> alert_;
    std::shared_ptr<Button> createAccountButton_;
    bool working_ = false;
};

// What a failed login or account creation says: the service's "error" text (or the first value of an "error"
// dictionary), a connection failure in plain words, or the fallback.
std::string cloudLoginFailureMessage(const Error& error, const std::string& fallback);

}  // namespace quiven
