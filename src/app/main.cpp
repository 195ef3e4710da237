// The program: quiven [--form-factor=phone|tablet] [URL]
// A URL given while the browser already runs opens in a new tab of the running one.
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
                        "  URL                         a page to open; while the browser runs, it opens in a new tab\n"
                        "                              of the running browser (so does ADDRESS of quiven://ADDRESS)\n"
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
    // A running browser takes this start's addresses at once, before the display is opened.
    switch (app.claimSingleInstance(std::vector<std::string>(args.begin() + 1, args.end()))) {
        case Application::Instance::HandedOver: return 0;
        case Application::Instance::Failed: std::fprintf(stderr, "quiven: %s\n", app.instanceProblem().c_str()); return 1;
        case Application::Instance::First: break;
    }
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
    // An ordinary address on the command line opens once the browser has launched (a second start has handed it
    // to the running browser and ended above).
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string arg = args[i];
        if (!Application::isAddressArgument(arg) || app.isApplicationURL(arg)) continue;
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
