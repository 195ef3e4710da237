// How long a table takes, from the call to the next frame drawn with its rows, to show a long history list and to
// delete one row: the main loop turns until the window's surface has rendered a frame after the change, so layout
// and drawing are counted. Needs a display: run under xvfb-run. Prints `name: value` lines (medians of several runs).
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../support/FramesDrawn.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

namespace {

constexpr int kRuns = 7;

struct Rows : quiven::TableViewDataSource {
    std::size_t count = 0;
    std::size_t numberOfRowsInSection(quiven::TableView&, std::size_t) override { return count; }
    std::shared_ptr<quiven::TableViewCell> cellForRowAtIndexPath(quiven::TableView&, quiven::IndexPath ip) override {
        auto cell = std::make_shared<quiven::TableViewCell>(quiven::TableViewCell::Style::Subtitle);
        cell->text = "Page title " + std::to_string(ip.row);
        cell->detailText = "http://127.0.0.1/page/" + std::to_string(ip.row);
        cell->accessoryType = quiven::TableViewCell::Accessory::DisclosureIndicator;
        return cell;
    }
    void commitEditingStyle(quiven::TableView& table, EditingStyle, quiven::IndexPath ip) override {
        --count;
        table.deleteRowsAtIndexPaths({ip});
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}


}  // namespace

int main() {
    quiven::MainQueue::adoptCurrentThread();
    if (!quiven::Application::initToolkit()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    quiven::Window window({0, 0, 480, 800});
    auto table = std::make_shared<quiven::TableView>(quiven::Rect{0, 0, 480, 800});
    window.addSubview(table);
    if (!quiven::bench::showUntilDrawn(window)) return 1;
    GtkWidget* native = window.nativeWindow();
    Rows rows;
    table->setDataSource(&rows);
    bool ok = true;
    for (std::size_t n : {100, 1000, 5000}) {
        std::vector<double> reloads, deletes;
        for (int run = 0; run < kRuns; ++run) {
            rows.count = 0;
            quiven::bench::msUntilDrawn(native, [&] { table->reloadData(); });
            rows.count = n;
            reloads.push_back(quiven::bench::msUntilDrawn(native, [&] { table->reloadData(); }));
            // A row on screen: a row not built yet has no cell to delete.
            deletes.push_back(quiven::bench::msUntilDrawn(native, [&] { table->commitDeleteAtIndexPath({0, 3}); }));
            ok = ok && rows.count == n - 1;
        }
        ok = ok && std::min(*std::min_element(reloads.begin(), reloads.end()),
                            *std::min_element(deletes.begin(), deletes.end())) >= 0;
        std::printf("table_reload_%zu_rows_until_drawn_ms: %.1f\n", n, median(reloads));
        std::printf("table_delete_one_of_%zu_rows_until_drawn_ms: %.2f\n", n, median(deletes));
    }
    std::printf("table_runs: %d\n", kRuns);
    std::printf("table_ok: %d\n", ok ? 1 : 0);
    return ok ? 0 : 1;
}
