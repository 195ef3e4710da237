#include "AdFilter.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "store/Statement.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "store/FilteredCache.h"

namespace quiven {

namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE \"filter\" (\"id\" INTEGER PRIMARY KEY  AUTOINCREMENT  NOT NULL , \"filter\" VARCHAR NOT NULL , "
    "\"enabled\" BOOL NOT NULL )";

bool tableExists(sqlite3* db) {
    Statement st(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'filter'");
    return st.stepRow();
}

// Every piece of the list split at "\n" is a row, empty ones included. A missing resource gives no rows.
bool insertDefaultList(sqlite3* db) {
    std::ifstream in(Paths::resource(AdFilter::kDefaultListResource), std::ios::binary);
    if (!in) {
        Log("ad filters: the default list could not be read");
        return true;
    }
    std::string list{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Statement st(db, "INSERT INTO filter(filter,enabled) VALUES(?, 1);");
    size_t start = 0;
    while (true) {
        size_t end = list.find('\n', start);
        std::string_view piece = std::string_view(list).substr(start, end == std::string::npos ? end : end - start);
        st.bindText(1, piece);
        if (!st.stepDone()) {
            Logf("Something went wrong adding filter: %s", st.errorMessage().c_str());
            return false;
        }
        st.reset();
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// Creates and fills the table in one transaction, so a crash never leaves a half-filled list behind.
bool createFilled(const DataBase::Session& db) {
    if (tableExists(db.handle())) return true;
    Transaction tx(db.handle());
    if (!tx.ok()) return false;
    if (!db.exec(kCreateTable)) {
        Log("was upable to create filter table");
        return false;
    }
    return insertDefaultList(db.handle()) && tx.commit();
}

}  // namespace

AdFilter::AdFilter(int primaryKey) : adFilterID(primaryKey) {
    Session db;
    if (!db || !createFilled(db)) return;
    Statement st(db.handle(), "SELECT filter, enabled FROM filter WHERE id = ?");
    st.bindInt(1, primaryKey);
    if (st.stepRow()) {
        filter = st.text(0).value_or("");
        enabled = st.integer(1) != 0;
    }
}

AdFilter::AdFilter(std::string pattern) : filter(std::move(pattern)), enabled(true) {}

bool AdFilter::deleteFilter() const {
    Session db;
    if (!db) return false;
    Statement st(db.handle(), "delete from filter where id = ?");
    st.bindInt(1, adFilterID);
    if (st.stepDone()) return true;
    Logf("Failed to delete filter: %s", st.errorMessage().c_str());
    return false;
}

bool AdFilter::updateFilter() const {
    Session db;
    if (!db) return false;
    Statement st(db.handle(), "UPDATE filter SET filter=?, enabled=? WHERE id=?;");
    st.bindText(1, filter).bindInt(2, enabled ? 1 : 0).bindInt(3, adFilterID);
    if (st.stepDone()) return true;
    Logf("Something went wrong updating filter: %s", st.errorMessage().c_str());
    return false;
}

bool AdFilter::addFilter() {
    Session db;
    if (!db || !createFilled(db)) return false;
    Statement st(db.handle(), "INSERT INTO filter(filter,enabled) VALUES(?, 1);");
    st.bindText(1, filter);
    if (!st.stepDone()) {
        Logf("Something went wrong adding filter: %s", st.errorMessage().c_str());
        return false;
    }
    const auto id = db.insertedID("filter");
    if (!id) return false;
    adFilterID = *id;
    enabled = true;
    return true;
}

void AdFilter::updateAppDelegate() { FilteredCache::updateFilters(); }

bool AdFilter::initialCreate() {
    Session db;
    return db && createFilled(db);
}

bool AdFilter::resetFilters() {
    Session db;
    if (!db) return false;
    if (!tableExists(db.handle())) return createFilled(db);
    Transaction tx(db.handle());
    if (!tx.ok()) return false;
    if (!db.exec("DELETE FROM filter")) {
        Log("was upable to drop filter table");
        return false;
    }
    return insertDefaultList(db.handle()) && tx.commit();
}

std::vector<AdFilter> AdFilter::getEnabledFilters() {
    std::vector<AdFilter> out;
    Session db;
    if (!db || !createFilled(db)) return out;
    Statement st(db.handle(), "SELECT DISTINCT filter, enabled FROM filter WHERE enabled = 1");
    while (st.stepRow()) {
        AdFilter f;
        f.filter = st.text(0).value_or("");
        f.enabled = st.integer(1) != 0;
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<AdFilter> AdFilter::getFilters() {
    std::vector<AdFilter> out;
    Session db;
    if (!db || !createFilled(db)) return out;
    Statement st(db.handle(), "select  filter, enabled, id FROM filter ORDER BY filter");
    while (st.stepRow()) {
        AdFilter f;
        f.filter = st.text(0).value_or("");
        f.enabled = st.integer(1) != 0;
        f.adFilterID = st.integer(2);
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace quiven
