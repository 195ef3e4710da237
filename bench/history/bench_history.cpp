// Address suggestions on a large history: the time of one History::getHistoryForToken per keystroke while a
// word is typed (1 to 8 characters), on ROWS visits (the first argument; 1,000,000 by default). Prints the median
// and 95th percentile per input length and over all keystrokes, the 95th percentile of rare inputs (texts that
// match no row, one row, five rows), that of inputs whose every part is common (a letter whose entries are all old,
// texts of the addresses' own form that match few rows or none, and those texts typed key by key, also from fresh
// connections that remember nothing measured before). Every input's entries are checked against what the plain
// query would give (the matching rows read newest first, up to the list's length of distinct entries); the plain
// query itself (a scan and sort of the whole table, seconds at a million rows) is timed on one input of each length
// and kind, or on every input with --plain-all, and its 95th percentile is set beside ours. Goal: under 5 ms at the
// 95th percentile for every input length and every kind of input. Each section prints as it ends (a run cut short
// keeps what it measured), with its own time as a comment; a run whose entries differ from the plain query's is
// refused (exit status 1).
// First the rows are written without the search index, which is then built on a worker as after a start that found
// none, the main thread's store calls timed meanwhile; then it times the start-up on that history: the open with its
// check of the whole file, and the first use of the history with the check of its search index; and it prints the
// index's size on disk. The lookups below use the index built so. At the end, the start after a browser that died
// while using the index (its marker of use left): the first use, which only sets the index aside, and the first
// minute of the build that follows, with the store calls beside it.
// Last, while another thread looks up suggestions without pause, it times the main thread's own store calls: they
// must not wait for a lookup to end.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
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

