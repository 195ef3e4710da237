/*
 * Gives Thrift a message transport over HTTP. write collects the request, and flush sends it in
 * one POST through a ServicePoster. flush then keeps the reply, which read, borrow and consume
 * hand out from readPos_. Each flush starts a new exchange and resets the reply, the read position
 * and the message size limit to that reply's size.
 */
#include "notesvc/client/NoteSvcHttpTransport.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <thrift/transport/TTransportException.h>

#include "common/TextUtil.h"
#include "notesvc/client/CurlServicePoster.h"
#include "notesvc/schema/Protocol.h"

namespace quiven {

using apache::thrift::transport::TTransportException;

namespace {

// The host of an absolute URL ("http://user@host:port/path"), brackets kept for IPv6 literals.
std::string hostOf(const std::string& url, std::size_t afterScheme) {
    std::size_t end = url.find_first_of("/?#", afterScheme);
    std::string authority = url.substr(afterScheme, end == std::string::npos ? std::string::npos : end - afterScheme);
    if (std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (!authority.empty() && authority[0] == '[') {
        std::size_t close = authority.find(']');
        return close == std::string::npos ? std::string() : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

}  // namespace

NoteSvcHttpTransport::NoteSvcHttpTransport(std::string url, std::shared_ptr<ServicePoster> poster)
    : url_(std::move(url)), poster_(poster ? std::move(poster) : CurlServicePoster::shared()) {}

bool NoteSvcHttpTransport::isAllowedServiceURL(const std::string& url) {
    // The URL is lowercased, so the scheme and host checks ignore case.
    std::string u = lower(url);
    // https is accepted for any non-empty host. Plain http is accepted only for the loopback names
    // below.
    if (u.rfind("https://", 0) == 0) return !hostOf(u, 8).empty();
    if (u.rfind("http://", 0) == 0) {
        std::string host = hostOf(u, 7);
        return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
    }
    return false;
}

std::uint32_t NoteSvcHttpTransport::read(std::uint8_t* buf, std::uint32_t len) {
    // This copies at most what is left, so it returns 0 once the reply is used up.
    std::size_t n = std::min<std::size_t>(len, reply_.size() - readPos_);
    if (n) std::memcpy(buf, reply_.data() + readPos_, n);
    readPos_ += n;
    countConsumedMessageBytes(static_cast<long>(n));
    return static_cast<std::uint32_t>(n);
}

void NoteSvcHttpTransport::write(const std::uint8_t* buf, std::uint32_t len) {
    request_.insert(request_.end(), buf, buf + len);
}

const std::uint8_t* NoteSvcHttpTransport::borrow(std::uint8_t*, std::uint32_t* len) {
    std::size_t left = reply_.size() - readPos_;
    // A pointer is given only when at least *len bytes remain. *len then becomes everything left,
    // capped at the uint32 range.
    if (left < *len) return nullptr;
    *len = static_cast<std::uint32_t>(std::min<std::size_t>(left, std::numeric_limits<std::uint32_t>::max()));
    return reply_.data() + readPos_;
}

void NoteSvcHttpTransport::consume(std::uint32_t len) {
    // Consuming past the end of the reply throws instead of moving readPos_ beyond it.
    if (len > reply_.size() - readPos_)
        throw TTransportException(TTransportException::BAD_ARGS, "consumed more than was borrowed");
    readPos_ += len;
    countConsumedMessageBytes(len);
}

void NoteSvcHttpTransport::flush() {
    Data request;
    // The swap empties the outgoing buffer before sending, so a failed flush leaves no stale bytes
    // for the next message.
    request.swap(request_);
    // The old reply is cleared first, so after a throw reads return nothing.
    reply_.clear();
    readPos_ = 0;
    if (!isAllowedServiceURL(url_))
        throw TTransportException(TTransportException::NOT_OPEN,
                                  "refused service address (https is required): " + url_);
    ServicePostOutcome outcome = poster_->post(url_, request);
    using Failure = ServicePostOutcome::Failure;
    switch (outcome.failure) {
    case Failure::None:
        break;
    case Failure::Timeout:
        throw TTransportException(TTransportException::TIMED_OUT, outcome.message);
    case Failure::Status:
        throw NoteSvcHttpStatusException(outcome.status, outcome.message);
    case Failure::TooLarge:
    case Failure::Network:
        throw TTransportException(TTransportException::UNKNOWN, outcome.message);
    }
    reply_ = std::move(outcome.body);
    // Readers may not claim more bytes than the reply holds (list and map headers are checked against it).
    long size = static_cast<long>(std::min<std::size_t>(reply_.size(), std::numeric_limits<int>::max()));
    // The cap is the reply's size, limited to the int range and at least 1. An empty reply
    // therefore still gives a valid setting.
    configuration_->setMaxMessageSize(static_cast<int>(std::max<long>(size, 1)));
    resetConsumedMessageSize();
}

std::shared_ptr<apache::thrift::protocol::TProtocol> makeServiceProtocol(const std::string& url,
                                                                         std::shared_ptr<ServicePoster> poster) {
    // The transport is wrapped in the protocol that notesvc::makeProtocol builds.
    return notesvc::makeProtocol(std::make_shared<NoteSvcHttpTransport>(url, std::move(poster)));
}

}  // namespace quiven
