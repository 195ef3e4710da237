// From a keystroke in the address field to the suggestion list being filled, on 100,000 visits: the key goes
// into the top bar's field, the history lookup runs on its worker, the list is rebuilt on the main thread. Prints
// the median and 95th percentile over every keystroke of typing 16 words (1 to 8 characters each), 5 times.
// Needs a display (run under xvfb-run).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/Device.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "shell/AddressBarResultsViewController.h"
#include "shell/TopBarViewController.h"
#include "store/DataBase.h"
#include "store/History.h"
#include "store/Statement.h"
#include "../support/HistoryRows.h"
#include "../support/Measure.h"

using namespace quiven;
namespace fs = std::filesystem;

namespace {

using bench::kWords;
using bench::percentile;

constexpr int kRows = 100000;
constexpr int kRepeats = 5;

}  // namespace

int main() {
    MainQueue::adoptCurrentThread();
    if (!Application::initToolkit()) {
        std::fprintf(stderr, "No display: run under xvfb-run\n");
        return 1;
    }
    fs::path home = fs::temp_directory_path() / ("quiven-bench-suggestions-" + std::to_string(::getpid()));
    fs::create_directories(home);
    setenv("QUIVEN_HOME", home.c_str(), 1);
    Device::setIsIpad(false);
    bench::fillHistory(kRows);

    TopBarHost host;
    auto bar = std::make_shared<TopBarViewController>(&host);
    bar->view();
    auto list = bar->searchView();
    std::vector<double> all;
    std::size_t rowsShown = 0;
    int timeouts = 0;
    for (int r = 0; r < kRepeats; ++r) {
        for (const char* word : kWords) {
            bar->addressBar()->becomeFirstResponder();
            bar->addressBar()->setText("");
            for (int n = 0; n < 8 && word[n]; ++n) {
                auto start = std::chrono::steady_clock::now();
                bar->addressBar()->typeText(std::string(1, word[n]));
                if (!MainQueue::runUntil([&] { return list->shownGeneration() == list->requestedGeneration(); }, 10))
                    ++timeouts;
                all.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                rowsShown += list->tableView()->numberOfRowsInSection(0);
            }
            bar->textFieldLostFocusAnimation(false);
        }
    }
    MainQueue::runUntil([] { return AddressBarResultsViewController::pendingLookups() == 0; }, 10);
    std::printf("history_rows: %d\n", kRows);
    std::printf("keystrokes: %zu\n", all.size());
    std::printf("keystroke_to_list_median_ms: %.3f\n", percentile(all, 0.5));
    std::printf("keystroke_to_list_p95_ms: %.3f\n", percentile(all, 0.95));
    std::printf("rows_shown_total: %zu\n", rowsShown);
    std::printf("timeouts: %d\n", timeouts);

    bar.reset();
    DataBase::finalizeStatements();
    fs::remove_all(home);
    return 0;
}
