#include "FontSetting.h"

#include "platform/foundation/Log.h"
#include "store/Statement.h"

namespace quiven {

namespace {

// A host as the shell gives it ("host:port", cut from the address) may still carry "user:password@"; that part is
// never stored.
std::string hostKey(const std::string& domain) {
    std::size_t end = domain.find('/');
    std::size_t at = domain.rfind('@', end == std::string::npos ? std::string::npos : end);
    return at == std::string::npos ? domain : domain.substr(at + 1);
}

bool ensureTable(const DataBase::Session& db) {
    static DataBase::KnownTable table;
    return table.ensure(db, "CREATE TABLE IF NOT EXISTS \"main\".\"fonts\" (\"domain\" VARCHAR PRIMARY KEY NOT NULL, "
                            "\"percent\" INTEGER)");
}

}  // namespace

bool FontSetting::initialCreate() {
    Session db;
    return db && ensureTable(db);
}

bool FontSetting::addFont(const std::string& domain, int percent) {
    if (percent == 100) return deleteFont(domain);
    Session db;
    if (!db || !ensureTable(db)) return false;
    Statement st(db.handle(),
                 "INSERT INTO fonts(domain, percent) VALUES(?, ?) "
                 "ON CONFLICT(domain) DO UPDATE SET percent = excluded.percent");
    st.bindText(1, hostKey(domain)).bindInt(2, percent);
    if (st.stepDone()) return true;
    Logf("ERROR updating font. '%s'", st.errorMessage().c_str());
    return false;
}

bool FontSetting::deleteFont(const std::string& domain) {
    Session db;
    if (!db || !ensureTable(db)) return false;
    Statement st(db.handle(), "DELETE FROM fonts WHERE domain = ?");
    st.bindText(1, hostKey(domain));
    if (st.stepDone()) return true;
    Logf("Error while deleting. '%s'", st.errorMessage().c_str());
    return false;
}

bool FontSetting::updateFont(const std::string& domain, int percent) {
    Session db;
    if (!db || !ensureTable(db)) return false;
    Statement st(db.handle(), "UPDATE fonts SET percent = ? WHERE domain = ?");
    st.bindInt(1, percent).bindText(2, hostKey(domain));
    if (st.stepDone()) return true;
    Logf("ERROR updating font. '%s'", st.errorMessage().c_str());
    return false;
}

int FontSetting::sizeForDomain(const std::string& domain) {
    Session db;
    if (!db || !ensureTable(db)) return 100;
    Statement st(db.handle(), "SELECT percent FROM fonts WHERE domain = ?");
    st.bindText(1, hostKey(domain));
    return st.stepRow() && !st.isNull(0) ? st.integer(0) : 100;
}

}  // namespace quiven
