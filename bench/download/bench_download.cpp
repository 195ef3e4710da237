// Downloads a 500 MB file over loopback through FileDownload (row, partial file, progress into a row, placing the
// finished file in Documents) and with libcurl's easy interface in the same process, alternating, into a folder on
// the real disk and into tmpfs, and prints the median times, throughputs and ratios of each. Both are timed from the
// call that starts them to the file complete, and both files are checked byte for byte.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "downloads/DownloadList.h"
#include "downloads/FileDownload.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "store/DataBase.h"
#include "../support/BodyServer.h"
#include "../support/CurlPeer.h"
#include "../support/Measure.h"

namespace fs = std::filesystem;
using namespace quiven;

namespace {

using bench::median;
using bench::onTmpfs;
using bench::seconds;

constexpr std::size_t kBodySize = 500u * 1024 * 1024;
constexpr int kRounds = 5;

// Receives progress as the downloads screen's row does.
struct Row : FileDownloadRowView {
    int id = 0;
    int updates = 0;
    int downloadID() const override { return id; }
    void updateProgressView(double, double, double) override { ++updates; }
};

// Where a round writes: QUIVEN_HOME (Library, Documents) and curl's output lie in one folder.
struct Place {
    const char* label;
    fs::path dir;
};

}  // namespace

int main() {
    MainQueue::adoptCurrentThread();
    // The disk folder lies beside the program (the build folder is on the real disk); tmpfs is /dev/shm.
    std::vector<Place> places;
    char diskTemplate[] = "bench-download-XXXXXX";
    const fs::path programDir = fs::canonical("/proc/self/exe").parent_path();
    fs::path diskDir = programDir / diskTemplate;
    std::string diskPath = diskDir.string();
    if (!mkdtemp(diskPath.data())) return 1;
    places.push_back({"disk", diskPath});
    std::string shmPath = "/dev/shm/quiven-bench-XXXXXX";
    if (fs::is_directory("/dev/shm") && mkdtemp(shmPath.data())) places.push_back({"tmpfs", shmPath});
    FileDownload::versionFourUpdate();

    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string chunk = bench::bodyChunk();
    bench::BodyServer server("/big.bin", kBodySize, chunk);
    const std::string url = server.url();

    bool ok = true;
    int progressUpdates = 0;
    const double mb = kBodySize / 1048576.0;
    std::printf("download_body_bytes: %zu\n", kBodySize);
    std::printf("download_rounds: %d\n", kRounds);
    for (const Place& place : places) {
        if (std::string(place.label) == "disk" && onTmpfs(place.dir)) {
            std::fprintf(stderr, "the build folder is on tmpfs; the disk figures are not a disk's\n");
        }
        setenv("QUIVEN_HOME", place.dir.c_str(), 1);
        std::vector<double> ours, theirs;
        for (int round = 0; round < kRounds; ++round) {
            // Each alternates with the other, so that a busy moment of the machine falls on both alike.
            auto began = std::chrono::steady_clock::now();
            auto task = FileDownload::createAndStartFileDownload("big.bin", url);
            auto row = std::make_shared<Row>();
            row->id = task->fileDownloadID();
            task->setCallBack(row);
            MainQueue::runUntil([&] { return task->status() != FileDownload::kDownloading; }, 600);
            ours.push_back(seconds(began));
            const fs::path file = Paths::documents() / task->name();
            ok = ok && task->status() == FileDownload::kFinished && bench::holdsBody(file, chunk, kBodySize);
            progressUpdates = row->updates;
            fs::remove(file);

            const fs::path curlFile = place.dir / "curl.bin";
            began = std::chrono::steady_clock::now();
            ok = bench::curlDownload(url, curlFile) && ok;
            theirs.push_back(seconds(began));
            ok = ok && bench::holdsBody(curlFile, chunk, kBodySize);
            fs::remove(curlFile);
        }
        const double a = median(ours), b = median(theirs);
        std::printf("download_%s_filedownload_seconds: %.3f\n", place.label, a);
        std::printf("download_%s_curl_seconds: %.3f\n", place.label, b);
        std::printf("download_%s_filedownload_MBps: %.1f\n", place.label, mb / a);
        std::printf("download_%s_curl_MBps: %.1f\n", place.label, mb / b);
        std::printf("download_%s_time_ratio_to_curl: %.2f\n", place.label, a / b);
        DownloadList::shared().clear();
        DataBase::finalizeStatements();
    }

    server.stop();
    for (const Place& place : places) fs::remove_all(place.dir);
    std::printf("download_progress_updates: %d\n", progressUpdates);
    std::printf("download_ok: %d\n", ok ? 1 : 0);
    return ok ? 0 : 1;
}
