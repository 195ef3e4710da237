#pragma once
// Shared by the screen-layer tests: GTK starts once per test program.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Window.h"

typedef struct _GtkWidget GtkWidget;

namespace quiven::test {

// Every test of a screen-layer suite derives from this: the toolkit is initialised once, before the first test.
class UiTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    // Turns the main loop until the predicate holds (at most a few seconds).
    static bool waitFor(const std::function<bool()>& predicate, double seconds = 5);
};

// Real input through the X server (xdotool), as a person gives it. Windows are found by their exact title.
// Focuses the window and presses the keys ("Escape", "Return", "ctrl+a").
bool pressKeys(const std::string& windowTitle, const std::string& keys);
// Types the text into the window that has the focus.
bool typeText(const std::string& text);
// Clicks at a point of the window (in its own coordinates).
bool clickInWindow(const std::string& windowTitle, int x, int y);
// Moves the pointer to a point of the window, pressing nothing.
bool moveInWindow(const std::string& windowTitle, int x, int y);
// Presses the first button at a point of the window and keeps it down; releaseMouse lets it go.
bool pressInWindow(const std::string& windowTitle, int x, int y);
bool releaseMouse();
// Presses the first button where the pointer is, moving nothing.
bool pressMouse();
// Presses at a point of the window, moves to another in a few steps while pressed, and lets go there.
bool dragInWindow(const std::string& windowTitle, int x, int y, int toX, int toY);
// Clicks the middle of a widget of the window; false unless it is drawn.
bool clickWidget(const std::string& windowTitle, GtkWidget* widget);

// The middle of a widget, in its window's coordinates; none unless it is drawn at a size a pointer can hit.
std::optional<std::pair<int, int>> middleOf(GtkWidget* widget);
// The last drawn label below root showing exactly that text (the one on top), as a person finds a button by its
// name; null when there is none.
GtkWidget* labelShowing(GtkWidget* root, const std::string& text);

// The first button below root labelled exactly so, drawn or not; null when there is none.
GtkWidget* findButton(GtkWidget* root, const std::string& label);

// A window with an empty screen as its root, shown and key: what a screen under test comes up over.
std::shared_ptr<Window> showWindow(const Rect& frame);
// Writes what the window shows to a PNG file, making its folder; false when nothing could be drawn.
bool saveScreenshot(Window& window, const std::filesystem::path& file);

// What a widget shows, as 8-bit RGBA rows (empty when it cannot be drawn).
struct Pixels {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    // The colour at a point, each channel 0..1.
    std::array<double, 3> at(int x, int y) const;
};
Pixels renderWidget(GtkWidget* widget);

}  // namespace quiven::test
