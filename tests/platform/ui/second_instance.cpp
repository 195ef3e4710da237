// A second start of the application, for the single-instance test: it hands its URLs to the running instance
// and ends. Should it find no running instance, it says so on its output and ends as well.
#include <cstdio>

#include "platform/ui/Application.h"

namespace {
struct Delegate : quiven::ApplicationDelegate {
    void applicationDidFinishLaunching(quiven::Application& app) override {
        std::puts("launched");
        app.terminate();
    }
};
}  // namespace

int main(int argc, char** argv) {
    auto& app = quiven::Application::sharedApplication();
    app.setURLSchemes({"quiven", "fb418605937214quiven"});
    Delegate delegate;
    app.setDelegate(&delegate);
    return app.run(argc, argv);
}
