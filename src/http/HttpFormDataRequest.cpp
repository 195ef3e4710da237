#include "http/HttpFormDataRequest.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "common/TextUtil.h"

namespace quiven {

namespace {

std::string randomBoundary() { return "0xKhTmLbOuNdArY-" + randomHex(16); }

// A name or file name inside a quoted part header: quotes and line breaks cannot end the header.
std::string quotedHeaderValue(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

// A content type is a single header line.
std::string headerLineValue(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

std::string toEncoding(const std::string& utf8, StringEncoding e) {
    if (e == UTF8StringEncoding) return utf8;
    gsize written = 0;
    gchar* converted = g_convert(utf8.data(), static_cast<gssize>(utf8.size()), charsetNameForEncoding(e).c_str(),
                                 "UTF-8", nullptr, &written, nullptr);
    if (!converted) return {};
    std::string out(converted, written);
    g_free(converted);
    return out;
}

}  // namespace

HttpFormDataRequest::HttpFormDataRequest(std::string url) : HttpRequest(std::move(url)), boundary_(randomBoundary()) {}

std::shared_ptr<HttpFormDataRequest> HttpFormDataRequest::requestWithURL(const std::string& url) {
    return std::make_shared<HttpFormDataRequest>(url);
}

void HttpFormDataRequest::addPostValue(const std::string& value, const std::string& key) {
    std::lock_guard lock(formMutex_);
    postData_.push_back({key, value});
}

void HttpFormDataRequest::setPostValue(const std::string& value, const std::string& key) {
    {
        std::lock_guard lock(formMutex_);
        postData_.erase(std::remove_if(postData_.begin(), postData_.end(), [&](auto& v) { return v.key == key; }),
                        postData_.end());
    }
    addPostValue(value, key);
}

void HttpFormDataRequest::addData(const Data& data, const std::string& fileName, const std::string& contentType,
                                  const std::string& key) {
    std::lock_guard lock(formMutex_);
    fileData_.push_back({key, data, fileName, contentType.empty() ? "application/octet-stream" : contentType});
}

void HttpFormDataRequest::addData(const Data& data, const std::string& key) { addData(data, "file", "", key); }

void HttpFormDataRequest::setData(const Data& data, const std::string& fileName, const std::string& contentType,
                                  const std::string& key) {
    {
        std::lock_guard lock(formMutex_);
        fileData_.erase(std::remove_if(fileData_.begin(), fileData_.end(), [&](auto& f) { return f.key == key; }),
                        fileData_.end());
    }
    addData(data, fileName, contentType, key);
}

void HttpFormDataRequest::setData(const Data& data, const std::string& key) { setData(data, "file", "", key); }

void HttpFormDataRequest::addFile(const std::string& path, const std::string& fileName,
                                  const std::string& contentType, const std::string& key) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        failWithError(Error{NetworkRequestErrorDomain, InternalErrorWhileBuildingRequestType,
                            "No file exists at " + path, {}});
    }
    std::string name = fileName.empty() ? std::filesystem::path(path).filename().string() : fileName;
    std::string type = contentType;
    if (type.empty()) type = mimeTypeForFileAtPath(path).value_or("application/octet-stream");
    std::lock_guard lock(formMutex_);
    fileData_.push_back({key, path, name, type});
}

void HttpFormDataRequest::addFile(const std::string& path, const std::string& key) { addFile(path, "", "", key); }

void HttpFormDataRequest::setFile(const std::string& path, const std::string& fileName,
                                  const std::string& contentType, const std::string& key) {
    {
        std::lock_guard lock(formMutex_);
        fileData_.erase(std::remove_if(fileData_.begin(), fileData_.end(), [&](auto& f) { return f.key == key; }),
                        fileData_.end());
    }
    addFile(path, fileName, contentType, key);
}

void HttpFormDataRequest::setFile(const std::string& path, const std::string& key) { setFile(path, "", "", key); }

std::vector<HttpFormDataRequest::PostValue> HttpFormDataRequest::postData() const {
    std::lock_guard lock(formMutex_);
    return postData_;
}

std::vector<HttpFormDataRequest::FilePart> HttpFormDataRequest::fileData() const {
    std::lock_guard lock(formMutex_);
    return fileData_;
}

void HttpFormDataRequest::appendPostString(const std::string& s) { appendPostData(toEncoding(s, stringEncoding_)); }

void HttpFormDataRequest::buildPostBody() {
    if (haveBuiltPostBody()) return;  // once per request, also when a redirect runs it again
    bool haveValues, haveFiles;
    {
        std::lock_guard lock(formMutex_);
        haveValues = !postData_.empty();
        haveFiles = !fileData_.empty();
    }
    if (haveValues || haveFiles) {
        if (haveFiles) setShouldStreamPostDataFromDisk(true);
        if (postFormat_ == URLEncodedPostFormat) buildURLEncodedPostBody();
        else buildMultipartFormDataPostBody();
    }
    HttpRequest::buildPostBody();
}

void HttpFormDataRequest::buildURLEncodedPostBody() {
    auto files = fileData();
    if (!files.empty()) {
        postFormat_ = MultipartFormDataPostFormat;
        buildMultipartFormDataPostBody();
        return;
    }
    addRequestHeader("Content-Type",
                     "application/x-www-form-urlencoded; charset=" + charsetNameForEncoding(stringEncoding_));
    auto values = postData();
    for (std::size_t i = 0; i < values.size(); ++i) {
        appendPostString(encodeURL(toEncoding(values[i].key, stringEncoding_)) + "=" +
                         encodeURL(toEncoding(values[i].value, stringEncoding_)) + (i + 1 < values.size() ? "&" : ""));
    }
}

void HttpFormDataRequest::buildMultipartFormDataPostBody() {
    addRequestHeader("Content-Type", "multipart/form-data; charset=" + charsetNameForEncoding(stringEncoding_) +
                                         "; boundary=" + boundary_);
    auto values = postData();
    auto files = fileData();
    const std::string separator = "\r\n--" + boundary_ + "\r\n";
    appendPostString("--" + boundary_ + "\r\n");
    for (std::size_t i = 0; i < values.size(); ++i) {
        appendPostString("Content-Disposition: form-data; name=\"" + quotedHeaderValue(values[i].key) + "\"\r\n\r\n");
        appendPostString(values[i].value);
        if (i + 1 < values.size() || !files.empty()) appendPostString(separator);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& f = files[i];
        appendPostString("Content-Disposition: form-data; name=\"" + quotedHeaderValue(f.key) + "\"; filename=\"" +
                         quotedHeaderValue(f.fileName) + "\"\r\n");
        appendPostString("Content-Type: " + headerLineValue(f.contentType) + "\r\n\r\n");
        if (const auto* path = std::get_if<std::string>(&f.data)) appendPostDataFromFile(*path);
        else appendPostData(std::get<Data>(f.data));
        if (i + 1 < files.size()) appendPostString(separator);
    }
    appendPostString("\r\n--" + boundary_ + "--\r\n");
}

std::string HttpFormDataRequest::encodeURL(const std::string& text) {
    return percentEscape(text, [](unsigned char c) { return isUnreservedURLByte(c) && c != '~'; });
}

void HttpFormDataRequest::copyInto(HttpRequest& r) const {
    HttpRequest::copyInto(r);
    if (auto* f = dynamic_cast<HttpFormDataRequest*>(&r)) {
        std::lock_guard lock(formMutex_);
        f->postData_ = postData_;
        f->fileData_ = fileData_;
        f->postFormat_ = postFormat_;
        f->stringEncoding_ = stringEncoding_;
        f->setRequestMethod(requestMethod());
    }
}

std::shared_ptr<HttpRequest> HttpFormDataRequest::copy() const {
    auto r = std::make_shared<HttpFormDataRequest>(url());
    copyInto(*r);
    return r;
}

}  // namespace quiven
