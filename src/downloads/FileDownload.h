#pragma once
// One download of an address into a file of the document folder: a row of the table "downloads" and a running
// HttpRequest that writes into a partial file in the Library folder ("tempDL_" and the row id), so that a later start
// resumes where the last one stopped. Everything runs on the main thread except the page-saving variant's file work.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/HttpRequest.h"
#include "store/DataBase.h"

namespace quiven {

// The row of the downloads screen that shows a task's progress.
class FileDownloadRowView {
public:
    virtual ~FileDownloadRowView() = default;
    // The task the row shows now; a task pushes progress only into a row that still shows it.
    virtual int downloadID() const = 0;
    virtual void updateProgressView(double progress, double partialDownloadSize, double fullSize) = 0;
};

// Hears of a better name from the server and of the finished file. Both optional.
class FileDownloadListener {
public:
    virtual ~FileDownloadListener() = default;
    virtual void updatedNameReceived(const std::string& /*name*/) {}
    virtual void downloadFinished(const std::string& /*path*/) {}
};

// What the page-saving variant needs of the current tab (the browser installs it).
class CurrentPageSource {
public:
    virtual ~CurrentPageSource() = default;
    // The page's markup; empty when there is no page.
    virtual std::string pageSource() = 0;
    // The page saved as one archive; none when the web view cannot do that.
    virtual std::optional<Data> savePageData() { return std::nullopt; }
};

class FileDownload : public DataBase,
                     public HttpRequestDelegate,
                     public HttpProgressDelegate,
                     public std::enable_shared_from_this<FileDownload> {
public:
    enum Status {
        kQueued = 0,
        kFinished = 1,
        kFailed = 2,
        kDownloading = 3,
        kPaused = 4,
        kTimedOut = 5,
        kConnectionFailure = 6,
        kStoppedInBackground = 7,
    };
    // savedPageID of a cloud-storage upload row.
    static constexpr int kUploadRow = 2;

    explicit FileDownload(int primaryKey = 0);
    static std::shared_ptr<FileDownload> initWithPrimaryKey(int primaryKey) {
        return std::make_shared<FileDownload>(primaryKey);
    }
    ~FileDownload() override;
    FileDownload(const FileDownload&) = delete;
    FileDownload& operator=(const FileDownload&) = delete;

    // Table and queries.
    static bool versionFourUpdate();
    static void clearDropBoxDownloads();
    // Every stored task, newest first. A row whose name is not one plain file name in the downloads folder
    // (Documents or a folder inside it) is deleted, with a log line.
    static std::vector<std::shared_ptr<FileDownload>> getFileDownloads();
    static std::shared_ptr<FileDownload> getFileDownloadData(int id);
    static std::shared_ptr<FileDownload> getPrimaryKeyFromPageId(int savedPageID);
    // Removes partial files of the Library folder that no stored task owns.
    static void deleteOldTempDownloads();

    // A new download of the address into the document folder, stored, started and put first in the active list.
    // An empty name takes one from the address.
    static std::shared_ptr<FileDownload> createAndStartFileDownload(const std::string& name, const std::string& path);
    void createAndStartFileDownload(const std::string& name, const std::string& path, FileDownloadListener* callback);
    // The name a download without one starts under: the last part of its address, decoded and made one file name.
    static std::string createdNameForUntitledDownload(const std::string& url);

    // Whether the folder, symbolic links resolved, is Documents or inside it (a link that points inside is fine).
    // With mustExist a folder that does not exist is not.
    static bool isInDownloadsFolder(const std::string& folder, bool mustExist = false);
    // A file name that stays inside its folder: the last component of the text, without control characters; "." and
    // ".." and an empty result become "Untitled".
    static std::string safeFileName(const std::string& name);
    // The name a response announces (Content-Disposition, or ".html" for an HTML reply to a name without
    // extension); none when it gives none. May change `name` in memory (the "#" rule).
    std::optional<std::string> checkForBetterNameFromHeaders(const HttpHeaders& headers);

    // Properties.
    int savedPageID() const { return savedPageID_; }
    void setSavedPageID(int v) { savedPageID_ = v; }
    int fileDownloadID() const { return fileDownloadID_; }
    const std::string& name() const { return name_; }
    void setName(const std::string& v) { name_ = v; }
    const std::string& path() const { return path_; }
    void setPath(const std::string& v) { path_ = v; }
    const std::string& savePath() const { return savePath_; }
    void setSavePath(const std::string& v) { savePath_ = v; }
    double file_size() const { return fileSize_; }
    void setFile_size(double v) { fileSize_ = v; }
    double size_downloaded() const { return sizeDownloaded_; }
    void setSize_downloaded(double v) { sizeDownloaded_ = v; }
    int status() const { return status_; }
    void setStatus(int v) { status_ = v; }
    std::shared_ptr<HttpRequest> dlRequest() const { return dlRequest_; }
    // A file form's explicit "Replace": the finished file replaces one of the same name.
    bool replacesExisting() const { return replacesExisting_; }
    void setReplacesExisting(bool v) { replacesExisting_ = v; }
    // The strong ETag or Last-Modified of the partial file's version (stored with the row); "" when unknown, and
    // then the partial file is not resumed.
    const std::string& validator() const { return validator_; }
    void setValidator(const std::string& v) { validator_ = v; }

    std::string dirForFile() const;
    std::string fileSavePath() const;
    std::string tempFileSavePath() const;

    // Makes the name unique among the folder's files and the names other unfinished tasks will take; false when no
    // free name was found within a bounded number of tries.
    bool renameIfExists();
    bool add();
    bool update();
    bool remove();
    void startDownload();
    void stopDownload();
    void createAndStartDownload();
    // The row that shows the task (not owned; a row that goes, or shows another task, gets nothing).
    void setCallBack(const std::shared_ptr<FileDownloadRowView>& row) { tableViewCell_ = row; }
    void setListener(FileDownloadListener* listener) { callback_ = listener; }
    void setProgressNSNumber(float progress) { setProgress(progress); }

    // Page saving: the current page (as an archive when the web view gives one, else fetched again).
    void storeCurrentWebPage(CurrentPageSource& source);
    // Writes the page's markup as UTF-16 into the target file.
    bool storeCurrentWebPage(const std::string& pageSource);
    void updateName() {}

    // HttpProgressDelegate / HttpRequestDelegate
    void setProgress(float progress) override;
    void requestReceivedResponseHeaders(HttpRequest& request) override;
    void requestFinished(HttpRequest& request) override;
    void requestFailed(HttpRequest& request) override;

private:
    void storeWebData(const Data& data);
    void storeCurrentNonWeb();
    // Where the request leaves the finished file until it is placed under its name.
    std::string finishedFilePath() const;
    // Moves the finished file under its name without replacing another file (unless replacesExisting); on failure
    // the finished file is removed and the result is false.
    bool placeFinishedFile();
    // Makes the task's folder if it is missing; false when it is, or would be, outside the downloads folder.
    bool placesInDownloadsFolder() const;
    void finish();
    void dropRequest();
    void takeValidator(const HttpRequest& request);
    void postReload(bool withObject);

    int savedPageID_ = 0;
    int fileDownloadID_ = 0;
    std::string name_;
    std::string path_;
    std::string savePath_;
    double fileSize_ = 0;
    double sizeDownloaded_ = 0;
    int status_ = kQueued;
    bool replacesExisting_ = false;
    std::string validator_;
    std::string unsavedTempName_;  // partial file name of a task without a row
    std::shared_ptr<HttpRequest> dlRequest_;
    std::weak_ptr<FileDownloadRowView> tableViewCell_;
    FileDownloadListener* callback_ = nullptr;
};

}  // namespace quiven
