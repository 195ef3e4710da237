#pragma once
// The one thing the service clients need of HTTP: post a call's bytes to a service address and get the whole reply
// body back. The HTTP library can take this over by implementing the same interface.

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/foundation/Value.h"

namespace quiven {

// What every implementation honours. A reply larger than maxReplyBytes is a failure, never a truncated success.
struct ServicePostLimits {
    std::chrono::milliseconds connectTimeout{30'000};
    // No byte moved for this long ends the exchange.
    std::chrono::milliseconds idleTimeout{60'000};
    // The whole exchange, upload and download together.
    std::chrono::milliseconds totalTimeout{300'000};
    std::size_t maxReplyBytes = 100u * 1024u * 1024u;
};

struct ServicePostOutcome {
    enum class Failure { None, Network, Timeout, Status, TooLarge };
    Failure failure = Failure::None;
    long status = 0;       // the HTTP status when one arrived
    std::string message;   // why it failed, for logs and exception texts; never holds the body
    Data body;             // the whole reply body when failure is None

    bool ok() const { return failure == Failure::None; }
};

class ServicePoster {
public:
    virtual ~ServicePoster() = default;
    // One synchronous POST of body to url with Content-Type and Accept "application/x-thrift" and no cached
    // answer. Success is status 200 with the whole body received; anything else is a failure. On https the
    // peer's certificate and host name are verified.
    virtual ServicePostOutcome post(const std::string& url, const Data& body) = 0;
};

}  // namespace quiven
