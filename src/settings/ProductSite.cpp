#include "ProductSite.h"

#include <memory>
#include <utility>

#include "common/ServiceAddress.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"

namespace quiven {

namespace {
std::string setting(const char* key, const char* fallback) {
    auto value = UserDefaults::standardUserDefaults().stringForKey(key);
    return value && !value->empty() ? *value : fallback;
}
std::string address(const std::string& path) { return "http://" + ProductSite::host() + path; }
}  // namespace

std::string ProductSite::host() { return setting(kHostKey, "www.quiven.invalid"); }
std::string ProductSite::helpPage() { return address("/v5/help/"); }
std::string ProductSite::guidePage(bool tablet) {
    return address(tablet ? "/v5/start/guide.php?device=ipad" : "/v5/start/guide.php?");
}
std::string ProductSite::searchEngineFinder() { return address("/v5/start/search.php"); }
std::string ProductSite::bookmarkScriptFinder() { return address("/v5/start/bookmarkScripts.php"); }
std::string ProductSite::bookmarkletPage() {
    return address("/b/?__javascript:window.location='quiven://'+location.href");
}
std::string ProductSite::supportAddress() { return setting(kSupportAddressKey, "support@quiven.invalid"); }
std::string ProductSite::reviewPage() {
    return setting(kReviewPageKey, "http://store.quiven.invalid/WebObjects/MZStore.woa/wa/viewContentsUserReviews"
                                   "?id=271846305&pageNumber=0&sortOrdering=1&type=Purple+Software&mt=8;");
}

bool ProductSite::addressIsSet(const char* key) {
    const std::string k = key;
    const auto [address, service] = k == kSupportAddressKey ? std::pair{supportAddress(), "the problem reports"}
                                    : k == kReviewPageKey   ? std::pair{reviewPage(), "the review page"}
                                                            : std::pair{host(), "Quiven's web site"};
    return addressIsSet(address, service, key);
}

bool ProductSite::addressIsSet(const std::string& address, const std::string& service, const char* key) {
    if (!isUnsetAddress(address)) return true;
    std::make_shared<AlertView>(kUnsetAddressTitle, unsetAddressMessage(service, key), nullptr, "OK")->show();
    return false;
}

}  // namespace quiven
