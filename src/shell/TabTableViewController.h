#pragma once
// The tabs as a table (when "UseTableViewTabs" is on): one row per tab with its title and thumbnail, a close button
// per row, a row tap switches to that tab; presented modally by the main view controller.

#include <memory>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace quiven {

class TabController;

class TabTableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TabTableViewController(TabController& tabs);
    ~TabTableViewController() override;

    TableView& tableView() const { return *tableView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void didPressCloseButton();
    void didPressNewTabButton();
    void closeButtonPressed(long row);

    // TableViewDataSource
    std::size_t numberOfRowsInSection(TableView&, std::size_t) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    bool canEditRowAtIndexPath(TableView&, IndexPath) override { return false; }
    // TableViewDelegate
    double heightForRowAtIndexPath(TableView&, IndexPath) override { return 80; }
    void didSelectRowAtIndexPath(TableView&, IndexPath indexPath) override;

private:
    void close();
    TabController& tabs_;
    std::shared_ptr<TableView> tableView_;
};

}  // namespace quiven
