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
    // The host ends at a ":" outside brackets; it is read as the engine reads it, so that a site is keyed by the host
    // the engine reached and trusts (UnicodeURL::engineHost).
    const std::size_t close = authority.starts_with('[') ? authority.find(']') : 0;
    if (close == std::string_view::npos) return std::nullopt;
    const std::size_t colon = authority.find(':', close);
    auto host = UnicodeURL::engineHost(authority.substr(0, colon));
    if (!host) return std::nullopt;
    site.literal6 = host->starts_with('[');
    site.host = site.literal6 ? host->substr(1, host->size() - 2) : *host;
    const std::string_view port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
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

// A stored key of an earlier release as its site's key; empty when it cannot name one. Releases before site keys cut
// an address before its second ":", so "https://name" may be a user's name taken from "https://name:secret@host/": a
// key whose host is one name other than "localhost", or that holds a user part, is not trusted to name a host. A key
// naming a port was written by a release that keyed sites as this one does (a cut address never holds a second ":").
std::string storedSiteKey(const std::string& stored) {
    if (stored.find('@') != std::string::npos) return {};
    auto site = parseSite(stored);
    if (!site) return {};
    in_addr four{};
    bool hostLike = site->literal6 || site->host == "localhost" || site->host.find('.') != std::string::npos ||
                    inet_pton(AF_INET, site->host.c_str(), &four) == 1 || (site->port >= 0 && keyOf(*site) == stored);
    return hostLike ? keyOf(*site) : std::string();
}

// "keyForm" of a row whose key this release wrote, or re-keyed. Rows without one come from an earlier release, which
// may still write into the table after this one marked its own: each is re-keyed (or dropped) and marked once, and a
// marked row is never re-keyed, so "https://intranet" stays the site this release accepted.
constexpr int kSiteKeyForm = 1;

bool rekeyStoredSites(const DataBase::Session& db) {
    // An empty key names nothing and shows as a blank row.
    if (!db.exec("DELETE FROM AceptedDomains WHERE domain = ''")) return false;
    struct Row {
        std::int64_t rowid;
        std::string stored;
        std::optional<std::string> certificate;
    };
    std::vector<Row> rows;
    {
        Statement st(db.handle(), "SELECT rowid, domain, certificate FROM AceptedDomains WHERE keyForm IS NULL");
        while (st.stepRow()) rows.push_back({st.int64(0), st.text(1).value_or(""), st.text(2)});
    }
    if (rows.empty()) return true;
    std::optional<Transaction> transaction;
    if (sqlite3_get_autocommit(db.handle())) transaction.emplace(db.handle());
    for (const Row& row : rows) {
        const std::string key = storedSiteKey(row.stored);
        if (key == row.stored) {
            Statement mark(db.handle(), "UPDATE AceptedDomains SET keyForm = ? WHERE rowid = ?");
            mark.bindInt(1, kSiteKeyForm).bindInt(2, row.rowid);
            if (!mark.stepDone()) return false;
            continue;
        }
        if (!key.empty()) {
            // A key the site already has keeps its certificate.
            Statement insert(db.handle(),
                             "INSERT OR IGNORE INTO AceptedDomains(domain, certificate, keyForm) VALUES(?, ?, ?)");
            insert.bindText(1, key);
            row.certificate ? insert.bindText(2, *row.certificate) : insert.bindNull(2);
            insert.bindInt(3, kSiteKeyForm);
            if (!insert.stepDone()) return false;
        }
        Statement remove(db.handle(), "DELETE FROM AceptedDomains WHERE rowid = ?");
        remove.bindInt(1, row.rowid);
        if (!remove.stepDone()) {
            Logf("A stored site key could not be removed: %s", row.stored.c_str());
            return false;
        }
    }
    return !transaction || transaction->commit();
}

bool hasColumn(const DataBase::Session& db, const char* column) {
    Statement st(db.handle(), "SELECT 1 FROM pragma_table_info('AceptedDomains') WHERE name = ? COLLATE NOCASE");
    st.bindText(1, column);
    return st.stepRow();
}

// Tables of earlier releases have no certificate column, nor a key form: they are added.
bool createTable(const DataBase::Session& db) {
    if (!db.exec("CREATE TABLE IF NOT EXISTS \"AceptedDomains\" (\"domain\" VARCHAR PRIMARY KEY NOT NULL, "
                 "\"certificate\" VARCHAR, \"keyForm\" INTEGER)"))
        return false;
    if (!hasColumn(db, "certificate") && !db.exec("ALTER TABLE \"AceptedDomains\" ADD COLUMN \"certificate\" VARCHAR"))
        return false;
    if (!hasColumn(db, "keyForm") && !db.exec("ALTER TABLE \"AceptedDomains\" ADD COLUMN \"keyForm\" INTEGER"))
        return false;
    if (rekeyStoredSites(db)) return true;
    Logf("The stored site keys could not be re-keyed: %s", db.errorMessage().c_str());
    return false;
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

// A person's removal or acceptance of a site is made in the file that replaces a damaged one when this one fails it: a
// site shown as no longer trusted is trusted again at no later start, one accepted is listed.
bool AllowedDomains::deleteAll() {
    return DataBase::changeKept([](const Session& db) {
        if (!ensureTable(db)) return false;
        if (db.exec("DELETE FROM AceptedDomains")) return true;
        Log("Something went wrong adding allowed domain");
        return false;
    });
}

bool AllowedDomains::deleteDomain(const std::string& key) {
    return DataBase::changeKept([key](const Session& db) {
        if (!ensureTable(db)) return false;
        Statement st(db.handle(), "DELETE FROM AceptedDomains WHERE domain = ?");
        st.bindText(1, key);
        if (st.stepDone()) return true;
        Log("Something went wrong adding allowed domain");
        return false;
    });
}

bool AllowedDomains::addDomain(const std::string& address, const std::string& certificateFingerprint) {
    std::string fingerprint = normalizedFingerprint(certificateFingerprint);
    const std::string key = siteKey(address);
    if (fingerprint.empty() || key.empty()) return false;
    return DataBase::changeKept([key, fingerprint](const Session& db) {
        if (!ensureTable(db)) return false;
        Statement st(db.handle(),
                     "INSERT INTO AceptedDomains(domain, certificate, keyForm) VALUES(?, ?, ?) "
                     "ON CONFLICT(domain) DO UPDATE SET certificate = excluded.certificate, keyForm = excluded.keyForm");
        st.bindText(1, key).bindText(2, fingerprint).bindInt(3, kSiteKeyForm);
        if (st.stepDone()) return true;
        Log("Something went wrong adding allowed domain");
        return false;
    });
}

std::vector<std::string> AllowedDomains::getInitialDataToDisplay() {
    std::vector<std::string> keys;
    // Read whole: a site the list stopped short of could not be removed.
    DataBase::readWhole([&](const Session& db) {
        keys.clear();
        if (!ensureTable(db)) return false;
        Statement st(db.handle(), "SELECT domain FROM AceptedDomains ORDER BY domain");
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) keys.push_back(st.text(0).value_or(""));
        return rc == SQLITE_DONE;
    });
    return keys;
}

}  // namespace quiven
