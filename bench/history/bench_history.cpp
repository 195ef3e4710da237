// Address suggestions on a large history: the time of one History::getHistoryForToken per keystroke while a
// word is typed (1 to 8 characters), on ROWS visits (the first argument; 1,000,000 by default). Prints the median
// and 95th percentile per input length and over all keystrokes, the 95th percentile of rare inputs (texts that
// match no row, one row, five rows), that of inputs whose every part is common (a letter whose entries are all old,
// texts of the addresses' own form that match few rows or none, and those texts typed key by key, also from fresh
// connections that remember nothing measured before), the 95th
// percentile of the plain query the suggestions stand for (a scan of the table, for every input) with the ratio of
// the two, and whether both gave the same entries. Goal: under 5 ms at the 95th percentile for every input length
// and every kind of input.
// First it times the start-up on that history: the open with its check of the whole file, and the first use of the
// history with the check of its search index; and it prints the index's size on disk. Then the start after a browser
// that died while using the index (its marker of use left): the first use, which only sets the index aside, and the
// build that follows on a worker, with the main thread's store calls timed meanwhile. The lookups below use the index
// built so.
// Last, while another thread looks up suggestions without pause, it times the main thread's own store calls: they
// must not wait for a lookup to end.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "store/DataBase.h"
#include "store/History.h"
#include "store/HistorySearchIndex.h"
#include "store/Statement.h"
#include "../support/HistoryRows.h"
#include "../support/Measure.h"

using namespace quiven;
namespace fs = std::filesystem;

namespace {

using bench::kWords;
using bench::percentile;

int kRows = 1000000;
constexpr int kRepeats = 5;

// Few rows hold a "j" or a "z" (the common visits have neither): one title holds "Jukebox", five hold "Zephyr", so
// that short inputs occur in the vocabulary yet match fewer rows than a list shows.
struct RareInputs {
    const char* label;
    std::vector<std::string> inputs;
};
const RareInputs kRare[] = {
    // Letters that occur but never side by side; common trigrams that never meet; a character that is nowhere.
    {"0", {"qj", "jq", "jz", "about news", "kernel.test", "!"}},
    {"1", {"Ju", "juk", "jukebox", "JUKEBOX"}},
    {"5", {"z", "ze", "zep", "zephyr", "ZEPHYR"}},
};

// Inputs whose every part is common, matching old rows or hardly any: a letter in more index entries than a short
// input reads (all of them old), and texts of the addresses' own form. Their match counts are what the plain query
// finds.
const RareInputs kCommonParts[] = {
    {"old_letter", {"j", "ja", "jam", "Jamboree"}},
    {"address_like", {"search/99999?ref", "ref=home&id=99999", "category/12345?ref=home", "?ref=home&id=4242"}},
};

void populate() {
    bench::fillHistory(kRows, [](int i, std::string& name) {
        // The rare rows lie among the oldest, spread over the first tenth of the table.
        if (i == kRows / 20) name = "Jukebox " + name;
        if (i % (kRows / 50) == 7 && i < kRows / 10) name = "Zephyr " + name;
        // More than the 2,048 entries a short input reads, all old.
        if (i % 40 == 11 && i < kRows / 10) name = "Jamboree " + name;
    });
}

// What the suggestions stand for: every matching entry of the table, repeats grouped, newest first.
std::vector<std::string> plainQuery(const std::string& text) {
    DataBase::Session db;
    Statement st(db.handle(), "SELECT url FROM " + History::historyTableName() +
                                  " WHERE url LIKE ?1 OR name LIKE ?1 GROUP BY name, url, favicon_id "
                                  "ORDER BY MAX(id) DESC LIMIT ?2");
    st.bindText(1, "%" + text + "%").bindInt(2, History::kSuggestionLimit);
    std::vector<std::string> out;
    while (st.stepRow()) out.push_back(st.text(0).value_or(""));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) kRows = std::atoi(argv[1]);
    if (kRows < 1000) {
        std::fprintf(stderr, "usage: bench_history [ROWS of at least 1000]\n");
        return 2;
    }
    MainQueue::adoptCurrentThread();
    fs::path home = fs::temp_directory_path() / ("quiven-bench-history-" + std::to_string(::getpid()));
    fs::create_directories(home);
    setenv("QUIVEN_HOME", home.c_str(), 1);

