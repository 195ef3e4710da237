#pragma once
// Loopback servers and recording delegates for the HTTP library's tests.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http/HttpRequest.h"
#include "platform/foundation/MainQueue.h"

namespace quiven::test {

// A listening socket on 127.0.0.1 at a free port; `port` is set to it.
inline int listenOnLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    ::listen(fd, 8);
    return fd;
}

// An HTTP server on 127.0.0.1 at a free port, serving on its own threads for the test's lifetime.
class LoopbackServer {
public:
    httplib::Server server;
    int port = 0;

    void start() {
        server.set_keep_alive_timeout(1);  // idle connections of the library's pool must not hold up the stop
        port = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        server.stop();
        if (thread_.joinable()) thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

private:
    std::thread thread_;
};

// A server that answers each connection with fixed bytes and closes it: for responses a real server would not
// produce.
class RawServer {
public:
    // Answers the n-th connection with replies[n], the last one from then on.
    explicit RawServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
        fd_ = listenOnLoopback(port);
        thread_ = std::thread([this] {
            for (;;) {
                int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0 || stop_) {
                    if (c >= 0) ::close(c);
                    return;
                }
                std::string got;
                char buf[4096];
                while (got.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = ::recv(c, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    got.append(buf, static_cast<size_t>(n));
                }
                std::string reply;
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back(got);
                    reply = replies_[std::min(requests_.size(), replies_.size()) - 1];
                }
                ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
                ::shutdown(c, SHUT_RDWR);
                ::close(c);
            }
        });
    }
    ~RawServer() {
        stop_ = true;
        int c = ::socket(AF_INET, SOCK_STREAM, 0);  // wake the accept
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::close(c);
        thread_.join();
        ::close(fd_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    // The request heads received so far.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int port = 0;

private:
    std::vector<std::string> replies_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Records every callback and whether it arrived on the main thread.
struct RecordingDelegate : HttpRequestDelegate, HttpProgressDelegate {
    std::vector<std::string> events;
    bool allOnMainThread = true;
    int started = 0, headers = 0, finished = 0, failed = 0;
    std::int64_t receivedBytes = 0, expectedDownload = 0, sentBytes = 0, expectedUpload = 0;
    std::vector<float> progress;

    void note(const char* e) {
        events.push_back(e);
        allOnMainThread = allOnMainThread && MainQueue::isMainThread();
    }
    void requestStarted(HttpRequest&) override { note("started"), ++started; }
    void requestReceivedResponseHeaders(HttpRequest&) override { note("headers"), ++headers; }
    void requestFinished(HttpRequest&) override { note("finished"), ++finished; }
    void requestFailed(HttpRequest&) override { note("failed"), ++failed; }
    void setProgress(float p) override { note("progress"), progress.push_back(p); }
    void requestDidReceiveBytes(HttpRequest&, std::int64_t n) override { note("received"), receivedBytes += n; }
    void requestDidSendBytes(HttpRequest&, std::int64_t n) override { note("sent"), sentBytes += n; }
    void requestIncrementDownloadSizeBy(HttpRequest&, std::int64_t n) override { note("size"), expectedDownload += n; }
    void requestIncrementUploadSizeBy(HttpRequest&, std::int64_t n) override { note("upsize"), expectedUpload += n; }

    bool ended() const { return finished + failed > 0; }
    bool waitForEnd(double seconds = 15) {
        return MainQueue::runUntil([this] { return ended(); }, seconds);
    }
};

inline std::string bodyOf(const HttpRequest& r) { return r.responseString().value_or(""); }

}  // namespace quiven::test
