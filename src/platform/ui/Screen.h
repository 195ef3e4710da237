#pragma once
// The display's monitors (screens), the first being the main one, and their coming and going: GDK's monitor list
// and its change signal become "UIScreenDidConnectNotification", "UIScreenDidDisconnectNotification" and
// "UIScreenModeDidChangeNotification" (object: the screen's name; userInfo "name", "x", "y", "width", "height").
// Also a window that covers one screen and shows pictures of a view (the mirror on an external screen).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

typedef struct _GtkWidget GtkWidget;

namespace quiven {

class View;

struct ScreenInfo {
    std::string name;  // the connector ("HDMI-1"), or a name of the monitor source's own
    Rect bounds;       // in the display's coordinates
    bool operator==(const ScreenInfo&) const = default;
};

class Screen {
public:
    static constexpr const char* kDidConnect = "UIScreenDidConnectNotification";
    static constexpr const char* kDidDisconnect = "UIScreenDidDisconnectNotification";
    static constexpr const char* kModeDidChange = "UIScreenModeDidChangeNotification";

    // The screens now, the main one first (empty without a display).
    static std::vector<ScreenInfo> screens();
    // Replaces GDK's monitor list (a test plugs and unplugs screens with it); null restores GDK's.
    using MonitorSource = std::function<std::vector<ScreenInfo>()>;
    static void setMonitorSource(MonitorSource source);
    // Reads the list again and tells what changed since the last reading (GDK's change signal calls it).
    static void monitorsChanged();
    // Listens to GDK's monitor list from now on (once; main thread).
    static void startWatching();
};

// An undecorated black window covering a screen. It never takes the keyboard focus.
class MirrorWindow {
public:
    explicit MirrorWindow(const ScreenInfo& screen);
    ~MirrorWindow();
    MirrorWindow(const MirrorWindow&) = delete;
    MirrorWindow& operator=(const MirrorWindow&) = delete;

    // Shows the view as it is drawn now, scaled to fit with its proportions kept.
    void showPictureOf(View& view);
    // Shows only the window's black.
    void showNothing();
    const ScreenInfo& screen() const { return screen_; }
    bool isVisible() const;
    // How many pictures it has shown.
    int frames() const { return frames_; }
    GtkWidget* nativeWindow() const { return window_; }

private:
    void place();
    ScreenInfo screen_;
    GtkWidget* window_ = nullptr;
    GtkWidget* picture_ = nullptr;
    int frames_ = 0;
};

}  // namespace quiven
