#pragma once
// The download benches' server: a body of `size` bytes at one path on 127.0.0.1, byte i being chunk[i % chunk.size()]
// (see bodyChunk()), served from a thread of its own until stop().

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

namespace quiven::bench {

class BodyServer {
public:
    // The chunk must outlive the server.
    BodyServer(const std::string& path, std::size_t size, const std::string& chunk) : size_(size), chunk_(chunk) {
        server_.Get(path, [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(size_, "application/octet-stream",
                                     [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                         const std::size_t at = offset % chunk_.size();
                                         std::size_t n = std::min({length, chunk_.size() - at, size_ - offset});
                                         return sink.write(chunk_.data() + at, n);
                                     });
        });
        server_.set_keep_alive_timeout(1);
        const int port = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        url_ = "http://127.0.0.1:" + std::to_string(port) + path;
    }
    ~BodyServer() { stop(); }
    BodyServer(const BodyServer&) = delete;
    BodyServer& operator=(const BodyServer&) = delete;

    const std::string& url() const { return url_; }
    void stop() {
        if (!thread_.joinable()) return;
        server_.stop();
        thread_.join();
    }

private:
    const std::size_t size_;
    const std::string& chunk_;
    httplib::Server server_;
    std::thread thread_;
    std::string url_;
};

}  // namespace quiven::bench
