#pragma once
// Sites whose untrusted certificate the user accepted (table "AceptedDomains"). A site is remembered together
// with the certificate that was accepted: a different certificate for the same site is not accepted, so the user
// is asked again.

#include <string>
#include <vector>

#include "DataBase.h"

namespace quiven {

class AllowedDomains : public DataBase {
public:
    // The site key of an address: its directory, then cut before a port.
    static std::string siteKey(const std::string& address);

    // Creates the table if it is missing, and the certificate column in a table of an earlier release.
    static bool initialCreate();
    // True when the address's site was accepted with this certificate (SHA-256 fingerprint, any case of hex).
    static bool domainAccepted(const std::string& address, const std::string& certificateFingerprint);
    static bool deleteAll();
    // `key` as listed by getInitialDataToDisplay.
    static bool deleteDomain(const std::string& key);
    // Accepts the address's site with this certificate (replacing a certificate accepted earlier).
    static bool addDomain(const std::string& address, const std::string& certificateFingerprint);
    // The site keys in text order.
    static std::vector<std::string> getInitialDataToDisplay();
};

}  // namespace quiven
