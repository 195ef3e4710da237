#pragma once
// The visits the suggestion benches type against: the same rows on every run, on hosts named after the words a
// person types.

#include <cstddef>
#include <ctime>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "store/DataBase.h"
#include "store/History.h"
#include "store/Statement.h"

namespace quiven::bench {

inline const char* const kWords[] = {"news",   "weather", "recipes", "python", "football", "translate", "maps",  "github",
                                     "kernel", "tickets", "banking", "quiven", "zzqxjvbk", "wikipedia", "music", "travel"};

// Fills the history table with `rows` visits to 3,000 hosts, 400 a day; `retitle` may change the title of the
// visit of an index.
inline void fillHistory(int rows, const std::function<void(int, std::string&)>& retitle = {}) {
    std::mt19937 rng(42);
    std::vector<std::string> hosts;
    for (int i = 0; i < 3000; ++i) {
        std::string word = kWords[rng() % std::size(kWords)];
        if (word == "zzqxjvbk") word = "example";  // one typed word never matches
        hosts.push_back("https://www." + word + std::to_string(i) + ".test");
    }
    const char* const sections[] = {"article", "search", "profile", "category", "watch", "story", "item", "docs"};
    DataBase::Session db;
    History::lastURL();  // creates the table
    Transaction tx(db.handle());
    Statement st(db.handle(), "INSERT INTO " + History::historyTableName() + "(name, url, created) VALUES(?, ?, ?)");
    std::time_t day = 1767614400;
    for (int i = 0; i < rows; ++i) {
        if (i % 400 == 0) day += 24 * 60 * 60;
        const std::string& host = hosts[rng() % hosts.size()];
        std::string section = sections[rng() % std::size(sections)];
        std::string url =
            host + "/" + section + "/" + std::to_string(rng() % 100000) + "?ref=home&id=" + std::to_string(rng());
        std::string name = "Page about " + section + " " + std::to_string(rng() % 1000) + " on " + host.substr(12);
        if (retitle) retitle(i, name);
        st.bindText(1, name).bindText(2, url).bindText(3, History::dayText(day));
        st.step();
        st.reset();
    }
    tx.commit();
}

}  // namespace quiven::bench
