#pragma once
// Sites whose untrusted certificate the user accepted (table "AceptedDomains"). A site is remembered together
// with the certificate that was accepted: a different certificate for the same site is not accepted, so the user
// is asked again. Keys of earlier releases (a page's directory, or the text before an address's second ":") become
// their site's key once, when the table is first used on a connection, or go when they cannot name one; keys this
// release wrote are marked as such and never re-keyed.

#include <string>
#include <vector>

#include "DataBase.h"

namespace quiven {

class AllowedDomains : public DataBase {
public:
    // The site key of an address: "scheme://host" and ":port" unless it is the scheme's own, the scheme in lower case,
    // the host as the engine writes it (UnicodeURL::engineHost: "h." is its own site, "[::ffff:7f00:1]"); a user part
    // never counts. Empty when the address names no site, or one by a host no site is known by.
    static std::string siteKey(const std::string& address);
    // The host of a site key or an address as the engine names it (lower-case ASCII, an IPv6 address bare); empty
    // when it names no site.
    static std::string siteHost(const std::string& key);

    // Creates the table if it is missing, and the certificate and key-form columns in a table of an earlier release.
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
