// The program: quiven [--form-factor=phone|tablet] [URL]
// A "quiven:" URL given while the browser already runs opens in the running one.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/Device.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "sharing/services/social/SocialSettings.h"
#include "shell/QuivenBrowserAppDelegate.h"

using namespace quiven;

int main(int argc, char** argv) {
    std::vector<char*> args{argv[0]};
    std::string formFactor, address;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("Usage: quiven [--form-factor=phone|tablet] [URL]\n"
                        "  --form-factor=phone|tablet  the phone or the tablet layout (default: from the screen's size)\n"
                        "  URL                         a page to open; quiven://ADDRESS while the browser runs opens\n"
                        "                              ADDRESS in the running browser\n"
                        "Environment: QUIVEN_HOME (the data folder), QUIVEN_DEBUG=1 (debug lines on standard error)\n");
            return 0;
        }
        if (arg.starts_with("--form-factor=")) {
            formFactor = arg.substr(std::strlen("--form-factor="));
            if (formFactor != "phone" && formFactor != "tablet") {
                std::fprintf(stderr, "quiven: --form-factor must be phone or tablet\n");
                return 2;
            }
            continue;
        }
        args.push_back(argv[i]);
    }

    Application& app = Application::sharedApplication();
    // The social network's sign-in answers come back on a scheme made of its application ids (settings).
    app.setURLSchemes({QuivenBrowserAppDelegate::kURLScheme, SocialSettings::callbackScheme()});
    if (!Application::initToolkit()) {
        std::fprintf(stderr, "quiven: cannot open the display (set DISPLAY, or run it under xvfb-run)\n");
        return 1;
    }
    if (formFactor.empty()) {
        // A screen whose shorter side holds a tablet's 768 points gets the tablet layout.
        Size screen = Application::mainScreenSize();
        Device::setIsIpad(std::min(screen.width, screen.height) >= 768);
    } else {
        Device::setIsIpad(formFactor == "tablet");
    }

    QuivenBrowserAppDelegate delegate;
    app.setDelegate(&delegate);
    // An ordinary address on the command line opens once the browser has launched (never in a second start,
    // which hands over only scheme URLs and ends before its loop runs).
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg.starts_with("-") || app.isApplicationURL(arg)) continue;
        address = arg;
    }
    if (!address.empty())
        MainQueue::post([address, &delegate] {
            NotificationCenter::defaultCenter().postNotificationName("LoadURL", std::any(&delegate),
                                                                     Dictionary{{"URL", address}});
        });
    int status = app.run(static_cast<int>(args.size()), args.data());
    app.setDelegate(nullptr);
    Worker::endProcessIfBusy(status);
    return status;
}
