// The bookmark tree's walks on a chain of nested folders LEVELS deep (the first argument; 5,000 by default, as an
// earlier release's import could store): the folder picker's list and the exported document, each the median of 5
// runs, and the document's size. A run that lists or writes fewer than every folder (the root row and each level)
// fails the bench instead of giving a figure. Goal: both linear in the levels, well under a second for 5,000 (the
// recursive walks took 3.6 s for the picker, and died of stack exhaustion at 20,000).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "store/Bookmark.h"
#include "store/DataBase.h"
#include "store/ExportBookmarks.h"
#include "store/Statement.h"
#include "../support/Measure.h"

using namespace quiven;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int levels = argc > 1 ? std::atoi(argv[1]) : 5000;
    if (levels < 1) {
        std::fprintf(stderr, "usage: bench_bookmarks [LEVELS]\n");
        return 2;
    }
    MainQueue::adoptCurrentThread();
    fs::path home = fs::temp_directory_path() / ("quiven-bench-bookmarks-" + std::to_string(::getpid()));
    fs::create_directories(home);
    setenv("QUIVEN_HOME", home.c_str(), 1);
    {
        DataBase::Session db;
        Transaction transaction(db.handle());
        Statement st(db.handle(), "INSERT INTO bookmark(name, url, parent, type, position) VALUES('f', NULL, ?, 0, 0)");
        int parent = 0;
        for (int i = 0; i < levels; ++i) {
            st.bindInt(1, parent);
            if (!st.stepDone()) return 1;
            st.reset();
            parent = static_cast<int>(sqlite3_last_insert_rowid(db.handle()));
        }
        if (!transaction.commit()) return 1;
    }
    std::vector<double> picker, exported;
    std::size_t listed = 0, bytes = 0;
    for (int r = 0; r < 5; ++r) {
        auto start = std::chrono::steady_clock::now();
        listed = Bookmark::getFolderDataDisplay(0).size();
        picker.push_back(bench::seconds(start) * 1000);
        start = std::chrono::steady_clock::now();
        ExportBookmarks exporter;
        exporter.createFile();
        exported.push_back(bench::seconds(start) * 1000);
        const std::string& document = exporter.data();
        bytes = document.size();
        // A walk that stopped early is fast: a figure counts only when every folder was listed and written.
        std::size_t folders = 0;
        for (auto at = document.find("<DT><H3"); at != std::string::npos; at = document.find("<DT><H3", at + 1)) ++folders;
        if (listed != static_cast<std::size_t>(levels) + 1 || folders != static_cast<std::size_t>(levels)) {
            std::fprintf(stderr, "bench_bookmarks: run %d listed %zu of %d rows and wrote %zu of %d folders; no figures\n",
                         r + 1, listed, levels + 1, folders, levels);
            return 1;
        }
    }
    std::printf("levels: %d\n", levels);
    std::printf("folder_picker_ms: %.1f\n", bench::median(picker));
    std::printf("folder_picker_rows: %zu\n", listed);
    std::printf("export_ms: %.1f\n", bench::median(exported));
    std::printf("export_bytes: %zu\n", bytes);
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
