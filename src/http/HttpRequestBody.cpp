/*
 * Holds and sends the request body and builds the outgoing headers. Body data goes either into
 * postBody_ in memory or, when streaming from disk, into a file opened once for writing;
 * buildPostBody closes that file, compresses it or the memory body when asked, measures the length
 * and sets Content-Length. buildRequestHeaders runs once and adds cookies, User-Agent and encoding
 * headers, or copies the main request's headers for a HEAD request. removePostDataFile deletes the
 * body files afterwards.
 */
#include "http/HttpRequest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "http/CookieStorage.h"
#include "http/HttpRequestInternal.h"

// What the request sends: its body (in memory or streamed from a file, maybe compressed) and its headers and
// cookies.

namespace fs = std::filesystem;

namespace quiven {

using namespace http_detail;

// ---- request body ----

void HttpRequest::setPostBody(Data body) {
    postBody_ = std::move(body);
}

void HttpRequest::setupPostBody() {
    // In-memory bodies need no setup; a temporary file is made only when no path was given, and
    // the write descriptor is opened once, truncating earlier content.
    if (!shouldStreamPostDataFromDisk_) return;
    if (postBodyFilePath_.empty()) {
        postBodyFilePath_ = makeTemporaryFile("body");
        didCreateTemporaryPostDataFile_ = true;
    }
    if (postBodyWriteFd_ < 0)
        postBodyWriteFd_ = ::open(postBodyFilePath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

void HttpRequest::appendPostData(std::string_view text) {
    appendPostData(Data(text.begin(), text.end()));
}

void HttpRequest::appendPostData(const Data& data) {
    setupPostBody();
    // Setup runs even for empty data so the body file exists.
    if (data.empty()) return;
    if (!shouldStreamPostDataFromDisk_) {
        postBody_.insert(postBody_.end(), data.begin(), data.end());
        return;
    }
    std::size_t done = 0;
    // Loops over partial writes and retries on EINTR; any other error or a zero write stops it,
    // and the rest of the data is not written.
    while (postBodyWriteFd_ >= 0 && done < data.size()) {
        ssize_t n = ::write(postBodyWriteFd_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

void HttpRequest::appendPostDataFromFile(const std::string& file) {
    setupPostBody();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // Reads in 262144-byte (256 KiB) chunks and appends each through appendPostData, so the copy
    // goes to memory or the body file like any other data; a file that cannot be opened adds
    // nothing.
    Data chunk(262144);
    for (;;) {
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        appendPostData(Data(chunk.begin(), chunk.begin() + n));
    }
    ::close(fd);
}

void HttpRequest::buildPostBody() {
    if (haveBuiltPostBody_) return;
    if (!postBodyFilePath_.empty()) {
        // The writer is closed first so every byte is in the file before its size is measured.
        if (postBodyWriteFd_ >= 0) {
            ::close(postBodyWriteFd_);
            postBodyWriteFd_ = -1;
        }
        std::string measured = postBodyFilePath_;
        // With compression the compressed copy is the one measured, and its length becomes
        // Content-Length.
        if (shouldCompressRequestBody_) {
            compressedPostBodyFilePath_ = makeTemporaryFile("body");
            compressDataFromFile(postBodyFilePath_, compressedPostBodyFilePath_);
            measured = compressedPostBodyFilePath_;
        }
        std::error_code ec;
        auto size = fs::file_size(measured, ec);
        if (ec) {
            failWithError(fileError("Failed to get attributes for file at path '" + measured + "'", ec));
            return;
        }
        postLength_ = size;
    } else if (shouldCompressRequestBody_) {
        compressedPostBody_ = compressData(postBody_);
        postLength_ = compressedPostBody_ ? compressedPostBody_->size() : 0;
    } else {
        postLength_ = postBody_.size();
    }
    // A non-empty body turns GET, DELETE or HEAD into POST; e.g. a GET with a 10-byte body goes
    // out as POST with Content-Length 10. An empty body leaves method and headers alone.
    if (postLength_ != 0) {
        if (requestMethod_ == "GET" || requestMethod_ == "DELETE" || requestMethod_ == "HEAD") requestMethod_ = "POST";
        requestHeaders_["Content-Length"] = std::to_string(postLength_.load());
    }
    haveBuiltPostBody_ = true;
}

void HttpRequest::removePostDataFile() {
    // Deletes the original and compressed files; a failure stops at that path, leaving it and any
    // after it set.
    for (std::string* path : {&postBodyFilePath_, &compressedPostBodyFilePath_}) {
        if (path->empty()) continue;
        std::error_code ec;
        fs::remove(*path, ec);
        if (ec) {
            failWithError(fileError("Failed to delete file at path '" + *path + "'", ec));
            return;
        }
        path->clear();
    }
}

// ---- request headers and cookies ----

void HttpRequest::addRequestHeader(const std::string& name, const std::string& value) {
    requestHeaders_[name] = value;
}

void HttpRequest::buildRequestHeaders() {
    if (haveBuiltRequestHeaders_) return;
    haveBuiltRequestHeaders_ = true;
    auto m = mainRequest_.lock();
    // A HEAD made for a main request copies all of its headers and skips the cookie, User-Agent,
    // encoding and range steps.
    if (m && requestMethod_ == "HEAD") {
        for (auto& [k, v] : m->requestHeaders_) requestHeaders_[k] = v;
        return;
    }
    applyCookieHeader();
    // A User-Agent the caller set is kept; an empty default adds none.
    if (!header(requestHeaders_, "User-Agent")) {
        std::string ua = defaultUserAgentString();
        if (!ua.empty()) requestHeaders_["User-Agent"] = ua;
    }
    if (allowCompressedResponse_) requestHeaders_["Accept-Encoding"] = "gzip";
    if (shouldCompressRequestBody_) requestHeaders_["Content-Encoding"] = "gzip";
    requestRestOfPartialDownload();
}

void HttpRequest::applyCookieHeader() {
    if (useCookiePersistence_) {
        // Stored cookies for the URL join requestCookies_ unless one with the same identity is
        // already there, so the caller's cookies win.
        for (auto& c : CookieStorage::sharedHTTPCookieStorage().cookiesForURL(url_)) {
            bool have = std::any_of(requestCookies_.begin(), requestCookies_.end(),
                                    [&](const HttpCookie& o) { return o.sameIdentity(c); });
            if (!have) requestCookies_.push_back(c);
        }
    }
    auto m = mainRequest_.lock();
    // With a main request its cookie list is the one sent; e.g. cookies a=1 and b=2 give "Cookie:
    // a=1; b=2".
    const auto& cookies = m ? m->requestCookies_ : requestCookies_;
    if (cookies.empty()) return;
    std::string value;
    for (const auto& c : cookies) {
        if (!value.empty()) value += "; ";
        value += c.name + "=" + c.value;
    }
    requestHeaders_["Cookie"] = value;
}

}  // namespace quiven
