#pragma once
// The address suggestions under the address field: visited pages whose address or title contains the typed text,
// newest first. The history query runs on a worker so typing never waits for the database; an answer for an older
// text than the latest one asked for is dropped.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "store/History.h"

namespace quiven {

class AddressBarResultsViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    AddressBarResultsViewController();
    ~AddressBarResultsViewController() override;

    // nullptr when there is nothing to show.
    const std::shared_ptr<std::vector<History>>& historyArray() const { return historyArray_; }
    void setHistoryArray(std::shared_ptr<std::vector<History>> rows);
    std::shared_ptr<TableView> tableView();

    // Looks up the suggestions for the text; the list fills (and scrolls to its top) when the answer comes.
    void updateTable(const std::string& text);
    void clearTable();
    void lostFocus();

    // What the owner does after a suggestion was chosen and "LoadURL" posted (end editing, close a modal screen).
    void setChoiceHandler(std::function<void()> handler) { choiceHandler_ = std::move(handler); }
    // Told the number of rows each time an answer fills the list.
    void setRowsChangedHandler(std::function<void(std::size_t)> handler) { rowsChanged_ = std::move(handler); }
    // How many answers are being looked up or waiting for the main thread (tests wait for none).
    static int pendingLookups() { return pending_.load(); }
    // The number of the latest text asked for, and of the list shown (equal once the latest answer arrived).
    std::uint64_t requestedGeneration() const { return generation_; }
    std::uint64_t shownGeneration() const { return shownGeneration_; }

    void loadView() override;
    void viewDidLoad() override;

    std::size_t numberOfRowsInSection(TableView&, std::size_t) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    bool canEditRowAtIndexPath(TableView&, IndexPath) override { return false; }
    double heightForRowAtIndexPath(TableView&, IndexPath) override;
    void didSelectRowAtIndexPath(TableView&, IndexPath indexPath) override;

private:
    void reloadAndScrollToTop();

    std::shared_ptr<std::vector<History>> historyArray_;
    std::shared_ptr<TableView> table_;
    std::function<void()> choiceHandler_;
    std::function<void(std::size_t)> rowsChanged_;
    std::uint64_t generation_ = 0;
    std::uint64_t shownGeneration_ = 0;
    static std::atomic<int> pending_;
};

}  // namespace quiven
