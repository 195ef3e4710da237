// Downloads a 500 MB file over loopback through FileDownload (row, partial file, progress into a row, placing the
// finished file in Documents) and with the curl command-line tool in the same run, and prints both throughputs.
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "downloads/DownloadList.h"
#include "downloads/FileDownload.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "store/DataBase.h"

namespace fs = std::filesystem;
using namespace quiven;

namespace {

constexpr std::size_t kBodySize = 500u * 1024 * 1024;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Receives progress as the downloads screen's row does.
struct Row : FileDownloadRowView {
    int id = 0;
    int updates = 0;
    int downloadID() const override { return id; }
    void updateProgressView(double, double, double) override { ++updates; }
};

}  // namespace

int main() {
    MainQueue::adoptCurrentThread();
    char home[] = "/tmp/quiven-bench-XXXXXX";
    if (!mkdtemp(home)) return 1;
    setenv("QUIVEN_HOME", home, 1);
    const fs::path dir = home;
    FileDownload::versionFourUpdate();

    std::string chunk(1 << 20, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31 + i / 977);
    httplib::Server server;
    server.Get("/big.bin", [&](const httplib::Request&, httplib::Response& res) {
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
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";

    double bestOurs = 1e9, bestCurl = 1e9;
    bool ok = true;
    int progressUpdates = 0;
    for (int round = 0; round < 2; ++round) {
        auto began = std::chrono::steady_clock::now();
        auto task = FileDownload::createAndStartFileDownload("big.bin", url);
        auto row = std::make_shared<Row>();
        row->id = task->fileDownloadID();
        task->setCallBack(row);
        MainQueue::runUntil([&] { return task->status() != FileDownload::kDownloading; }, 600);
        bestOurs = std::min(bestOurs, seconds(began));
        const fs::path file = Paths::documents() / task->name();
        ok = ok && task->status() == FileDownload::kFinished && fs::file_size(file) == kBodySize;
        progressUpdates = row->updates;
        fs::remove(file);

        const fs::path theirs = dir / "curl.bin";
        began = std::chrono::steady_clock::now();
        std::string command = "curl -s -o '" + theirs.string() + "' '" + url + "'";
        ok = ok && std::system(command.c_str()) == 0;
        bestCurl = std::min(bestCurl, seconds(began));
        ok = ok && fs::file_size(theirs) == kBodySize;
        fs::remove(theirs);
    }

    server.stop();
    thread.join();
    DownloadList::shared().clear();
    DataBase::finalizeStatements();
    fs::remove_all(dir);
    const double mb = kBodySize / 1048576.0;
    std::printf("download_body_bytes: %zu\n", kBodySize);
    std::printf("download_filedownload_seconds: %.3f\n", bestOurs);
    std::printf("download_curl_seconds: %.3f\n", bestCurl);
    std::printf("download_filedownload_MBps: %.1f\n", mb / bestOurs);
    std::printf("download_curl_MBps: %.1f\n", mb / bestCurl);
    std::printf("download_time_ratio_to_curl: %.2f\n", bestOurs / bestCurl);
    std::printf("download_progress_updates: %d\n", progressUpdates);
    std::printf("download_ok: %d\n", ok ? 1 : 0);
    return ok ? 0 : 1;
}
