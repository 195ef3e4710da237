#pragma once
// Shared by the screen-layer tests: GTK starts once per test program.

#include <gtest/gtest.h>

#include <functional>

namespace quiven::test {

// Every test of a screen-layer suite derives from this: the toolkit is initialised once, before the first test.
class UiTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    // Turns the main loop until the predicate holds (at most a few seconds).
    static bool waitFor(const std::function<bool()>& predicate, double seconds = 5);
};

}  // namespace quiven::test