    populate();
    // Start-up on this history: the open checks every page of the file, and the first use of the history checks its
    // search index.
    DataBase::finalizeStatements();
    auto opening = std::chrono::steady_clock::now();
    DataBase::openDB();
    const double openMs = bench::seconds(opening) * 1000;
    opening = std::chrono::steady_clock::now();
    History::lastURL();
    const double firstUseMs = bench::seconds(opening) * 1000;
    // The suggestion index's share of the file (its own tables), when this SQLite can tell page sizes.
    long long indexBytes = -1;
    {
        DataBase::Session db;
        Statement st(db.handle(), "SELECT sum(pgsize) FROM dbstat WHERE name LIKE 'historySearch%'");
        if (st.stepRow() && !st.isNull(0)) indexBytes = st.int64(0);
    }
    // A process that died while using the index left its marker (one byte, no process holding its lock).
    DataBase::finalizeStatements();
    std::ofstream(SearchIndexUse::markerPath() + ".ended") << '1';
    opening = std::chrono::steady_clock::now();
    History::lastURL();
    const double markerFirstUseMs = bench::seconds(opening) * 1000;
    const auto building = std::chrono::steady_clock::now();
    bool built = false;
    History::startSearchIndexBuilds([&] { built = true; });
    std::vector<double> storeCallsDuringBuild;
    while (!built) {
        auto start = std::chrono::steady_clock::now();
        History::lastURL();
        storeCallsDuringBuild.push_back(bench::seconds(start) * 1000);
        MainQueue::runUntil([&] { return built; }, 0.02);
    }
    const double buildSeconds = bench::seconds(building);
    std::vector<double> all, plainAll;
    std::vector<std::vector<double>> byLength(9), plainByLength(9);
    std::size_t results = 0, differing = 0;
    for (int r = 0; r < kRepeats; ++r) {
        for (const char* word : kWords) {
            std::string typed;
            for (int n = 1; n <= 8 && word[n - 1]; ++n) {
                typed.push_back(word[n - 1]);
                auto start = std::chrono::steady_clock::now();
                auto entries = History::getHistoryForToken(typed);
                double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                results += entries.size();
                all.push_back(ms);
                byLength[n].push_back(ms);
            }
        }
    }
    std::vector<std::vector<double>> rare(std::size(kRare));
    for (int r = 0; r < kRepeats; ++r) {
        for (std::size_t k = 0; k < std::size(kRare); ++k) {
            for (const std::string& typed : kRare[k].inputs) {
                auto start = std::chrono::steady_clock::now();
                auto entries = History::getHistoryForToken(typed);
                rare[k].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                results += entries.size();
            }
        }
    }
    // The address-like inputs typed key by key: every prefix from three characters on, the way a person meets them.
    std::vector<std::string> addressTyped;
    for (const RareInputs& kind : kCommonParts) {
        if (std::string(kind.label) != "address_like") continue;
        for (const std::string& text : kind.inputs)
            for (std::size_t n = 3; n <= text.size(); ++n) addressTyped.push_back(text.substr(0, n));
    }
    std::vector<std::vector<double>> commonParts(std::size(kCommonParts));
    std::map<std::string, std::vector<double>> commonPartsByInput;
    for (int r = 0; r < kRepeats; ++r) {
        for (std::size_t k = 0; k < std::size(kCommonParts); ++k) {
            for (const std::string& typed : kCommonParts[k].inputs) {
                auto start = std::chrono::steady_clock::now();
                auto entries = History::getHistoryForToken(typed);
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                commonParts[k].push_back(ms);
                commonPartsByInput[typed].push_back(ms);
                results += entries.size();
            }
        }
    }
    std::vector<double> addressTypedTimes;
    std::map<std::string, std::vector<double>> addressTypedByInput;
    for (int r = 0; r < kRepeats; ++r) {
        for (const std::string& typed : addressTyped) {
            auto start = std::chrono::steady_clock::now();
            auto entries = History::getHistoryForToken(typed);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            addressTypedTimes.push_back(ms);
            addressTypedByInput[typed].push_back(ms);
            results += entries.size();
        }
    }
    // The same texts typed key by key from a fresh start: new connections, whose lookups remember nothing measured
    // before (the passes above had every trigram's density at hand). Opening the store is not timed; the first
    // lookup's opening of the reading connection is.
    std::vector<double> freshTimes, freshFirstKeys;
    for (int r = 0; r < kRepeats; ++r) {
        for (const RareInputs& kind : kCommonParts) {
            if (std::string(kind.label) != "address_like") continue;
            for (const std::string& text : kind.inputs) {
                DataBase::finalizeStatements();
                History::lastURL();
                for (std::size_t n = 3; n <= text.size(); ++n) {
                    auto start = std::chrono::steady_clock::now();
                    auto entries = History::getHistoryForToken(text.substr(0, n));
                    const double ms =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                    freshTimes.push_back(ms);
                    if (n == 3) freshFirstKeys.push_back(ms);
                    results += entries.size();
                }
            }
        }
    }
    // The plain query scans the whole table (seconds at a million rows): it runs after the timed passes, so that it
    // does not disturb them, for every input.
    std::vector<std::string> compared;
    for (const char* word : kWords) {
        std::string typed;
        for (int n = 1; n <= 8 && word[n - 1]; ++n) {
            typed.push_back(word[n - 1]);
            compared.push_back(typed);
        }
    }
    const std::size_t typedWords = compared.size();
    for (const RareInputs& kind : kRare) compared.insert(compared.end(), kind.inputs.begin(), kind.inputs.end());
    const std::size_t commonPartsFrom = compared.size();
    for (const RareInputs& kind : kCommonParts) compared.insert(compared.end(), kind.inputs.begin(), kind.inputs.end());
    const std::size_t addressTypedFrom = compared.size();
    compared.insert(compared.end(), addressTyped.begin(), addressTyped.end());
    std::vector<std::string> commonPartsMatches;
    std::size_t rareMatchesWrong = 0;
    for (std::size_t i = 0; i < compared.size(); ++i) {
        const std::string& typed = compared[i];
        std::vector<std::string> ours;
        for (const auto& e : History::getHistoryForToken(typed)) ours.push_back(e.url());
        auto start = std::chrono::steady_clock::now();
        auto plain = plainQuery(typed);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        plainAll.push_back(ms);
        if (i < typedWords) plainByLength[typed.size()].push_back(ms);
        if (ours != plain) {
            ++differing;
            std::fprintf(stderr, "differs from the plain query: \"%s\"\n", typed.c_str());
        }
        if (i >= commonPartsFrom && i < addressTypedFrom)
            commonPartsMatches.push_back(typed + "=" + std::to_string(plain.size()));
        for (const RareInputs& kind : kRare) {
            if (std::find(kind.inputs.begin(), kind.inputs.end(), typed) != kind.inputs.end() &&
                std::to_string(plain.size()) != kind.label)
                ++rareMatchesWrong;
        }
    }

