#pragma once
// The Thrift transport of the service clients: what is written between two flushes is posted as one HTTP request,
// and the whole reply body becomes what is read next.

#include <cstdint>
#include <memory>
#include <string>

#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/TTransportException.h>
#include <thrift/transport/TVirtualTransport.h>

#include "notesvc/client/ServicePoster.h"
#include "platform/foundation/Value.h"

namespace quiven {

// A reply came, but with a status other than 200: the service is there and answered with an error.
class NoteSvcHttpStatusException : public apache::thrift::transport::TTransportException {
public:
    NoteSvcHttpStatusException(long status, const std::string& message)
        : TTransportException(TTransportException::UNKNOWN, message), status_(status) {}
    long status() const { return status_; }

private:
    long status_;
};

class NoteSvcHttpTransport final : public apache::thrift::transport::TVirtualTransport<NoteSvcHttpTransport> {
public:
    // The poster defaults to the shared libcurl one.
    explicit NoteSvcHttpTransport(std::string url, std::shared_ptr<ServicePoster> poster = nullptr);

    const std::string& url() const { return url_; }

    bool isOpen() const override { return true; }
    bool peek() override { return readPos_ < reply_.size(); }
    void open() override {}
    void close() override {}

    std::uint32_t read(std::uint8_t* buf, std::uint32_t len);
    void write(const std::uint8_t* buf, std::uint32_t len);
    const std::uint8_t* borrow(std::uint8_t* buf, std::uint32_t* len);
    void consume(std::uint32_t len);

    // Posts the written bytes and loads the reply. The written bytes are dropped whatever the outcome. Throws
    // TTransportException when the address is refused, the exchange fails or the status is not 200 (then a
    // NoteSvcHttpStatusException); nothing of the reply can be read then.
    void flush() override;

    // Only https, and plain http to this machine's loopback address: sign-in sends a password.
    static bool isAllowedServiceURL(const std::string& url);

private:
    std::string url_;
    std::shared_ptr<ServicePoster> poster_;
    Data request_;
    Data reply_;
    std::size_t readPos_ = 0;
};

// The binary protocol (strict reading and writing off) over a new transport on url: what the clients are built on.
std::shared_ptr<apache::thrift::protocol::TProtocol> makeServiceProtocol(
    const std::string& url, std::shared_ptr<ServicePoster> poster = nullptr);

}  // namespace quiven
