#include "platform/ui/LayoutProbe.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/ui/Application.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace quiven {

namespace {

void visit(const View& view, Rect window, std::vector<LayoutProbe::Entry>& out) {
    if (view.isHidden() || view.alpha() < 0.01 || view.isParked()) return;
    const std::string& name = view.accessibilityIdentifier();
    if (!name.empty()) {
        if (auto at = view.allocationInWindow(); at && at->intersects(window)) {
            out.push_back({name, *at});
            if (auto* field = dynamic_cast<const TextField*>(&view))
                if (auto text = field->textAreaInWindow()) out.push_back({name + ".text", *text});
        }
    }
    for (const auto& sub : view.subviews()) visit(*sub, window, out);
}

}  // namespace

std::vector<LayoutProbe::Entry> LayoutProbe::collect(const View& root) {
    std::vector<Entry> out;
    Window* window = root.window();
    if (!window) return out;
    visit(root, window->bounds(), out);
    return out;
}

bool LayoutProbe::write(const std::string& path) {
    static unsigned long count = 0;
    std::filesystem::path file(path), temporary(path + ".part");
    {
        std::ofstream out(temporary, std::ios::trunc);
        if (!out) return false;
        out << "probe " << ++count << "\n";
        for (Window* window : Application::sharedApplication().windows())
            for (const Entry& e : collect(*window))
                out << e.name << " " << e.frame.x << " " << e.frame.y << " " << e.frame.width << " "
                    << e.frame.height << "\n";
        if (!out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    return !ec;
}

void LayoutProbe::installFromEnvironment() {
    const char* path = std::getenv("QUIVEN_LAYOUT_PROBE");
    if (!path || !*path) return;
    static std::string target = path;
    g_unix_signal_add(SIGUSR2, [](gpointer) -> gboolean {
        LayoutProbe::write(target);
        return G_SOURCE_CONTINUE;
    }, nullptr);
}

}  // namespace quiven
