#pragma once
// The body stream of a request, over bytes in memory or a file. Every read is counted toward the bandwidth of all
// requests and, while bandwidth is throttled, cut to the share the limit allows.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Value.h"

namespace quiven {

class HttpRequest;

class HttpInputStream {
public:
    static std::unique_ptr<HttpInputStream> inputStreamWithData(Data data, HttpRequest* request);
    // None when the file cannot be opened.
    static std::unique_ptr<HttpInputStream> inputStreamWithFileAtPath(const std::string& path, HttpRequest* request);
    ~HttpInputStream();
    HttpInputStream(const HttpInputStream&) = delete;
    HttpInputStream& operator=(const HttpInputStream&) = delete;

    // Reads at most `maxLength` bytes (fewer while throttled); 0 at the end, -1 on a read error.
    std::ptrdiff_t read(char* buffer, std::size_t maxLength);
    // Back to a position (a body is sent again on a new connection).
    bool seek(std::uint64_t offset);
    HttpRequest* request() const { return request_; }

private:
    HttpInputStream() = default;
    Data data_;
    std::size_t position_ = 0;
    int fd_ = -1;
    HttpRequest* request_ = nullptr;
};

}  // namespace quiven
