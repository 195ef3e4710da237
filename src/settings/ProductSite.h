#pragma once
// Addresses of the product's web service that the settings open: the help and guide pages, the finders, the
// bookmarklet page, the support mail address and the review page. They are settings ("productSiteHost",
// "supportAddress", "reviewPageURL") whose defaults lie under ".invalid", so nothing is contacted until someone sets
// real ones; meanwhile what would use one says which setting is missing.

#include <string>

namespace quiven {

class ProductSite {
public:
    static constexpr const char* kHostKey = "productSiteHost";
    static constexpr const char* kSupportAddressKey = "supportAddress";
    static constexpr const char* kReviewPageKey = "reviewPageURL";

    static std::string host();
    // "/v5/help/": the page the help page shows.
    static std::string helpPage();
    // "/v5/start/guide.php?", for tablets "...?device=ipad": what the settings' Help button opens.
    static std::string guidePage(bool tablet);
    // The search-engine and bookmark-script finders beside the guide.
    static std::string searchEngineFinder();
    static std::string bookmarkScriptFinder();
    // The page that installs the bookmarklet in the desktop's own browser.
    static std::string bookmarkletPage();
    static std::string supportAddress();
    // Where "Rate This App" sends the user.
    static std::string reviewPage();

    // Whether the setting `key` (one of the three above) names a real place; otherwise the unset-address alert
    // names it, and false.
    static bool addressIsSet(const char* key);
    // The same for any address a setting gives: the alert names `service` and the setting `key`.
    static bool addressIsSet(const std::string& address, const std::string& service, const char* key);
};

}  // namespace quiven
