#include "AllowedDomains.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "Statement.h"
#include "common/UnicodeURL.h"
#include "common/TextUtil.h"
#include "platform/foundation/Log.h"

namespace quiven {

namespace {

std::string normalizedFingerprint(std::string fingerprint) {
    std::erase_if(fingerprint, [](unsigned char c) { return c == ':' || std::isspace(c); });
    return lower(std::move(fingerprint));
}

int defaultPort(const std::string& scheme) {
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "ftp") return 21;
    return -1;
}

struct Site {
    std::string scheme, host;  // host: lower-case ASCII, an IPv6 address bare
    bool literal6 = false;
    int port = -1;             // -1: the scheme's own
};

std::optional<Site> parseSite(std::string_view address) {
    const std::size_t sep = address.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    Site site;
    site.scheme = lower(std::string(address.substr(0, sep)));
    for (unsigned char c : site.scheme)
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    std::string_view authority = address.substr(sep + 3);
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    // Everything up to the last "@" is the user part, whatever it holds.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view port;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string literal(authority.substr(1, close - 1));
        in6_addr bytes{};
        char text[INET6_ADDRSTRLEN] = {};
        if (inet_pton(AF_INET6, literal.c_str(), &bytes) != 1 || !inet_ntop(AF_INET6, &bytes, text, sizeof text))
            return std::nullopt;
        site.host = text;
        site.literal6 = true;
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) return std::nullopt;
        port = after.empty() ? after : after.substr(1);
    } else {
        const std::size_t colon = authority.find(':');
        site.host = lower(UnicodeURL::hostToASCII(lower(std::string(authority.substr(0, colon)))));
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
        if (site.host.empty() || site.host.front() == '.' || site.host.find("..") != std::string::npos)
            return std::nullopt;
        for (unsigned char c : site.host)
            if (!std::isalnum(c) && c != '-' && c != '.' && c != '_') return std::nullopt;
    }
    if (!port.empty()) {
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        const int number = std::stoi(std::string(port));
        if (number < 1 || number > 65535) return std::nullopt;
        if (number != defaultPort(site.scheme)) site.port = number;
    }
    return site;
}

std::string keyOf(const Site& site) {
    std::string key = site.scheme + "://" + (site.literal6 ? "[" + site.host + "]" : site.host);
    return site.port < 0 ? key : key + ":" + std::to_string(site.port);
}

// A stored key as its site's key; empty when it cannot name one. Earlier releases cut an address before its second
// ":", so "https://name" may be a user's name taken from "https://name:secret@host/": a key whose host is one name
// other than "localhost", or that holds a user part, is not trusted to name a host.
std::string storedSiteKey(const std::string& stored) {
    if (stored.find('@') != std::string::npos) return {};
    auto site = parseSite(stored);
    if (!site) return {};
    in_addr four{};
    bool hostLike = site->literal6 || site->host == "localhost" || site->host.find('.') != std::string::npos ||
                    inet_pton(AF_INET, site->host.c_str(), &four) == 1;
    return hostLike ? keyOf(*site) : std::string();
}

void rekeyStoredSites(const DataBase::Session& db) {
    std::vector<std::pair<std::string, std::optional<std::string>>> rows;
    {
        Statement st(db.handle(), "SELECT domain, certificate FROM AceptedDomains");
        while (st.stepRow()) rows.emplace_back(st.text(0).value_or(""), st.text(1));
    }
    for (const auto& [stored, certificate] : rows) {
        const std::string key = storedSiteKey(stored);
        if (key == stored) continue;
        if (!key.empty()) {
            // A key the site already has keeps its certificate.
            Statement insert(db.handle(), "INSERT OR IGNORE INTO AceptedDomains(domain, certificate) VALUES(?, ?)");
            insert.bindText(1, key);
            certificate ? insert.bindText(2, *certificate) : insert.bindNull(2);
            insert.stepDone();
        }
        Statement remove(db.handle(), "DELETE FROM AceptedDomains WHERE domain = ?");
        remove.bindText(1, stored);
        if (!remove.stepDone()) Logf("A stored site key could not be removed: %s", stored.c_str());
    }
}

