#pragma once
// The Save Webpage dialog: the page's name, its format ("WebArchive" or "HTML Only", kept in "savePageType") and its
// folder. Save stores the current tab's page under a saving alert that shows the progress and closes the dialog
// when the page is stored. Opened on a stored page, it renames or moves it.

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ProgressView.h"
#include "platform/ui/SegmentedControl.h"
#include "store/SavedPage.h"
#include "store/ui/AddSavePageItem.h"

namespace quiven {

class AddSavedPageViewController : public AddSavePageItem {
public:
    static constexpr const char* kSavePageTypeKey = "savePageType";

    explicit AddSavedPageViewController(int parent);
    // A dialog for a page with that name and address (the current page when the id is 0).
    AddSavedPageViewController(const std::string& itemName, int savedPageID, const std::string& urlString, int parent,
                               int savedPageIndex);
    // Editing a stored page; `callback` hears the page as stored after a change.
    AddSavedPageViewController(const SavedPage& page, std::function<void(const SavedPage&)> callback);

    const std::string& path() const { return path_; }
    std::shared_ptr<SegmentedControl> saveTypeSegmentControl() const { return saveTypeSegmentControl_; }
    std::shared_ptr<ProgressView> progressView() const { return progressView_; }
    // The page being saved (none before Save and after the end).
    const std::optional<SavedPage>& savedPage() const { return savedPage_; }

    void viewDidLoad() override;
    void createBookmark() override;
    void updateBookmark() override;
    void updateProgressBar(float fraction);
    void removeTheLoadingSheet();

protected:
    std::shared_ptr<TableViewCell> extraCell(IndexPath indexPath) override;

private:
    void showSavingAlert();

    std::string path_;
    std::optional<SavedPage> savedPage_;
    std::function<void(const SavedPage&)> callback_;
    std::shared_ptr<SegmentedControl> saveTypeSegmentControl_;
    std::shared_ptr<ProgressView> progressView_;
};

}  // namespace quiven
