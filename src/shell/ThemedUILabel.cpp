/*
 * Styles a centred bar title in the current theme's colours and keeps them up to date. Once the
 * label enters a superview it sets its defaults and observes "changeTheme", and the destructor
 * removes the observer.
 */
#include "shell/ThemedUILabel.h"

#include "platform/foundation/NotificationCenter.h"
#include "shell/UIColorTheme.h"

namespace quiven {

namespace {
constexpr long long kGrayTheme = 2;
}

ThemedUILabel::~ThemedUILabel() { NotificationCenter::defaultCenter().removeObserver(this); }

void ThemedUILabel::setThemeColor() {
    if (UIColorTheme::currentTheme() == kGrayTheme) {
        setTextColor(Color::black());
        // The gray theme uses black text of regular weight with no shadow; every other theme uses
        // bold white text with a black shadow.
        setShadowColor(std::nullopt);
        setFont(Font::systemFontOfSize(13));
    } else {
        setTextColor(Color::white());
        setShadowColor(Color::black());
        setFont(Font::boldSystemFontOfSize(13));
    }
}

void ThemedUILabel::willMoveToSuperview(View* newSuperview) {
    if (newSuperview) {
        setAutoresizingMask(autoresizingMask() | FlexibleWidth);
        setText(" ");
        setBackgroundColor(Color::clear());
        setTextAlignment(TextAlignment::Center);
        setThemeColor();
        // observing_ makes sure the label registers only once, however often it is moved between
        // superviews.
        if (!observing_) {
            observing_ = true;
            NotificationCenter::defaultCenter().addObserver(this, "changeTheme", [this](const Notification&) { setThemeColor(); });
        }
    }
    Label::willMoveToSuperview(newSuperview);
}

}  // namespace quiven
