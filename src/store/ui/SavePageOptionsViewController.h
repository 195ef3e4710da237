#pragma once
// What can be done with one saved page: view it in the current tab, upload its file to the cloud storage, mail it,
// open it in another application, copy it to Documents, rename or move it.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "store/SavedPage.h"

namespace quiven {

class DocumentInteraction;

class SavePageOptionsViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    static constexpr long kAlertTag = 343;

    explicit SavePageOptionsViewController(const SavedPage& page);

    const SavedPage& page() const { return page_; }
    std::shared_ptr<TableView> savedTableView() const { return tableView_; }
    std::shared_ptr<AlertView> currentAlert() const { return alert_; }
    std::shared_ptr<DocumentInteraction> documentInteraction() const { return docController_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    std::size_t numberOfSectionsInTableView(TableView&) override { return 2; }
    std::size_t numberOfRowsInSection(TableView&, std::size_t section) override { return section == 0 ? 1 : 6; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) override;

    // The stored file, and the name it goes by outside its folder: the page's name (made safe for a file name)
    // with the stored file's extension.
    std::filesystem::path storedFile() const;
    std::string fileName() const;

    void viewPage();
    void sendDropBox();
    void emailIt();
    void openInExternalApp();
    // Copies the stored file into Documents (never over a file already there) and says how it went.
    void copyToFiles();
    void displayEditForm();
    // The page as stored after an edit.
    void newPage(const SavedPage& page);

private:
    void showAlert(const std::string& title, const std::string& message);

    SavedPage page_;
    std::shared_ptr<TableView> tableView_;
    std::shared_ptr<AlertView> alert_;
    std::shared_ptr<DocumentInteraction> docController_;
};

}  // namespace quiven