// The rows go in without the search index (its triggers would make the writing several times longer); the index is
// then built as after a start that found none.
void populate() {
    History::lastURL();  // the table and its index, as a start makes them
    {
        DataBase::Session db;
        dropSearchIndex(db, History::historyTableID());
    }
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

// The same entries without the sort of every match: the matching rows newest first, stopping at the list's length
// of distinct entries (a group's newest row is the first met). Cheap where many rows match, a plain scan where few do.
std::vector<std::string> plainQueryNewestFirst(const std::string& text) {
    DataBase::Session db;
    Statement st(db.handle(), "SELECT name, url, favicon_id FROM " + History::historyTableName() +
                                  " WHERE url LIKE ?1 OR name LIKE ?1 ORDER BY id DESC");
    st.bindText(1, "%" + text + "%");
    std::vector<std::string> out;
    std::set<std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<long long>>> seen;
    while (out.size() < static_cast<std::size_t>(History::kSuggestionLimit) && st.stepRow()) {
        auto key = std::make_tuple(st.text(0), st.text(1), st.isNull(2) ? std::nullopt : std::optional(st.int64(2)));
        if (seen.insert(key).second) out.push_back(st.text(1).value_or(""));
    }
    return out;
}

// Prints a section's lines at once, so that a run cut short keeps them.
void endSection(const char* name, std::chrono::steady_clock::time_point since) {
    std::printf("# section %s: %.1f s\n", name, bench::seconds(since));
    std::fflush(stdout);
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The main thread's store calls, one every 20 ms until `stop`, each timed.
std::vector<double> storeCallsUntil(const std::function<bool()>& stop) {
    std::vector<double> calls;
    while (!stop()) {
        auto start = std::chrono::steady_clock::now();
        History::lastURL();
        calls.push_back(msSince(start));
        MainQueue::runUntil(stop, 0.02);
    }
    return calls;
}

void printStoreCalls(const std::string& when, const std::vector<double>& calls) {
    std::printf("store_call_%s_count: %zu\n", when.c_str(), calls.size());
    std::printf("store_call_%s_p95_ms: %.3f\n", when.c_str(), percentile(calls, 0.95));
    std::printf("store_call_%s_max_ms: %.3f\n", when.c_str(), percentile(calls, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    bool plainAll = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--plain-all") plainAll = true;
        else kRows = std::atoi(argv[i]);
    }
    if (kRows < 1000) {
        std::fprintf(stderr, "usage: bench_history [--plain-all] [ROWS of at least 1000]\n");
        return 2;
    }
    MainQueue::adoptCurrentThread();
    fs::path home = fs::temp_directory_path() / ("quiven-bench-history-" + std::to_string(::getpid()));
    fs::create_directories(home);
    setenv("QUIVEN_HOME", home.c_str(), 1);

    auto section = std::chrono::steady_clock::now();
    populate();
    std::printf("history_rows: %d\n", kRows);
    endSection("rows written", section);


    // The index built on a worker after the first page, while the main thread's store calls are timed.
    auto timeBuild = [](double limitSeconds, const char* prefix) {
        const auto building = std::chrono::steady_clock::now();
        // Told once no build is under way, which a stopped one may be told later.
        auto built = std::make_shared<bool>(false);
        History::startSearchIndexBuilds([built] { *built = true; });
        const std::vector<double> storeCalls =
            storeCallsUntil([&] { return *built || bench::seconds(building) >= limitSeconds; });
        if (*built)
            std::printf("%s_seconds: %.1f\n", prefix, bench::seconds(building));
        else
            std::printf("# %s stopped after %.1f s (a build takes as long as the first)\n", prefix,
                        bench::seconds(building));
        printStoreCalls(std::string("during_") + prefix, storeCalls);
        History::stopSearchIndexBuilds();
    };
    section = std::chrono::steady_clock::now();
    DataBase::finalizeStatements();
    auto opening = std::chrono::steady_clock::now();
    History::lastURL();
    std::printf("history_first_use_without_index_ms: %.1f\n", msSince(opening));
    timeBuild(1e9, "index_build");
    endSection("index built", section);

    // The same calls as often and for as long with no build beside them, for what the machine's load alone makes them
    // wait.
    const double buildSeconds = bench::seconds(section);
    section = std::chrono::steady_clock::now();
    printStoreCalls("without_build", storeCallsUntil([&] { return bench::seconds(section) >= buildSeconds; }));
    endSection("store calls without a build", section);

    // Start-up on this history: the open checks every page of the file, and the first use of the history checks its
    // search index.
    section = std::chrono::steady_clock::now();
    DataBase::finalizeStatements();
    opening = std::chrono::steady_clock::now();
    DataBase::openDB();
    std::printf("store_open_checked_ms: %.1f\n", msSince(opening));
    opening = std::chrono::steady_clock::now();
    History::lastURL();
    std::printf("history_first_use_checked_ms: %.1f\n", msSince(opening));
    // The suggestion index's share of the file (its own tables), when this SQLite can tell page sizes.
    long long indexBytes = -1;
    {
        DataBase::Session db;
        Statement st(db.handle(), "SELECT sum(pgsize) FROM dbstat WHERE name LIKE 'historySearch%'");
        if (st.stepRow() && !st.isNull(0)) indexBytes = st.int64(0);
    }
    std::printf("history_search_index_bytes: %lld\n", indexBytes);
    endSection("start-up", section);

    // Every input and its entries, checked against the plain query's once the timed passes are over.
    std::map<std::string, std::vector<std::string>> entriesOf;
    std::size_t results = 0, changing = 0;
    auto lookUp = [&](const std::string& typed) {
        auto start = std::chrono::steady_clock::now();
        auto entries = History::getHistoryForToken(typed);
        const double ms = msSince(start);
        results += entries.size();
        std::vector<std::string> urls;
        for (const auto& e : entries) urls.push_back(e.url());
        // The same input gives the same entries every time.
        if (auto [it, first] = entriesOf.emplace(typed, urls); !first && it->second != urls) {
            ++changing;
            std::fprintf(stderr, "entries changed between lookups: \"%s\"\n", typed.c_str());
        }
        return ms;
    };

    section = std::chrono::steady_clock::now();
    std::vector<double> all;
    std::vector<std::vector<double>> byLength(9);
    for (int r = 0; r < kRepeats; ++r) {
        for (const char* word : kWords) {
            std::string typed;
            for (int n = 1; n <= 8 && word[n - 1]; ++n) {
                typed.push_back(word[n - 1]);
                const double ms = lookUp(typed);
                all.push_back(ms);
                byLength[n].push_back(ms);
            }
        }
    }
    for (int n = 1; n <= 8; ++n) {
        std::printf("suggest_len%d_median_ms: %.3f\n", n, percentile(byLength[n], 0.5));
        std::printf("suggest_len%d_p95_ms: %.3f\n", n, percentile(byLength[n], 0.95));
    }
    std::printf("suggest_median_ms: %.3f\n", percentile(all, 0.5));
    std::printf("suggest_p95_ms: %.3f\n", percentile(all, 0.95));
    endSection("words typed", section);

    section = std::chrono::steady_clock::now();
    std::vector<std::vector<double>> rare(std::size(kRare));
    for (int r = 0; r < kRepeats; ++r)
        for (std::size_t k = 0; k < std::size(kRare); ++k)
            for (const std::string& typed : kRare[k].inputs) rare[k].push_back(lookUp(typed));
    for (std::size_t k = 0; k < std::size(kRare); ++k)
        std::printf("suggest_rare_%s_p95_ms: %.3f\n", kRare[k].label, percentile(rare[k], 0.95));

    std::vector<std::vector<double>> commonParts(std::size(kCommonParts));
    std::map<std::string, std::vector<double>> commonPartsByInput;
    for (int r = 0; r < kRepeats; ++r) {
        for (std::size_t k = 0; k < std::size(kCommonParts); ++k) {
            for (const std::string& typed : kCommonParts[k].inputs) {
                const double ms = lookUp(typed);
                commonParts[k].push_back(ms);
                commonPartsByInput[typed].push_back(ms);
            }
        }
    }
    for (std::size_t k = 0; k < std::size(kCommonParts); ++k)
        std::printf("suggest_common_parts_%s_p95_ms: %.3f\n", kCommonParts[k].label, percentile(commonParts[k], 0.95));
    for (const auto& [typed, times] : commonPartsByInput)
        std::printf("# p95 ms of \"%s\": %.3f\n", typed.c_str(), percentile(times, 0.95));
    endSection("rare and common inputs", section);

    // The address-like inputs typed key by key: every prefix from three characters on, the way a person meets them.
    section = std::chrono::steady_clock::now();
    std::vector<std::string> addressTexts, addressTyped;
    for (const RareInputs& kind : kCommonParts) {
        if (std::string(kind.label) != "address_like") continue;
        addressTexts.assign(kind.inputs.begin(), kind.inputs.end());
        for (const std::string& text : kind.inputs)
            for (std::size_t n = 3; n <= text.size(); ++n) addressTyped.push_back(text.substr(0, n));
    }
    std::vector<double> addressTypedTimes;
    std::map<std::string, std::vector<double>> addressTypedByInput;
    for (int r = 0; r < kRepeats; ++r) {
        for (const std::string& typed : addressTyped) {
            const double ms = lookUp(typed);
            addressTypedTimes.push_back(ms);
            addressTypedByInput[typed].push_back(ms);
        }
    }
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
    endSection("addresses typed", section);

    // The same texts typed key by key from a fresh start: new connections, whose lookups remember nothing measured
    // before (the passes above had every trigram's density at hand). Opening the store is not timed; the first
    // lookup's opening of the reading connection is. Each text once: a fresh start is dear, and its first keys are
    // what differs from the passes above.
    section = std::chrono::steady_clock::now();
    std::vector<double> freshTimes, freshFirstKeys;
    for (const std::string& text : addressTexts) {
        DataBase::finalizeStatements();
        History::lastURL();
        for (std::size_t n = 3; n <= text.size(); ++n) {
            const double ms = lookUp(text.substr(0, n));
            freshTimes.push_back(ms);
            if (n == 3) freshFirstKeys.push_back(ms);
        }
    }
    std::printf("suggest_address_typed_fresh_p95_ms: %.3f\n", percentile(freshTimes, 0.95));
    std::printf("suggest_address_typed_fresh_max_ms: %.3f\n", percentile(freshTimes, 1.0));
    std::printf("suggest_address_typed_fresh_first_key_p95_ms: %.3f\n", percentile(freshFirstKeys, 0.95));
    endSection("addresses typed on fresh connections", section);

    // Every input's entries are those of the plain query. The rare inputs' match counts are what their labels say.
    section = std::chrono::steady_clock::now();
    std::size_t differing = 0, rareMatchesWrong = 0;
    for (const auto& [typed, ours] : entriesOf) {
        if (ours != plainQueryNewestFirst(typed)) {
            ++differing;
            std::fprintf(stderr, "differs from the plain query: \"%s\"\n", typed.c_str());
        }
    }
    for (const RareInputs& kind : kRare)
        for (const std::string& typed : kind.inputs)
            if (std::to_string(entriesOf[typed].size()) != kind.label) ++rareMatchesWrong;
    for (const RareInputs& kind : kCommonParts)
        for (const std::string& typed : kind.inputs)
            std::printf("# plain matches (at most %d): %s=%zu\n", History::kSuggestionLimit, typed.c_str(),
                        entriesOf[typed].size());
    std::printf("suggest_results_total: %zu\n", results);
    std::printf("suggest_inputs_compared_with_plain: %zu\n", entriesOf.size());
    std::printf("suggest_inputs_differing_from_plain: %zu\n", differing);
    std::printf("suggest_inputs_whose_entries_changed: %zu\n", changing);
    std::printf("suggest_rare_inputs_with_unexpected_match_count: %zu\n", rareMatchesWrong);
    endSection("every input checked", section);

    // The plain query itself, a scan and sort of the whole table, for one input of each length and kind (every input
    // with --plain-all). Its entries are checked too, so that the newest-first reading above stands for it.
    section = std::chrono::steady_clock::now();
    std::vector<std::vector<double>> plainByLength(9);
    std::vector<double> plainTimes;
    auto timePlain = [&](const std::string& typed) {
        auto start = std::chrono::steady_clock::now();
        auto plain = plainQuery(typed);
        const double ms = msSince(start);
        plainTimes.push_back(ms);
        if (plain != entriesOf[typed]) {
            ++differing;
            std::fprintf(stderr, "differs from the plain query, sorted: \"%s\"\n", typed.c_str());
        }
        return ms;
    };
    std::vector<std::vector<std::string>> typedOfLength(9);
    for (const char* word : kWords) {
        std::string typed;
        for (int n = 1; n <= 8 && word[n - 1]; ++n) {
            typed.push_back(word[n - 1]);
            typedOfLength[n].push_back(typed);
        }
    }
    for (int n = 1; n <= 8; ++n)
        for (std::size_t i = 0; i < typedOfLength[n].size(); ++i)
            if (plainAll || i == static_cast<std::size_t>(n * 7) % typedOfLength[n].size())
                plainByLength[n].push_back(timePlain(typedOfLength[n][i]));
    for (const auto& kinds : {std::vector<RareInputs>(std::begin(kRare), std::end(kRare)),
                              std::vector<RareInputs>(std::begin(kCommonParts), std::end(kCommonParts))})
        for (const RareInputs& kind : kinds)
            for (std::size_t i = 0; i < kind.inputs.size(); ++i)
                if (plainAll || i == 0) timePlain(kind.inputs[i]);
    if (plainAll)
        for (const std::string& typed : addressTyped) timePlain(typed);
    for (int n = 1; n <= 8; ++n) {
        if (plainByLength[n].empty()) continue;
        const double plainP95 = percentile(plainByLength[n], 0.95);
        std::printf("suggest_len%d_plain_p95_ms: %.3f\n", n, plainP95);
        std::printf("suggest_len%d_p95_ratio_to_plain: %.4f\n", n, percentile(byLength[n], 0.95) / plainP95);
    }
    std::printf("suggest_plain_inputs_timed: %zu\n", plainTimes.size());
    std::printf("suggest_plain_p95_ms: %.3f\n", percentile(plainTimes, 0.95));
    std::printf("suggest_p95_ratio_to_plain: %.4f\n", percentile(all, 0.95) / percentile(plainTimes, 0.95));
    std::printf("suggest_inputs_differing_from_plain: %zu\n", differing);
    endSection("the plain query", section);

    // The main thread's store calls while a worker looks up suggestions back to back, as fast typing does.
    section = std::chrono::steady_clock::now();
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
        storeCalls.push_back(msSince(start));
    }
    typing = false;
    worker.join();
    printStoreCalls("during_lookups", storeCalls);
    endSection("store calls during lookups", section);

    // The start after a browser that died while using the index (its marker of use left, one byte, no process
    // holding its lock): the first use only sets the index aside, and the build that follows is timed with the store
    // calls beside it for its first 60 s (all of it takes as long as the build above, plus taking the old one apart).
    section = std::chrono::steady_clock::now();
    DataBase::finalizeStatements();
    std::ofstream(SearchIndexUse::markerPath() + ".ended") << '1';
    opening = std::chrono::steady_clock::now();
    History::lastURL();
    std::printf("history_first_use_marker_left_ms: %.1f\n", msSince(opening));
    timeBuild(60, "index_rebuild");
    endSection("index built again after a death", section);

    DataBase::finalizeStatements();
    fs::remove_all(home);
    if (differing || changing || rareMatchesWrong) {
        std::fprintf(stderr, "refused: suggestions differ from the plain query or from one lookup to the next\n");
        return 1;
    }
    return 0;
}
