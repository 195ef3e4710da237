#pragma once
// The link editor: name and address, and the folder it lies in. New links go to the end of their folder.

#include <memory>
#include <string>

#include "store/ui/AddBookmarkItem.h"

namespace quiven {

class AddURLViewController : public AddBookmarkItem {
public:
    // A new link in the folder.
    explicit AddURLViewController(int parent);
    // A form filled with those values (an existing link when the caller also sets edit mode).
    AddURLViewController(const std::string& itemName, int bookmarkID, const std::string& urlString, int parent,
                         int bookmarkIndex);

    std::shared_ptr<TextField> txtName() const { return txtName_; }
    std::shared_ptr<TextField> txtUrl() const { return txtUrl_; }

    void viewDidLoad() override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    bool createBookmark() override;
    bool updateBookmark() override;

private:
    // The link as typed, under the id given (0: a new one).
    Bookmark typedLink(int id) const;
    std::string prePopName_, prePopURL_;
    std::shared_ptr<TextField> txtName_, txtUrl_;
};

}  // namespace quiven
