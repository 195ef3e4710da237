// Showing a saved web archive again: the time the archive scheme takes to serve a large page whose archived
// addresses are rewritten (on the main thread, each time the page is shown). The page holds nothing but links to
// its 40 archived resources, 1 MiB and 8 MiB of them; the archive is read once and kept open, as while a page
// shows. Prints the median of 5 serves per size, and the rewritten addresses counted in the last one.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/Measure.h"
#include "platform/foundation/MainQueue.h"
#include "shell/SavedPageLoader.h"
#include "store/DataBase.h"
#include "store/SavedPage.h"
#include "store/WebArchive.h"

using namespace quiven;
namespace fs = std::filesystem;

namespace {

constexpr int kResources = 40;
constexpr int kRepeats = 5;

std::string resourceURL(int i) {
    return "https://static" + std::to_string(i % 4) + ".example.test/assets/img/picture-" + std::to_string(i) +
           ".png?size=large&v=" + std::to_string(1000 + i);
}

// Saves a page of about `bytes` bytes as an archive; its item's id.
int savePage(std::size_t bytes) {
    SavedPage item;
    item.setName("large");
    item.setPath("https://www.example.test/gallery");
    item.setType(SavedPage::kWebArchive);
    if (!item.add()) return -1;
    WebArchive archive;
    archive.mainResource.url = item.path();
    archive.mainResource.mimeType = "text/html";
    std::string html = "<html><body>\n";
    for (int i = 0; html.size() < bytes; ++i) {
        std::string url = resourceURL(i % kResources);
        // Half of the links as markup writes them, "&" escaped.
        if (i % 2) url.replace(url.find('&'), 1, "&amp;");
        html += "<a href=\"" + url + "\"><img src=\"" + url + "\"></a>\n";
    }
    html += "</body></html>";
    archive.mainResource.data.assign(html.begin(), html.end());
    for (int i = 0; i < kResources; ++i) {
        WebArchiveResource r;
        r.url = resourceURL(i);
        r.mimeType = "image/png";
        r.data = {'P', 'N', 'G'};
        archive.subresources.push_back(std::move(r));
    }
    fs::path file = item.createDirectoryForFileNew() / item.fileName();
    return archive.writeFile(file) ? item.savedPageID() : -1;
}

}  // namespace

int main() {
    MainQueue::adoptCurrentThread();
    fs::path home = fs::temp_directory_path() / ("quiven-bench-saved-page-" + std::to_string(::getpid()));
    fs::create_directories(home);
    setenv("QUIVEN_HOME", home.c_str(), 1);

    for (std::size_t mib : {1, 8}) {
        int id = savePage(mib << 20);
        if (id < 0) {
            std::fprintf(stderr, "could not save the page\n");
            return 1;
        }
        const std::string address = SavedPageLoader::archiveURL(id, "https://www.example.test/gallery");
        std::vector<double> times;
        std::size_t rewritten = 0;
        for (int r = 0; r < kRepeats; ++r) {
            auto start = std::chrono::steady_clock::now();
            auto served = SavedPageLoader::serve(address);
            times.push_back(bench::seconds(start) * 1000);
            if (!served) {
                std::fprintf(stderr, "the page was not served\n");
                return 1;
            }
            rewritten = 0;
            const std::string local = SavedPageLoader::kScheme + std::string("://");
            for (auto at = served->bytes.find(local); at != std::string::npos;
                 at = served->bytes.find(local, at + 1))
                ++rewritten;
        }
        std::printf("saved_page_serve_%zumib_median_ms: %.1f\n", mib, bench::median(times));
        std::printf("saved_page_serve_%zumib_addresses_rewritten: %zu\n", mib, rewritten);
    }

    DataBase::finalizeStatements();
    fs::remove_all(home);
    return 0;
}
