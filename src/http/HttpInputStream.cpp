#include "http/HttpInputStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "http/HttpRequest.h"

namespace quiven {

namespace {
// All body streams take turns deciding how much they may read.
std::mutex& readLock() {
    static std::mutex m;
    return m;
}
}  // namespace

std::unique_ptr<HttpInputStream> HttpInputStream::inputStreamWithData(Data data, HttpRequest* request) {
    std::unique_ptr<HttpInputStream> s(new HttpInputStream);
    s->data_ = std::move(data);
    s->request_ = request;
    return s;
}

std::unique_ptr<HttpInputStream> HttpInputStream::inputStreamWithFileAtPath(const std::string& path,
                                                                          HttpRequest* request) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::unique_ptr<HttpInputStream> s(new HttpInputStream);
    s->fd_ = fd;
    s->request_ = request;
    return s;
}

HttpInputStream::~HttpInputStream() {
    if (fd_ >= 0) ::close(fd_);
}

std::ptrdiff_t HttpInputStream::read(char* buffer, std::size_t maxLength) {
    std::size_t amount = maxLength;
    {
        std::lock_guard lock(readLock());
        if (HttpRequest::isBandwidthThrottled()) {
            std::uint64_t allowed = HttpRequest::maxUploadReadLength();
            if (amount >= allowed) amount = allowed == 0 ? 1 : static_cast<std::size_t>(allowed);
            if (request_) request_->performThrottling();
        }
        HttpRequest::incrementBandwidthUsedInLastSecond(amount);
    }
    if (fd_ >= 0) {
        for (;;) {
            ssize_t n = ::read(fd_, buffer, amount);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }
    std::size_t n = std::min(amount, data_.size() - position_);
    if (n) std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return static_cast<std::ptrdiff_t>(n);
}

bool HttpInputStream::seek(std::uint64_t offset) {
    if (fd_ >= 0) return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
    if (offset > data_.size()) return false;
    position_ = static_cast<std::size_t>(offset);
    return true;
}

}  // namespace quiven
