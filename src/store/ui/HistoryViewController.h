#pragma once
// The pages of one history day with their icons, newest first. A tap loads the page and closes the list; a swipe
// (the Delete key) or edit mode deletes every visit of that page on that day, and the tool bar clears the whole
// history.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "store/History.h"

namespace quiven {

class BarButtonItem;

class HistoryViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit HistoryViewController(const std::string& date);

    const std::string& date() const { return date_; }
    const std::vector<History>& historyArray() const { return historyArray_; }
    std::shared_ptr<TableView> tableView() const { return tableView_; }
    std::shared_ptr<BarButtonItem> clearButton() const { return clearButton_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    std::size_t numberOfRowsInSection(TableView&, std::size_t) override { return historyArray_.size(); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    double heightForRowAtIndexPath(TableView&, IndexPath) override;
    void didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) override;
    bool canEditRowAtIndexPath(TableView&, IndexPath) override { return true; }
    void commitEditingStyle(TableView& table, EditingStyle style, IndexPath indexPath) override;

    void setEditing(bool editing, bool animated);
    void didPressClearHistoryButton();
    void didPressCloseButton();
    void closeView();

private:
    void reload();

    std::string date_;
    std::vector<History> historyArray_;
    // Reads the list again once a damaged file was replaced.
    std::optional<DataBase::WhenReplaced> whenReplaced_;
    std::shared_ptr<TableView> tableView_;
    std::shared_ptr<BarButtonItem> clearButton_, closeButton_;
};

}  // namespace quiven
