// The history's search index over starts: an index in doubt is never built on the way to the first page but later,
// in steps on a worker, each holding the store briefly; a build that dies twice gives the index up; another live
// process's marker of use is never taken for a crash. Other processes are this test program forked, on the same home.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

#include "StoreTest.h"
#include "platform/foundation/MainQueue.h"
#include "store/History.h"
#include "store/HistorySearchIndex.h"

using namespace quiven;
using testing::ElementsAre;
namespace fs = std::filesystem;

namespace {

// SQLite's own file layer, made the default, with two things added: once armed, the next write into a database file
// (in write-ahead logging, only a checkpoint writes there: the log copied into the file) waits until released, or
// a minute at most; and it counts the logs begun anew (a log's header written) and the pages written into logs. It
// is taken away with every connection that used it.
class HeldCopy {
public:
    HeldCopy() : real_(sqlite3_vfs_find(nullptr)), vfs_(*real_) {
        DataBase::finalizeStatements();
        vfs_.zName = "heldCopy";
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = [](sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
            auto* self = static_cast<HeldCopy*>(vfs->pAppData);
            File* f = reinterpret_cast<File*>(file);
            f->base.pMethods = nullptr;
            f->real = reinterpret_cast<sqlite3_file*>(f + 1);
            f->owner = self;
            f->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
            f->log = (flags & SQLITE_OPEN_WAL) != 0;
            const int rc = self->real_->xOpen(self->real_, name, f->real, flags, outFlags);
            if (f->real->pMethods) f->base.pMethods = &kMethods;
            return rc;
        };
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~HeldCopy() {
        release();
        History::stopSearchIndexBuilds();
        DataBase::finalizeStatements();
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
    }
    HeldCopy(const HeldCopy&) = delete;
    HeldCopy& operator=(const HeldCopy&) = delete;

    void arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    // Whether a copy is held now.
    bool holding() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // The logs begun anew and the pages written into logs since the last call.
    std::pair<int, int> logs() { return {logsBegun_.exchange(0), logPages_.exchange(0)}; }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        HeldCopy* owner;
        bool database;
        bool log;
    };
    std::atomic<int> logsBegun_{0};
    std::atomic<int> logPages_{0};
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
    void holdIfArmed() {
        std::unique_lock lock(mutex_);
        if (!armed_) return;
        armed_ = false;
        held_ = true;
        changed_.wait_for(lock, std::chrono::minutes(1), [&] { return released_; });
        held_ = false;
    }
    static constexpr sqlite3_io_methods kMethods = {
        3,
        [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); },
        [](sqlite3_file* f, void* p, int n, sqlite3_int64 at) { return real(f)->pMethods->xRead(real(f), p, n, at); },
        [](sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
            File* file = reinterpret_cast<File*>(f);
            if (file->database) file->owner->holdIfArmed();
            // A log's header is its first 32 bytes; each page follows a header of its own, of 24.
            if (file->log && at == 0) ++file->owner->logsBegun_;
            if (file->log && n == 24) ++file->owner->logPages_;
            return real(f)->pMethods->xWrite(real(f), p, n, at);
        },
        [](sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); },
        [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); },
        [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); },
        [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
        [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
        [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
        [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
        [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
        [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
        [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
            return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
        },
        [](sqlite3_file* f, int offset, int n, int flags) {
            return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
        },
        [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
        [](sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); },
        [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
            return real(f)->pMethods->xFetch(real(f), at, n, out);
        },
        [](sqlite3_file* f, sqlite3_int64 at, void* p) { return real(f)->pMethods->xUnfetch(real(f), at, p); },
    };

    sqlite3_vfs* real_;
    sqlite3_vfs vfs_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool held_ = false;
    bool released_ = false;
};

class HistorySearchIndexTest : public test::StoreTest {
protected:
    void TearDown() override {
        History::stopSearchIndexBuilds();
        for (pid_t child : children_) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        StoreTest::TearDown();
    }

    static void visit(const std::string& url, const std::string& name) {
        History h;
        h.setUrl(url);
        h.setName(name);
        h.addHistory();
    }
    static std::vector<std::string> suggested(const std::string& text) {
        std::vector<std::string> out;
        for (const History& h : History::getHistoryForToken(text)) out.push_back(h.url());
        return out;
    }
    // What the suggestions stand for: the table read without any index.
    static std::vector<std::string> plainSuggestions(const std::string& text) {
        DataBase::Session db;
        Statement st(db.handle(), "SELECT url FROM " + History::historyTableName() +
                                      " WHERE url LIKE ?1 OR name LIKE ?1 GROUP BY name, url, favicon_id "
                                      "ORDER BY MAX(id) DESC LIMIT 15");
        st.bindText(1, "%" + text + "%");
        std::vector<std::string> out;
        while (st.stepRow()) out.push_back(st.text(0).value_or(""));
        return out;
    }
    static std::string withIndex(std::string sql) {
        const std::string search = "historySearch" + History::historyTableName().substr(7);
        for (std::size_t pos; (pos = sql.find("{S}")) != std::string::npos;) sql.replace(pos, 3, search);
        return sql;
    }
    // Runs SQL on the file through a connection of its own, as another program (or damage) would.
    static void onTheFile(const std::string& sql) {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(DataBase::getDBPath().c_str(), &raw), SQLITE_OK);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << sql << ": " << message;
        sqlite3_free(message);
        sqlite3_close(raw);
    }
    static bool indexExists() { return queryInt(withIndex("SELECT COUNT(*) FROM sqlite_master WHERE name = '{S}'")) == 1; }
    // How many rows the index gives for an entry only it holds (see strayEntry): 1 while it was kept, 0 once built
    // again from the table.
    static std::int64_t strayEntries() {
        return queryInt(withIndex("SELECT COUNT(*) FROM {S} WHERE {S} MATCH '\"zzq\"'"));
    }
    // An entry of the index that no row of the table holds, to tell a kept index from one built again.
    static void strayEntry() { onTheFile(withIndex("INSERT INTO {S}(rowid, name, url) VALUES (99999, 'zzqq', 'zzqq')")); }
    // The build's record of the table: "none", or its low mark ("-" before it began) and its failures.
    static std::string build() {
        DataBase::Session db;
        Statement st(db.handle(), "SELECT low, failures FROM historySearchBuild WHERE tableId = ?");
        st.bindInt(1, History::historyTableID());
        if (!st.ok() || !st.stepRow()) return "none";
        return (st.isNull(0) ? std::string("-") : std::to_string(st.int64(0))) + " " + std::to_string(st.int64(1));
    }
    // Runs the builds the browser starts after its first page, until none is under way.
    static void buildsAfterTheFirstPage() {
        bool idle = false;
        History::startSearchIndexBuilds([&] { idle = true; });
        ASSERT_TRUE(MainQueue::runUntil([&] { return idle; }, 120));
    }
    // The markers of use beside the database, by name, with their sizes (a byte while in use).
    static std::map<std::string, std::uintmax_t> markers() {
        std::map<std::string, std::uintmax_t> found;
        const fs::path prefix = SearchIndexUse::markerPath();
        // Another process's marker is made under a temporary name and renamed into place: one seen under either
        // name may be gone by the time it is read.
        const std::string made = prefix.filename().string() + "-new.";
        for (const auto& entry : fs::directory_iterator(prefix.parent_path())) {
            const std::string name = entry.path().filename().string();
            std::error_code ec;
            const std::uintmax_t size = fs::file_size(entry.path(), ec);
            if (name.starts_with(prefix.filename().string()) && !name.starts_with(made) && !ec) found[name] = size;
        }
        return found;
    }
    static bool anotherMarkerInUse(const std::map<std::string, std::uintmax_t>& ours) {
        for (const auto& [name, size] : markers())
            if (!ours.contains(name) && size > 0) return true;
        return false;
    }
    // A process of this program on the same home, running `body` and then waiting to be killed; killed with the
    // test at the latest. Our own connections are closed first: a connection never crosses a fork.
    pid_t otherProcess(const std::function<void()>& body) {
        DataBase::finalizeStatements();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            body();
            for (;;) ::pause();
        }
        children_.push_back(pid);
        return pid;
    }
    static bool killed(pid_t pid) {
        int status = 0;
        return ::kill(pid, SIGKILL) == 0 && ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status);
    }

    // Rows written straight into the table in one transaction, {name, address} for each, and its index taken away:
    // the next start sets it aside to be built, as after a release that had none.
    static void visitsWithoutIndex(int count, const std::function<std::pair<std::string, std::string>(int)>& row) {
        History::lastURL();  // the table
        {
            DataBase::Session db;
            ASSERT_TRUE(dropSearchIndex(db, History::historyTableID()));
            Transaction tx(db.handle());
            Statement st(db.handle(),
                         "INSERT INTO " + History::historyTableName() + "(name, url, created) VALUES(?, ?, 'x')");
            for (int i = 0; i < count; ++i) {
                const auto [name, url] = row(i);
                st.bindText(1, name).bindText(2, url);
                ASSERT_TRUE(st.stepDone()) << st.errorMessage();
                st.reset();
            }
            ASSERT_TRUE(tx.commit());
        }
        DataBase::finalizeStatements();
        History::lastURL();
        ASSERT_EQ(build(), "- 0");
    }
    // A visit of a history of many short ones, on 97 sites.
    static std::pair<std::string, std::string> siteVisit(int i) {
        return {"Page " + std::to_string(i), "http://site" + std::to_string(i % 97) + ".test/" + std::to_string(i)};
    }
    // What a step of the build did: the pages it wrote, and the texts of the rows it added to the index (the
    // characters of all, and of the longest).
    struct Step {
        int pages = 0;
        std::int64_t characters = 0, longestRow = 0;
    };
    // Runs the build's steps one after the other, as the worker does, until it is over.
    static std::vector<Step> eachStep() {
        const auto low = [](const DataBase::Session& db) -> std::optional<std::int64_t> {
            Statement st(db.handle(), "SELECT low FROM historySearchBuild WHERE tableId = ?");
            st.bindInt(1, History::historyTableID());
            if (!st.ok() || !st.stepRow() || st.isNull(0)) return std::nullopt;
            return st.int64(0);
        };
        std::vector<Step> steps;
        SearchIndexState state = SearchIndexState::Pending;
        for (SearchIndexStep step = SearchIndexStep::More; step == SearchIndexStep::More && steps.size() < 100000;) {
            DataBase::Session db;
            const std::optional<std::int64_t> before = low(db);
            int written = 0, highest = 0;
            sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_WRITE, &written, &highest, 1);
            step = buildSearchIndexStep(db, History::historyTableID(), state);
            sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_WRITE, &written, &highest, 1);
            Step done{written};
            // The rows below the mark down to the new one went in (all that were left once the build is over).
            if (const std::optional<std::int64_t> after = step == SearchIndexStep::More ? low(db) : INT64_MIN;
                before && after && *after < *before) {
                Statement added(db.handle(), "SELECT IFNULL(SUM(n), 0), IFNULL(MAX(n), 0) FROM (SELECT "
                                             "IFNULL(length(name), 0) + IFNULL(length(url), 0) AS n FROM " +
                                                 History::historyTableName() + " WHERE id > ? AND id <= ?)");
                added.bindInt(1, *after).bindInt(2, *before);
                EXPECT_TRUE(added.stepRow());
                done.characters = added.int64(0);
                done.longestRow = added.int64(1);
            }
            steps.push_back(done);
        }
        EXPECT_EQ(state, SearchIndexState::Ready);
        return steps;
    }

    std::vector<pid_t> children_;
};

