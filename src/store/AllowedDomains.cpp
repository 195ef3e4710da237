#include "AllowedDomains.h"

#include <cctype>

#include "Statement.h"
#include "common/BaseURL.h"
#include "common/TextUtil.h"
#include "platform/foundation/Log.h"

namespace quiven {

namespace {

std::string normalizedFingerprint(std::string fingerprint) {
    std::erase_if(fingerprint, [](unsigned char c) { return c == ':' || std::isspace(c); });
    return lower(std::move(fingerprint));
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
    return hasColumn || db.exec("ALTER TABLE \"AceptedDomains\" ADD COLUMN \"certificate\" VARCHAR");
}

bool ensureTable(const DataBase::Session& db) {
    static DataBase::KnownTable table;
    return table.ensure([&] { return createTable(db); });
}

}  // namespace

std::string AllowedDomains::siteKey(const std::string& address) {
    return BaseURL::removePort(BaseURL::getBase(address));
}

bool AllowedDomains::initialCreate() {
    Session db;
    return db && ensureTable(db);
}

bool AllowedDomains::domainAccepted(const std::string& address, const std::string& certificateFingerprint) {
    std::string key = siteKey(address);
    LogDebugf("base: %s", key.c_str());
    std::string fingerprint = normalizedFingerprint(certificateFingerprint);
    if (fingerprint.empty()) return false;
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
    if (fingerprint.empty()) return false;
    Session db;
    if (!db || !ensureTable(db)) return false;
    Statement st(db.handle(),
                 "INSERT INTO AceptedDomains(domain, certificate) VALUES(?, ?) "
                 "ON CONFLICT(domain) DO UPDATE SET certificate = excluded.certificate");
    st.bindText(1, siteKey(address)).bindText(2, fingerprint);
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
