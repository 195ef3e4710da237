// How long a table takes to build its rows (a long history list) and to delete one row. Needs a display:
// run under xvfb-run. Prints `name: value` lines.
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/foundation/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

namespace {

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

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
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
    window.makeKeyAndVisible();
    Rows rows;
    table->setDataSource(&rows);
    for (std::size_t n : {100, 1000, 5000}) {
        rows.count = n;
        auto start = std::chrono::steady_clock::now();
        table->reloadData();
        quiven::MainQueue::runFor(0);  // one turn: the rows are laid out
        std::printf("table_reload_%zu_rows_ms: %.1f\n", n, millisecondsSince(start));
        start = std::chrono::steady_clock::now();
        table->commitDeleteAtIndexPath({0, n / 2});
        std::printf("table_delete_one_of_%zu_rows_ms: %.2f\n", n, millisecondsSince(start));
    }
    return 0;
}
