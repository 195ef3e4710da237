#pragma once
// The base of every service that takes a share, and the flow every share follows: check the login (ask for it
// when missing), show the share form unless the user chose auto-share, check the network (queue the share or
// refuse it while offline), send, and report start, success, cancellation and failure to the share delegate and
// as notifications. A service supplies `send` and its class capabilities.
//
// Lifetime: a sharer is held by whatever it waits for — the screen showing it or its forms, the request or
// fetch in flight — and goes when nothing is left.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/ui/NavigationController.h"
#include "sharing/core/Share.h"
#include "sharing/core/ShareFormController.h"
#include "sharing/core/ShareItem.h"

namespace quiven {

class Sharer;
class ShareRequest;

inline constexpr const char* kShareSendDidStartNotification = "ShareSendDidStartNotification";
inline constexpr const char* kShareSendDidFinishNotification = "ShareSendDidFinish";
inline constexpr const char* kShareSendDidCancelNotification = "ShareSendDidCancel";
inline constexpr const char* kShareSendDidFailNotification = "ShareSendDidFailWithError";

class SharerDelegate {
public:
    virtual ~SharerDelegate() = default;
    virtual void sharerStartedSending(Sharer&) {}
    virtual void sharerFinishedSending(Sharer&) {}
    virtual void sharerFailedWithError(Sharer&, const Error&, bool /*shouldRelogin*/) {}
    virtual void sharerCancelledSending(Sharer&) {}
};

class Sharer : public NavigationController, public SharerDelegate {
public:
    // What to do once a login completes.
    enum PendingAction : int { PendingNone = 0, PendingShare = 1, PendingSend = 2 };

    // The class's name: the key of its favourites, logins and auto-share setting.
    explicit Sharer(std::string sharerId);
    ~Sharer() override;

    // Class capabilities (a service overrides what differs).
    const std::string& sharerId() const { return sharerId_; }
    virtual std::string sharerTitle() const { return ""; }
    virtual bool canShareText() const { return false; }
    virtual bool canShareURL() const { return false; }
    virtual bool canShareImage() const { return false; }
    virtual bool canShareFile() const { return false; }
    virtual bool shareRequiresInternetConnection() const { return true; }
    virtual bool canShareOffline() const { return true; }
    virtual bool requiresAuthentication() const { return true; }
    virtual bool canAutoShare() const { return true; }
    virtual bool canShare() const { return true; }
    bool canShareType(ShareType type) const;
    // The settings naming the service's addresses, each with the address it gives now (a placeholder while unset).
    virtual std::vector<std::pair<std::string, std::string>> serviceAddresses() const { return {}; }
    // The first of those settings whose address is not set; a share then fails at once, naming it.
    std::optional<std::string> unsetAddressSetting() const;
    virtual std::optional<std::string> authorizationFormCaption() const { return std::nullopt; }
    // "Username" (text) and "Password" (password); their keys name the stored login values.
    virtual std::vector<ShareFormFieldSettings> authorizationFormFields() const;

    // Entry points: a new sharer of the class for the item, its flow started. Only shareItem records the favourite.
    template <class S>
    static std::shared_ptr<S> shareItem(const ShareItem& item) {
        auto sharer = std::make_shared<S>();
        startShare(sharer, item, true);
        return sharer;
    }
    template <class S>
    static std::shared_ptr<S> shareURL(std::string url, std::optional<std::string> title = std::nullopt) {
        return startWithoutFavourite<S>(ShareItem::URL(std::move(url), std::move(title)));
    }
    template <class S>
    static std::shared_ptr<S> shareText(std::string text) {
        return startWithoutFavourite<S>(ShareItem::text(std::move(text)));
    }
    template <class S>
    static std::shared_ptr<S> shareImage(std::shared_ptr<Image> image, std::optional<std::string> title) {
        return startWithoutFavourite<S>(ShareItem::image(std::move(image), std::move(title)));
    }
    template <class S>
    static std::shared_ptr<S> shareFile(Data data, std::string filename, std::string mimeType,
                                        std::optional<std::string> title) {
        return startWithoutFavourite<S>(
            ShareItem::file(std::move(data), std::move(filename), std::move(mimeType), std::move(title)));
    }
    template <class S>
    static bool isServiceAuthorized() {
        return std::make_shared<S>()->isAuthorized();
    }
    // Records the favourite, gives the sharer the item and starts its flow.
    static void startShare(const std::shared_ptr<Sharer>& sharer, const ShareItem& item, bool recordFavourite);

