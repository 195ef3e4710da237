#pragma once
// Mirroring onto an external screen: while it is set up, the first screen that is not the main one gets a window
// showing a picture of the current web view (or of the whole browser window with "mirrorScreen"), refreshed a
// few times a second. Screens plugged in or out while it is set up start or stop it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/Screen.h"

namespace quiven {

class View;

class ScreenMirroring {
public:
    static constexpr const char* kDidSetup = "UIApplicationDidSetupScreenMirroringNotification";
    static constexpr const char* kDidDisable = "UIApplicationDidDisableScreenMirroringNotification";

    static ScreenMirroring& shared();

    // Starts listening to the screens; mirrors at once when a second screen is there (and the device offers it).
    void setupScreenMirroringWithFramesPerSecond(double framesPerSecond);
    void setupScreenMirroring() { setupScreenMirroringWithFramesPerSecond(15.0); }
    void setupMirroringForScreen(const ScreenInfo& screen);
    void disableMirroringOnCurrentScreen();
    // Stops listening and mirroring.
    void disableScreenMirroring();
    bool isScreenMirroringActive() const { return frameTimer_ != 0; }
    std::optional<ScreenInfo> currentMirroringScreen() const;
    MirrorWindow* mirrorWindow() const { return window_.get(); }
    // What is mirrored: the web view (held weakly), or the window's content with `setMirrorScreen(true)`.
    void changeWebView(std::weak_ptr<View> webView) { webView_ = std::move(webView); }
    void setApplicationWindow(std::weak_ptr<View> window) { appWindow_ = std::move(window); }
    void setMirrorScreen(bool wholeWindow) { wholeWindow_ = wholeWindow; }
    // While blanked (the browser is locked) the external screen shows nothing of the browser.
    void setBlanked(bool blanked);
    bool isBlanked() const { return blanked_; }
    // One frame.
    void updateMirroredScreenOnDisplayLink();
    // Frames of 60 a second between two pictures: 60 / rate, at least 1 (6 gives 10, 15 gives 4).
    static int frameInterval(double framesPerSecond);

    // "enableVgaOut" on: mirroring at 6 pictures a second of this web view; off: none.
    void setupVGA(std::weak_ptr<View> webView, std::weak_ptr<View> window);

private:
    ScreenMirroring() = default;
    void observe(bool on);

    double framesPerSecond_ = 15;
    bool wholeWindow_ = false;
    bool blanked_ = false;
    bool observing_ = false;
    std::weak_ptr<View> webView_, appWindow_;
    std::unique_ptr<MirrorWindow> window_;
    MainQueue::TimerId frameTimer_ = 0;
    double startTime_ = 0;
    long frameCount_ = 0;
};

}  // namespace quiven
