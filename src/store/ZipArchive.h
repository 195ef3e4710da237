#pragma once
// Reads every entry of a zip archive into a folder (optionally with a password) and writes archives, over minizip.
// One instance is used by one thread at a time.

#include <string>

#include "platform/foundation/Value.h"

namespace quiven {

// Optional callbacks of an extraction; the defaults are what happens without a delegate.
class ZipArchiveDelegate {
public:
    virtual ~ZipArchiveDelegate() = default;
    // Asked before an existing file is replaced (only when extraction does not overwrite anyway).
    virtual bool OverWriteOperation(const std::string& /*path*/) { return true; }
    // Told about a failure while extracting.
    virtual void ErrorMessage(const std::string& /*message*/) {}
};

class ZipArchive {
public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    void setDelegate(ZipArchiveDelegate* delegate) { delegate_ = delegate; }
    ZipArchiveDelegate* delegate() const { return delegate_; }

    // Midnight of 1 January 1980 in the local time zone, the origin of zip times.
    Date Date1980() const;
    bool OverWrite(const std::string& path);
    void OutputErrorMessage(const std::string& message);

    // Reading. An empty password means none.
    bool UnzipOpenFile(const std::string& archivePath, const std::string& password);
    bool UnzipOpenFile(const std::string& archivePath);
    // Extracts every entry below `folder`. False (and the delegate told) as soon as an entry cannot be read
    // whole, cannot be written, or would land outside `folder`; entries before it stay, and no partial file of
    // the failing entry is left (an existing file it would have replaced is kept).
    bool UnzipFileTo(const std::string& folder, bool overWrite);
    bool UnzipCloseFile();

    // Writing. An existing archive file is replaced. A password encrypts every entry added afterwards
    // (traditional zip encryption).
    bool CreateZipFile2(const std::string& archivePath, const std::string& password);
    bool CreateZipFile2(const std::string& archivePath);
    // Adds the file at `path` as the entry `newname`, deflated, dated with the file's modification time.
    bool addFileToZip(const std::string& path, const std::string& newname);
    bool CloseZipFile2();

private:
    enum class EntryResult { Done, Failed };
    EntryResult extractCurrentEntry(const std::string& folder, bool overWrite);

    void* zipFile_ = nullptr;  // minizip writer
    void* unzFile_ = nullptr;  // minizip reader
    std::string password_;
    ZipArchiveDelegate* delegate_ = nullptr;
};

}  // namespace quiven
