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
    // Remembers the choice and opens the review page through the desktop (or the opener a test set).
    static void rateIt();

    static std::string reviewPageURL();
    static void setURLOpener(std::function<void(const std::string&)> opener);
    // Injectable clock for tests: seconds since 1970.
    static void setClock(std::function<double()> clock);
};

}  // namespace quiven
