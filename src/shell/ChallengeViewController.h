#pragma once
// The login dialog for a page's HTTP authentication: offers the login saved for the site, can save the typed one,
// and hands it to the tab's next challenge of the same host, port and realm before loading the address again.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/web/WebView.h"
#include "shell/BetterUIViewController.h"

namespace quiven {

class Button;
class Label;
class TextField;

class ChallengeViewController : public BetterUIViewController {
public:
    // Loads the address again in the tab that asked.
    using Relaunch = std::function<void(const std::string& url)>;

    // `refusedUser`: the site refused the login typed last under this name (`challenge.retry`).
    ChallengeViewController(AuthenticationChallenge::Info challenge, std::string url, Relaunch relaunch,
                            std::optional<std::string> refusedUser = std::nullopt);
    // From the "challengeReceived" payload ("URL", "challenge": {host, port, realm, scheme, proxy, proposedUser,
    // retry, refusedUser}).
    static std::shared_ptr<ChallengeViewController> fromNotification(const Dictionary& info, Relaunch relaunch);
    // The dialog in its navigation controller, as the main view presents it.
    static std::shared_ptr<ViewController> makeScreen(const Dictionary& info, Relaunch relaunch);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // "HTAUTH:" and the site's base address: the key of the saved login.
    std::string formString() const;
    void didPressFillButton();
    void didPressSaveButton();
    void didPressSubmitButton();
    void didPressCloseButton();

    std::shared_ptr<TextField> username() const { return username_; }
    std::shared_ptr<TextField> password() const { return password_; }
    std::shared_ptr<Button> saveButton() const { return saveButton_; }
    // Says that the site refused the last login; empty otherwise.
    std::shared_ptr<Label> errorMessage() const { return errorMessage_; }
    const std::string& url() const { return url_; }
    const AuthenticationChallenge::Info& challenge() const { return challenge_; }

    static constexpr const char* kSeparator = "{{CHUNK}}";
    static constexpr const char* kRefused = "The site refused this login. Please try again.";

private:
    AuthenticationChallenge::Info challenge_;
    std::string url_;
    Relaunch relaunch_;
    std::optional<std::string> refusedUser_;
    std::shared_ptr<TextField> username_;
    std::shared_ptr<TextField> password_;
    std::shared_ptr<Button> saveButton_;
    std::shared_ptr<Label> site_;
    std::shared_ptr<Label> errorMessage_;
};

}  // namespace quiven
