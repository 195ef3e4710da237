#pragma once
// The screen that makes a new cloud-storage account (first and last name, e-mail, password) and then logs in with
// it. The link screen pushes it; a successful login closes both and tells the link screen's delegate.

#include <memory>

#include "CloudRestClient.h"
#include "platform/ui/AlertView.h"
#include "sharing/core/ShareFormController.h"

namespace quiven {

class CloudLoginController;

class CloudCreateAccountController : public ShareFormController, private CloudRestClientDelegate {
public:
    CloudCreateAccountController();
    ~CloudCreateAccountController() override;

    // The link screen that pushed this one (not held).
    void setLoginController(std::weak_ptr<CloudLoginController> controller) { loginController_ = std::move(controller); }
    std::shared_ptr<CloudLoginController> loginController() const { return loginController_.lock(); }

    // Checks the four fields, then creates the account, or only logs in once it was created.
    void didPressCreateAccount();
    bool isWorking() const { return working_; }
    bool hasCreatedAccount() const { return hasCreatedAccount_; }

    void viewDidDisappear(bool animated) override;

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
    std::string email_, password_;
    bool working_ = false;
    bool hasCreatedAccount_ = false;
};

}  // namespace quiven
