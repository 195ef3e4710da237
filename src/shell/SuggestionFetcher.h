#pragma once
// How search suggestions are fetched: one GET with a short time-out, off the main thread, the answer delivered on
// the main thread. The default goes through libcurl on a worker; tests and embedders may put their own in place.

#include <functional>
#include <string>

#include "platform/foundation/Value.h"

namespace quiven {

class SuggestionFetcher {
public:
    // ok is false for a failure (no connection, time-out, an HTTP error status); the body is the reply bytes.
    using Completion = std::function<void(bool ok, Data body)>;
    using Fetch = std::function<void(const std::string& url, double timeoutSeconds, Completion done)>;

    // Starts the request and returns at once; `done` runs later on the main thread.
    static void fetch(const std::string& url, double timeoutSeconds, Completion done);
    // nullptr restores the default.
    static void setFetch(Fetch fetch);

    // The default: libcurl, http and https only, at most kMaxReply bytes.
    static void curlFetch(const std::string& url, double timeoutSeconds, Completion done);
    static constexpr std::size_t kMaxReply = 1 << 20;
};

}  // namespace quiven
