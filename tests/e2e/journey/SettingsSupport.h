#pragma once
// The settings as a journey reaches them: the settings root opened from its button, and what the settings files hold.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "Journey.h"
#include "TabletBar.h"
#include "platform/foundation/PropertyList.h"

namespace quiven::journey {

// Opens the settings root and waits until it shows: from the gear in the tablet's top bar (its quick menu's last
// row), or from the button at the right end of the phone's tool bar. A press whose menu has not come within
// `perPress` (one made before the window took input) opened nothing, and is made again.
inline void openSettings(Journey& j, std::chrono::milliseconds perPress = kWait) {
    const Box window = j.windowBox();
    const bool tablet = j.isTablet();
    ASSERT_TRUE(j.press(tablet ? kSettingsX : window.width - 24, tablet ? kSettingsY : window.height - 22,
                        [&] { return tablet ? j.clickText("Settings", kQuickMenu) : j.clickText("Settings"); },
                        perPress))
        << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows("General Settings"); })) << j.readText();
}

// Scrolls the settings page under the window's point (500, 500) down until `text` shows; false when it has not
// after `turns` scrolls.
inline bool scrollTo(Journey& j, const std::string& text, int turns = 12) {
    for (int i = 0; i < turns && !j.find(text); ++i) {
        j.scroll(500, 500, 5);
        pause(std::chrono::milliseconds(500));
    }
    return j.find(text).has_value();
}

// A value of the settings file, or of another property list beside it (the passcode lives in "passcode.plist"), as
// text: "true"/"false" for Bools, the digits of a number, a string itself; "" when the file or the key is absent.
inline std::string storedValue(const Journey& j, const std::string& key, const std::string& file = "defaults.plist") {
    const std::optional<Value> root = PropertyList::readFile(j.defaultsFile().parent_path() / file);
    if (!root || !root->isDictionary()) return {};
    const Value* value = root->asDictionary().find(key);
    if (!value) return {};
    if (value->isBool()) return value->asBool() ? "true" : "false";
    if (value->isInteger()) return std::to_string(value->asInteger());
    if (value->isDouble()) return formatDouble(value->asDouble());
    if (value->isDecimal()) return value->asDecimal().text;
    if (value->isString()) return value->asString();
    return describe(*value);
}

}  // namespace quiven::journey
