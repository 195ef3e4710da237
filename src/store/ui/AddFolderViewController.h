#pragma once
// The folder editor: its name, and the folder it lies in.

#include <memory>
#include <string>

#include "store/ui/AddBookmarkItem.h"

namespace quiven {

class AddFolderViewController : public AddBookmarkItem {
public:
    // A new folder in the folder.
    explicit AddFolderViewController(int parent);
    AddFolderViewController(const std::string& itemName, int parent, int bookmarkID, int bookmarkIndex);

    std::shared_ptr<TextField> txtName() const { return txtName_; }

    void viewDidLoad() override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    bool createBookmark() override;
    bool updateBookmark() override;

private:
    // The folder as typed, under the id given (0: a new one).
    Bookmark typedFolder(int id) const;
    std::string prePopName_;
    std::shared_ptr<TextField> txtName_;
};

}  // namespace quiven
