#pragma once
// When to ask the user for a review, and remembering the answer.

#include <functional>
#include <string>

namespace quiven {

class RateApp {
public:
    static constexpr double kInterval = 432000;  // 5 days

    static bool canAskToRate();
    static void setDateToAsk();
    static void setDontAsk();
    // Opens the review page through the desktop (or the opener a test set) and remembers that it was rated; while
    // the page's setting is unset, or when no program opened it, an alert says so and nothing is remembered.
    static bool rateIt();

    static std::string reviewPageURL();
    // The opener answers whether a program took the address.
    static void setURLOpener(std::function<bool(const std::string&)> opener);
    // Injectable clock for tests: seconds since 1970.
    static void setClock(std::function<double()> clock);
};

}  // namespace quiven
