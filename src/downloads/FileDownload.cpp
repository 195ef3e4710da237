#include "FileDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <random>

#include "DownloadList.h"
#include "common/BaseURL.h"
#include "common/BrowserUserAgents.h"
#include "common/TextUtil.h"
#include "http/HttpURL.h"
#include "platform/foundation/FileMove.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "store/Statement.h"

namespace quiven {

namespace fs = std::filesystem;

namespace {

constexpr const char* kReload = "reloadSavedPagesTable";

// Every task alive, so that a new name can avoid the names unfinished tasks will take.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::vector<const FileDownload*>& registry() {
    static std::vector<const FileDownload*> r;
    return r;
}

// Tables of earlier releases have no validator column: it is added (NULL: their partial files start over).
bool createTable(const DataBase::Session& db) {
    if (!db.exec("CREATE TABLE IF NOT EXISTS \"downloads\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                 "\"savedPageID\" INTEGER, \"name\" VARCHAR NOT NULL, \"path\" VARCHAR NOT NULL, \"status\" INTEGER, "
                 "size double, size_downloaded double, savePath VARCHAR, validator VARCHAR)"))
        return false;
    bool hasColumn = false;
    {
        Statement st(db.handle(), "SELECT 1 FROM pragma_table_info('downloads') WHERE name = 'validator'");
        hasColumn = st.stepRow();
    }
    return hasColumn || db.exec("ALTER TABLE \"downloads\" ADD COLUMN validator VARCHAR");
}

bool ensureTable(const DataBase::Session& db) {
    static DataBase::KnownTable table;
    return table.ensure([&] { return createTable(db); });
}

void removeAll(std::string& s, const std::string& what) {
    for (std::size_t pos; (pos = s.find(what)) != std::string::npos;) s.erase(pos, what.size());
}

// The extension as the platform reads it: the text after the last "." of the last component ("" for none or for a
// leading dot only).
std::string withoutExtension(const std::string& name) {
    std::string ext = fileExtension(name);
    return ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
}

std::uint64_t fileSize(const std::string& path) {
    std::error_code ec;
    auto n = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(n);
}

// Writes the bytes beside the target, then puts the file in its place.
bool writeWhole(const std::string& path, const std::string& bytes) {
    // The side file's name must fit as well when the target's fills a name.
    const fs::path target(path);
    const std::string side = (target.parent_path() / fitFileName(target.filename().string() + ".writing")).string();
    int fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    bool ok = done == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (ok) ok = ::rename(side.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(side.c_str());
    return ok;
}

// How many numbered names a task tries before it gives up on finding a free one.
constexpr int kMaxNumberedNames = 10000;

// A stored row is outside input: its name must be one plain file name (what safeFileName keeps as it is) and its
// folder the downloads folder or one inside it (written with its closing "/", the name is joined to it as text).
bool isSoundStoredRow(const std::string& name, const std::string& folder) {
    if (name.empty() || FileDownload::safeFileName(name) != name) return false;
    if (folder.empty()) return true;
    if (folder.back() != '/') return false;
    for (unsigned char c : folder)
        if (c < 0x20 || c == 0x7f) return false;
    const fs::path path(folder);
    if (!path.is_absolute()) return false;
    for (const auto& part : path)
        if (part == "." || part == "..") return false;
    return FileDownload::isInDownloadsFolder(folder);
}

constexpr const char* kSelectColumns =
    "SELECT id, name, path,status, size, size_downloaded , savePath , savedPageID, validator FROM downloads";

}  // namespace

FileDownload::FileDownload(int primaryKey) : fileDownloadID_(primaryKey) {
    std::lock_guard lock(registryMutex());
    registry().push_back(this);
}

FileDownload::~FileDownload() {
    if (dlRequest_) {
        dlRequest_->setDelegate(nullptr);
        dlRequest_->setDownloadProgressDelegate(nullptr);
        dlRequest_->cancel();
    }
    std::lock_guard lock(registryMutex());
    auto& r = registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

// ---- Table and queries ----

bool FileDownload::versionFourUpdate() {
    DataBase::Session db;
    if (!db) return false;
    if (!createTable(db)) {
        Logf("was unable to create downloads table table '%s'", db.errorMessage().c_str());
        return false;
    }
    return true;
}

void FileDownload::clearDropBoxDownloads() {
    DataBase::Session db;
    if (!db || !ensureTable(db)) return;
    Statement st(db.handle(), "delete from downloads where savedPageId = ?");
    st.bindInt(1, kUploadRow);
    st.step();
}

static std::vector<std::shared_ptr<FileDownload>> selectTasks(const std::string& sql, std::optional<int> arg,
                                                              bool firstOnly) {
    std::vector<std::shared_ptr<FileDownload>> out;
    DataBase::readWhole([&](const DataBase::Session& db) {
        out.clear();
        if (!ensureTable(db)) return false;
        Statement st(db.handle(), sql);
        if (!st.ok()) return false;
        if (arg) st.bindInt(1, *arg);
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            auto task = std::make_shared<FileDownload>(st.integer(0));
            task->setName(st.text(1).value_or(""));
            task->setPath(st.text(2).value_or(""));
            task->setStatus(st.integer(3));
            task->setFile_size(static_cast<double>(st.int64(4)));
            task->setSize_downloaded(static_cast<double>(st.int64(5)));
            task->setSavePath(st.text(6).value_or(""));
            task->setSavedPageID(st.integer(7));
            task->setValidator(st.text(8).value_or(""));
            out.push_back(std::move(task));
            if (firstOnly) return true;
        }
        return rc == SQLITE_DONE;
    });
    return out;
}

std::vector<std::shared_ptr<FileDownload>> FileDownload::getFileDownloads() {
    auto tasks = selectTasks(std::string(kSelectColumns) + " ORDER BY id DESC", std::nullopt, false);
    std::vector<std::shared_ptr<FileDownload>> sound;
    for (auto& task : tasks) {
        // Upload rows name the file to send, anywhere, and are never resumed.
        if (task->savedPageID() == kUploadRow || isSoundStoredRow(task->name(), task->savePath())) {
            sound.push_back(std::move(task));
            continue;
        }
        Logf("Dropped stored download %d: its name is not one file in the downloads folder", task->fileDownloadID());
        DataBase::Session db;
        if (!db) continue;
        Statement st(db.handle(), "delete from downloads where id = ?");
        st.bindInt(1, task->fileDownloadID());
        st.step();
        std::error_code ec;
        fs::remove(task->tempFileSavePath(), ec);
        fs::remove(task->finishedFilePath(), ec);
    }
    return sound;
}

std::shared_ptr<FileDownload> FileDownload::getFileDownloadData(int id) {
    auto v = selectTasks(std::string(kSelectColumns) + " WHERE id = ?", id, true);
    return v.empty() ? nullptr : v.front();
}

std::shared_ptr<FileDownload> FileDownload::getPrimaryKeyFromPageId(int savedPageID) {
    auto v = selectTasks(std::string(kSelectColumns) + " WHERE savedPageID = ?", savedPageID, true);
    return v.empty() ? nullptr : v.front();
}

void FileDownload::deleteOldTempDownloads() {
    std::vector<std::string> owned;
    for (const auto& task : getFileDownloads()) owned.push_back(fs::path(task->tempFileSavePath()).filename());
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Paths::library(), ec)) {
        const std::string name = entry.path().filename();
        if (name.rfind("tempDL_", 0) != 0) continue;
        if (std::find(owned.begin(), owned.end(), name) != owned.end()) continue;
        std::error_code rec;
        fs::remove(entry.path(), rec);
        LogDebugf("fileSavePath:%s", entry.path().c_str());
    }
}

