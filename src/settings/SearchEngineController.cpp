/*
 * Reads the list of search engines and changes which engine is selected, each call opening its own
 * Session. The selection is an integer column that these methods set row by row.
 */
#include "SearchEngineController.h"

#include "platform/foundation/Log.h"
#include "store/Statement.h"

namespace quiven {

std::vector<SearchEngine> SearchEngineController::getSearchEngines(bool all) {
    std::vector<SearchEngine> engines;
    Session db;
    if (!db) return engines;
    // With all set, every row is read, built-in engines first (highest displayOrder), then by name
    // and id. Otherwise only user rows with displayOrder 0 are read.
    Statement st(db.handle(), all ? "SELECT id, selected, name, url, favicon FROM searchEngines "
                                    "ORDER BY displayOrder DESC, name, id"
                                  : "SELECT id, selected, name, url, favicon FROM searchEngines "
                                    "WHERE displayOrder = 0 ORDER BY name, id");
    while (st.stepRow()) {
        // The column indices follow the SELECT order. A NULL name becomes empty, and a NULL
        // address stays absent, which means an in-page search.
        SearchEngine e(st.integer(0));
        e.setSelected(st.integer(1));
        e.setName(st.text(2).value_or(""));
        e.setUrl(st.text(3));
        e.setFavicon(st.blob(4));
        engines.push_back(std::move(e));
    }
    return engines;
}

bool SearchEngineController::unSelectDefaultSearchEngine() {
    Session db;
    // Clears the flag on every row. updateDefaultSearchEngine touches only one row, so clearing
    // here first leaves exactly one row selected.
    return db && db.exec("UPDATE searchEngines SET selected = 0");
}

bool SearchEngineController::updateDefaultSearchEngine(int id, bool makeDefault) {
    Session db;
    if (!db) return false;
    Statement st(db.handle(), "UPDATE searchEngines SET selected = ? WHERE id = ?");
    st.bindInt(1, makeDefault ? 1 : 0).bindInt(2, id);
    return st.stepDone();
}

}  // namespace quiven