// The build's pages are copied from the log into the file without the store lock: while a copy is held in the
// middle, the window's store calls (a visit recorded, the last address, a suggestion) go on, and the build ends once
// it is let go.
TEST_F(HistorySearchIndexTest, StoreCallsGoOnWhileTheBuildCopiesItsPagesIntoTheFile) {
    HeldCopy copy;
    visitsWithoutIndex(60000, siteVisit);
    copy.arm();
    bool idle = false;
    History::startSearchIndexBuilds([&] { idle = true; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return copy.holding(); }, 60));

    visit("http://during.test/", "During");
    EXPECT_EQ(History::lastURL(), "http://during.test/");
    EXPECT_THAT(suggested("during"), ElementsAre("http://during.test/"));
    EXPECT_TRUE(copy.holding()) << "the store calls waited for the copy";

    copy.release();
    ASSERT_TRUE(MainQueue::runUntil([&] { return idle; }, 120));
    EXPECT_EQ(build(), "none");
    for (const char* text : {"during", "site42.test/", "Page 1234"})
        EXPECT_EQ(suggested(text), plainSuggestions(text)) << text;
}

// The log of the build's commits is copied into the file once it is four thousand pages long, and only by the build
// between its steps: a log copied whole is begun anew by the next commit, which syncs the disk first with the store
// lock held, for a tenth of a second when the disk is busy. The visits recorded meanwhile leave the copy to it too.
TEST_F(HistorySearchIndexTest, ABuildBeginsTheLogAnewOncePerFourThousandPages) {
    constexpr int kLogPages = 4000;
    HeldCopy disk;
    visitsWithoutIndex(60000, siteVisit);
    disk.logs();
    bool idle = false;
    History::startSearchIndexBuilds([&] { idle = true; });
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (int i = 0; !idle && std::chrono::steady_clock::now() < until; ++i) {
        visit("http://during.test/" + std::to_string(i), "During");
        MainQueue::runUntil([&] { return idle; }, 0.01);
    }
    ASSERT_TRUE(idle);
    const auto [begun, pages] = disk.logs();
    ASSERT_GE(pages, 2 * kLogPages) << "too few pages written to tell";
    EXPECT_LE(begun, pages / kLogPages + 1) << pages << " pages";
    EXPECT_EQ(build(), "none");
}

