#pragma once
// Where the named views of the windows lie, as the toolkit placed them: for journeys, which check a layout against
// what a person sees. With QUIVEN_LAYOUT_PROBE naming a file, each SIGUSR2 the program receives (the engine takes SIGUSR1 for itself) writes the file
// anew: a first line "probe N" (N counts the writes), then one line "name x y width height" per shown view that has
// an accessibility identifier (window coordinates), and "name.text ..." for the text area of a named text field.

#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace quiven {

class View;

struct LayoutProbe {
    struct Entry {
        std::string name;
        Rect frame;
    };
    // The shown, named views under `root` (hidden ones, those in a hidden or faded-out superview and those outside
    // the window are left out).
    static std::vector<Entry> collect(const View& root);
    // Writes the named views of every window to the file (through a temporary file beside it and a rename).
    static bool write(const std::string& path);
    // Installs the signal handler when QUIVEN_LAYOUT_PROBE is set; called once the main loop exists.
    static void installFromEnvironment();
};

}  // namespace quiven
