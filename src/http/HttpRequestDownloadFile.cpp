#include "http/HttpRequest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "http/HttpRequestInternal.h"
#include "platform/foundation/FileMove.h"

// Downloading to a file: the temporary file the body is written to, resuming it with a range, and moving it to its
// destination (inflated when the body came compressed).

namespace fs = std::filesystem;

namespace quiven {

using namespace http_detail;

// Returns false when the server answered another range than the partial file needs: the transfer stops and starts
// the file over.
bool HttpRequest::chooseBodyDestination() {
    if (downloadDestinationPath_.empty() || needsRedirect_) return true;
    // Where the body goes. A file download takes only a successful body; a redirect's or an error's body never
    // lands in the partial or the destination file.
    if (responseStatusCode_ < 200 || responseStatusCode_ >= 300) {
        bodyToMemory_ = true;
    } else if (partialDownloadSize_ != 0 && header(requestHeaders_, "Range")) {
        bool resumed = false;
        if (responseStatusCode_ == 206) {
            const std::string* range = header(responseHeaders_, "Content-Range");
            // "bytes <first>-<last>/<whole size>", the size "*" when the server does not know it.
            std::uint64_t start = 0, last = 0, total = 0;
            const int parts =
                range ? std::sscanf(range->c_str(), "bytes %" SCNu64 "-%" SCNu64 "/%" SCNu64, &start, &last, &total)
                      : 0;
            if (parts < 3) total = 0;
            // A server that ignored If-Range may send the rest of another version: its validator tells, and
            // without one the whole size does.
            if (parts >= 1 && start == partialDownloadSize_ &&
                sameVersion(resumeValidator_, resumeTotalSize_, total, responseHeaders_)) {
                resumed = true;
                if (resumeTotalSize_ == 0) resumeTotalSize_ = total;
            } else {
                needsRangeRestart_ = true;
                requestReceivedResponseHeaders();
                return false;
            }
        }
        if (resumed) {
            appendDownload_ = true;
        } else {
            incrementDownloadSizeBy(-static_cast<std::int64_t>(partialDownloadSize_.load()));
            partialDownloadSize_ = 0;
        }
    }
    // A body that starts the partial file names its version, which a later resume asks for.
    if (allowResumeForFileDownloads_ && !bodyToMemory_ && !appendDownload_) {
        resumeValidator_ = resumeValidatorOf(responseHeaders_);
        const std::string* length = header(responseHeaders_, "Content-Length");
        resumeTotalSize_ = length ? std::strtoull(length->c_str(), nullptr, 10) : 0;
    }
    return true;
}

std::string HttpRequest::resumeValidatorOf(const HttpHeaders& headers) {
    // If-Range takes only a strong validator: a weak entity tag does not name the bytes.
    const std::string* etag = header(headers, "ETag");
    if (etag && !etag->empty() && etag->rfind("W/", 0) != 0) return *etag;
    const std::string* modified = header(headers, "Last-Modified");
    return modified ? *modified : std::string();
}

bool HttpRequest::sameVersion(const std::string& validator, std::uint64_t total, std::uint64_t theirTotal,
                              const HttpHeaders& headers) {
    const bool entityTag = validator.rfind("\"", 0) == 0;
    const std::string* theirs = header(headers, entityTag ? "ETag" : "Last-Modified");
    if (theirs && *theirs != validator) return false;
    if (total != 0 && theirTotal != 0 && total != theirTotal) return false;
    return theirs || (total != 0 && theirTotal == total);
}

std::string HttpRequest::resumeValidator() const {
    std::lock_guard lock(cancelledLock_);
    return resumeValidator_;
}

void HttpRequest::setResumeValidator(const std::string& v) {
    std::lock_guard lock(cancelledLock_);
    resumeValidator_ = v;
}

std::uint64_t HttpRequest::resumeTotalSize() const {
    std::lock_guard lock(cancelledLock_);
    return resumeTotalSize_;
}

void HttpRequest::setResumeTotalSize(std::uint64_t size) {
    std::lock_guard lock(cancelledLock_);
    resumeTotalSize_ = size;
}

// Asks for the rest of a partial download, if there is one to resume.
void HttpRequest::requestRestOfPartialDownload() {
    updatePartialDownloadSize();
    if (partialDownloadSize_ == 0) return;
    if (resumeValidator_.empty()) {
        // Without If-Range the rest could come from another version than the partial file's: start over.
        partialDownloadSize_ = 0;
        requestHeaders_.erase("Range");
        requestHeaders_.erase("If-Range");
        return;
    }
    requestHeaders_["Range"] = "bytes=" + std::to_string(partialDownloadSize_.load()) + "-";
    requestHeaders_["If-Range"] = resumeValidator_;
}

void HttpRequest::closeDownloadFile() {
    if (fileDownloadFd_ >= 0) {
        ::close(fileDownloadFd_);
        fileDownloadFd_ = -1;
    }
}

bool HttpRequest::openDownloadFile() {
    // The file is opened once and written once: reopening a new file with truncation makes some file systems
    // (ext4 among them) flush it to disk on close, which costs a download a good part of its speed.
    if (temporaryFileDownloadPath_.empty()) {
        temporaryFileDownloadPath_ = makeTemporaryFile("download", &fileDownloadFd_);
        if (temporaryFileDownloadPath_.empty()) {
            fileError_ = fileError("Unable to create a temporary file", std::error_code(errno, std::generic_category()));
            return false;
        }
        return true;
    }
    if (allowResumeForFileDownloads_ && appendDownload_) {
        fileDownloadFd_ =
            ::open(temporaryFileDownloadPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    } else {
        // A fresh file in place of an old one, rather than the old one truncated (see above).
        ::unlink(temporaryFileDownloadPath_.c_str());
        fileDownloadFd_ = ::open(temporaryFileDownloadPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (fileDownloadFd_ < 0) {
        fileError_ = fileError("Unable to write to file at path '" + temporaryFileDownloadPath_ + "'",
                               std::error_code(errno, std::generic_category()));
        return false;
    }
    return true;
}

bool HttpRequest::writeToDownloadFile(const char* bytes, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fileDownloadFd_, bytes + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            fileError_ = fileError("Unable to write to file at path '" + temporaryFileDownloadPath_ + "'",
                                   std::error_code(errno, std::generic_category()));
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    return true;
}

std::optional<Error> HttpRequest::moveDownloadedFile() {
    std::error_code ec;
    if (isResponseCompressed()) {
        int result = uncompressZippedDataFromFile(temporaryFileDownloadPath_, downloadDestinationPath_);
        std::optional<Error> err;
        if (result != 0) {
            char text[64];
            std::snprintf(text, sizeof text, "%hi", static_cast<short>(result));
            err = fileError("Decompression of " + temporaryFileDownloadPath_ + " failed with code " + text, {});
        }
        removeTemporaryDownloadFile();
        return err;
    }
    std::optional<Error> err;
    if (fs::exists(downloadDestinationPath_, ec)) {
        fs::remove(downloadDestinationPath_, ec);
        if (ec) err = fileError("Unable to remove file at path '" + downloadDestinationPath_ + "'", ec);
    }
    if (!err) {
        ec = moveFile(temporaryFileDownloadPath_, downloadDestinationPath_);
        if (ec)
            err = fileError("Failed to move file from '" + temporaryFileDownloadPath_ + "' to '" +
                                downloadDestinationPath_ + "'",
                            ec);
    }
    // A body that cannot be placed is of no further use.
    if (err) ::unlink(temporaryFileDownloadPath_.c_str());
    temporaryFileDownloadPath_.clear();
    return err;
}

void HttpRequest::restartWithoutRange() {
    // The server answered a different range than the partial file needs: start the file over.
    destroyReadStream();
    closeDownloadFile();
    if (!temporaryFileDownloadPath_.empty()) {
        std::error_code ec;
        fs::remove(temporaryFileDownloadPath_, ec);
    }
    if (partialDownloadSize_ != 0) incrementDownloadSizeBy(-static_cast<std::int64_t>(partialDownloadSize_.load()));
    partialDownloadSize_ = 0;
    requestHeaders_.erase("Range");
    requestHeaders_.erase("If-Range");
    startRequest();
}

void HttpRequest::updatePartialDownloadSize() {
    if (!allowResumeForFileDownloads_ || downloadDestinationPath_.empty() || temporaryFileDownloadPath_.empty()) return;
    std::error_code ec;
    if (!fs::exists(temporaryFileDownloadPath_, ec)) return;
    auto size = fs::file_size(temporaryFileDownloadPath_, ec);
    if (ec) {
        failWithError(fileError("Failed to get attributes for file at path '" + temporaryFileDownloadPath_ + "'", ec));
        return;
    }
    partialDownloadSize_ = size;
}

void HttpRequest::removeTemporaryDownloadFile() {
    if (temporaryFileDownloadPath_.empty()) return;
    std::error_code ec;
    if (fs::exists(temporaryFileDownloadPath_, ec)) {
        fs::remove(temporaryFileDownloadPath_, ec);
        if (ec) failWithError(fileError("Failed to delete file at path '" + temporaryFileDownloadPath_ + "'", ec));
    }
    temporaryFileDownloadPath_.clear();
}

}  // namespace quiven
