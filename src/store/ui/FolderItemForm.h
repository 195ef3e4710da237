#pragma once
// What the bookmark editors and the saved-page dialogs share: a table of the item's rows (section 0, filled by the
// subclass) and the Location row (section 1) that shows the containing folder and opens the folder picker, Cancel
// and Save, the text fields' keyboard handling and the alert when the store refuses a change.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace quiven {

class FolderItemForm : public ViewController,
                       public TableViewDataSource,
                       public TableViewDelegate,
                       public TextFieldDelegate {
public:
    int parentID() const { return parentID_; }
    int rowsInSectionZero() const { return rowsInSectionZero_; }
    bool editMode() const { return editMode_; }
    void setEditMode(bool on) { editMode_ = on; }
    std::shared_ptr<TableView> tableView() const { return tableView_; }
    std::shared_ptr<AlertView> currentAlert() const { return alert_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    std::size_t numberOfSectionsInTableView(TableView&) override { return 2; }
    std::size_t numberOfRowsInSection(TableView&, std::size_t section) override;
    std::string titleForHeaderInSection(TableView&, std::size_t section) override;
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) override;
    // The folder picker's answer.
    void updateParentID(int folder);

    virtual void save_Clicked() = 0;
    void cancel_Clicked();

    // Asks every text field among the root view's direct subviews to give up the keyboard.
    virtual void hideKeyPad();
    bool textFieldShouldReturn(TextField& field) override;

protected:
    // A new item in the folder; `storeFailedText` is what the alert says when the store refuses a change.
    FolderItemForm(int parent, std::string storeFailedText);

    // The name the Location row shows for a folder, and the picker that chooses another.
    virtual std::string folderName(int folder) const = 0;
    virtual std::shared_ptr<ViewController> makeFolderPicker(std::function<void(int)> chosen) = 0;
    std::shared_ptr<TableViewCell> locationCell();
    // A field of a section-0 row: Return hides the keyboard.
    std::shared_ptr<TextField> makeField(const std::string& placeholder, const std::string& text);
    // Dismisses the modal screen when the form is alone on its stack, else goes back.
    void closeForm();
    bool aloneOnStack();
    // The store refused the change: the form stays, with an alert.
    void storeFailed();

    int parentID_ = 0;
    int rowsInSectionZero_ = 0;
    bool editMode_ = false;
    std::shared_ptr<TableView> tableView_;
    std::shared_ptr<AlertView> alert_;

private:
    std::string storeFailedText_;
};

}  // namespace quiven