bool FileDownload::isInDownloadsFolder(const std::string& folder, bool mustExist) {
    // Judged where the system would go: a symbolic link on the way counts by where it points, wherever it lies.
    std::error_code ec;
    const fs::path documents = fs::canonical(Paths::documents(), ec);
    if (ec || folder.find('\0') != std::string::npos) return false;
    const fs::path resolved = mustExist ? fs::canonical(folder, ec) : fs::weakly_canonical(folder, ec);
    if (ec) return false;
    auto [end, at] = std::mismatch(documents.begin(), documents.end(), resolved.begin(), resolved.end());
    return end == documents.end();
}

// ---- Names ----

std::string FileDownload::createdNameForUntitledDownload(const std::string& url) {
    // The last part of the address's path as a person reads it, its extension as it is (what the reply is decides
    // only a name without one): a folder's own name for an address ending in "/", the host's for a site's root.
    const auto parsed = HttpURL::parse(withHTTPScheme(url));
    if (!parsed) return safeFileName("");
    std::string path = parsed->path;
    while (!path.empty() && path.back() == '/') path.pop_back();
    std::string last = path.substr(path.find_last_of('/') + 1);
    if (last.empty()) last = parsed->host;
    return safeFileName(BaseURL::urlDecodeValue(last));
}

std::string FileDownload::safeFileName(const std::string& name) {
    std::string s = name;
    auto sep = s.find_last_of("/\\");
    if (sep != std::string::npos) s = s.substr(sep + 1);
    s.erase(std::remove_if(s.begin(), s.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
            s.end());
    s = fitFileName(std::move(s));
    if (s.empty() || s == "." || s == "..") return "Untitled";
    return s;
}

std::optional<std::string> FileDownload::checkForBetterNameFromHeaders(const HttpHeaders& headers) {
    auto cd = headers.find("Content-Disposition");
    if (cd != headers.end()) {
        const std::string& v = cd->second;
        if (v.find("filename") == std::string::npos) return std::nullopt;
        auto cleaned = [](std::string s) {
            removeAll(s, " \"");
            removeAll(s, "\"");
            return s;
        };
        // The value ends at the next parameter, unless it is quoted.
        auto value = [](std::string s) {
            auto start = s.find_first_not_of(' ');
            if (start != std::string::npos && s[start] == '"') {
                auto close = s.find('"', start + 1);
                return close == std::string::npos ? s : s.substr(0, close + 1);
            }
            auto semi = s.find(';');
            return semi == std::string::npos ? s : s.substr(0, semi);
        };
        if (v.find("*=") != std::string::npos) {
            auto quotes = v.find("''");
            std::string rest = quotes != std::string::npos ? v.substr(quotes + 2) : v.substr(v.find("*=") + 2);
            std::string s = cleaned(value(rest));
            removeAll(s, "#");
            return s;
        }
        auto eq = v.find('=');
        if (eq == std::string::npos) return std::nullopt;
        return cleaned(value(v.substr(eq + 1)));
    }
    std::string ext = fileExtension(name_);
    removeAll(name_, "#");
    auto ct = headers.find("Content-Type");
    if (ext.empty() && ct != headers.end() && ct->second.find("html") != std::string::npos) return name_ + ".html";
    return std::nullopt;
}

std::string FileDownload::dirForFile() const {
    if (!savePath_.empty()) return savePath_;
    return Paths::documents().string() + "/";
}

std::string FileDownload::fileSavePath() const { return dirForFile() + name_; }

std::string FileDownload::tempFileSavePath() const {
    if (fileDownloadID_ != 0) return (Paths::library() / ("tempDL_" + std::to_string(fileDownloadID_))).string();
    // A task without a row still needs a partial file of its own.
    if (unsavedTempName_.empty()) {
        static std::atomic<unsigned> counter{0};
        std::random_device rd;
        const_cast<FileDownload*>(this)->unsavedTempName_ =
            "tempDL_0_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_" + std::to_string(rd());
    }
    return (Paths::library() / unsavedTempName_).string();
}

std::string FileDownload::finishedFilePath() const { return tempFileSavePath() + ".done"; }

bool FileDownload::renameIfExists() {
    auto taken = [this](const std::string& path) {
        // The system would see a shorter path than this one: nothing may be written there.
        if (path.find('\0') != std::string::npos) return true;
        if (fs::exists(fs::symlink_status(path))) return true;
        std::lock_guard lock(registryMutex());
        for (const FileDownload* other : registry()) {
            if (other == this || other->savedPageID_ != 0 || other->status_ == kFinished || other->name_.empty())
                continue;
            if (other->fileDownloadID_ == 0 && !other->dlRequest_) continue;  // not yet holding a name
            if (other->fileSavePath() == path) return true;
        }
        return false;
    };
    for (int n = 1; taken(fileSavePath()); ++n) {
        if (n > kMaxNumberedNames) {
            Logf("No free name for the download '%s'", name_.c_str());
            return false;
        }
        std::string base = name_;
        removeAll(base, "(" + std::to_string(n - 1) + ")");
        // The number goes in front of the extension, so it must not be what a long name loses.
        const std::string number = "(" + std::to_string(n) + ")";
        const std::string fitted = fitFileName(base, kMaxFileNameBytes - number.size());
        const std::string ext = fileExtension(fitted);
        name_ = withoutExtension(fitted) + number + (ext.empty() ? "" : "." + ext);
    }
    return true;
}

// ---- Rows ----

bool FileDownload::add() {
    DataBase::Session db;
    if (!db || !ensureTable(db)) return false;
    Statement st(db.handle(),
                 "INSERT INTO downloads(name,path,status,size,size_downloaded,savePath, savedPageID, validator) "
                 "VALUES(?, ?, 0,0,0,?, ?, ?);");
    if (!st.ok()) {
        Logf("error creatind download data. '%s'", st.errorMessage().c_str());
        return false;
    }
    st.bindText(1, name_).bindText(2, path_).bindText(3, savePath_).bindInt(4, savedPageID_).bindText(5, validator_);
    if (!st.stepDone()) {
        Logf("Error while inserting data. '%s'", db.errorMessage().c_str());
        return false;
    }
    const auto id = db.insertedID("downloads");
    if (!id) return false;
    fileDownloadID_ = *id;
    return true;
}

bool FileDownload::update() {
    DataBase::Session db;
    if (!db || !ensureTable(db)) return false;
    Statement st(db.handle(), "UPDATE downloads SET status=?, size=?, size_downloaded=?, savePath=?, name=?, "
                              "validator=? WHERE id=?;");
    if (!st.ok()) {
        Log("Something went wrong updating filter");
        return false;
    }
    // Byte counts are whole numbers; the REAL column keeps them exactly up to 2^53, beyond any 32-bit limit.
    st.bindInt(1, status_)
        .bindInt(2, static_cast<std::int64_t>(fileSize_))
        .bindInt(3, static_cast<std::int64_t>(sizeDownloaded_))
        .bindText(4, savePath_)
        .bindText(5, name_)
        .bindText(6, validator_)
        .bindInt(7, fileDownloadID_);
    if (!st.stepDone()) {
        Log("Failed to update download");
        return false;
    }
    return true;
}

bool FileDownload::remove() {
    bool ok = false;
    {
        DataBase::Session db;
        if (db && ensureTable(db)) {
            Statement st(db.handle(), "delete from downloads where id = ?");
            st.bindInt(1, fileDownloadID_);
            ok = st.stepDone();
        }
    }
    if (status_ != kFinished) {
        std::error_code ec;
        fs::remove(tempFileSavePath(), ec);
        fs::remove(finishedFilePath(), ec);
    }
    return ok;
}

// ---- Transfers ----

void FileDownload::dropRequest() {
    if (!dlRequest_) return;
    dlRequest_->setDelegate(nullptr);
    dlRequest_->setDownloadProgressDelegate(nullptr);
    dlRequest_->cancel();
    takeValidator(*dlRequest_);
    dlRequest_.reset();
}

void FileDownload::takeValidator(const HttpRequest& request) {
    // The request keeps the version of what its partial file holds, under the lock its writes take; read after a
    // cancel it is final, whether or not the headers' report has reached this thread. The version's whole size goes
    // with it: a server that ignores If-Range and names no version is known by it.
    validator_ = request.resumeValidator();
    fileSize_ = static_cast<double>(request.resumeTotalSize());
}

void FileDownload::startDownload() {
    if (savedPageID_ == kUploadRow) return;
    dropRequest();
    auto request = HttpRequest::requestWithURL(path_);
    dlRequest_ = request;
    request->setDelegate(this);
    request->setDownloadDestinationPath(finishedFilePath());
    request->setDownloadProgressDelegate(this);
    if (auto agent = BrowserUserAgents::getBrowserUserAgent()) request->addRequestHeader("User-Agent", *agent);
    request->setTemporaryFileDownloadPath(tempFileSavePath());
    request->setAllowResumeForFileDownloads(true);
    request->setResumeValidator(validator_);  // none: the partial file is started over
    request->setResumeTotalSize(fileSize_ > 0 ? static_cast<std::uint64_t>(fileSize_) : 0);
    request->setNumberOfTimesToRetryOnTimeout(3);
    status_ = kDownloading;
    update();
    request->startAsynchronous();
}

void FileDownload::stopDownload() {
    if (!dlRequest_) return;
    auto request = dlRequest_;
    request->cancel();
    request->setDelegate(nullptr);
    request->setDownloadProgressDelegate(nullptr);
    takeValidator(*request);
    dlRequest_.reset();
    // A request that had already ended on the network thread, its report still on the way, is not cancelled: that
    // report no longer reaches this task, which is stopped all the same.
    if (status_ == kDownloading) {
        status_ = kPaused;
        update();
        postReload(true);
    }
}

void FileDownload::createAndStartDownload() {
    startDownload();
    DownloadList::shared().insertFirst(shared_from_this());
}

std::shared_ptr<FileDownload> FileDownload::createAndStartFileDownload(const std::string& name,
                                                                      const std::string& path) {
    auto task = std::make_shared<FileDownload>(0);
    task->createAndStartFileDownload(name, path, nullptr);
    return task;
}

void FileDownload::createAndStartFileDownload(const std::string& name, const std::string& path,
                                              FileDownloadListener* callback) {
    callback_ = callback;
    std::string decoded = BaseURL::urlDecodeValue(name);
    if (name.empty() || decoded.empty()) decoded = createdNameForUntitledDownload(path);
    path_ = withHTTPScheme(path);
    name_ = safeFileName(decoded);
    savePath_ = Paths::documents().string() + "/";
    renameIfExists();
    add();
    createAndStartDownload();
}

void FileDownload::setProgress(float progress) {
    auto row = tableViewCell_.lock();
    if (!row || row->downloadID() != fileDownloadID_) return;
    if (dlRequest_) {
        sizeDownloaded_ = static_cast<double>(dlRequest_->totalBytesRead() + dlRequest_->partialDownloadSize());
        fileSize_ = static_cast<double>(dlRequest_->contentLength() + dlRequest_->partialDownloadSize());
    } else {
        sizeDownloaded_ = 0;
        fileSize_ = 0;
    }
    row->updateProgressView(progress, sizeDownloaded_, fileSize_);
    update();
}

void FileDownload::requestReceivedResponseHeaders(HttpRequest& request) {
    const int code = request.responseStatusCode();
    if (code < 200 || code >= 300) return;  // an error page names nothing
    HttpHeaders headers = request.responseHeaders();
    takeValidator(request);
    update();  // the version goes with the row, for a resume after a restart
    auto better = checkForBetterNameFromHeaders(headers);
    if (!better) return;
    std::string safe = safeFileName(*better);
    if (callback_) callback_->updatedNameReceived(safe);
    name_ = safe;
    renameIfExists();
    update();
    postReload(true);  // the list shows the name the file will have
}

bool FileDownload::placesInDownloadsFolder() const {
    // A folder made or swapped for a link since it was chosen or loaded is judged again where the file lands; the
    // missing part of it is made only once the way to it is known to stay inside.
    if (!isInDownloadsFolder(dirForFile())) return false;
    std::error_code ec;
    fs::create_directories(dirForFile(), ec);
    return isInDownloadsFolder(dirForFile(), true);
}

bool FileDownload::placeFinishedFile() {
    const std::string source = finishedFilePath();
    std::error_code ec;
    if (!placesInDownloadsFolder()) {
        Logf("The folder of the download '%s' leads outside the downloads folder", name_.c_str());
        fs::remove(source, ec);
        return false;
    }
    for (int attempt = 0; attempt < 10000; ++attempt) {
        // A file that appeared under the name meanwhile keeps it, unless the user chose to replace it.
        ec = moveFile(source, fileSavePath(), replacesExisting_ ? MoveMode::kReplace : MoveMode::kExclusive);
        if (!ec) return true;
        if (ec != std::errc::file_exists || replacesExisting_ || !renameIfExists()) break;
    }
    // The finished body cannot be placed: it is not kept (a later start downloads it again).
    fs::remove(source, ec);
    return false;
}

void FileDownload::requestFinished(HttpRequest& request) {
    auto keep = weak_from_this().lock();
    request.setDelegate(nullptr);
    request.setDownloadProgressDelegate(nullptr);
    const int code = request.responseStatusCode();
    if (code < 200 || code >= 300) {
        // The body was an error page; the partial file is kept for a later resume.
        Logf("A download failed with HTTP status %d", code);
        LogDebugf("failed download: %s", path_.c_str());
        status_ = kFailed;
        update();
        postReload(true);
        return;
    }
    if (!placeFinishedFile()) {
        Logf("Could not place the downloaded file at %s", fileSavePath().c_str());
        status_ = kFailed;
        update();
        postReload(true);
        return;
    }
    status_ = kFinished;
    const double size = static_cast<double>(fileSize(fileSavePath()));
    fileSize_ = size;
    sizeDownloaded_ = size;
    finish();
}

void FileDownload::finish() {
    auto keep = weak_from_this().lock();
    remove();
    auto& tasks = DownloadList::shared().activeFileDownloads();
    auto it = std::find_if(tasks.begin(), tasks.end(), [this](const auto& t) { return t.get() == this; });
    if (it != tasks.end()) tasks.erase(it);
    if (callback_) callback_->downloadFinished(fileSavePath());
    NotificationCenter::defaultCenter().postNotificationName(kReload);
}

void FileDownload::requestFailed(HttpRequest& request) {
    takeValidator(request);
    auto error = request.error();
    switch (error ? error->code : 0) {
    case ConnectionFailureErrorType: status_ = kConnectionFailure; break;
    case RequestTimedOutErrorType: status_ = kTimedOut; break;
    case RequestCancelledErrorType: status_ = kPaused; break;
    default: status_ = kFailed; break;
    }
    update();
    postReload(true);
}

void FileDownload::postReload(bool withObject) {
    if (withObject)
        NotificationCenter::defaultCenter().postNotificationName(kReload, std::any(this));
    else
        NotificationCenter::defaultCenter().postNotificationName(kReload);
}

// ---- Page saving ----

void FileDownload::storeCurrentWebPage(CurrentPageSource& source) {
    auto self = shared_from_this();
    std::string content = source.pageSource();
    if (content.empty()) {
        storeCurrentNonWeb();
        return;
    }
    auto data = source.savePageData();
    if (!data) {
        storeCurrentNonWeb();
        return;
    }
    storeWebData(*data);
}

void FileDownload::storeCurrentNonWeb() {
    if (path_.find(".pdf") != std::string::npos) name_ = fitFileName(name_ + ".pdf");
    // A row of its own gives the task its own partial file and lets it resume after a restart.
    if (fileDownloadID_ == 0) add();
    update();
    createAndStartDownload();
}

void FileDownload::storeWebData(const Data& data) {
    auto self = shared_from_this();
    status_ = kFinished;
    name_ = fitFileName(name_ + ".webarchive");
    if (!replacesExisting_) renameIfExists();
    std::string target = fileSavePath();
    const bool inside = placesInDownloadsFolder();
    std::string bytes(data.begin(), data.end());
    // The file is written off the main thread; the row, the list and the screens are told on it.
    Worker::detach([self, target, inside, bytes = std::move(bytes)] {
        bool ok = inside && writeWhole(target, bytes);
        MainQueue::post([self, target, ok] {
            if (ok) {
                const double size = static_cast<double>(fileSize(target));
                self->fileSize_ = size;
                self->sizeDownloaded_ = size;
            } else {
                Logf("Could not write the saved page to %s", target.c_str());
            }
            self->remove();
            self->postReload(true);
        });
    });
}

bool FileDownload::storeCurrentWebPage(const std::string& pageSource) {
    if (!placesInDownloadsFolder()) return false;
    if (!writeWhole(fileSavePath(), utf16WithByteOrderMark(pageSource))) return false;
    const double size = static_cast<double>(fileSize(fileSavePath()));
    fileSize_ = size;
    sizeDownloaded_ = size;
    status_ = kFinished;
    update();
    return true;
}

}  // namespace quiven
