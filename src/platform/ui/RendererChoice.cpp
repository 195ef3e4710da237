#include "RendererChoice.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Log.h"

namespace quiven {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool truthy(const std::string& v) {
    const std::string l = lower(v);
    return l == "1" || l == "true" || l == "yes" || l == "on";
}

bool openableRenderNode() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().rfind("renderD", 0) != 0) continue;
        if (::access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
    }
    return false;
}

}  // namespace

std::string rendererFor(const GraphicsFacts& facts) {
    if (!facts.userRenderer.empty()) return {};
    const std::string gallium = lower(facts.galliumDriver);
    const bool software = truthy(facts.alwaysSoftware) || gallium == "llvmpipe" || gallium == "softpipe" ||
                          gallium == "swr" || !facts.renderNode ||
                          (facts.directRendering && !*facts.directRendering);
    return software ? "cairo" : "";
}

GraphicsFacts probeGraphics() {
    GraphicsFacts facts;
    facts.userRenderer = env("GSK_RENDERER");
    facts.alwaysSoftware = env("LIBGL_ALWAYS_SOFTWARE");
    facts.galliumDriver = env("GALLIUM_DRIVER");
    facts.renderNode = openableRenderNode();
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) {
        Display* x = gdk_x11_display_get_xdisplay(display);
        int opcode = 0, event = 0, error = 0;
        facts.directRendering = XQueryExtension(x, "DRI3", &opcode, &event, &error) ||
                                XQueryExtension(x, "DRI2", &opcode, &event, &error);
    }
#endif
    return facts;
}

std::string chooseRenderer() {
    // GTK reads the variable when it makes its first renderer, so it still counts after the display is open.
    std::string renderer = rendererFor(probeGraphics());
    if (!renderer.empty()) {
        setenv("GSK_RENDERER", renderer.c_str(), 1);
        LogDebugf("GL would run on the processor here: GTK's %s renderer draws the windows", renderer.c_str());
    }
    return renderer;
}

}  // namespace quiven
