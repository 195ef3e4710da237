#pragma once
// A request that posts a form: named text values and files, URL-encoded or as multipart form data. Files added by
// path are streamed from disk when the request is sent.

#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "http/HttpRequest.h"

namespace quiven {

enum PostFormat { MultipartFormDataPostFormat = 0, URLEncodedPostFormat = 1 };

class HttpFormDataRequest : public HttpRequest {
public:
    struct PostValue {
        std::string key;
        std::string value;
    };
    struct FilePart {
        std::string key;
        std::variant<Data, std::string> data;  // the bytes, or the path of a file read at send time
        std::string fileName;
        std::string contentType;
    };

    explicit HttpFormDataRequest(std::string url);
    static std::shared_ptr<HttpFormDataRequest> requestWithURL(const std::string& url);

    void addPostValue(const std::string& value, const std::string& key);
    void setPostValue(const std::string& value, const std::string& key);
    void addData(const Data& data, const std::string& fileName, const std::string& contentType,
                 const std::string& key);
    void addData(const Data& data, const std::string& key);
    void setData(const Data& data, const std::string& fileName, const std::string& contentType,
                 const std::string& key);
    void setData(const Data& data, const std::string& key);
    // An empty file name becomes the path's last component; an empty content type is guessed from the extension.
    void addFile(const std::string& path, const std::string& fileName, const std::string& contentType,
                 const std::string& key);
    void addFile(const std::string& path, const std::string& key);
    void setFile(const std::string& path, const std::string& fileName, const std::string& contentType,
                 const std::string& key);
    void setFile(const std::string& path, const std::string& key);

    std::vector<PostValue> postData() const;
    std::vector<FilePart> fileData() const;
    PostFormat postFormat() const { return postFormat_; }
    void setPostFormat(PostFormat f) { postFormat_ = f; }
    StringEncoding stringEncoding() const { return stringEncoding_; }
    void setStringEncoding(StringEncoding e) { stringEncoding_ = e; }
    // The multipart boundary of this request (random for each request).
    const std::string& boundary() const { return boundary_; }

    void buildPostBody() override;
    std::shared_ptr<HttpRequest> copy() const override;

    // Percent-escapes everything but unreserved letters, digits and "-", "_", ".".
    static std::string encodeURL(const std::string& text);

protected:
    void copyInto(HttpRequest& r) const override;

private:
    void buildURLEncodedPostBody();
    void buildMultipartFormDataPostBody();
    void appendPostString(const std::string& s);

    mutable std::mutex formMutex_;
    std::vector<PostValue> postData_;
    std::vector<FilePart> fileData_;
    PostFormat postFormat_ = URLEncodedPostFormat;
    StringEncoding stringEncoding_ = UTF8StringEncoding;
    std::string boundary_;
};

}  // namespace quiven
