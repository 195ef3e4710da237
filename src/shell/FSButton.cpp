#include "shell/FSButton.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/QuivenStrings.h"
#include "common/TextUtil.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Image.h"
#include "settings/BrowserActions.h"
#include "shell/BrowserActionTarget.h"

namespace quiven {

void BrowserActionTarget::unavailable(const char* operation) {
    Logf("Browser action: %s is not available in this browser yet", operation);
}

namespace {

BrowserActionTarget* gTarget = nullptr;

// What each action sends; action 1 is decided by the full-screen state.
struct Operation {
    void (BrowserActionTarget::*perform)();
    const char* name;
    bool delayed;
};

#define QUIVEN_OP(name) Operation{&BrowserActionTarget::name, #name, false}
const Operation kNothing{nullptr, "", false};
const Operation kOperations[BrowserActions::kCount] = {
    kNothing,  // 1: by the full-screen state
    QUIVEN_OP(didPressFullScreenBackButton),
    QUIVEN_OP(didPressFullScreenForwardButton),
    QUIVEN_OP(tabButtonPressed),
    QUIVEN_OP(bookmarkButtonPressed),
    QUIVEN_OP(settingsButtonPressed),
    QUIVEN_OP(reloadButtonPressed),
    QUIVEN_OP(increaseFontButtonPressed),
    QUIVEN_OP(decreaseFontButtonPressed),
    QUIVEN_OP(actionButtonPressed),
    QUIVEN_OP(fullSettingsButtonPressed),
    QUIVEN_OP(homePagePressed),
    Operation{&BrowserActionTarget::scrollDownButtonPressed, "scrollDownButtonPressed", true},
    kNothing,  // 14: the full-screen options menu does nothing
    Operation{&BrowserActionTarget::scrollUpButtonPressed, "scrollUpButtonPressed", true},
    QUIVEN_OP(deleteCurrentTabButtonPressed),
    QUIVEN_OP(newTabButtonPressed),
    QUIVEN_OP(switchCurrentTabButtonPressed),
    QUIVEN_OP(switchPrevTabButtonPressed),
    QUIVEN_OP(searchPressed),
    QUIVEN_OP(clearTabs),
    QUIVEN_OP(shareLinkFacebook),
    QUIVEN_OP(shareLinkTwitter),
    QUIVEN_OP(shareLinkEmail),
    QUIVEN_OP(enterUrlPressed),
    QUIVEN_OP(didPresDownloadsButton),
    QUIVEN_OP(printPage),
    QUIVEN_OP(viewSource),
    QUIVEN_OP(setHomepage),
    QUIVEN_OP(openInSafari),
    QUIVEN_OP(savePage),
    QUIVEN_OP(shareLinkMenu),
    QUIVEN_OP(addBookMark),
    QUIVEN_OP(instapaperSave),
    QUIVEN_OP(instapaperFormat),
    QUIVEN_OP(delicious),
    QUIVEN_OP(sendSMS),
    kNothing,  // 38: translating does nothing
    QUIVEN_OP(readability),
    QUIVEN_OP(readItLater),
    QUIVEN_OP(pinboard),
    QUIVEN_OP(scrollPageDownButtonPressed),
    QUIVEN_OP(scrollPageUpButtonPressed),
    QUIVEN_OP(showHideScrollbar),
    QUIVEN_OP(evernote),
    QUIVEN_OP(autoScroll),
};
#undef QUIVEN_OP

// The colours of a theme's pictures: the disc, its rim and the sign on it. The pictures are drawn in the plain
// theme's colours, which the others replace.
struct Palette {
    const char* disc;
    const char* rim;
    const char* sign;
};
constexpr Palette kPlain{"#3a3f46", "#e6e9ed", "#ffffff"};

Palette paletteFor(long long theme) {
    switch (theme) {
    case 0: return {"#101112", "#8a8f96", "#ffffff"};
    case 1: return {"#f4f5f7", "#7d8da6", "#2a62c9"};
    case 3: return {"#2e8b3d", "#e8f5ea", "#ffffff"};
    case 4: return {"#6a3d9a", "#efe8f7", "#ffffff"};
    case 5: return {"#c0392b", "#f8e6e4", "#ffffff"};
    case 6: return {"#1f4fbf", "#e4ebf8", "#ffffff"};
    case 7: return {"#7b4a2a", "#f2e9e2", "#ffffff"};
    case 8: return {"#e0559a", "#fbe8f1", "#ffffff"};
    case 9: return {"#9a86d0", "#f3f0fa", "#ffffff"};
    case 10: return {"#5a3220", "#eadfd8", "#ffffff"};
    case 11: return {"#3fbf9f", "#e6f7f2", "#ffffff"};
    case 12: return {"#4aa8e0", "#e7f3fb", "#ffffff"};
    case 13: return {"#e8802a", "#fcefe3", "#ffffff"};
    default: return kPlain;
    }
}

// A picture drawn from its template in the theme's colours at the size.
std::shared_ptr<Image> drawPicture(const std::string& base, long long theme, double size) {
    std::ifstream in(Paths::resource("buttons/" + base + ".svg"), std::ios::binary);
    if (!in) return nullptr;
    std::stringstream text;
    text << in.rdbuf();
    std::string svg = text.str();
    Palette palette = paletteFor(theme);
    // Through a placeholder, so that one colour's replacement is never taken for another's.
    svg = replaceAll(std::move(svg), kPlain.disc, "@disc@");
    svg = replaceAll(std::move(svg), kPlain.rim, "@rim@");
    svg = replaceAll(std::move(svg), kPlain.sign, "@sign@");
    svg = replaceAll(std::move(svg), "@disc@", palette.disc);
    svg = replaceAll(std::move(svg), "@rim@", palette.rim);
    svg = replaceAll(std::move(svg), "@sign@", palette.sign);
    std::string edge = std::to_string(static_cast<int>(std::lround(size)));
    svg = replaceAll(std::move(svg), "width=\"40\" height=\"40\"", "width=\"" + edge + "\" height=\"" + edge + "\"");
    return Image::imageWithData(Data(svg.begin(), svg.end()));
}

}  // namespace

FSButton::FSButton(Rect frame) : Button(Button::Type::Custom, frame) {}

std::string FSButton::titleForType(long long action) { return BrowserActions::titleForType(action); }

std::string FSButton::getThemeName(long long theme) {
    static const char* const suffixes[] = {"_black",  "_safari",     "",        "_green",     "_purple",
                                           "_red",    "_blue",       "_brown",  "_pink",      "_lavender",
                                           "_chocolate", "_aquamarine", "_skyblue", "_orange"};
    if (theme < 0 || theme > 13) return "";
    return suffixes[theme];
}

std::string FSButton::keyForPlacement(int placement) {
    switch (placement) {
    case FullScreen: return kSTR_FULLSCREEN_BUTTON_COLOR;
    case RegularScreen: return kSTR_REGULARSCREEN_BUTTON_COLOR;
    case AddressBar: return kSTR_ADDRESSBAR_BUTTON_COLOR;
    case QuickScroll: return kSTR_QUICKSCROLL_BUTTON_COLOR;
    default: return "";
    }
}

std::string FSButton::imageName(long long action, long long theme) {
    std::string name = BrowserActions::imageFormat(action);
    if (name.empty()) return "";
    name = replaceAll(std::move(name), "%@", getThemeName(theme));
    return name;
}

std::shared_ptr<Image> FSButton::getImageWithTheme(long long action, long long theme, double size) {
    std::string name = imageName(action, theme);
    if (name.empty()) return nullptr;
    static std::map<std::pair<std::string, int>, std::shared_ptr<Image>> drawn;
    auto key = std::make_pair(name, static_cast<int>(std::lround(size)));
    if (auto it = drawn.find(key); it != drawn.end()) return it->second;
    std::shared_ptr<Image> image;
    std::error_code ec;
    if (std::filesystem::is_regular_file(Paths::resource(name), ec)) {
        // A picture of that very name among the resources takes precedence over the drawn one.
        image = Image::imageWithContentsOfFile(Paths::resource(name));
        if (image && image->size().width != size) image = image->resizedImage({size, size}, Image::High);
    } else {
        std::string format = BrowserActions::imageFormat(action);
        image = drawPicture(format.substr(0, format.find("%@")), theme, size);
    }
    if (image) drawn[key] = image;
    return image;
}

std::shared_ptr<Image> FSButton::getImage(long long action, bool isFullScreen, double size) {
    return getImageWithTheme(
        action, userDefaults().integerForKey(isFullScreen ? kSTR_FULLSCREEN_BUTTON_COLOR : kSTR_REGULARSCREEN_BUTTON_COLOR),
        size);
}

void FSButton::setActionTarget(BrowserActionTarget* target) {
    if (gTarget && gTarget != target) MainQueue::cancelPrevious(gTarget);
    gTarget = target;
}

BrowserActionTarget* FSButton::actionTarget() { return gTarget; }

std::string FSButton::operationName(long long action) {
    if (action == 1) return "didPressExitFullScreenButton/goFullScreen";
    if (action < 1 || action > BrowserActions::kCount) return "";
    return kOperations[action - 1].name;
}

void FSButton::performAction(long long action) {
    BrowserActionTarget* target = gTarget;
    if (!target || action < 1 || action > BrowserActions::kCount) return;
    if (action == 1) {
        target->isFullScreen() ? target->didPressExitFullScreenButton() : target->goFullScreen();
        return;
    }
    const Operation& operation = kOperations[action - 1];
    if (!operation.perform) return;
    if (operation.delayed) {
        // Cancelled with the target, should it go first.
        MainQueue::after(0.2, [target, perform = operation.perform] { (target->*perform)(); }, target);
        return;
    }
    (target->*operation.perform)();
}

std::shared_ptr<Image> FSButton::pictureFor(long long theme) const {
    Rect f = frame();
    double size = std::min(f.width, f.height);
    return getImageWithTheme(fsButtonType_, theme, size > 0 ? size : kPictureSize);
}

void FSButton::setupWithImage(std::shared_ptr<Image> image) {
    removeTarget(this, TouchUpInside);
    if (!image) {
        setHidden(true);
        return;
    }
    setImage(std::move(image));
    addTarget(this, [this](Control&) { buttonPressed(); }, TouchUpInside);
    setHidden(false);
}

void FSButton::buttonPressed() { performAction(fsButtonType_); }

void FSButton::setup() {
    setupWithImage(pictureFor(
        userDefaults().integerForKey(fulScreenButton_ ? kSTR_FULLSCREEN_BUTTON_COLOR : kSTR_REGULARSCREEN_BUTTON_COLOR)));
}

void FSButton::setupWithType(int placement) {
    std::string key = keyForPlacement(placement);
    setupWithImage(pictureFor(userDefaults().integerForKey(key.empty() ? kSTR_FULLSCREEN_BUTTON_COLOR : key)));
}

void FSButton::setupAddressBarType() {
    fsButtonType_ = userDefaults().integerForKey(kSTR_ADDRESSBAR_BUTTON_FUNCTION);
    setupWithImage(pictureFor(userDefaults().integerForKey(kSTR_ADDRESSBAR_BUTTON_COLOR)));
    setTag(kAddressBarTag);
}

// ---- The translucent button -----------------------------------------------------------------------------------------

FullScreenUIButton::FullScreenUIButton(Rect frame) : Button(Button::Type::Custom, frame) {}

FullScreenUIButton::~FullScreenUIButton() { NotificationCenter::defaultCenter().removeObserver(this); }

void FullScreenUIButton::willMoveToSuperview(View* newSuperview) {
    changeAlpha();
    NotificationCenter::defaultCenter().removeObserver(this, "changeFullScreenAlpha");
    NotificationCenter::defaultCenter().addObserver(this, "changeFullScreenAlpha",
                                                    [this](const Notification&) { changeAlpha(); });
    Button::willMoveToSuperview(newSuperview);
}

void FullScreenUIButton::changeAlpha() { setAlpha(userDefaults().floatForKey("fullScreenTransparency")); }

}  // namespace quiven
