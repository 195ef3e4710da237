// Downloads a 200 MB body over loopback to a file, with our library and with libcurl's easy interface in the same
// process, alternating, and prints the median times of the rounds and their ratio (goal: within 1.25 times curl's
// time), whether the folder is on tmpfs, and whether both files held the body byte for byte.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "http/HttpRequest.h"
#include "platform/foundation/MainQueue.h"
#include "../support/BodyServer.h"
#include "../support/CurlPeer.h"
#include "../support/Measure.h"

namespace fs = std::filesystem;
using namespace quiven;

namespace {

using bench::median;
using bench::seconds;

constexpr std::size_t kBodySize = 200u * 1024 * 1024;
constexpr int kRounds = 7;

}  // namespace

int main() {
    MainQueue::adoptCurrentThread();
    char home[] = "/tmp/quiven-bench-XXXXXX";
    if (!mkdtemp(home)) return 1;
    setenv("QUIVEN_HOME", home, 1);
    const fs::path dir = home;

    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string chunk = bench::bodyChunk();
    bench::BodyServer server("/body", kBodySize, chunk);
    const std::string url = server.url();

    std::vector<double> ours, theirs;
    bool ok = true;
    for (int round = 0; round < kRounds; ++round) {
        const fs::path ourFile = dir / "ours.bin", curlFile = dir / "curl.bin";
        auto began = std::chrono::steady_clock::now();
        auto request = HttpRequest::requestWithURL(url);
        request->setDownloadDestinationPath(ourFile.string());
        request->setTimeOutSeconds(60);
        request->startAsynchronous();
        MainQueue::runUntil([&] { return request->isFinished(); }, 300);
        ours.push_back(seconds(began));
        ok = ok && !request->error() && bench::holdsBody(ourFile, chunk, kBodySize);

        began = std::chrono::steady_clock::now();
        ok = bench::curlDownload(url, curlFile) && ok;
        theirs.push_back(seconds(began));
        ok = ok && bench::holdsBody(curlFile, chunk, kBodySize);
        fs::remove(ourFile);
        fs::remove(curlFile);
    }
    const bool tmpfs = bench::onTmpfs(dir);
    const double a = median(ours), b = median(theirs);

    server.stop();
    fs::remove_all(dir);
    std::printf("http_download_body_bytes: %zu\n", kBodySize);
    std::printf("http_download_rounds: %d\n", kRounds);
    std::printf("http_download_folder_on_tmpfs: %d\n", tmpfs ? 1 : 0);
    std::printf("http_download_quiven_seconds: %.3f\n", a);
    std::printf("http_download_curl_seconds: %.3f\n", b);
    std::printf("http_download_quiven_MBps: %.1f\n", kBodySize / 1048576.0 / a);
    std::printf("http_download_curl_MBps: %.1f\n", kBodySize / 1048576.0 / b);
    std::printf("http_download_ratio_quiven_to_curl: %.3f\n", a / b);
    std::printf("http_download_ok: %d\n", ok ? 1 : 0);
    std::fflush(stdout);
    // The network thread runs for the life of the program; leave without tearing it down.
    std::_Exit(ok ? 0 : 1);
}
