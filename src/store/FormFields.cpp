#include "FormFields.h"

#include "Statement.h"
#include "common/BaseURL.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"

namespace quiven {

namespace {

// A user name and password written into an address ("http://user:pw@host/") stay out of the stored key.
std::string keyFor(const std::string& address) {
    std::string key = BaseURL::removeVars(address);
    std::size_t start = key.find("://");
    if (start == std::string::npos) return key;
    start += 3;
    std::size_t end = key.find('/', start);
    std::size_t at = key.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at != std::string::npos && at >= start && (end == std::string::npos || at < end))
        key.erase(start, at + 1 - start);
    return key;
}

bool ensureTable(const DataBase::Session& db) {
    static DataBase::KnownTable table;
    return table.ensure(db, "CREATE TABLE IF NOT EXISTS \"main\".\"formFields\" "
                            "(\"domain\" VARCHAR PRIMARY KEY NOT NULL, fields varchar)");
}

}  // namespace

bool FormFields::initialCreate() {
    Session db;
    return db && ensureTable(db);
}

std::vector<std::string> FormFields::getInitialDataToDisplay(bool httpLogins) {
    std::vector<std::string> keys;
    Session db;
    if (!db || !ensureTable(db)) return keys;
    Statement st(db.handle(), "SELECT domain FROM formFields ORDER BY domain");
    const std::string prefix = htAuthPrefix();
    while (st.stepRow()) {
        std::string key = st.text(0).value_or("");
        if (key.starts_with(prefix) == httpLogins) keys.push_back(std::move(key));
    }
    return keys;
}

std::optional<std::string> FormFields::fieldsForPath(const std::string& key) {
    std::string path = keyFor(key);
    {
        Session db;
        if (!db || !ensureTable(db)) return std::nullopt;
        Statement st(db.handle(), "SELECT domain FROM formFields WHERE domain = ?");
        st.bindText(1, path);
        if (!st.stepRow()) return std::nullopt;
    }
    return Keychain::shared().get(kKeychainService, path);
}

bool FormFields::addField(const std::string& key, const std::string& value) {
    std::string path = keyFor(key);
    {
        Session db;
        if (!db || !ensureTable(db)) return false;
        Statement st(db.handle(), "INSERT OR IGNORE INTO formFields(domain) VALUES(?)");
        st.bindText(1, path);
        if (!st.stepDone()) {
            Logf("Something went wrong adding allowed domain '%s'", st.errorMessage().c_str());
            return false;
        }
    }
    return Keychain::shared().set(kKeychainService, path, value);
}

bool FormFields::deletePath(const std::string& key) {
    // The secret goes first: a key left listed without its value is harmless, a value left behind is not.
    Keychain::shared().remove(kKeychainService, key);
    Session db;
    if (!db || !ensureTable(db)) return false;
    Statement st(db.handle(), "DELETE FROM formFields WHERE domain = ?");
    st.bindText(1, key);
    if (st.stepDone()) return true;
    Logf("Something went wrong adding allowed domain '%s'", st.errorMessage().c_str());
    return false;
}

bool FormFields::clearFields() {
    Session db;
    if (!db || !ensureTable(db)) return false;
    std::vector<std::string> keys;
    {
        Statement st(db.handle(), "SELECT domain FROM formFields");
        while (st.stepRow()) keys.push_back(st.text(0).value_or(""));
    }
    // A row whose secret the keychain refused to delete stays, so that a later clear finds the secret again.
    bool secretsGone = true;
    for (const std::string& key : keys) {
        Error error;
        if (Keychain::shared().remove(kKeychainService, key, &error) || error.domain.empty()) {
            Statement st(db.handle(), "DELETE FROM formFields WHERE domain = ?");
            st.bindText(1, key);
            if (!st.stepDone()) {
                Logf("Privacy: a saved form field could not be deleted: %s", st.errorMessage().c_str());
                return false;
            }
        } else {
            Logf("Privacy: the keychain did not delete a saved form field's secret: %s", error.description.c_str());
            secretsGone = false;
        }
    }
    return secretsGone;
}

}  // namespace quiven
