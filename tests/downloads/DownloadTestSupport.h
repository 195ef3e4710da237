#pragma once
// Downloads tests: every test runs in a fresh QUIVEN_HOME (database, Documents, Library) with an empty active list,
// against files served on 127.0.0.1.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "downloads/DownloadList.h"
#include "downloads/FileDownload.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "store/DataBase.h"
#include "store/Statement.h"

namespace quiven::test {

// Bytes that differ at every offset of interest, so a splice or a shift shows.
inline std::string patternBytes(std::size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// A file served in chunks that can be held at an offset (the transfer then waits) and cut there (the connection
// closes). Records the offset each request started at.
class StreamedFile {
public:
    StreamedFile(LoopbackHttpServer& server, const std::string& path, std::string body,
                 std::string type = "application/zip", std::string disposition = {})
        : body_(std::move(body)) {
        server.server().Get(path, [this, type, disposition](const httplib::Request&, httplib::Response& res) {
            if (!disposition.empty()) res.set_header("Content-Disposition", disposition);
            res.set_header("ETag", "\"v1\"");
            res.set_content_provider(body_.size(), type, [this](size_t offset, size_t length, httplib::DataSink& sink) {
                {
                    std::lock_guard lock(mutex_);
                    if (!sawStart_) offsets_.push_back(offset);
                    sawStart_ = true;
                }
                size_t end = offset + std::min<size_t>(length, 64 * 1024);
                for (size_t at = offset; at < end;) {
                    {
                        std::unique_lock lock(mutex_);
                        if (holdAt_ && at >= *holdAt_) {
                            held_ = true;
                            cv_.wait(lock, [this] { return !holdAt_ || cut_; });
                            held_ = false;
                            if (cut_) {
                                cut_ = false;
                                holdAt_.reset();
                                return false;
                            }
                        }
                    }
                    size_t stop = end;
                    {
                        std::lock_guard lock(mutex_);
                        if (holdAt_ && *holdAt_ > at) stop = std::min(stop, *holdAt_);
                    }
                    size_t n = std::min<size_t>(stop - at, 16 * 1024);
                    if (!sink.write(body_.data() + at, n)) return false;
                    at += n;
                }
                return true;
            });
            std::lock_guard lock(mutex_);
            sawStart_ = false;
        });
    }
    ~StreamedFile() { release(); }

    const std::string& body() const { return body_; }
    // The next transfers stop sending at this offset until released or cut.
    void holdAt(size_t offset) {
        std::lock_guard lock(mutex_);
        holdAt_ = offset;
    }
    bool isHeld() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            holdAt_.reset();
        }
        cv_.notify_all();
    }
    // Closes the held connection.
    void cut() {
        {
            std::lock_guard lock(mutex_);
            cut_ = true;
        }
        cv_.notify_all();
    }
    std::vector<size_t> startOffsets() {
        std::lock_guard lock(mutex_);
        return offsets_;
    }

private:
    std::string body_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<size_t> holdAt_;
    bool held_ = false;
    bool cut_ = false;
    bool sawStart_ = false;
    std::vector<size_t> offsets_;
};

class DownloadsTest : public testing::Test {
protected:
    void SetUp() override {
        DownloadList::shared().clear();
        DataBase::finalizeStatements();
        home_ = std::make_unique<ScopedHome>();
        FileDownload::versionFourUpdate();
    }
    void TearDown() override {
        DownloadList::shared().clear();
        MainQueue::runFor(0.05);  // cancelled transfers let go of their files
        DataBase::finalizeStatements();
        home_.reset();
    }

    static std::filesystem::path documents() { return Paths::documents(); }
    static std::int64_t rowCount() {
        DataBase::Session db;
        Statement st(db.handle(), "SELECT count(*) FROM downloads");
        return st.stepRow() ? st.int64(0) : -1;
    }
    static int storedStatus(int id) {
        auto t = FileDownload::getFileDownloadData(id);
        return t ? t->status() : -1;
    }
    static bool waitForStatus(const std::shared_ptr<FileDownload>& task, int status, double seconds = 15) {
        return MainQueue::runUntil([&] { return task->status() == status; }, seconds);
    }
    static std::uint64_t sizeOf(const std::filesystem::path& p) {
        std::error_code ec;
        auto n = std::filesystem::file_size(p, ec);
        return ec ? 0 : n;
    }

    std::unique_ptr<ScopedHome> home_;
};

}  // namespace quiven::test
