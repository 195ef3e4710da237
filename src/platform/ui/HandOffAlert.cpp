/*
 * Each alert is built on the spot with a single OK button and shown at once, with `what` spliced
 * into the message.
 */
#include "HandOffAlert.h"

#include <memory>

#include "platform/ui/AlertView.h"

namespace quiven {

void showNoMailProgramAlert(const std::string& what) {
    // The shared pointer is a temporary: once show() returns, only references taken inside
    // AlertView keep the alert.
    std::make_shared<AlertView>("No Mail Program",
                                "No mail program took " + what +
                                    ". Choose one in the desktop's default applications, then try again.",
                                nullptr, "OK")
        ->show();
}

void showNotOpenedAlert(const std::string& what) {
    std::make_shared<AlertView>("Nothing Opened",
                                "No program opened " + what +
                                    ". Choose a web browser in the desktop's default applications, then try again.",
                                nullptr, "OK")
        ->show();
}

}  // namespace quiven
