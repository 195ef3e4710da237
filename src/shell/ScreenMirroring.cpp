/*
 * Drives the external-screen mirror from one shared instance. Screen notifications and the setup
 * calls create a MirrorWindow on a screen other than the main one, along with a main-queue timer
 * that repaints it. Disabling posts kDidDisable, cancels the timer and drops the window. Each
 * frame draws the web view, or the whole app window when set to, both held weakly, unless the
 * mirror is blanked. Whether mirroring is active is read from the timer id alone.
 */
#include "shell/ScreenMirroring.h"

#include <chrono>

#include "common/QuivenStrings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/View.h"
#include "shell/HelperFunctions.h"

namespace quiven {

namespace {
ScreenInfo fromNotification(const Notification& n) {
    const Dictionary& d = n.userInfo;
    return {d["name"].toString(), {d["x"].toDouble(), d["y"].toDouble(), d["width"].toDouble(), d["height"].toDouble()}};
}
}  // namespace

ScreenMirroring& ScreenMirroring::shared() {
    // Never destroyed: a mirror window up at exit must not be freed after GTK is gone.
    static auto* mirroring = new ScreenMirroring();
    return *mirroring;
}

int ScreenMirroring::frameInterval(double framesPerSecond) {
    // Rates of zero or below, and of 60 or above, redraw on every tick. Others truncate 60 / rate,
    // so 25 gives 2 and 7 gives 8.
    if (framesPerSecond <= 0 || framesPerSecond >= 60) return 1;
    return std::max(1, static_cast<int>(60 / framesPerSecond));
}

void ScreenMirroring::observe(bool on) {
    auto& center = NotificationCenter::defaultCenter();
    if (!on) {
        center.removeObserver(this);
        observing_ = false;
        return;
    }
    // Keeps a repeated setup from adding the three observers a second time.
    if (observing_) return;
    observing_ = true;
    Screen::startWatching();
    center.addObserver(this, Screen::kDidConnect, [this](const Notification& n) { setupMirroringForScreen(fromNotification(n)); });
    center.addObserver(this, Screen::kDidDisconnect, [this](const Notification& n) {
        // Only the screen being mirrored matters.
        if (window_ && window_->screen().name == fromNotification(n).name) disableMirroringOnCurrentScreen();
    });
    center.addObserver(this, Screen::kModeDidChange, [this](const Notification& n) {
        ScreenInfo screen = fromNotification(n);
        if (!window_ || window_->screen().name != screen.name) return;
        disableMirroringOnCurrentScreen();
        setupMirroringForScreen(screen);
    });
}

void ScreenMirroring::setupScreenMirroringWithFramesPerSecond(double framesPerSecond) {
    framesPerSecond_ = framesPerSecond;
    wholeWindow_ = UserDefaults::standardUserDefaults().boolForKey(kSTR_MIRROR_SCREEN);
    observe(true);
    // An existing mirror is kept, so a new rate takes effect only when the next mirror window is
    // set up.
    if (window_) return;
    auto screens = Screen::screens();
    // screens[1] is the first screen after the main one.
    if (HelperFunctions::supportsTVOut() && screens.size() >= 2) setupMirroringForScreen(screens[1]);
}

void ScreenMirroring::setupMirroringForScreen(const ScreenInfo& screen) {
    auto screens = Screen::screens();
    // Never the main screen: the browser is there.
    if (!screens.empty() && screens.front().name == screen.name) return;
    startTime_ = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    frameCount_ = 0;
    // The old window is released before the new one is made, so two mirror windows never exist
    // together.
    window_.reset();
    window_ = std::make_unique<MirrorWindow>(screen);
    if (frameTimer_) MainQueue::cancel(frameTimer_);
    // At 15 pictures a second the interval is 4, so the timer fires every 4 / 60 of a second,
    // about 0.067 s.
    frameTimer_ = MainQueue::every(frameInterval(framesPerSecond_) / 60.0, [this] { updateMirroredScreenOnDisplayLink(); }, this);
    // The first picture is drawn at once instead of after one timer period.
    updateMirroredScreenOnDisplayLink();
    NotificationCenter::defaultCenter().postNotificationName(kDidSetup, std::any(screen.name), {});
}

void ScreenMirroring::disableMirroringOnCurrentScreen() {
    if (window_)
        NotificationCenter::defaultCenter().postNotificationName(kDidDisable, std::any(window_->screen().name), {});
    if (frameTimer_) MainQueue::cancel(frameTimer_);
    // Zeroing the id is what makes isScreenMirroringActive report false.
    frameTimer_ = 0;
    window_.reset();
}

void ScreenMirroring::disableScreenMirroring() {
    observe(false);
    disableMirroringOnCurrentScreen();
}

std::optional<ScreenInfo> ScreenMirroring::currentMirroringScreen() const {
    if (!window_) return std::nullopt;
    return window_->screen();
}

void ScreenMirroring::setBlanked(bool blanked) {
    blanked_ = blanked;
    updateMirroredScreenOnDisplayLink();
}

void ScreenMirroring::updateMirroredScreenOnDisplayLink() {
    if (!window_) return;
    // A blanked mirror shows nothing, and those frames are not counted.
    if (blanked_) return window_->showNothing();
    ++frameCount_;
    // If the chosen view has been destroyed, nothing is drawn for this frame.
    auto source = (wholeWindow_ ? appWindow_ : webView_).lock();
    if (source) window_->showPictureOf(*source);
}

void ScreenMirroring::setupVGA(std::weak_ptr<View> webView, std::weak_ptr<View> window) {
    changeWebView(std::move(webView));
    setApplicationWindow(std::move(window));
    // Six pictures a second gives a frame interval of 10.
    if (UserDefaults::standardUserDefaults().boolForKey("enableVgaOut"))
        setupScreenMirroringWithFramesPerSecond(6.0);
    else
        disableScreenMirroring();
}

}  // namespace quiven