// Every step of a build holds the store (and the window's store calls) for a short while only: none writes more
// than about half a megabyte, nor indexes more than 8 K characters of texts beside its longest row, whether the
// history holds many short visits (the index's merges), long addresses, or an index left by a process that died
// (taken apart first). The index built so finds what a plain scan finds.
TEST_F(HistorySearchIndexTest, EveryBuildStepWritesAShortPiece) {
    constexpr std::size_t kMostPages = 160;  // of 4 KB
    constexpr std::int64_t kMostCharacters = 8 * 1024;
    const auto shortVisit = [](int i) {
        const std::string host = "www.site" + std::to_string(i % 3000) + ".test";
        return std::pair("Page about item " + std::to_string(i % 1000) + " on " + host,
                         "https://" + host + "/item/" + std::to_string(i * 7919 % 100000) + "?ref=home&id=" +
                             std::to_string(i));
    };
    const auto longVisit = [](int i) {
        std::string tail;
        for (unsigned x = 2654435761u * (i + 1); tail.size() < 8000; x = x * 1103515245u + 12345u)
            tail += static_cast<char>('a' + (x >> 16) % 26);
        return std::pair("Tracked " + std::to_string(i), "https://long.test/" + std::to_string(i) + "?t=" + tail);
    };
    enum class Kind { ShortVisits, LeftByADeadProcess, LongAddresses };
    for (const Kind history : {Kind::ShortVisits, Kind::LeftByADeadProcess, Kind::LongAddresses}) {
        SCOPED_TRACE(static_cast<int>(history));
        if (history == Kind::ShortVisits) {
            visitsWithoutIndex(60000, shortVisit);
        } else if (history == Kind::LeftByADeadProcess) {
            DataBase::finalizeStatements();
            std::ofstream(SearchIndexUse::markerPath() + ".ended").put('1');
            History::lastURL();
            ASSERT_EQ(build(), "- 0");
        } else {
            DataBase::finalizeStatements();
            for (const auto& entry : fs::directory_iterator(DataBase::getDBPath().parent_path()))
                if (entry.path().filename().string().starts_with(DataBase::kFileName)) fs::remove(entry.path());
            visitsWithoutIndex(300, longVisit);
        }
        const std::vector<Step> steps = eachStep();
        ASSERT_FALSE(steps.empty());
        // The characters a step indexed besides its longest row (the one that may take it past the bound).
        const auto beyond = [](const Step& step) { return step.characters - step.longestRow; };
        std::size_t widest = 0;
        std::int64_t indexed = 0;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_LE(static_cast<std::size_t>(steps[i].pages), kMostPages) << "step " << i << " of " << steps.size();
            if (beyond(steps[i]) > beyond(steps[widest])) widest = i;
            indexed += steps[i].characters;
        }
        EXPECT_LE(beyond(steps[widest]), kMostCharacters) << "step " << widest << " of " << steps.size();
        EXPECT_EQ(indexed, queryInt("SELECT SUM(IFNULL(length(name), 0) + IFNULL(length(url), 0)) FROM " +
                                    History::historyTableName()))
            << "the steps took every row of the history, each once";
        EXPECT_EQ(build(), "none");
        const auto [name, url] = history == Kind::LongAddresses ? longVisit(123) : shortVisit(4321);
        for (const std::string& text : {url.substr(url.size() - 12), name, std::string("?ref=home&id=43")})
            EXPECT_EQ(suggested(text), plainSuggestions(text)) << text;
    }
}

