// A later start of the application, for the single-instance tests: it hands its URLs to the running instance and
// ends. Should it find none running, it says so on its output ("launched") and ends as well. With "--stay" it is
// meant to be the running one: it says "launched", then each URL and address handed to it, until it is ended; with
// "--busy=<seconds>" as well, its launch keeps it from its loop that long, as a browser starting on a busy machine.
// It refuses a hand-over of any address with "unwanted" in it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/ui/Application.h"

namespace {
struct Delegate : quiven::ApplicationDelegate {
    bool stay = false;
    double busySeconds = 0;
    void applicationDidFinishLaunching(quiven::Application& app) override {
        std::this_thread::sleep_for(std::chrono::duration<double>(busySeconds));
        say("launched");
        if (!stay) app.terminate();
    }
    bool applicationOpenURL(quiven::Application&, const std::string& url, const std::string&) override {
        say("open " + url);
        return true;
    }
    void applicationOpenAddress(quiven::Application&, const std::string& address) override {
        say("address " + address);
    }
    std::string applicationRefusesHandOver(quiven::Application&, const std::string& address) override {
        return address.find("unwanted") == std::string::npos ? "" : "it is not wanted here";
    }
    static void say(const std::string& line) {
        std::puts(line.c_str());
        std::fflush(stdout);
    }
};
}  // namespace

int main(int argc, char** argv) {
    auto& app = quiven::Application::sharedApplication();
    app.setURLSchemes({"quiven", "fb418605937214quiven"});
    Delegate delegate;
    for (int i = 1; i < argc; ++i) {
        delegate.stay = delegate.stay || std::strcmp(argv[i], "--stay") == 0;
        if (std::strncmp(argv[i], "--busy=", 7) == 0) delegate.busySeconds = std::atof(argv[i] + 7);
    }
    app.setDelegate(&delegate);
    return app.run(argc, argv);
}
