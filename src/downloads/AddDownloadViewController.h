#pragma once
// The new-download form (name, address, folder), the rename-or-move form of a file, and the save-the-page form.

#include "downloads/AddDownloadItem.h"

namespace quiven {

class CurrentPageSource;

// Told the new path of a renamed or moved file.
class FilePathListener {
public:
    virtual ~FilePathListener() = default;
    virtual void newPath(const std::string& path) = 0;
};

class AddDownloadViewController : public AddDownloadItem {
public:
    struct Location {};
    static constexpr Location location{};

    // A new download (or, without isPartialDownload, the current page saved); an empty parent is the document folder.
    AddDownloadViewController(const std::string& itemName, const std::string& urlString, const std::string& parent);
    // The rename-or-move form of the file at the location (edit mode).
    AddDownloadViewController(Location, const std::string& fileLocation, FilePathListener* callback);

    bool isPartialDownload() const { return isPartialDownload_; }
    void setIsPartialDownload(bool on) { isPartialDownload_ = on; }
    // Where the save-page form takes the page from (not owned).
    void setPageSource(CurrentPageSource* source) { pageSource_ = source; }
    std::shared_ptr<TextField> txtName() const { return txtName_; }
    std::shared_ptr<TextField> txtPath() const { return txtPath_; }

    void viewDidLoad() override;
    std::size_t numberOfRowsInSection(TableView&, std::size_t section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    void createBookmark(bool force) override;
    void updateBookmark(bool force) override;

private:
    std::string path_;
    std::string prePopName_;
    bool isPartialDownload_ = false;
    FilePathListener* callback_ = nullptr;
    CurrentPageSource* pageSource_ = nullptr;
    std::shared_ptr<TextField> txtName_, txtPath_;
};

}  // namespace quiven
