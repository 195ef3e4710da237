#include "shell/AddressBarResultsViewController.h"

#include "common/Device.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableViewCell.h"

namespace quiven {

std::atomic<int> AddressBarResultsViewController::pending_{0};

AddressBarResultsViewController::AddressBarResultsViewController() = default;
AddressBarResultsViewController::~AddressBarResultsViewController() = default;

void AddressBarResultsViewController::loadView() {
    table_ = std::make_shared<TableView>(Rect{0, 0, 320, 192}, TableView::Style::Plain);
    table_->setDataSource(this);
    table_->setDelegate(this);
    setView(table_);
}

void AddressBarResultsViewController::viewDidLoad() {
    historyArray_.reset();
    if (!Device::isIpad()) table_->setBackgroundColor(Color{0, 0, 0, 1});
}

std::shared_ptr<TableView> AddressBarResultsViewController::tableView() {
    view();
    return table_;
}

void AddressBarResultsViewController::setHistoryArray(std::shared_ptr<std::vector<History>> rows) {
    historyArray_ = std::move(rows);
}

void AddressBarResultsViewController::reloadAndScrollToTop() {
    auto table = tableView();
    table->reloadData();
    if (table->numberOfRowsInSection(0) > 0) table->scrollToRowAtIndexPath({0, 0}, false);
}

void AddressBarResultsViewController::updateTable(const std::string& text) {
    std::uint64_t generation = ++generation_;
    std::weak_ptr<ViewController> weak = weak_from_this();
    ++pending_;
    Worker::detach([text, generation, weak] {
        auto rows = std::make_shared<std::vector<History>>(History::getHistoryForToken(text));
        MainQueue::post([rows, generation, weak] {
            --pending_;
            auto self = std::static_pointer_cast<AddressBarResultsViewController>(weak.lock());
            if (!self || generation != self->generation_) return;  // a newer text was typed meanwhile
            self->historyArray_ = rows;
            self->shownGeneration_ = generation;
            self->reloadAndScrollToTop();
            if (self->rowsChanged_) self->rowsChanged_(rows->size());
        });
    });
}

void AddressBarResultsViewController::clearTable() {
    ++generation_;  // answers still under way are for a text no longer shown
    historyArray_.reset();
    reloadAndScrollToTop();
}

void AddressBarResultsViewController::lostFocus() {
    ++generation_;
    if (isViewLoaded()) view()->removeFromSuperview();
    historyArray_.reset();
}

std::size_t AddressBarResultsViewController::numberOfRowsInSection(TableView&, std::size_t) {
    return historyArray_ ? historyArray_->size() : 0;
}

double AddressBarResultsViewController::heightForRowAtIndexPath(TableView&, IndexPath) {
    return Device::isIpad() ? 45.0 : 37.0;
}

std::shared_ptr<TableViewCell> AddressBarResultsViewController::cellForRowAtIndexPath(TableView&, IndexPath ip) {
    const History& record = historyArray_->at(ip.row);
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Subtitle, "HistorySearchCell");
    cell->text = record.name();
    cell->detailText = record.url();
    if (!Device::isIpad()) {
        cell->font = Font::systemFontOfSize(14);
        cell->textColor = Color::white();
        cell->detailTextColor = Color::white();
    }
    if (record.favicon() && !record.favicon()->empty()) cell->image = Image::imageWithData(*record.favicon());
    if (!cell->image) cell->image = Image::imageNamed("no_favicon.png");
    return cell;
}

void AddressBarResultsViewController::didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (!historyArray_ || ip.row >= historyArray_->size()) return;
    std::string url = historyArray_->at(ip.row).url();
    // Keep this controller alive through the handlers: one of them may release it.
    auto self = shared_from_this();
    // The editing ends first, so that the field takes the chosen address in place of what was typed.
    dismissModalViewControllerAnimated(true);
    if (choiceHandler_) choiceHandler_();
    if (isViewLoaded()) view()->removeFromSuperview();
    NotificationCenter::defaultCenter().postNotificationName("LoadURL", static_cast<ViewController*>(this),
                                                             Dictionary{{"URL", url}});
}

}  // namespace quiven
