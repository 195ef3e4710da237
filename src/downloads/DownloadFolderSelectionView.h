#pragma once
// The folders under the document folder, indented by depth, the chosen one checked; a tap hands it to the form.

#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace quiven {

class AddDownloadItem;

class DownloadFolderSelectionView : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    DownloadFolderSelectionView(const std::string& parent, AddDownloadItem* callback);

    const std::vector<std::string>& bookmarkFolderArray() const { return folders_; }
    std::shared_ptr<TableView> tableView() const { return tableView_; }
    // The document folder, then every folder below it depth first, each followed by its own.
    static std::vector<std::string> getFolderDataDisplay();

    void loadView() override;
    void viewDidLoad() override;
    std::size_t numberOfRowsInSection(TableView&, std::size_t) override { return folders_.size(); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    int indentationLevelForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView&, IndexPath indexPath) override;

private:
    std::vector<std::string> folders_;
    std::string parentDirectory_;
    AddDownloadItem* callback_;
    std::shared_ptr<TableView> tableView_;
};

}  // namespace quiven
