// Address suggestions on a large history: the time of one History::getHistoryForToken per keystroke while a
// word is typed (1 to 8 characters), on 100,000 visits. Prints the median and 95th percentile per input length and
// over all keystrokes. Goal: under 5 ms at the 95th percentile.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "store/DataBase.h"
#include "store/History.h"
#include "store/Statement.h"

using namespace quiven;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 100000;
constexpr int kRepeats = 5;

const char* const kWords[] = {"news",   "weather", "recipes", "python", "football", "translate", "maps",  "github",
                              "kernel", "tickets", "banking", "quiven", "zzqxjvbk", "wikipedia", "music", "travel"};

void populate() {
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
    for (int i = 0; i < kRows; ++i) {
        if (i % 400 == 0) day += 24 * 60 * 60;
        const std::string& host = hosts[rng() % hosts.size()];
        std::string section = sections[rng() % std::size(sections)];
        std::string url =
            host + "/" + section + "/" + std::to_string(rng() % 100000) + "?ref=home&id=" + std::to_string(rng());
        std::string name = "Page about " + section + " " + std::to_string(rng() % 1000) + " on " + host.substr(12);
        st.bindText(1, name).bindText(2, url).bindText(3, History::dayText(day));
        st.step();
        st.reset();
    }
    tx.commit();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    std::size_t index = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[index];
}

}  // namespace

int main() {
    MainQueue::adoptCurrentThread();
    fs::path home = fs::temp_directory_path() / ("quiven-bench-history-" + std::to_string(::getpid()));
    fs::create_directories(home);
    setenv("QUIVEN_HOME", home.c_str(), 1);

    populate();
    std::vector<double> all;
    std::vector<std::vector<double>> byLength(9);
    std::size_t results = 0;
    for (int r = 0; r < kRepeats; ++r) {
        for (const char* word : kWords) {
            std::string typed;
            for (int n = 1; n <= 8 && word[n - 1]; ++n) {
                typed.push_back(word[n - 1]);
                auto start = std::chrono::steady_clock::now();
                results += History::getHistoryForToken(typed).size();
                double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                all.push_back(ms);
                byLength[n].push_back(ms);
            }
        }
    }
    std::printf("history_rows: %d\n", kRows);
    for (int n = 1; n <= 8; ++n) {
        std::printf("suggest_len%d_median_ms: %.3f\n", n, percentile(byLength[n], 0.5));
        std::printf("suggest_len%d_p95_ms: %.3f\n", n, percentile(byLength[n], 0.95));
    }
    std::printf("suggest_median_ms: %.3f\n", percentile(all, 0.5));
    std::printf("suggest_p95_ms: %.3f\n", percentile(all, 0.95));
    std::printf("suggest_results_total: %zu\n", results);

    DataBase::finalizeStatements();
    fs::remove_all(home);
    return 0;
}
