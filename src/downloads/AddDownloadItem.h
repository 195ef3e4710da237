#pragma once
// The common part of the download forms: a name section filled by the subclass, a Location row that opens the
// folder picker, Cancel and Save, and the warning when the target exists.

#include <memory>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace quiven {

class AddDownloadItem : public ViewController,
                        public TableViewDataSource,
                        public TableViewDelegate,
                        public AlertViewDelegate,
                        public TextFieldDelegate {
public:
    static constexpr long kExistsTag = 34;
    static constexpr long kErrorTag = 35;

    explicit AddDownloadItem(const std::string& parent = {});
    ~AddDownloadItem() override;

    bool editMode() const { return editMode_; }
    void setEditMode(bool on) { editMode_ = on; }
    const std::string& parentDirectory() const { return parentDirectory_; }
    const std::string& fileLocation() const { return fileLocation_; }
    std::shared_ptr<TableView> tableView() const { return tableView_; }
    std::shared_ptr<AlertView> currentAlert() const { return alert_; }

    void loadView() override;
    void viewDidLoad() override;

    std::size_t numberOfSectionsInTableView(TableView&) override { return 2; }
    std::size_t numberOfRowsInSection(TableView&, std::size_t section) override;
    std::string titleForHeaderInSection(TableView&, std::size_t section) override;
    std::shared_ptr<TableViewCell> bookmarkCellForRowAtIndexPath(IndexPath indexPath);
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView&, IndexPath indexPath) override;
    void updateParentID(const std::string& folder);

    void save_Clicked();
    void cancel_Clicked();
    // Warns (with "Replace") when something exists at the path.
    virtual bool checkIfExist(const std::string& path);
    void clickedButtonAtIndex(AlertView& alert, long index) override;
    bool textFieldShouldReturn(TextField& field) override;

    virtual void createBookmark(bool /*force*/) {}
    virtual void updateBookmark(bool /*force*/) {}

    // A name typed for a file or folder: false (and an alert) when it is not one name inside the folder.
    bool validateName(const std::string& name);
    void showError(const std::string& message);
    void closeForm();

protected:
    void showAlert(std::shared_ptr<AlertView> alert);
    std::shared_ptr<TextField> makeField(const std::string& placeholder, const std::string& text);

    int rowsInSectionZero_ = 0;
    bool editMode_ = false;
    std::string parentDirectory_;
    std::string fileLocation_;
    std::shared_ptr<TableView> tableView_;
    std::shared_ptr<AlertView> alert_;
};

}  // namespace quiven
