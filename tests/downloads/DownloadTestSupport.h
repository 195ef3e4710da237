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
        : s_(std::make_shared<State>()) {
        s_->body = std::move(body);
        // The server's threads hold the state: it outlives this object, which the tests drop before the server.
        server.server().Get(path, [s = s_, type, disposition](const httplib::Request& req, httplib::Response& res) {
            if (!disposition.empty()) res.set_header("Content-Disposition", disposition);
            std::shared_ptr<const std::string> body;  // the version this request started on
            {
                std::lock_guard lock(s->mutex);
                if (!s->noVersionInPartialReplies || !req.has_header("Range")) res.set_header("ETag", s->etag);
                body = std::make_shared<const std::string>(s->body);
            }
            res.set_content_provider(body->size(), type, [s, body](size_t offset, size_t length,
                                                                   httplib::DataSink& sink) {
                {
                    std::lock_guard lock(s->mutex);
                    if (s->closing) return false;
                    if (!s->sawStart) s->offsets.push_back(offset);
                    s->sawStart = true;
                }
                size_t end = offset + std::min<size_t>(length, 64 * 1024);
                for (size_t at = offset; at < end;) {
                    size_t stop = end;
                    {
                        std::unique_lock lock(s->mutex);
                        if (s->holdAt && at >= *s->holdAt) {
                            s->held = true;
                            s->cv.wait(lock, [&] { return !s->holdAt || s->cut || s->closing; });
                            s->held = false;
                            if (s->cut) {
                                s->cut = false;
                                s->holdAt.reset();
                                return false;
                            }
                        }
                        if (s->closing) return false;
                        if (s->holdAt && *s->holdAt > at) stop = std::min(stop, *s->holdAt);
                    }
                    size_t n = std::min<size_t>(stop - at, 16 * 1024);
                    if (!sink.write(body->data() + at, n)) return false;
                    at += n;
                }
                return true;
            });
            std::lock_guard lock(s->mutex);
            s->sawStart = false;
        });
    }
    // Transfers still under way stop.
    ~StreamedFile() {
        {
            std::lock_guard lock(s_->mutex);
            s_->closing = true;
        }
        s_->cv.notify_all();
    }

    std::string body() const {
        std::lock_guard lock(s_->mutex);
        return s_->body;
    }
    // The file changes on the server: the next requests get this body under this entity tag.
    void replace(std::string body, std::string etag) {
        std::lock_guard lock(s_->mutex);
        s_->body = std::move(body);
        s_->etag = std::move(etag);
    }
    // Partial replies (to a Range) come without the entity tag, as from a server that ignores If-Range.
    void nameNoVersionInPartialReplies() {
        std::lock_guard lock(s_->mutex);
        s_->noVersionInPartialReplies = true;
    }
    // The next transfers stop sending at this offset until released or cut.
    void holdAt(size_t offset) {
        std::lock_guard lock(s_->mutex);
        s_->holdAt = offset;
    }
    bool isHeld() {
        std::lock_guard lock(s_->mutex);
        return s_->held;
    }
    void release() {
        {
            std::lock_guard lock(s_->mutex);
            s_->holdAt.reset();
        }
        s_->cv.notify_all();
    }
    // Closes the held connection.
    void cut() {
        {
            std::lock_guard lock(s_->mutex);
            s_->cut = true;
        }
        s_->cv.notify_all();
    }
    std::vector<size_t> startOffsets() {
        std::lock_guard lock(s_->mutex);
        return s_->offsets;
    }

private:
    struct State {
        std::string body, etag = "\"v1\"";
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<size_t> holdAt;
        bool held = false;
        bool cut = false;
        bool closing = false;
        bool sawStart = false;
        bool noVersionInPartialReplies = false;
        std::vector<size_t> offsets;
    };
    std::shared_ptr<State> s_;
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
    // The task by value: a caller's reference into the download list dangles once the list lets the task go.
    static bool waitForStatus(std::shared_ptr<FileDownload> task, int status, double seconds = 15) {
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
