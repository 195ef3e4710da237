#pragma once
// Every store test runs on its own database file in a fresh QUIVEN_HOME with fresh user defaults and an empty
// in-memory keychain.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "store/Bookmark.h"
#include "store/DataBase.h"
#include "store/History.h"
#include "store/IconFetcher.h"
#include "store/Statement.h"

namespace quiven::test {

inline std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `bytes` into the file at `offset`, as a failing disk or a stray write would.
inline void writeInto(const std::filesystem::path& file, std::size_t offset, const std::string& bytes) {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class StoreTest : public testing::Test {
protected:
    void SetUp() override {
        DataBase::finalizeStatements();
        home_ = std::make_unique<ScopedHome>();
        Keychain::useMemoryKeychain();  // a fresh, empty one
        IconFetcher::setFetcher(nullptr);
    }
    void TearDown() override {
        // Background icon jobs, index builds and rescues finish against this test's database, never the next one's.
        EXPECT_TRUE(MainQueue::runUntil([] { return IconFetcher::idle(); }, 10));
        waitForRescue();
        History::stopSearchIndexBuilds();
        IconFetcher::setFetcher(nullptr);
        DataBase::finalizeStatements();
        home_.reset();
    }

    // One integer from a query on the shared database.
    static std::int64_t queryInt(const std::string& sql) {
        DataBase::Session db;
        Statement st(db.handle(), sql);
        EXPECT_TRUE(st.ok()) << sql << ": " << st.errorMessage();
        return st.stepRow() ? st.int64(0) : -1;
    }
    static std::vector<std::string> queryTexts(const std::string& sql) {
        DataBase::Session db;
        Statement st(db.handle(), sql);
        EXPECT_TRUE(st.ok()) << sql << ": " << st.errorMessage();
        std::vector<std::string> out;
        while (st.stepRow()) out.push_back(st.text(0).value_or("<NULL>"));
        return out;
    }

public:
    // Turns the main loop until no damaged file is being replaced: the new one serves (or the old one stayed).
    static void waitForRescue() {
        EXPECT_TRUE(MainQueue::runUntil([] { return !DataBase::rescueUnderWay(); }, 120)) << "a rescue that never ends";
    }
    // Removes the database's files (the log and what a rescue set aside too), once no rescue is under way.
    static void removeDatabaseFiles() {
        waitForRescue();
        DataBase::finalizeStatements();
        const std::filesystem::path file = DataBase::getDBPath();
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
            if (entry.path().filename().string().starts_with(DataBase::kFileName))
                std::filesystem::remove_all(entry.path());
    }
    static std::int64_t pageSize() { return queryInt("PRAGMA page_size"); }
    // Opens the store as a start does, and waits for the rescue of a file that open found damaged: whether it serves.
    static bool openSettled() {
        DataBase::openDB();
        waitForRescue();
        return DataBase::openDB();
    }
    // Runs `work` on a thread of its own, as a store call off the window's thread (which waits for a rescue it
    // starts), while the main loop turns: its answer.
    template <typename Work>
    static auto offTheMainThread(Work work) {
        std::optional<decltype(work())> answer;
        std::atomic<bool> done{false};
        std::thread thread([&] {
            answer.emplace(work());
            done = true;
        });
        EXPECT_TRUE(MainQueue::runUntil([&] { return done.load(); }, 120));
        thread.join();
        return std::move(*answer);
    }
    // Clears the history as the window does and turns the main loop until the store says none of it is on the disk
    // any more: whether it did.
    static bool clearHistoryAndWait() {
        auto cleared = std::make_shared<std::optional<bool>>();
        if (!History::clearHistory([cleared](bool done) { *cleared = done; })) return false;
        EXPECT_TRUE(MainQueue::runUntil([cleared] { return cleared->has_value(); }, 120)) << "a clear that never ends";
        return cleared->value_or(false);
    }
    // A bookmark stored in the folder `parent`: a link when it has an address, else a folder. Its id.
    static int addBookmark(const std::string& name, int parent, std::optional<std::string> url) {
        Bookmark b;
        b.setName(name);
        b.setParent(parent);
        b.setType(url ? Bookmark::kLink : Bookmark::kFolder);
        b.setUrl(std::move(url));
        EXPECT_TRUE(b.addBookmark()) << name;
        return b.bookmarkID();
    }

protected:
    std::unique_ptr<ScopedHome> home_;
};

}  // namespace quiven::test
