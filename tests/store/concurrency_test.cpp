/*
 * Two tests drive the store from several threads at once and then inspect the database with
 * queryInt. The first runs history writers and bookmark writers alongside a reader looping over
 * listing queries. Each writer keeps its ids so counts, uniqueness and the content of each row can
 * be checked afterwards. The second keeps writers recording visits while five clearHistory calls
 * run, then checks that every visit recorded after the clears stopped is in the final table. In
 * both tests LogCapture must stay empty, so any logged store error fails the test.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <set>
#include <thread>

#include "StoreTest.h"
#include "store/Bookmark.h"
#include "store/History.h"

using namespace quiven;

namespace {

using StoreConcurrencyTest = test::StoreTest;

constexpr int kThreads = 4;
// This gives 4 × 150 = 600 rows expected in each table.
constexpr int kPerThread = 150;

TEST_F(StoreConcurrencyTest, ManyThreadsWriteHistoryAndBookmarksWithoutErrorOrLoss) {
    test::LogCapture log;
    ASSERT_TRUE(DataBase::openDB());
    std::atomic<bool> failed{false};
    std::atomic<bool> writing{true};
    std::vector<std::thread> threads;
    std::vector<std::vector<int>> historyIDs(kThreads), bookmarkIDs(kThreads);

    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes only to its own slot of historyIDs and bookmarkIDs, so no lock is
        // needed. The slots are read only after join.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                History h;
                h.setUrl("http://127.0.0.1/t" + std::to_string(t) + "/" + std::to_string(i));
                h.setName("visit " + std::to_string(t) + " " + std::to_string(i));
                h.addHistory();
                // A historyID of 0 or less means the add did not store a row.
                if (h.historyID() <= 0) failed = true;
                historyIDs[t].push_back(h.historyID());
            }
        });
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                Bookmark b;
                b.setName("b" + std::to_string(t) + "_" + std::to_string(i));
                b.setUrl("http://127.0.0.1/b");
                if (!b.addBookmark()) failed = true;
                // The reorder of a folder writes from a worker too.
                b.setPosition(i);
                if (!b.updateBookmark()) failed = true;
                bookmarkIDs[t].push_back(b.bookmarkID());
            }
        });
    }
    // The reader's results are not checked; any failure it hits shows up only through the log.
    std::thread reader([&] {
        while (writing) {
            History::getHistoryForToken("visit 1");
            History::getDateArray();
            Bookmark::getInitialDataToDisplay(0);
        }
    });
    for (auto& th : threads) th.join();
    // The flag is cleared only after every writer has joined, so the reader overlaps the whole
    // write phase.
    writing = false;
    reader.join();

    EXPECT_FALSE(failed);
    EXPECT_THAT(log.lines(), testing::IsEmpty());
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM " + History::historyTableName()), kThreads * kPerThread);
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM bookmark WHERE id > 1"), kThreads * kPerThread);

    // Every record got its own row id, and that row is its own.
    std::set<int> ids;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            int id = bookmarkIDs[t][i];
            // insert reports false for an id already seen, which catches two records sharing a
            // row.
            EXPECT_TRUE(ids.insert(id).second);
            auto b = Bookmark::bookmarkFromID(id);
            ASSERT_TRUE(b.has_value());
            EXPECT_EQ(b->name(), "b" + std::to_string(t) + "_" + std::to_string(i));
            EXPECT_EQ(b->position(), i);
        }
        std::set<int> h(historyIDs[t].begin(), historyIDs[t].end());
        EXPECT_EQ(h.size(), static_cast<std::size_t>(kPerThread));
    }
}

TEST_F(StoreConcurrencyTest, ClearingWhileOthersRecordLosesNoLaterVisit) {
    test::LogCapture log;
    ASSERT_TRUE(DataBase::openDB());
    std::atomic<int> phase{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            auto record = [&](const std::string& name) {
                History h;
                h.setUrl("http://127.0.0.1/" + name);
                h.setName(name);
                h.addHistory();
                if (h.historyID() <= 0) failed = true;
            };
            // Writers keep recording until phase changes, so visits land during all five clears.
            for (int i = 0; phase == 0; ++i) record("during " + std::to_string(t) + "/" + std::to_string(i));
            for (int i = 0; i < 20; ++i) record("after " + std::to_string(t) + "/" + std::to_string(i));
        });
    }
    auto cleared = std::make_shared<int>(0);
    // The counter is held by a shared_ptr captured by value. Each callback adds 1 only when it
    // reports done.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(History::clearHistory([cleared](bool done) { *cleared += done; }));
    phase = 1;
    for (auto& th : writers) th.join();
    EXPECT_TRUE(MainQueue::runUntil([cleared] { return *cleared == 5; }, 120)) << "every clear off the disk";

    EXPECT_FALSE(failed);
    EXPECT_THAT(log.lines(), testing::IsEmpty());
    // After five clears the history lives in history6.
    EXPECT_EQ(History::historyTableName(), "history6");
    // All 80 visits recorded after the clears stopped are kept.
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM history6 WHERE name LIKE 'after %'"), kThreads * 20);
    // Only one history table remains after the clears.
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name GLOB 'history[0-9]*'"), 1);
}

}  // namespace