// After a start that finds the index was in use when the browser ended (a marker left by a process that died, or by
// an earlier release), the first use of the history does not build it: the index is only set aside, the history is
// searched without it and visits go on. The builds the browser starts after its first page build it again.
TEST_F(HistorySearchIndexTest, AMarkerLeftBehindMakesNoBuildBeforeTheFirstPage) {
    enum class Left { Nothing, ByADeadProcess, ByAnEarlierRelease };
    for (const Left left : {Left::Nothing, Left::ByADeadProcess, Left::ByAnEarlierRelease}) {
        SCOPED_TRACE(static_cast<int>(left));
        DataBase::finalizeStatements();
        for (const auto& entry : fs::directory_iterator(DataBase::getDBPath().parent_path()))
            if (entry.path().filename().string().starts_with(DataBase::kFileName)) fs::remove(entry.path());
        visit("http://alpha.test/", "alpha");
        visit("http://bravo.test/", "bravo");
        ASSERT_TRUE(indexExists());
        DataBase::finalizeStatements();
        strayEntry();
        if (left == Left::ByAnEarlierRelease) std::ofstream(SearchIndexUse::markerPath()).put('\n');
        if (left == Left::ByADeadProcess) {
            // Ends while it uses the index, as a crash or a kill would end it.
            const pid_t pid = otherProcess([] {
                SearchIndexUse use;
                ::_exit(0);
            });
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        }

        // The start: its first use of the history builds nothing.
        EXPECT_EQ(History::lastURL(), "http://bravo.test/");
        const bool left_ = left != Left::Nothing;
        EXPECT_EQ(indexExists(), !left_) << "set aside, not built";
        EXPECT_EQ(build(), left_ ? "- 0" : "none");
        visit("http://charlie.test/", "charlie");
        for (const char* text : {"alpha", "charlie", "ravo.t", "zzqq"})
            EXPECT_EQ(suggested(text), plainSuggestions(text)) << text;

        // After the first page.
        buildsAfterTheFirstPage();
        ASSERT_TRUE(indexExists());
        EXPECT_EQ(strayEntries(), left_ ? 0 : 1);
        EXPECT_EQ(build(), "none");
        {
            DataBase::Session db;
            EXPECT_TRUE(db.exec(withIndex("INSERT INTO {S}({S}) VALUES ('integrity-check')").c_str()));
        }
        for (const auto& [name, size] : markers()) EXPECT_EQ(size, 0u) << name << " says in use";
        EXPECT_FALSE(fs::exists(SearchIndexUse::markerPath())) << "the earlier release's marker is gone";
        visit("http://delta.test/", "delta");
        for (const char* text : {"alpha", "charlie", "delta", "ravo.t", "zzqq"})
            EXPECT_EQ(suggested(text), plainSuggestions(text)) << text;
    }
}

