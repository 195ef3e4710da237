#pragma once
// The new-folder form and the rename-or-move form of a folder.

#include "downloads/AddDownloadItem.h"

namespace quiven {

class AddDownloadFolderViewController : public AddDownloadItem {
public:
    struct Location {};
    static constexpr Location location{};

    // A new folder inside the parent.
    explicit AddDownloadFolderViewController(const std::string& parent);
    // The rename-or-move form of the folder at the location (edit mode).
    AddDownloadFolderViewController(Location, const std::string& folderLocation);

    std::shared_ptr<TextField> txtName() const { return txtName_; }

    void viewDidLoad() override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    bool checkIfExist(const std::string& path) override;
    void createBookmark(bool force) override;
    void updateBookmark(bool force) override;

private:
    std::string prePopName_;
    std::shared_ptr<TextField> txtName_;
};

}  // namespace quiven
