#pragma once
// The settings as a journey reaches them: the settings root opened from its button, and what the settings files hold.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Journey.h"
#include "TabletBar.h"

namespace quiven::journey {

// Opens the settings root and waits until it shows: from the gear in the tablet's top bar (its quick menu's last
// row), or from the button at the right end of the phone's tool bar. A press whose menu has not come within
// `perPress` (one made before the window took input) opened nothing, and is made again.
inline void openSettings(Journey& j, std::chrono::milliseconds perPress = std::chrono::seconds(20)) {
    const Box window = j.windowBox();
    const bool tablet = j.isTablet();
    ASSERT_TRUE(j.press(tablet ? kSettingsX : window.width - 24, tablet ? kSettingsY : window.height - 22,
                        [&] { return tablet ? j.clickText("Settings", kQuickMenu) : j.clickText("Settings"); },
                        perPress))
        << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows("General Settings"); }, std::chrono::seconds(20))) << j.readText();
}

}  // namespace quiven::journey
