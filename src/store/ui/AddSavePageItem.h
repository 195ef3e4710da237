#pragma once
// The common part of the saved-page dialogs: the item's rows (filled by the subclass), the Location row that shows
// the containing folder and opens the saved-page folder picker, Cancel and Save.

#include <memory>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace quiven {

class AddSavePageItem : public ViewController,
                        public TableViewDataSource,
                        public TableViewDelegate,
                        public TextFieldDelegate {
public:
    // A new item in the folder.
    explicit AddSavePageItem(int parent = 0);

    int savedPageID() const { return savedPageID_; }
    int parentID() const { return parentID_; }
    int savedPageIndex() const { return savedPageIndex_; }
    int rowsInSectionZero() const { return rowsInSectionZero_; }
    bool editMode() const { return editMode_; }
    void setEditMode(bool on) { editMode_ = on; }
    std::shared_ptr<TableView> tableView() const { return tableView_; }
    std::shared_ptr<TextField> txtName() const { return txtName_; }
    std::shared_ptr<AlertView> currentAlert() const { return alert_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    std::size_t numberOfSectionsInTableView(TableView&) override { return 2; }
    std::size_t numberOfRowsInSection(TableView&, std::size_t section) override;
    std::string titleForHeaderInSection(TableView&, std::size_t section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) override;
    // The folder picker's answer.
    void updateParentID(int folder);

    void save_Clicked();
    void cancel_Clicked();
    virtual void createBookmark() {}
    virtual void updateBookmark() {}

    void hideKeyPad();
    bool textFieldShouldReturn(TextField& field) override;

protected:
    // A row of section 0 after the name row.
    virtual std::shared_ptr<TableViewCell> extraCell(IndexPath) { return nullptr; }
    // The name typed, or the fallback when there is none.
    std::string typedName(const std::string& fallback) const;
    // Dismisses the modal screen when the dialog is alone on its stack, else goes back.
    void closeForm();
    bool aloneOnStack();
    // The store refused the change: the dialog stays, with an alert.
    void storeFailed();
    // A stored item's position after an edit: kept in its own folder; in another, the place a new item takes there.
    int positionAfterEdit(int newParent) const;

    int savedPageID_ = 0;
    int parentID_ = 0;
    int savedPageIndex_ = 0;
    int rowsInSectionZero_ = 0;
    bool editMode_ = false;
    std::string prePopName_;
    std::shared_ptr<TableView> tableView_;
    std::shared_ptr<TextField> txtName_;
    std::shared_ptr<AlertView> alert_;
};

}  // namespace quiven