// Tables of earlier releases have no certificate column: it is added.
bool createTable(const DataBase::Session& db) {
    if (!db.exec("CREATE TABLE IF NOT EXISTS \"AceptedDomains\" (\"domain\" VARCHAR PRIMARY KEY NOT NULL, "
                 "\"certificate\" VARCHAR)"))
        return false;
    bool hasColumn = false;
    {
        Statement st(db.handle(), "SELECT 1 FROM pragma_table_info('AceptedDomains') WHERE name = 'certificate'");
        hasColumn = st.stepRow();
    }
    if (!hasColumn && !db.exec("ALTER TABLE \"AceptedDomains\" ADD COLUMN \"certificate\" VARCHAR")) return false;
    rekeyStoredSites(db);
    return true;
}

bool ensureTable(const DataBase::Session& db) {
    static DataBase::KnownTable table;
    return table.ensure([&] { return createTable(db); });
}

}  // namespace

std::string AllowedDomains::siteKey(const std::string& address) {
    auto site = parseSite(address);
    return site ? keyOf(*site) : std::string();
}

std::string AllowedDomains::siteHost(const std::string& key) {
    auto site = parseSite(key);
    return site ? site->host : std::string();
}

bool AllowedDomains::initialCreate() {
    Session db;
    return db && ensureTable(db);
}

bool AllowedDomains::domainAccepted(const std::string& address, const std::string& certificateFingerprint) {
    std::string key = siteKey(address);
    LogDebugf("base: %s", key.c_str());
    std::string fingerprint = normalizedFingerprint(certificateFingerprint);
    if (fingerprint.empty() || key.empty()) return false;
    Session db;
    if (!db || !ensureTable(db)) return false;
    Statement st(db.handle(), "SELECT domain FROM AceptedDomains WHERE domain = ? AND certificate = ?");
    st.bindText(1, key).bindText(2, fingerprint);
    return st.stepRow();
}

bool AllowedDomains::deleteAll() {
    Session db;
    if (!db || !ensureTable(db)) return false;
    if (db.exec("DELETE FROM AceptedDomains")) return true;
    Log("Something went wrong adding allowed domain");
    return false;
}

bool AllowedDomains::deleteDomain(const std::string& key) {
    Session db;
    if (!db || !ensureTable(db)) return false;
    Statement st(db.handle(), "DELETE FROM AceptedDomains WHERE domain = ?");
    st.bindText(1, key);
    if (st.stepDone()) return true;
    Log("Something went wrong adding allowed domain");
    return false;
}

bool AllowedDomains::addDomain(const std::string& address, const std::string& certificateFingerprint) {
    std::string fingerprint = normalizedFingerprint(certificateFingerprint);
    const std::string key = siteKey(address);
    if (fingerprint.empty() || key.empty()) return false;
    Session db;
    if (!db || !ensureTable(db)) return false;
    Statement st(db.handle(),
                 "INSERT INTO AceptedDomains(domain, certificate) VALUES(?, ?) "
                 "ON CONFLICT(domain) DO UPDATE SET certificate = excluded.certificate");
    st.bindText(1, key).bindText(2, fingerprint);
    if (st.stepDone()) return true;
    Log("Something went wrong adding allowed domain");
    return false;
}

std::vector<std::string> AllowedDomains::getInitialDataToDisplay() {
    std::vector<std::string> keys;
    Session db;
    if (!db || !ensureTable(db)) return keys;
    Statement st(db.handle(), "SELECT domain FROM AceptedDomains ORDER BY domain");
    while (st.stepRow()) keys.push_back(st.text(0).value_or(""));
    return keys;
}

}  // namespace quiven
