#pragma once
// The row of one unfinished download: name, address, size, status text or progress bar, and a button to pause or
// restart. The task pushes its progress here; the buttons act on the task with the row's id.

#include <memory>
#include <string>

#include "downloads/FileDownload.h"
#include "platform/ui/TableViewCell.h"

namespace quiven {

class Button;
class Label;
class ProgressView;

class DownloadTableviewCell : public TableViewCell, public FileDownloadRowView {
public:
    explicit DownloadTableviewCell(const std::string& reuseIdentifier = "dlcell");

    std::shared_ptr<Label> name, path, size_text, status_text;
    std::shared_ptr<ProgressView> progressView;
    double file_size = 0;
    double size_downloaded = 0;
    int status = 0;
    void setDownloadID(int id) { downloadID_ = id; }
    int downloadID() const override { return downloadID_; }

    void formatCell(FileDownload& task);
    void formatSizeText();
    void setActionButton(FileDownload& task);
    void setStatusText();
    static std::string stringFromFileSize(double bytes);
    void updateProgressView(double progress, double partialDownloadSize, double fullSize) override;
    void restartButtonPressed();
    void closeButtonPressed();

    // The accessory button and the image it shows; null when the row has none.
    std::shared_ptr<Button> actionButton() const { return actionButton_; }
    const std::string& actionImageName() const { return actionImageName_; }

private:
    int downloadID_ = 0;
    std::shared_ptr<Button> actionButton_;
    std::shared_ptr<Button> previousButton_;
    std::string actionImageName_;
};

}  // namespace quiven
