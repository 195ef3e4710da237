// The rescue of a damaged database with a large history: ROWS visits (the first argument; a million by default),
// then 30% of the history table's pages zeroed at random, as a failing disk leaves them (never the first or last leaf,
// nor a page above them: the open reads those). Times the open of the sound file and the whole-file check the browser
// runs on a worker after its first page (which also compares each index with its table); then, on the damaged one,
// the whole-file check that finds the damage after the first page and the rescue it starts, whose copy runs on a
// worker: the longest the main loop did not answer (the largest gap between the ticks of a 10 ms timer), the time until
// the new database serves, the CPU time of the threads that build it, and the probes the rescue spent finding where
// the reading starts again past damage. The file is read through its log, which holds a visit since the open, as in a
// browser that runs. Then the open of the same damaged file with its last history leaf zeroed too, which the open
// finds, the same figures for the rescue it starts. Each rescue must carry every row that reads one by one from the
// damaged file, every column of each as it read, and nothing but rows the bench put in, every column as put in (the
// pages read on their own give back rows no lookup reads: how many is printed); a run that carried others, or any
// value changed, is refused (exit status 1).
#include <pthread.h>
#include <time.h>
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
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "store/DataBase.h"
#include "store/DataBaseRescue.h"
#include "store/History.h"
#include "store/HistorySearchIndex.h"
#include "store/Statement.h"
#include "../support/HistoryRows.h"
#include "../support/Measure.h"

using namespace quiven;
namespace fs = std::filesystem;

