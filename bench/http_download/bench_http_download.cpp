// Downloads a 200 MB body over loopback to a file, with our library and with the curl command-line tool in the same
// run, and prints the times and their ratio (goal: within 1.25 times curl's time).
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "http/HttpRequest.h"
#include "platform/foundation/MainQueue.h"

namespace fs = std::filesystem;
using namespace quiven;

namespace {

constexpr std::size_t kBodySize = 200u * 1024 * 1024;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
    MainQueue::adoptCurrentThread();
    char home[] = "/tmp/quiven-bench-XXXXXX";
    if (!mkdtemp(home)) return 1;
    setenv("QUIVEN_HOME", home, 1);
    const fs::path dir = home;

    std::string chunk(1 << 20, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31 + i / 977);
    httplib::Server server;
    server.Get("/body", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(kBodySize, "application/octet-stream",
                                 [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                     std::size_t n = std::min({length, chunk.size(), kBodySize - offset});
                                     return sink.write(chunk.data(), n);
                                 });
    });
    server.set_keep_alive_timeout(1);
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/body";

    double best_ours = 1e9, best_curl = 1e9;
    bool ok = true;
    for (int round = 0; round < 3; ++round) {
        const fs::path ours = dir / "ours.bin", theirs = dir / "curl.bin";
        auto began = std::chrono::steady_clock::now();
        auto request = HttpRequest::requestWithURL(url);
        request->setDownloadDestinationPath(ours.string());
        request->setTimeOutSeconds(60);
        request->startAsynchronous();
        MainQueue::runUntil([&] { return request->isFinished(); }, 300);
        best_ours = std::min(best_ours, seconds(began));
        ok = ok && !request->error() && fs::file_size(ours) == kBodySize;

        began = std::chrono::steady_clock::now();
        std::string command = "curl -s -o '" + theirs.string() + "' '" + url + "'";
        ok = ok && std::system(command.c_str()) == 0;
        best_curl = std::min(best_curl, seconds(began));
        ok = ok && fs::file_size(theirs) == kBodySize;
        fs::remove(ours);
        fs::remove(theirs);
    }

    server.stop();
    thread.join();
    fs::remove_all(dir);
    std::printf("http_download_body_bytes: %zu\n", kBodySize);
    std::printf("http_download_quiven_seconds: %.3f\n", best_ours);
    std::printf("http_download_curl_seconds: %.3f\n", best_curl);
    std::printf("http_download_quiven_MBps: %.1f\n", kBodySize / 1048576.0 / best_ours);
    std::printf("http_download_ratio_quiven_to_curl: %.3f\n", best_ours / best_curl);
    std::printf("http_download_ok: %d\n", ok ? 1 : 0);
    std::fflush(stdout);
    // The network thread runs for the life of the program; leave without tearing it down.
    std::_Exit(ok ? 0 : 1);
}
