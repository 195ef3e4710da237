/*
 * Holds the program's single download list, created on first use by shared(), as shared_ptr tasks
 * that FileDownload builds from storage. Lookups go by fileDownloadID, and insertFirst ignores a
 * pointer already listed. The start and stop passes iterate over copies, so a task that changes
 * tasks_ while starting or stopping does not disturb the loop.
 */
#include "DownloadList.h"

#include <algorithm>

#include "FileDownload.h"
#include "platform/foundation/NotificationCenter.h"

namespace quiven {

DownloadList& DownloadList::shared() {
    static DownloadList list;
    return list;
}

void DownloadList::insertFirst(std::shared_ptr<FileDownload> task) {
    if (std::find(tasks_.begin(), tasks_.end(), task) != tasks_.end()) return;
    tasks_.insert(tasks_.begin(), std::move(task));
}

std::shared_ptr<FileDownload> DownloadList::removeTaskWithID(int id) {
    auto it = std::find_if(tasks_.begin(), tasks_.end(), [id](const auto& t) { return t->fileDownloadID() == id; });
    if (it == tasks_.end()) return nullptr;
    auto task = *it;
    tasks_.erase(it);
    return task;
}

std::shared_ptr<FileDownload> DownloadList::taskWithID(int id) const {
    auto it = std::find_if(tasks_.begin(), tasks_.end(), [id](const auto& t) { return t->fileDownloadID() == id; });
    return it == tasks_.end() ? nullptr : *it;
}

void DownloadList::clear() {
    // Moving out first and then clearing leaves tasks_ empty before any stopDownload runs; a
    // moved-from vector is not otherwise guaranteed empty.
    auto tasks = std::move(tasks_);
    tasks_.clear();
    for (auto& task : tasks) task->stopDownload();
}

void DownloadList::loadStoredDownloads() {
    // Upload rows are dropped before the stored tasks are read, and the old list is stopped before
    // it is replaced.
    FileDownload::clearDropBoxDownloads();
    clear();
    tasks_ = FileDownload::getFileDownloads();
    startAllDownloads();
}

void DownloadList::readStoredDownloadsAgain() {
    std::vector<std::shared_ptr<FileDownload>> tasks;
    for (auto& stored : FileDownload::getFileDownloads()) {
        auto known = taskWithID(stored->fileDownloadID());
        if (!known && (stored->status() == FileDownload::kDownloading ||
                       stored->status() == FileDownload::kStoppedInBackground))
            stored->startDownload();
        // A task already listed keeps its existing object, so its transfer is not started twice;
        // only new tasks whose status shows them running start here.
        tasks.push_back(known ? known : stored);
    }
    // A task not stored (its row lost with the damage) stays listed while this run lasts.
    for (auto& task : tasks_)
        if (std::find(tasks.begin(), tasks.end(), task) == tasks.end()) tasks.push_back(task);
    tasks_ = std::move(tasks);
}

bool DownloadList::restartDownload(int id) {
    auto task = taskWithID(id);
    if (!task) return false;
    task->startDownload();
    NotificationCenter::defaultCenter().postNotificationName("reloadSavedPagesTable", std::any(this));
    return true;
}

void DownloadList::startAllDownloads() {
    auto tasks = tasks_;
    for (auto& task : tasks) {
        if (task->status() == FileDownload::kDownloading || task->status() == FileDownload::kStoppedInBackground)
            task->startDownload();
    }
}

void DownloadList::stopAllDownloads() {
    auto tasks = tasks_;
    for (auto& task : tasks) {
        // Only kDownloading tasks are touched: each is stopped and marked kStoppedInBackground, so
        // startAllDownloads starts it again, and then update() is called.
        if (task->status() != FileDownload::kDownloading) continue;
        task->stopDownload();
        task->setStatus(FileDownload::kStoppedInBackground);
        task->update();
    }
}

}  // namespace quiven