namespace {

// A row's values by column name (the rescue makes its table anew), each as its type and bytes: a value carried as
// another type or changed in any byte is not the row that read.
using Row = std::map<std::string, std::pair<int, std::string>>;
using Rows = std::map<std::int64_t, Row>;

double msSince(std::chrono::steady_clock::time_point start) { return bench::seconds(start) * 1000; }

double cpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The CPU time of every thread of the rescues but the main one, summed, in microseconds: the process's from before
// a copy to its new file whole on the disk, less the main thread's over the same time. That holds the copy's worker,
// the thread that writes its rows, the one that syncs its new file and the helper threads SQLite starts and ends
// while it sorts the indexes, which a clock per thread would miss once they end (the whole-file check's worker has
// ended by then: the rescue begins once it is over).
std::atomic<std::int64_t> rescueCpuUs{0};

void measureRescues() {
    static clockid_t mainThread;
    pthread_getcpuclockid(pthread_self(), &mainThread);
    DataBase::setCopyHook([](bool copied) {
        // One copy at a time.
        static double processBegan = 0, mainBegan = 0;
        if (!copied) {
            processBegan = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
            mainBegan = cpuMs(mainThread);
        } else {
            const double process = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processBegan, main = cpuMs(mainThread) - mainBegan;
            rescueCpuUs += static_cast<std::int64_t>((process - main) * 1000);
        }
    });
}

// The longest the main loop did not answer while it lives: the largest gap between the ticks of a 10 ms timer.
class Stalls {
public:
    Stalls() : timer_(MainQueue::every(0.01, [this] { tick(); })) {}
    ~Stalls() { MainQueue::cancel(timer_); }
    // The gap up to now counts too (a loop that never answered again).
    double longestMs() {
        tick();
        return longest_;
    }

private:
    void tick() {
        longest_ = std::max(longest_, msSince(last_));
        last_ = std::chrono::steady_clock::now();
    }
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    double longest_ = 0;
    MainQueue::TimerId timer_;
};

std::vector<std::string> texts(const std::string& sql) {
    DataBase::Session db;
    Statement st(db.handle(), sql);
    std::vector<std::string> out;
    while (st.stepRow()) out.push_back(st.text(0).value_or(""));
    return out;
}

void zero(const fs::path& file, std::int64_t page, std::int64_t size) {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>((page - 1) * size));
    const std::string zeros(static_cast<std::size_t>(size), '\0');
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

// The columns of a statement's row from `first` on.
Row rowOf(sqlite3_stmt* st, int first = 0) {
    Row row;
    for (int i = first; i < sqlite3_column_count(st); ++i) {
        const int type = sqlite3_column_type(st, i);
        std::string bytes;
        if (type == SQLITE_INTEGER) {
            bytes = std::to_string(sqlite3_column_int64(st, i));
        } else if (type == SQLITE_FLOAT) {
            const double d = sqlite3_column_double(st, i);
            bytes.assign(reinterpret_cast<const char*>(&d), sizeof d);
        } else if (type != SQLITE_NULL) {
            const auto* blob = static_cast<const char*>(sqlite3_column_blob(st, i));
            if (blob) bytes.assign(blob, static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
        }
        row[sqlite3_column_name(st, i)] = {type, std::move(bytes)};
    }
    return row;
}

// Every row of the damaged file's history among `ids` that reads, looked up one at a time.
Rows rowsThatRead(const fs::path& file, const std::string& table, const std::vector<std::int64_t>& ids) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("SELECT * FROM " + table + " WHERE id = ?").c_str(), -1, &st, nullptr);
    Rows rows;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (std::int64_t id : ids) {
        sqlite3_bind_int64(st, 1, id);
        if (sqlite3_step(st) == SQLITE_ROW) rows[id] = rowOf(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

Rows rowsNow(const std::string& table, const std::string& where = "") {
    DataBase::Session db;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db.handle(), ("SELECT id, * FROM " + table + where).c_str(), -1, &st, nullptr);
    Rows rows;
    while (sqlite3_step(st) == SQLITE_ROW) rows[sqlite3_column_int64(st, 0)] = rowOf(st, 1);
    sqlite3_finalize(st);
    return rows;
}

// Whether the rescue carried every row that read, as it read, and beside them only rows of the sound file (as the
// bench put them in), each as it lies there; says so, and how many rows the pages gave back.
bool carried(const char* prefix, const Rows& readable, const std::string& table, const fs::path& sound,
             std::int64_t fromPages) {
    const Rows now = rowsNow(table);
    std::printf("%s_rows_that_read: %zu\n%s_rows_carried: %zu\n%s_rows_from_pages: %lld\n", prefix, readable.size(),
                prefix, now.size(), prefix, static_cast<long long>(fromPages));
    // The first row apart, for whoever looks into it.
    auto apart = [&](std::int64_t id, const Row& expected, const Row* got, const char* as) {
        if (!got) {
            std::fprintf(stderr, "%s: row %lld not carried\n", prefix, static_cast<long long>(id));
            return false;
        }
        for (const auto& [column, value] : expected)
            if (!got->contains(column) || got->at(column) != value)
                std::fprintf(stderr, "%s: row %lld carried, its %s not as %s\n", prefix, static_cast<long long>(id),
                             column.c_str(), as);
        return *got == expected;
    };
    for (const auto& [id, row] : readable) {
        auto copied = now.find(id);
        if (!apart(id, row, copied == now.end() ? nullptr : &copied->second, "it read")) return false;
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    sqlite3_open_v2(sound.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(db, ("SELECT * FROM " + table + " WHERE id = ?").c_str(), -1, &st, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    bool ok = true;
    for (auto copied = now.begin(); ok && copied != now.end(); ++copied) {
        if (readable.contains(copied->first)) continue;
        sqlite3_bind_int64(st, 1, copied->first);
        if (sqlite3_step(st) == SQLITE_ROW) {
            ok = apart(copied->first, rowOf(st), &copied->second, "put in");
        } else {
            std::fprintf(stderr, "%s: row %lld carried, never put in\n", prefix, static_cast<long long>(copied->first));
            ok = false;
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    if (rows < 1000) {
        std::fprintf(stderr, "usage: bench_rescue [ROWS of at least 1000]\n");
        return 2;
    }
    MainQueue::adoptCurrentThread();
    measureRescues();
    const fs::path home = fs::temp_directory_path() / ("quiven-bench-rescue-" + std::to_string(::getpid()));
    fs::create_directories(home);
    setenv("QUIVEN_HOME", home.c_str(), 1);
    int told = 0;
    std::int64_t fromPages = 0;  // as the last notice told
    NotificationCenter::defaultCenter().addObserver(&told, DataBase::kDatabaseSetAside, [&](const Notification& n) {
        ++told;
        fromPages = n.userInfo["fromPages"].toInteger();
    });

    // The visits go in without the search index, which the rescue never carries (the store builds it again).
    History::lastURL();
    {
        DataBase::Session db;
        dropSearchIndex(db, History::historyTableID());
    }
    bench::fillHistory(rows);
    const std::string table = History::historyTableName();
    std::printf("history_rows: %d\n", rows);
    std::vector<std::int64_t> ids;
    for (const std::string& id : texts("SELECT id FROM " + table + " ORDER BY id")) ids.push_back(std::stoll(id));
    const std::string ofTable = "FROM dbstat WHERE name = '" + table + "' AND path <> '/'";
    const auto paths = texts("SELECT path " + ofTable + " ORDER BY path");
    const auto numbers = texts("SELECT pageno " + ofTable + " ORDER BY path");
    const auto leaves = texts("SELECT path " + ofTable + " AND pagetype = 'leaf' ORDER BY path");
    const std::int64_t size = std::stoll(texts("PRAGMA page_size")[0]);
    DataBase::finalizeStatements();
    const fs::path file = DataBase::getDBPath();

    auto start = std::chrono::steady_clock::now();
    if (!DataBase::openDB()) return 1;
    std::printf("open_sound_ms: %.1f\n", msSince(start));
    {
        bool checked = false, sound = false;
        start = std::chrono::steady_clock::now();
        DataBase::checkInBackground([&](bool s) {
            sound = s;
            checked = true;
        });
        MainQueue::runUntil([&] { return checked; }, 3600);
        std::printf("check_sound_ms: %.1f\n", msSince(start));
        if (!sound) {
            std::fprintf(stderr, "the sound file was found damaged\n");
            return 1;
        }
    }
    DataBase::finalizeStatements();

    std::vector<std::int64_t> pages;
    std::int64_t lastLeaf = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (paths[i] == leaves.back()) lastLeaf = std::stoll(numbers[i]);
        if (!leaves.front().starts_with(paths[i]) && !leaves.back().starts_with(paths[i]))
            pages.push_back(std::stoll(numbers[i]));
    }
    // The file as the bench put its rows in, which every row carried must be found in.
    const fs::path sound = home / "sound";
    fs::copy_file(file, sound);
    std::mt19937 rng(7);
    std::shuffle(pages.begin(), pages.end(), rng);
    const std::size_t damaged = pages.size() * 3 / 10;
    for (std::size_t i = 0; i < damaged; ++i) zero(file, pages[i], size);
    std::printf("history_pages_zeroed: %zu\n", damaged);
    const fs::path kept = home / "damaged";
    fs::copy_file(file, kept);

    bool ok = true;
    if (!DataBase::openDB()) return 1;
    {
        // Found by the whole-file check after the first page, whose visit the log holds; set aside on the main thread.
        Rows readable = rowsThatRead(file, table, ids);
        {
            DataBase::Session db;
            const std::string url = "https://www.first.test/";
            db.exec(("INSERT INTO " + table + " (url, created) VALUES ('" + url + "', '2026-01-06')").c_str());
            const std::int64_t id = sqlite3_last_insert_rowid(db.handle());
            readable[id] = rowsNow(table, " WHERE id = " + std::to_string(id)).at(id);
        }
        const std::int64_t probes = rescue::probesSpent();
        bool done = false;
        // The check reads on a worker, and the copy of the rescue it starts on another: the main loop, answering the
        // ticks of the timer meanwhile, only hands over. Its end waits for the rescue.
        const std::int64_t cpuBefore = rescueCpuUs;
        double whole, longest;
        {
            Stalls stalls;
            start = std::chrono::steady_clock::now();
            DataBase::checkInBackground([&](bool) { done = true; });
            MainQueue::runUntil([&] { return done; }, 3600);
            whole = msSince(start);
            longest = stalls.longestMs();
        }
        std::printf("check_and_rescue_ms: %.1f\n", whole);
        std::printf("check_and_rescue_main_thread_longest_stall_ms: %.1f\n", longest);
        std::printf("check_and_rescue_threads_cpu_ms: %.1f\n", static_cast<double>(rescueCpuUs - cpuBefore) / 1000);
        std::printf("check_and_rescue_probes: %lld\n", static_cast<long long>(rescue::probesSpent() - probes));
        const bool all = carried("check_and_rescue", readable, table, sound, fromPages);
        ok = ok && all && told == 1;
    }

    DataBase::finalizeStatements();
    for (const auto& entry : fs::directory_iterator(home / "Library"))
        if (entry.path().filename().string().starts_with(DataBase::kFileName)) fs::remove(entry.path());
    fs::copy_file(kept, file);
    zero(file, lastLeaf, size);
    const Rows readableAtOpen = rowsThatRead(file, table, ids);
    {
        // Found by the open, which starts the rescue and returns; the new file serves once it is told.
        const std::int64_t probes = rescue::probesSpent();
        const std::int64_t cpuBefore = rescueCpuUs;
        double whole, longest;
        {
            Stalls stalls;
            start = std::chrono::steady_clock::now();
            DataBase::openDB();
            MainQueue::runUntil([&] { return told == 2 && !DataBase::rescueUnderWay(); }, 3600);
            if (!DataBase::openDB()) return 1;
            whole = msSince(start);
            longest = stalls.longestMs();
        }
        std::printf("open_and_rescue_ms: %.1f\n", whole);
        std::printf("open_and_rescue_main_thread_longest_stall_ms: %.1f\n", longest);
        std::printf("open_and_rescue_threads_cpu_ms: %.1f\n", static_cast<double>(rescueCpuUs - cpuBefore) / 1000);
        std::printf("open_and_rescue_probes: %lld\n", static_cast<long long>(rescue::probesSpent() - probes));
        const bool all = carried("open_and_rescue", readableAtOpen, table, sound, fromPages);
        ok = ok && all && told == 2;
    }
    DataBase::finalizeStatements();
    NotificationCenter::defaultCenter().removeObserver(&told);
    fs::remove_all(home);
    return ok ? 0 : 1;
}
