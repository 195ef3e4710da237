/*
 * Decides when to ask for an app review and records the user's answer in user defaults. The opener
 * and clock are replaceable function-local statics, so tests can intercept URL opening and time.
 * canAskToRate checks the blocking flags, then the interval since "dateToRate", and restarts that
 * interval whenever it says yes. rateIt sets "rated" only after a program accepts the review
 * address.
 */
#include "RateApp.h"

#include "common/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Application.h"
#include "platform/ui/HandOffAlert.h"
#include "settings/ProductSite.h"
#include "shell/Passcode.h"

namespace quiven {

namespace {
std::function<bool(const std::string&)>& opener() {
    static std::function<bool(const std::string&)> o;
    return o;
}
std::function<double()>& clock() {
    static std::function<double()> c = [] { return Date::now().secondsSince1970; };
    return c;
}
}  // namespace

void RateApp::setURLOpener(std::function<bool(const std::string&)> o) { opener() = std::move(o); }
void RateApp::setClock(std::function<double()> c) {
    // Passing an empty function restores the wall-clock default.
    clock() = c ? std::move(c) : [] { return Date::now().secondsSince1970; };
}

std::string RateApp::reviewPageURL() { return ProductSite::reviewPage(); }

bool RateApp::canAskToRate() {
    UserDefaults& d = UserDefaults::standardUserDefaults();
    if (Device::isIpad() || Passcode::isSet() || d.boolForKey("noRate") || d.boolForKey("rated")) return false;
    // Needs strictly more than kInterval seconds: with dateToRate at 1000, the first yes comes at
    // 433001 or later.
    if (!(clock()() > d.doubleForKey("dateToRate") + kInterval)) return false;
    setDateToAsk();
    return true;
}

void RateApp::setDateToAsk() { UserDefaults::standardUserDefaults().setDouble("dateToRate", clock()()); }

void RateApp::setDontAsk() { UserDefaults::standardUserDefaults().setBool("noRate", true); }

bool RateApp::rateIt() {
    if (!ProductSite::addressIsSet(ProductSite::kReviewPageKey)) return false;
    // The review page is outside the browser: the desktop's handler of its address opens it.
    const std::string page = reviewPageURL();
    // A set opener takes the place of the system URL handler; only a true result marks the app as
    // rated.
    if (!(opener() ? opener()(page) : Application::sharedApplication().openURL(page))) {
        Log("Rate App: no program took the review page");
        showNotOpenedAlert("the review page");
        return false;
    }
    UserDefaults& d = UserDefaults::standardUserDefaults();
    d.setBool("rated", true);
    d.synchronize();
    return true;
}

}  // namespace quiven
