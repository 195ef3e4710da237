#pragma once
// The days of the history, newest first. A day opens its pages; a swipe (the Delete key) or edit mode deletes a
// whole day, and the tool bar clears the whole history.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "store/DataBase.h"

namespace quiven {

class BarButtonItem;

class HistoryFolderViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    HistoryFolderViewController();

    const std::vector<std::string>& historyArray() const { return historyArray_; }
    std::shared_ptr<TableView> tableView() const { return tableView_; }
    std::shared_ptr<BarButtonItem> clearButton() const { return clearButton_; }
    std::shared_ptr<BarButtonItem> closeButton() const { return closeButton_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    std::size_t numberOfRowsInSection(TableView&, std::size_t) override { return historyArray_.size(); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) override;
    bool canEditRowAtIndexPath(TableView&, IndexPath) override { return true; }
    void commitEditingStyle(TableView& table, EditingStyle style, IndexPath indexPath) override;

    void setEditing(bool editing, bool animated);
    void didPressClearHistoryButton();
    void didPressCloseButton();
    void closeView();

private:
    std::vector<std::string> historyArray_;
    // Reads the list again once a damaged file was replaced.
    std::optional<DataBase::WhenReplaced> whenReplaced_;

    std::shared_ptr<TableView> tableView_;
    std::shared_ptr<BarButtonItem> clearButton_, closeButton_;
};

}  // namespace quiven
