#include "RateApp.h"

#include "common/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Application.h"
#include "shell/Passcode.h"

namespace quiven {

namespace {
std::function<void(const std::string&)>& opener() {
    static std::function<void(const std::string&)> o;
    return o;
}
std::function<double()>& clock() {
    static std::function<double()> c = [] { return Date::now().secondsSince1970; };
    return c;
}
}  // namespace

void RateApp::setURLOpener(std::function<void(const std::string&)> o) { opener() = std::move(o); }
void RateApp::setClock(std::function<double()> c) {
    clock() = c ? std::move(c) : [] { return Date::now().secondsSince1970; };
}

std::string RateApp::reviewPageURL() {
    return "http://store.quiven.invalid/WebObjects/MZStore.woa/wa/viewContentsUserReviews"
           "?id=271846305&pageNumber=0&sortOrdering=1&type=Purple+Software&mt=8;";
}

bool RateApp::canAskToRate() {
    UserDefaults& d = UserDefaults::standardUserDefaults();
    if (Device::isIpad() || Passcode::isSet() || d.boolForKey("noRate") || d.boolForKey("rated")) return false;
    if (!(clock()() > d.doubleForKey("dateToRate") + kInterval)) return false;
    setDateToAsk();
    return true;
}

void RateApp::setDateToAsk() { UserDefaults::standardUserDefaults().setDouble("dateToRate", clock()()); }

void RateApp::setDontAsk() { UserDefaults::standardUserDefaults().setBool("noRate", true); }

void RateApp::rateIt() {
    UserDefaults& d = UserDefaults::standardUserDefaults();
    d.setBool("rated", true);
    d.synchronize();
    // The review page is the store's, outside the browser: the desktop's handler of its address opens it.
    if (opener())
        opener()(reviewPageURL());
    else if (!Application::sharedApplication().openURL(reviewPageURL()))
        Log("Rate App: no program took the review page");
}

}  // namespace quiven
