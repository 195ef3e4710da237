// Clear History on a large history: ROWS visits (the first argument; a million by default), their search index built
// as after a start, and an icon for each of their 3,000 sites. While the history is cleared the window goes on as a
// person's does: a 10 ms timer makes a store call at each tick (a visit every tenth, a read of the last address
// otherwise). Prints the longest the window did not answer (the largest gap between two ticks, a tick's own store call
// included) from the moment Clear History is pressed until the store says the history is cleared, that time, and what
// the database file and its log still hold of the cleared history (the visits' titles and addresses, the icons'
// bytes) once it says so, and whether every visit made meanwhile is kept. A run that leaves anything of the cleared
// history, or loses a visit made meanwhile, is refused (exit status 1).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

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

constexpr int kSites = 3000;
// In every icon's bytes, and nowhere else.
constexpr std::string_view kIconMark = "ICON-OF-A-CLEARED-VISIT";

double msSince(std::chrono::steady_clock::time_point start) { return bench::seconds(start) * 1000; }

// The visits go in without the search index (its triggers would make the writing several times longer); the index is
// then built on a worker as after a start, and each visit is given its site's icon.
bool populate(int rows) {
    History::lastURL();
    {
        DataBase::Session db;
        dropSearchIndex(db, History::historyTableID());
    }
    bench::fillHistory(rows);
    {
        DataBase::Session db;
        Transaction tx(db.handle());
        Statement icon(db.handle(), "INSERT INTO favicon (id, base_url, data) VALUES (?, ?, ?)");
        for (int i = 1; i <= kSites; ++i) {
            std::string bytes(1024, '\x7f');
            bytes.replace(0, kIconMark.size(), kIconMark);
            icon.bindInt(1, i).bindText(2, "https://site" + std::to_string(i) + ".test/favicon.ico");
            icon.bindBlob(3, Data(bytes.begin(), bytes.end()));
            if (!icon.stepDone()) return false;
            icon.reset();
        }
        if (!db.exec(("UPDATE " + History::historyTableName() + " SET favicon_id = id % " + std::to_string(kSites) +
                      " + 1")
                         .c_str()))
            return false;
        if (!tx.commit()) return false;
    }
    // Opened again, the store finds the history without its index, to be built after the first page.
    DataBase::finalizeStatements();
    History::lastURL();
    auto built = std::make_shared<bool>(false);
    History::startSearchIndexBuilds([built] { *built = true; });
    return MainQueue::runUntil([built] { return *built; }, 3600);
}

std::size_t occurrences(const std::string& bytes, std::string_view what) {
    std::size_t n = 0;
    for (auto at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++n;
    return n;
}

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a file still holds of the cleared history: its visits' titles and addresses and its icons' bytes.
std::size_t leftIn(const fs::path& file) {
    const std::string bytes = bytesOf(file);
    return occurrences(bytes, "Page about ") + occurrences(bytes, "?ref=home&id=") + occurrences(bytes, kIconMark);
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    if (rows < 1000) {
        std::fprintf(stderr, "usage: bench_clear [ROWS of at least 1000]\n");
        return 2;
    }
    MainQueue::adoptCurrentThread();
    const fs::path home = fs::temp_directory_path() / ("quiven-bench-clear-" + std::to_string(::getpid()));
    fs::create_directories(home);
    setenv("QUIVEN_HOME", home.c_str(), 1);
    if (!populate(rows)) {
        std::fprintf(stderr, "the history could not be made\n");
        return 1;
    }
    std::printf("history_rows: %d\n", rows);
    // The last pages visited before the clear, as in a browser in use: their rows are in the log, not yet in the file.
    for (int i = 0; i < 200; ++i) {
        History visit;
        visit.setUrl("https://www.recent.test/article/" + std::to_string(i) + "?ref=home&id=" + std::to_string(i));
        visit.setName("Page about a recent visit " + std::to_string(i));
        visit.addHistory();
    }
    const fs::path file = DataBase::getDBPath();
    std::printf("history_file_mb: %.1f\n", static_cast<double>(fs::file_size(file)) / 1e6);
    {
        DataBase::Session db;
        Statement st(db.handle(), "SELECT sum(pgsize) FROM dbstat WHERE name LIKE 'historySearch%'");
        std::printf("history_search_index_mb: %.1f\n", st.stepRow() ? static_cast<double>(st.int64(0)) / 1e6 : -1.0);
    }

    // The window: a tick every 10 ms, each with a store call, the gaps between them measured.
    int ticks = 0, made = 0;
    double longest = 0;
    auto last = std::chrono::steady_clock::now();
    const MainQueue::TimerId timer = MainQueue::every(0.01, [&] {
        if (++ticks % 10 == 0) {
            History visit;
            visit.setUrl("https://meanwhile.test/" + std::to_string(++made));
            visit.setName("Meanwhile");
            visit.addHistory();
        } else {
            History::lastURL();
        }
        longest = std::max(longest, msSince(last));
        last = std::chrono::steady_clock::now();
    });

    bool cleared = false, ok = false;
    const auto start = std::chrono::steady_clock::now();
    // As the history screen's Clear button does it: on the window's thread.
    const bool begun = History::clearHistory([&](bool done) {
        ok = done;
        cleared = true;
    });
    if (!begun) cleared = true;
    MainQueue::runUntil([&] { return cleared; }, 3600);
    const double until = msSince(start);
    longest = std::max(longest, msSince(last));
    MainQueue::cancel(timer);

    std::printf("clear_history_ok: %d\n", ok ? 1 : 0);
    std::printf("clear_history_until_cleared_ms: %.1f\n", until);
    std::printf("clear_history_window_longest_stall_ms: %.1f\n", longest);
    std::int64_t kept = 0;
    {
        DataBase::Session db;
        Statement st(db.handle(),
                     "SELECT COUNT(*) FROM " + History::historyTableName() + " WHERE url LIKE 'https://meanwhile.test/%'");
        if (st.stepRow()) kept = st.int64(0);
    }
    std::printf("clear_history_visits_made_meanwhile: %d\n", made);
    std::printf("clear_history_visits_made_meanwhile_kept: %lld\n", static_cast<long long>(kept));
    // Read as a person's disk holds them once the store said so, the store still open.
    const std::size_t inFile = leftIn(file), inLog = leftIn(fs::path(file) += "-wal");
    std::printf("clear_history_cleared_strings_in_file: %zu\n", inFile);
    std::printf("clear_history_cleared_strings_in_log: %zu\n", inLog);

    History::stopSearchIndexBuilds();
    DataBase::finalizeStatements();
    fs::remove_all(home);
    return ok && kept == made && inFile == 0 && inLog == 0 ? 0 : 1;
}
