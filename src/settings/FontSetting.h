#pragma once
// Per-site text size (table "fonts"): one percentage per host; 100 is the page's own size and is never stored.

#include <string>

#include "store/DataBase.h"

namespace quiven {

class FontSetting : public DataBase {
public:
    static bool initialCreate();
    // Saves the size for the host; 100 deletes the host's row instead.
    static bool addFont(const std::string& domain, int percent);
    static bool deleteFont(const std::string& domain);
    static bool updateFont(const std::string& domain, int percent);
    // The stored percentage, 100 when there is none.
    static int sizeForDomain(const std::string& domain);
};

}  // namespace quiven
