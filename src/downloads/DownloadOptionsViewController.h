#pragma once
// What can be done with one downloaded file: view it in a tab, upload it, mail it, open it in another application,
// rename or move it.

#include <memory>
#include <string>

#include "downloads/AddDownloadViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace quiven {

class DocumentInteraction;

class DownloadOptionsViewController : public ViewController,
                                      public TableViewDataSource,
                                      public TableViewDelegate,
                                      public FilePathListener {
public:
    static constexpr std::uint64_t kMaxMailSize = 15000000;
    static constexpr long kMailTooBigTag = 3434;

    explicit DownloadOptionsViewController(const std::string& filePath);

    const std::string& filePath() const { return filePath_; }
    std::shared_ptr<TableView> tableView() const { return tableView_; }
    std::shared_ptr<AlertView> currentAlert() const { return alert_; }
    std::shared_ptr<DocumentInteraction> documentInteraction() const { return docController_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    std::size_t numberOfSectionsInTableView(TableView&) override { return 2; }
    std::size_t numberOfRowsInSection(TableView&, std::size_t section) override { return section == 0 ? 1 : 5; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    void didSelectRowAtIndexPath(TableView&, IndexPath indexPath) override;

    void viewPage();
    void sendDropBox();
    void emailIt();
    void displayComposerSheet();
    void openInExternalApp();
    void displayEditForm();
    void newPath(const std::string& path) override;
    void closeView();

private:
    void showAlert(std::shared_ptr<AlertView> alert);
    std::string filePath_;
    std::shared_ptr<TableView> tableView_;
    std::shared_ptr<AlertView> alert_;
    std::shared_ptr<DocumentInteraction> docController_;
};

}  // namespace quiven
