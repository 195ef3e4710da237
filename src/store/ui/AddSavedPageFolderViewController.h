#pragma once
// The saved-page folder dialog: a new folder's name and place, or an existing folder renamed or moved.

#include <string>

#include "store/ui/AddSavePageItem.h"

namespace quiven {

class AddSavedPageFolderViewController : public AddSavePageItem {
public:
    // A new folder inside `parent`.
    explicit AddSavedPageFolderViewController(int parent);
    // A dialog filled with a folder's values (an existing one when the caller also sets edit mode).
    AddSavedPageFolderViewController(const std::string& itemName, int savedPageID, int parent, int savedPageIndex);

    void viewDidLoad() override;
    void createBookmark() override;
    void updateBookmark() override;
};

}  // namespace quiven
