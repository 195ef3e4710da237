#pragma once
// Where the tablet's controls are in a 1024-wide window (landscape), found where the layout puts them.

#include <chrono>
#include <functional>

#include "Journey.h"

namespace quiven::journey {

// The top bar: the bookmark button (frame x 97, y 2, 40 x 36), the action button ("+", x 143, y 2, 40 x 36), the
// settings button (the gear, x 187, y 3, 40 x 36), the address field (x 234, y 5, 501 x 32) with the reload button at
// its right end, and the search field (x 739, y 5, 200 x 32).
constexpr int kBookmarkX = 117, kBookmarkY = 20;
constexpr int kActionX = 163, kActionY = 20;
constexpr int kSettingsX = 207, kSettingsY = 21;
constexpr int kAddressX = 400, kAddressY = 21;
constexpr int kReloadX = 723, kReloadY = 21;
constexpr int kSearchX = 820, kSearchY = 21;
// The settings button's quick menu opens under it.
inline const Box kQuickMenu{0, 40, 500, 560};

// The settings pages: the navigation bar with the back button at its left; switches and delete buttons sit at the
// right end of their rows.
inline const Box kNavigationBar{0, 0, 1024, 44};
constexpr int kBackX = 50, kBackY = 22;
constexpr int kSwitchX = 940;
constexpr int kDeleteX = 1001;

// Reloads with the button at the address field's end until `done` holds. While a load is under way the button stops
// it: a person whose click changed nothing clicks again.
inline bool reloadUntil(Journey& j, const std::function<bool()>& done) {
    return j.press(kReloadX, kReloadY, done, std::chrono::seconds(15));
}

}  // namespace quiven::journey
