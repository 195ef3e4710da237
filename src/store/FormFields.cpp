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
    const std::string prefix = htAuthPrefix();
    DataBase::readWhole([&](const Session& db) {
        keys.clear();
        if (!ensureTable(db)) return false;
        Statement st(db.handle(), "SELECT domain FROM formFields ORDER BY domain");
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            std::string key = st.text(0).value_or("");
            if (key.starts_with(prefix) == httpLogins) keys.push_back(std::move(key));
        }
        return rc == SQLITE_DONE;
    });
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
    // Every secret of ours goes, also one whose key no longer reads from a damaged table (a clear that went by the
    // keys it read stopped at damage and left the rest in the keychain).
    Error error;
    if (!Keychain::shared().removeAll(kKeychainService, &error)) {
        // The keys stay listed: the secrets they name are still kept.
        Logf("Privacy: the keychain did not delete the saved form fields' secrets: %s", error.description.c_str());
        return false;
    }
    for (bool again = false;; again = true) {
        std::uint64_t generation;
        {
            Session db;
            if (!db || !ensureTable(db)) return false;
            generation = DataBase::connectionGeneration();
            if (db.exec("DELETE FROM formFields")) break;
        }
        // Damage the deletion met replaces the file: the keys carried into the new one go too.
        if (again || !DataBase::replacedSince(generation)) {
            Log("Privacy: the saved form fields' keys could not be deleted");
            return false;
        }
    }
    // Zeroed in the file, the keys are still in the log's earlier frames.
    DataBase::emptyLog();
    return true;
}

}  // namespace quiven