    // The main thread's store calls while a worker looks up suggestions back to back, as fast typing does.
    std::atomic<bool> typing{true};
    std::atomic<int> lookups{0};
    std::thread worker([&] {
        while (typing) {
            for (const RareInputs& kind : kRare) {
                for (const std::string& typed : kind.inputs) History::getHistoryForToken(typed);
            }
            History::getHistoryForToken("j");
            ++lookups;
        }
    });
    std::vector<double> storeCalls;
    while (lookups < 20) {
        auto start = std::chrono::steady_clock::now();
        History::lastURL();
        storeCalls.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    typing = false;
    worker.join();
    std::printf("history_rows: %d\n", kRows);
    std::printf("store_open_checked_ms: %.1f\n", openMs);
    std::printf("history_first_use_checked_ms: %.1f\n", firstUseMs);
    std::printf("history_search_index_bytes: %lld\n", indexBytes);
    std::printf("history_first_use_marker_left_ms: %.1f\n", markerFirstUseMs);
    std::printf("history_index_build_seconds: %.1f\n", buildSeconds);
    std::printf("store_call_during_index_build_count: %zu\n", storeCallsDuringBuild.size());
    std::printf("store_call_during_index_build_p95_ms: %.3f\n", percentile(storeCallsDuringBuild, 0.95));
    std::printf("store_call_during_index_build_max_ms: %.3f\n", percentile(storeCallsDuringBuild, 1.0));
    for (int n = 1; n <= 8; ++n) {
        const double p95 = percentile(byLength[n], 0.95), plainP95 = percentile(plainByLength[n], 0.95);
        std::printf("suggest_len%d_median_ms: %.3f\n", n, percentile(byLength[n], 0.5));
        std::printf("suggest_len%d_p95_ms: %.3f\n", n, p95);
        std::printf("suggest_len%d_plain_p95_ms: %.3f\n", n, plainP95);
        std::printf("suggest_len%d_p95_ratio_to_plain: %.4f\n", n, p95 / plainP95);
    }
    for (std::size_t k = 0; k < std::size(kRare); ++k)
        std::printf("suggest_rare_%s_p95_ms: %.3f\n", kRare[k].label, percentile(rare[k], 0.95));
    for (std::size_t k = 0; k < std::size(kCommonParts); ++k)
        std::printf("suggest_common_parts_%s_p95_ms: %.3f\n", kCommonParts[k].label, percentile(commonParts[k], 0.95));
    for (const std::string& m : commonPartsMatches) std::printf("# plain matches (at most 15): %s\n", m.c_str());
    for (const auto& [typed, times] : commonPartsByInput)
        std::printf("# p95 ms of \"%s\": %.3f\n", typed.c_str(), percentile(times, 0.95));
    std::printf("suggest_address_typed_p95_ms: %.3f\n", percentile(addressTypedTimes, 0.95));
    std::string slowest;
    double slowestP95 = -1;
    for (const auto& [typed, times] : addressTypedByInput) {
        if (const double p95 = percentile(times, 0.95); p95 > slowestP95) {
            slowest = typed;
            slowestP95 = p95;
        }
    }
    std::printf("# the slowest typed prefix, p95 ms of \"%s\": %.3f\n", slowest.c_str(), slowestP95);
    std::printf("suggest_address_typed_fresh_p95_ms: %.3f\n", percentile(freshTimes, 0.95));
    std::printf("suggest_address_typed_fresh_max_ms: %.3f\n", percentile(freshTimes, 1.0));
    std::printf("suggest_address_typed_fresh_first_key_p95_ms: %.3f\n", percentile(freshFirstKeys, 0.95));
    std::printf("suggest_median_ms: %.3f\n", percentile(all, 0.5));
    std::printf("suggest_p95_ms: %.3f\n", percentile(all, 0.95));
    std::printf("suggest_plain_p95_ms: %.3f\n", percentile(plainAll, 0.95));
    std::printf("suggest_p95_ratio_to_plain: %.4f\n", percentile(all, 0.95) / percentile(plainAll, 0.95));
    std::printf("suggest_results_total: %zu\n", results);
    std::printf("suggest_inputs_compared_with_plain: %zu\n", plainAll.size());
    std::printf("suggest_inputs_differing_from_plain: %zu\n", differing);
    std::printf("suggest_rare_inputs_with_unexpected_match_count: %zu\n", rareMatchesWrong);
    std::printf("store_call_during_lookups_count: %zu\n", storeCalls.size());
    std::printf("store_call_during_lookups_p95_ms: %.3f\n", percentile(storeCalls, 0.95));
    std::printf("store_call_during_lookups_max_ms: %.3f\n", percentile(storeCalls, 1.0));

    DataBase::finalizeStatements();
    fs::remove_all(home);
    return 0;
}
