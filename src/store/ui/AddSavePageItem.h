#pragma once
// The common part of the saved-page dialogs: the item's rows (filled by the subclass), the Location row that shows
// the containing folder and opens the saved-page folder picker, Cancel and Save.

#include <memory>
#include <string>

#include "store/ui/FolderItemForm.h"

namespace quiven {

class AddSavePageItem : public FolderItemForm {
public:
    // A new item in the folder.
    explicit AddSavePageItem(int parent = 0);

    int savedPageID() const { return savedPageID_; }
    int savedPageIndex() const { return savedPageIndex_; }
    std::shared_ptr<TextField> txtName() const { return txtName_; }

    void viewDidLoad() override;

    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;

    void save_Clicked() override;
    virtual void createBookmark() {}
    virtual void updateBookmark() {}

    void hideKeyPad() override;

protected:
    std::string folderName(int folder) const override;
    std::shared_ptr<ViewController> makeFolderPicker(std::function<void(int)> chosen) override;
    // A row of section 0 after the name row.
    virtual std::shared_ptr<TableViewCell> extraCell(IndexPath) { return nullptr; }
    // The name typed, or the fallback when there is none.
    std::string typedName(const std::string& fallback) const;
    // A stored item's position after an edit: kept in its own folder; in another, the place a new item takes there.
    int positionAfterEdit(int newParent) const;

    int savedPageID_ = 0;
    int savedPageIndex_ = 0;
    std::string prePopName_;
    std::shared_ptr<TextField> txtName_;
};

}  // namespace quiven
