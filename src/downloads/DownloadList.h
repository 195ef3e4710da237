#pragma once
// The unfinished downloads of the running program, newest first (the application delegate's
// `activeFileDownloads`), with what the delegate does to them at launch, on restart and in the background.
// Main thread only.

#include <memory>
#include <vector>

namespace quiven {

class FileDownload;

class DownloadList {
public:
    // The program's one list; the application delegate holds it.
    static DownloadList& shared();

    std::vector<std::shared_ptr<FileDownload>>& activeFileDownloads() { return tasks_; }
    const std::vector<std::shared_ptr<FileDownload>>& activeFileDownloads() const { return tasks_; }
    void insertFirst(std::shared_ptr<FileDownload> task);
    // Takes out the first task with that id; null when there is none.
    std::shared_ptr<FileDownload> removeTaskWithID(int id);
    std::shared_ptr<FileDownload> taskWithID(int id) const;
    // Stops every transfer and forgets every task (rows and files stay).
    void clear();

    // Launch: drops the upload rows, loads every stored task and starts those that were running.
    void loadStoredDownloads();
    // Once a damaged database was replaced: the stored tasks the list lacks (read through the damage, or while the new
    // file was built) join it, in their place, and those that were running start; the others go on as they are.
    void readStoredDownloadsAgain();
    // Starts the task with that id and posts "reloadSavedPagesTable"; false when there is none.
    bool restartDownload(int id);
    // Tasks downloading or stopped by the background start (again).
    void startAllDownloads();
    // Running tasks stop and are marked as stopped by the background.
    void stopAllDownloads();

private:
    std::vector<std::shared_ptr<FileDownload>> tasks_;
};

}  // namespace quiven
