#pragma once
// The list of search engines and the choice of the current one.

#include <vector>

#include "SearchEngine.h"
#include "store/DataBase.h"

namespace quiven {

class SearchEngineController : public DataBase {
public:
    // Every engine (all) or the user's own, built-in ones first (highest displayOrder), then by name.
    static std::vector<SearchEngine> getSearchEngines(bool all);
    static bool unSelectDefaultSearchEngine();
    static bool updateDefaultSearchEngine(int id, bool makeDefault);
};

}  // namespace quiven