// A build of the index that dies (killed in the middle of a step, as a crash of the index's code would end it) is
// counted: the index is built again from nothing once more, and when that build dies too it is given up for good;
// the history is then searched without it, start after start.
TEST_F(HistorySearchIndexTest, ABuildThatDiesTwiceGivesTheIndexUp) {
    {
        DataBase::Session db;
        History::lastURL();  // the table and its index
        Transaction tx(db.handle());
        Statement st(db.handle(), "INSERT INTO " + History::historyTableName() + "(name, url, created) VALUES(?, ?, 'x')");
        for (int i = 0; i < 40000; ++i) {
            st.bindText(1, "Page " + std::to_string(i)).bindText(2, "http://site" + std::to_string(i % 97) + ".test/" +
                                                                        std::to_string(i));
            ASSERT_TRUE(st.stepDone());
            st.reset();
        }
        ASSERT_TRUE(tx.commit());
    }
    DataBase::finalizeStatements();
    std::ofstream(SearchIndexUse::markerPath()).put('\n');
    EXPECT_TRUE(History::lastURL().has_value());
    ASSERT_EQ(build(), "- 0");

    for (int death = 1; death <= 2; ++death) {
        SCOPED_TRACE(death);
        // Another start builds it and is killed in the middle of a step (it says so by its marker at that moment;
        // one killed between two steps is followed by another, which goes on with the build).
        bool diedInAStep = false;
        for (int start = 0; start < 20 && !diedInAStep; ++start) {
            const std::map<std::string, std::uintmax_t> ours = markers();
            const pid_t pid = otherProcess([] { History::startSearchIndexBuilds(); });
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!anotherMarkerInUse(ours) && std::chrono::steady_clock::now() < until) ::sched_yield();
            EXPECT_TRUE(killed(pid));
            diedInAStep = anotherMarkerInUse(ours);
        }
        ASSERT_TRUE(diedInAStep);

        // The next start counts it.
        test::LogCapture log;
        History::lastURL();
        EXPECT_EQ(build(), "- " + std::to_string(death));
        EXPECT_FALSE(indexExists());
        const auto lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("failed to build 2 times") != std::string::npos; }),
                  death == 2 ? 1 : 0);
    }

    // Given up: what was left of it goes, nothing is built, and the history is searched as it is.
    buildsAfterTheFirstPage();
    EXPECT_FALSE(indexExists());
    EXPECT_EQ(queryInt(withIndex("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '{S}%'")), 0);
    visit("http://after.test/", "after");
    for (const char* text : {"after", "site42.test/", "Page 1234"})
        EXPECT_EQ(suggested(text), plainSuggestions(text)) << text;
    DataBase::finalizeStatements();
    History::lastURL();
    buildsAfterTheFirstPage();
    EXPECT_FALSE(indexExists()) << "not tried again at the next start";
    EXPECT_EQ(build(), "- 2");
    // A new history (cleared) gets an index of its own.
    ASSERT_TRUE(History::clearHistory());
    visit("http://fresh.test/", "fresh");
    EXPECT_TRUE(indexExists());
    EXPECT_THAT(suggested("fresh"), ElementsAre("http://fresh.test/"));
}

