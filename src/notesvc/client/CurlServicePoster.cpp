/*
 * Sends one POST to a service URL with libcurl's blocking easy interface and returns a
 * ServicePostOutcome. On failure the outcome holds a kind, a message and an empty body; on HTTP
 * 200 it holds the reply. The reply is collected through writeBody into a capped buffer. The
 * limits set the size cap, the connect, total and idle timeouts, and peer and host checks are
 * always on.
 */
#include "notesvc/client/CurlServicePoster.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "http/HttpRequest.h"

namespace quiven {

namespace {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    Data* body;
    std::size_t limit;
    bool tooLarge = false;
};

// This returns the whole chunk when it fits. Otherwise it returns 0, which makes curl fail the
// transfer. For example, with a limit of 1000 and 900 bytes already stored, a 200-byte chunk gives
// 1100 > 1000, so tooLarge is set.
std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t n = size * count;
    if (sink->body->size() + n > sink->limit) {
        sink->tooLarge = true;
        return 0;  // aborts the transfer
    }
    sink->body->insert(sink->body->end(), reinterpret_cast<std::uint8_t*>(data),
                       reinterpret_cast<std::uint8_t*>(data) + n);
    return n;
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

long millis(std::chrono::milliseconds d) { return static_cast<long>(d.count()); }

}  // namespace

CurlServicePoster::CurlServicePoster(ServicePostLimits limits) : limits_(limits) {
    initCurlOnce();
}

std::shared_ptr<ServicePoster> CurlServicePoster::shared() {
    // This is built once, on first call, with a thread-safe static initializer.
    static const std::shared_ptr<ServicePoster> poster = std::make_shared<CurlServicePoster>();
    return poster;
}

ServicePostOutcome CurlServicePoster::post(const std::string& url, const Data& body) {
    using Failure = ServicePostOutcome::Failure;
    ServicePostOutcome outcome;
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) {
        outcome.failure = Failure::Network;
        outcome.message = "could not start an HTTP exchange";
        return outcome;
    }
    CURL* c = curl.get();
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const char* h : {"Content-Type: application/x-thrift", "Accept: application/x-thrift",
                          "Cache-Control: no-cache", "Expect:"}) {
        // The append returns the list head, or null on failure. On failure the old list stays
        // owned by headers and is freed on return.
        curl_slist* next = curl_slist_append(headers.get(), h);
        if (!next) {
            outcome.failure = Failure::Network;
            outcome.message = "out of memory";
            return outcome;
        }
        // reset alone would free the old pointer, which is the same list the append just extended,
        // so ownership is released first.
        headers.release();
        headers.reset(next);
    }
    Sink sink{&outcome.body, limits_.maxReplyBytes};
    char errorText[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed. A 3xx reply ends as a Status failure.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // Never a null pointer: libcurl would then read the body from standard input.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.empty() ? "" : reinterpret_cast<const char*>(body.data()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // The browser's own user agent, as every request of its own carries.
    const std::string agent = HttpRequest::defaultUserAgentString();
    if (!agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    // This lets curl refuse at once a reply whose declared length exceeds the cap. writeBody
    // covers replies with no declared length.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.maxReplyBytes));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, millis(limits_.connectTimeout));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, millis(limits_.totalTimeout));
    // Fewer than one byte a second for the idle time ends the exchange.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>((limits_.idleTimeout.count() + 999) / 1000)));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (caFile_) curl_easy_setopt(c, CURLOPT_CAINFO, caFile_->c_str());

    CURLcode rc = curl_easy_perform(c);
    // The status stays 0 when no response arrived. It is read even on failure so that callers can
    // see it.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &outcome.status);
    if (rc != CURLE_OK) {
        // A write abort from writeBody comes back as a write error, so the flag is what marks it
        // as too large.
        if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
            outcome.failure = Failure::TooLarge;
            outcome.message = "the reply is larger than " + std::to_string(limits_.maxReplyBytes) + " bytes";
        } else if (rc == CURLE_OPERATION_TIMEDOUT) {
            outcome.failure = Failure::Timeout;
            // curl's detailed error text is preferred, with the code's generic text used when the
            // buffer is empty.
            outcome.message = errorText[0] ? errorText : curl_easy_strerror(rc);
        } else {
            outcome.failure = Failure::Network;
            outcome.message = errorText[0] ? errorText : curl_easy_strerror(rc);
        }
        outcome.body.clear();
        return outcome;
    }
    // Only 200 counts as success. Every other status, including other 2xx codes, returns no body.
    if (outcome.status != 200) {
        outcome.failure = Failure::Status;
        outcome.message = "HTTP status " + std::to_string(outcome.status);
        outcome.body.clear();
    }
    return outcome;
}

}  // namespace quiven
