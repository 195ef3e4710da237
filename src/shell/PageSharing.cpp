/*
 * Builds the share sheet and sends the current page by mail, text message or a registered sharer.
 * Mail and text messages reach the desktop through an opener, and long text addresses pass through
 * a shortener. Each is a hook tests may replace, guarded by one mutex, and falls back to the
 * platform launcher or the microblog controller's shortener.
 */
#include "shell/PageSharing.h"

#include <mutex>

#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/MailComposer.h"
#include "sharing/core/Sharer.h"
#include "sharing/core/SharerRegistry.h"
#include "sharing/core/URLEncoding.h"
#include "sharing/services/microblog/TwitterViewController.h"

namespace quiven {

namespace {

std::mutex& hooksMutex() {
    static std::mutex m;
    return m;
}
PageSharing::Shortener& shortenerHook() {
    static PageSharing::Shortener hook;
    return hook;
}
PageSharing::Opener& openerHook() {
    static PageSharing::Opener hook;
    return hook;
}

std::optional<std::string> shorten(const std::string& url) {
    PageSharing::Shortener hook;
    {
        std::lock_guard lock(hooksMutex());
        // The hook is copied under the lock and called outside it, so a slow shortener never holds
        // the lock and a concurrent replacement cannot destroy it mid-call.
        hook = shortenerHook();
    }
    return hook ? hook(url) : TwitterViewController::shortenedURL(url);
}

bool openOnDesktop(const std::string& url) {
    PageSharing::Opener hook;
    {
        std::lock_guard lock(hooksMutex());
        hook = openerHook();
    }
    return hook ? hook(url) : Application::sharedApplication().openURL(url);
}

}  // namespace

SheetModel PageSharing::shareLinkSheet(bool canSendText) {
    SheetModel s{kShareLinkSheetTag,
                 LocalizedString("Share webpage by"),
                 {{LocalizedString("FaceBook"), SheetAction::ShareFacebook},
                  {LocalizedString("Twitter"), SheetAction::ShareTwitter},
                  {LocalizedString("E-mail"), SheetAction::ShareEmail}}};
    if (canSendText) s.buttons.push_back({"SMS", SheetAction::ShareSMS});
    s.buttons.push_back({LocalizedString("cancel"), SheetAction::None});
    // Cancel is always last: index 4 with SMS, 3 without.
    s.cancelIndex = static_cast<long>(s.buttons.size()) - 1;
    return s;
}

bool PageSharing::canSendText() { return Application::canOpenURLScheme("sms"); }

std::string PageSharing::mailtoURL(const SharedPage& page) {
    return "mailto:?to=&subject=" + URLEncodedString(page.title) + "&body=" + URLEncodedString(page.url);
}

bool PageSharing::mailCurrentUrl(const SharedPage& page, std::function<void()> failed) {
    // When the composer cannot send, the page goes to the mailto: handler and `failed` is never
    // called.
    if (MailComposer::canSendMail()) {
        MailComposer mail;
        mail.setSubject(page.title);
        mail.setMessageBody(page.url);
        return mail.send(std::move(failed));
    }
    return openOnDesktop(mailtoURL(page));
}

std::string PageSharing::smsURL(const SharedPage& page) {
    return "sms:?body=" + URLEncodedString(page.title + " " + page.url);
}

void PageSharing::sendSMS(const SharedPage& page, std::function<void(bool)> done) {
    // Both paths end here, on the caller's thread for a short address and on the main thread
    // otherwise.
    auto finish = [done = std::move(done)](const SharedPage& message) {
        const bool opened = openOnDesktop(smsURL(message));
        if (!opened) Logf("Text message: no program took it");
        if (done) done(opened);
    };
    // An address of 60 bytes or fewer is sent at once.
    if (page.url.size() <= kSMSShortenAbove) {
        finish(page);
        return;
    }
    // The shortener is a network round trip: never on the main thread.
    Worker::detach([page, finish = std::move(finish)] {
        SharedPage message = page;
        // No short address, or an empty one, keeps the full address.
        if (auto shortURL = shorten(page.url); shortURL && !shortURL->empty()) message.url = *shortURL;
        // The handler is started back on the main queue.
        MainQueue::post([message, finish] { finish(message); });
    });
}

void PageSharing::setShortener(Shortener shortener) {
    std::lock_guard lock(hooksMutex());
    shortenerHook() = std::move(shortener);
}

void PageSharing::setOpener(Opener opener) {
    std::lock_guard lock(hooksMutex());
    openerHook() = std::move(opener);
}

std::shared_ptr<Sharer> PageSharing::shareWith(const std::string& sharerClass, const SharedPage& page) {
    auto sharer = SharerRegistry::create(sharerClass);
    // An unregistered class is logged and yields null; nothing is shared.
    if (!sharer) {
        Logf("Sharing: %s is not available", sharerClass.c_str());
        return nullptr;
    }
    Sharer::startShare(sharer, ShareItem::URL(page.url, page.title), true);
    return sharer;
}

}  // namespace quiven