// Two processes on one home: one using the index while the other starts. The live one's marker is not taken for a
// crash (its index is kept, its marker left where it is); once it has ended, its marker is taken away at the next
// start, and only a process that ended while using the index has the index built again.
TEST_F(HistorySearchIndexTest, ALiveProcesssMarkerIsNotTakenForACrash) {
    for (const bool endsUsingIt : {false, true}) {
        SCOPED_TRACE(endsUsingIt ? "killed while using the index" : "ends as usual");
        DataBase::finalizeStatements();
        for (const auto& entry : fs::directory_iterator(DataBase::getDBPath().parent_path()))
            if (entry.path().filename().string().starts_with(DataBase::kFileName)) fs::remove(entry.path());
        visit("http://alpha.test/", "alpha");
        ASSERT_TRUE(indexExists());
        DataBase::finalizeStatements();
        strayEntry();
        const std::map<std::string, std::uintmax_t> ours = markers();

        int using_[2], release[2];
        ASSERT_EQ(::pipe(using_), 0);
        ASSERT_EQ(::pipe(release), 0);
        const pid_t pid = otherProcess([&] {
            {
                SearchIndexUse use;
                (void)!::write(using_[1], "u", 1);
                char c;
                (void)!::read(release[0], &c, 1);
            }
            ::_exit(0);
        });
        ::close(using_[1]);
        ::close(release[0]);
        char c;
        ASSERT_EQ(::read(using_[0], &c, 1), 1);
        ::close(using_[0]);

        // This start, while the other process uses the index.
        EXPECT_EQ(History::lastURL(), "http://alpha.test/");
        EXPECT_TRUE(indexExists());
        EXPECT_EQ(strayEntries(), 1) << "kept";
        EXPECT_TRUE(anotherMarkerInUse(ours)) << "the other's marker is left alone";

        if (endsUsingIt) {
            EXPECT_TRUE(killed(pid));
        } else {
            ASSERT_EQ(::write(release[1], "x", 1), 1);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status));
        }
        ::close(release[1]);
        DataBase::finalizeStatements();
        EXPECT_EQ(History::lastURL(), "http://alpha.test/");
        EXPECT_EQ(indexExists(), !endsUsingIt);
        EXPECT_EQ(build(), endsUsingIt ? "- 0" : "none");
        if (!endsUsingIt) {
            EXPECT_EQ(strayEntries(), 1);
        }
        for (const auto& [name, size] : markers()) EXPECT_TRUE(ours.contains(name)) << name << " was not taken away";
    }
}

}  // namespace
