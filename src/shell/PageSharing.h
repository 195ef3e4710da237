#pragma once
// Sharing the current page from the browser: the "Share webpage by" sheet, mail of the page through the desktop's
// mail program, a text message through the desktop's "sms:" handler (only when one is registered), and the page
// handed to a service's sharer through the sharer registry.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/BrowserSheets.h"

namespace quiven {

class Sharer;

// What is shared: the current tab's address and title.
struct SharedPage {
    std::string url;
    std::string title;
};

class PageSharing {
public:
    static constexpr long kShareLinkSheetTag = 1;
    // Addresses longer than this go to the shortener before a text message.
    static constexpr std::size_t kSMSShortenAbove = 60;

    // "Share webpage by": "FaceBook", "Twitter", "E-mail", "SMS" only when a text message can be sent, then the
    // cancel button.
    static SheetModel shareLinkSheet(bool canSendText);
    // Whether the desktop has a program registered for "sms:".
    static bool canSendText();

    // "mailto:?to=&subject=<title>&body=<address>", each value percent-encoded as UTF-8.
    static std::string mailtoURL(const SharedPage& page);
    // The page's title as subject and its address as body, to the desktop's mail program (else the mailto:
    // handler). False when nothing took it; `failed` runs later when the mail program turned it down after all.
    static bool mailCurrentUrl(const SharedPage& page, std::function<void()> failed = {});

    // "sms:?body=<title> <address>", percent-encoded as UTF-8.
    static std::string smsURL(const SharedPage& page);
    // The page as a text message. A long address is shortened on a worker (the shortener's own time-out; the full
    // address when it gives none), then the handler is started on the main thread. `done` says whether it was.
    static void sendSMS(const SharedPage& page, std::function<void(bool)> done = {});
    // Replaces the shortener (tests): the short address, or none.
    using Shortener = std::function<std::optional<std::string>(const std::string& url)>;
    static void setShortener(Shortener shortener);
    // Replaces how a message address is handed to the desktop (tests); the platform's launcher by default.
    using Opener = std::function<bool(const std::string& url)>;
    static void setOpener(Opener opener);

    // The page handed to a new sharer of the class, its flow started and the favourite recorded. Null when the
    // class is not registered.
    static std::shared_ptr<Sharer> shareWith(const std::string& sharerClass, const SharedPage& page);
};

}  // namespace quiven