    // The class's log-out: forgets the stored login values.
    virtual void logout();

    // Fields.
    SharerDelegate* shareDelegate() const { return shareDelegate_; }
    void setShareDelegate(SharerDelegate* delegate) { shareDelegate_ = delegate; }
    ShareItem& item() { return item_; }
    const ShareItem& item() const { return item_; }
    void setItem(ShareItem item) { item_ = std::move(item); }
    const std::shared_ptr<ShareFormController>& pendingForm() const { return pendingForm_; }
    void setPendingForm(std::shared_ptr<ShareFormController> form) { pendingForm_ = std::move(form); }
    const std::shared_ptr<ShareRequest>& request() const { return request_; }
    void setRequest(std::shared_ptr<ShareRequest> request) { request_ = std::move(request); }
    const std::optional<Error>& lastError() const { return lastError_; }
    bool quiet() const { return quiet_; }
    void setQuiet(bool quiet) { quiet_ = quiet; }
    int pendingAction() const { return pendingAction_; }
    void setPendingAction(int action) { pendingAction_ = action; }

    // Reporting: the share delegate, then the notification (the sharer is its object).
    void sendDidStart();
    void sendDidFinish();
    void sendDidCancel();
    void sendDidFailWithError(const Error& error, bool shouldRelogin = false);
    // "Could not authenticate you. Please relogin." with relogin.
    void sendDidFailShouldRelogin();

    // The flow.
    virtual void share();
    // True when already authorized; otherwise asks for the login and answers false.
    bool authorize();
    // Without authentication, or with at least one login value stored.
    virtual bool isAuthorized();
    // The login form, or the "Offline" alert when there is no network to log in with.
    virtual void promptAuthorization();
    virtual void tryPendingAction();
    // The share form, or straight to tryToSend when the service asks for no fields.
    virtual void show();
    // Queues or refuses while offline; otherwise sends.
    virtual bool tryToSend();
    // The service's sending step: true when it has started sending.
    virtual bool send() { return false; }
    // Whether the item carries what its type needs.
    virtual bool validateItem() const;

    virtual std::optional<std::vector<ShareFormFieldSettings>> shareFormFieldsForType(ShareType type);
    virtual void shareFormValidate(ShareFormController& form);
    virtual void shareFormSave(ShareFormController& form);
    virtual void authorizationFormShow();
    virtual void authorizationFormValidate(ShareFormController&) {}
    virtual void authorizationFormSave(ShareFormController& form);
    // The user cancelled the login form: a check of its login under way is dropped, and its answer with it.
    void authorizationFormCancelled(ShareFormController& form);
    // The service's answer to a login check: the activity display goes and the waiting login form is let go, saved
    // when the check succeeded. Answers `succeeded`; on false the service says why.
    bool loginCheckFinished(bool succeeded);

    virtual bool shouldAutoShare() const;
    void setShouldAutoShare(bool on);
    std::optional<std::string> getAuthValueForKey(const std::string& key) const;

    // The default share delegate (nothing when quiet).
    void sharerStartedSending(Sharer& sharer) override;
    void sharerFinishedSending(Sharer& sharer) override;
    void sharerFailedWithError(Sharer& sharer, const Error& error, bool shouldRelogin) override;
    void sharerCancelledSending(Sharer& sharer) override;

    void viewDidDisappear(bool animated) override;

protected:
    std::shared_ptr<Sharer> self() { return std::static_pointer_cast<Sharer>(shared_from_this()); }
    // Shows an alert with one "Close" button and no delegate.
    static void showCloseAlert(const std::string& title, const std::string& message);

private:
    template <class S>
    static std::shared_ptr<S> startWithoutFavourite(ShareItem item) {
        auto sharer = std::make_shared<S>();
        startShare(sharer, std::move(item), false);
        return sharer;
    }

    std::string sharerId_;
    SharerDelegate* shareDelegate_;
    ShareItem item_;
    std::shared_ptr<ShareFormController> pendingForm_;
    std::shared_ptr<ShareRequest> request_;
    std::optional<Error> lastError_;
    bool quiet_ = false;
    int pendingAction_ = PendingNone;
};

}  // namespace quiven
