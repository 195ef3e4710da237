#include "DownloadTableviewCell.h"

#include <cstdio>

#include "downloads/DownloadList.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/View.h"

namespace quiven {

namespace {

std::shared_ptr<Image> actionImage(const std::string& name) {
    if (auto image = Image::imageNamed(name)) return image;
    // Icons of the theme stand in for images the resources lack.
    if (name == "StopDownload.png") return Image::iconNamed("media-playback-pause-symbolic", 20);
    if (name == "FailedDownload.png") return Image::iconNamed("dialog-warning-symbolic", 20);
    return Image::iconNamed("view-refresh-symbolic", 20);
}

}  // namespace

DownloadTableviewCell::DownloadTableviewCell(const std::string& reuseIdentifier)
    : TableViewCell(Style::Default, reuseIdentifier) {
    auto content = contentView();
    content->setFrame({0, 0, 320, 70});
    name = std::make_shared<Label>(Rect{10, 4, 260, 20});
    path = std::make_shared<Label>(Rect{10, 24, 260, 16});
    path->setFont(Font::systemFontOfSize(12));
    size_text = std::make_shared<Label>(Rect{10, 44, 120, 16});
    size_text->setFont(Font::systemFontOfSize(12));
    status_text = std::make_shared<Label>(Rect{130, 44, 150, 16});
    status_text->setFont(Font::systemFontOfSize(12));
    progressView = std::make_shared<ProgressView>(Rect{130, 50, 150, 8});
    for (auto v : {std::static_pointer_cast<View>(name), std::static_pointer_cast<View>(path),
                   std::static_pointer_cast<View>(size_text), std::static_pointer_cast<View>(status_text),
                   std::static_pointer_cast<View>(progressView)}) {
        v->setAutoresizingMask(View::FlexibleWidth);
        content->addSubview(v);
    }
}

void DownloadTableviewCell::formatCell(FileDownload& task) {
    if (task.savedPageID() == FileDownload::kUploadRow) {
        progressView->setHidden(false);
        status_text->setHidden(true);
        size_text->setText("to Dropbox");
        return;
    }
    formatSizeText();
    setActionButton(task);
    setStatusText();
}

void DownloadTableviewCell::setStatusText() {
    const char* text = nullptr;
    switch (status) {
    case 0: text = "Queued"; break;
    case 1: text = "Downloade finished successfully"; break;
    case 2:
    case 5:
    case 6: text = "Download failed"; break;
    case 4: text = "Download was paused"; break;
    default: break;  // 3, 7 and above: the bar
    }
    if (text) {
        progressView->setHidden(true);
        status_text->setText(text);
        status_text->setHidden(false);
    } else {
        progressView->setHidden(false);
        status_text->setHidden(true);
    }
}

void DownloadTableviewCell::setActionButton(FileDownload&) {
    // The button may be the one being pressed: it stays alive until the next change.
    previousButton_ = std::move(actionButton_);
    actionImageName_.clear();
    accessoryView.reset();
    accessoryType = Accessory::None;
    std::function<void()> action;
    switch (status) {
    case 2:
    case 5:
    case 6: actionImageName_ = "FailedDownload.png", action = [this] { restartButtonPressed(); }; break;
    case 3: actionImageName_ = "StopDownload.png", action = [this] { closeButtonPressed(); }; break;
    case 4:
    case 7: actionImageName_ = "ReloadDownload.png", action = [this] { restartButtonPressed(); }; break;
    case 1: accessoryType = Accessory::Checkmark; return;
    default: return;
    }
    actionButton_ = std::make_shared<Button>(Button::Type::Custom, Rect{0, 0, 25, 25});
    actionButton_->setImage(actionImage(actionImageName_));
    actionButton_->addTarget(this, [action](Control&) { action(); }, Control::TouchUpInside);
    accessoryView = actionButton_;
}

void DownloadTableviewCell::formatSizeText() {
    if (file_size == size_downloaded && file_size > 0)
        size_text->setText(stringFromFileSize(file_size));
    else
        size_text->setText(stringFromFileSize(size_downloaded) + "/" + stringFromFileSize(file_size));
}

std::string DownloadTableviewCell::stringFromFileSize(double bytes) {
    char buf[64];
    if (bytes < 1023.0) {
        std::snprintf(buf, sizeof buf, "%i bytes", static_cast<int>(bytes));
        return buf;
    }
    float k = static_cast<float>(bytes) * (1.0f / 1024.0f);
    if (k < 1023.0f) {
        std::snprintf(buf, sizeof buf, "%1.1f KB", static_cast<double>(k));
        return buf;
    }
    float m = k * (1.0f / 1024.0f);
    if (m < 1023.0f) {
        std::snprintf(buf, sizeof buf, "%1.1f MB", static_cast<double>(m));
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%1.1f GB", static_cast<double>(m * (1.0f / 1024.0f)));
    return buf;
}

void DownloadTableviewCell::updateProgressView(double progress, double partialDownloadSize, double fullSize) {
    size_downloaded = partialDownloadSize;
    file_size = fullSize;
    progressView->setProgress(static_cast<float>(progress));
    if (size_text->text() != "to Dropbox") formatSizeText();
}

void DownloadTableviewCell::restartButtonPressed() { DownloadList::shared().restartDownload(downloadID_); }

void DownloadTableviewCell::closeButtonPressed() {
    auto task = DownloadList::shared().taskWithID(downloadID_);
    if (!task) return;
    task->stopDownload();
    task->setStatus(FileDownload::kPaused);
    task->update();
    status = FileDownload::kPaused;
    formatCell(*task);
}

}  // namespace quiven
