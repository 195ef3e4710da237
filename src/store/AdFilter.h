#pragma once
// The ad-block filters (table "filter"): wildcard patterns, each enabled or not. The table is written on the main
// thread only; the loading threads never read it, they decide on the snapshot FilteredCache builds from it.

#include <string>
#include <vector>

#include "store/DataBase.h"

namespace quiven {

class AdFilter : public DataBase {
public:
    // The default list, an installed resource: one pattern per line.
    static constexpr const char* kDefaultListResource = "filters.txt";

    AdFilter() = default;
    // The stored filter with that id (empty and disabled when there is none).
    explicit AdFilter(int primaryKey);
    // A new filter (id 0) with that pattern, enabled.
    explicit AdFilter(std::string pattern);

    int adFilterID = 0;
    std::string filter;
    bool enabled = false;

    bool deleteFilter() const;
    bool updateFilter() const;
    // Stores the pattern as a new, enabled row; the id becomes the row's.
    bool addFilter();

    // Refreshes the filters every request is decided by (FilteredCache::updateFilters).
    static void updateAppDelegate();
    // Creates the table and fills it with the default list, when the table does not exist yet.
    static bool initialCreate();
    // Replaces every row by the default list. Row ids keep growing.
    static bool resetFilters();
    // The distinct enabled patterns, id 0. The table is created and filled first when it is missing, so a fresh
    // installation blocks with the default list.
    static std::vector<AdFilter> getEnabledFilters();
    // Every row, ordered by pattern.
    static std::vector<AdFilter> getFilters();
};

}  // namespace quiven
