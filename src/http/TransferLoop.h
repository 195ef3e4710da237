#pragma once
// Internal: a curl multi loop that carries the bytes of requests. The library's network thread runs one for every
// asynchronous request; a synchronous request runs its own on the caller's thread. Curl handles are touched only on
// the loop's thread; other threads post work to it.

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quiven {

class HttpRequest;
class HttpInputStream;

// One transfer on the wire: a curl handle and what its callbacks need.
struct Transfer {
    ~Transfer();
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* proxyHeaders = nullptr;
    bool curlNegotiates = false;  // curl runs an NTLM handshake for this transfer
    std::shared_ptr<HttpRequest> request;  // kept alive while the handle is in the loop
    std::unique_ptr<HttpInputStream> body;
    std::vector<std::string> headerLines;
    std::atomic<bool> live{true};  // false once the request has let go of it; callbacks then abort
    bool paused = false;
    bool headersDone = false;
    // A request sent on this handle and nothing heard back since: curl's own restart on a dead reused connection
    // is refused, so that only our restart (counted in retryCount) sends a request again.
    bool sentUnanswered = false;
    bool restartRefused = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

class TransferLoop : public std::enable_shared_from_this<TransferLoop> {
public:
    // The network thread's loop, started on first use.
    static std::shared_ptr<TransferLoop> networkLoop();
    // A loop for the calling thread (synchronous requests).
    static std::shared_ptr<TransferLoop> create();
    ~TransferLoop();

    // Runs the task on the loop's thread at its next turn. Safe from any thread.
    void post(std::function<void()> task);
    bool isLoopThread() const { return std::this_thread::get_id() == thread_; }
    // Inside a curl call (callbacks run there): handles must not be removed now.
    bool insideCurl() const { return insideCurl_; }

    // Loop thread only.
    bool add(const std::shared_ptr<Transfer>& t);
    void release(const std::shared_ptr<Transfer>& t);
    void setTimed(const std::shared_ptr<HttpRequest>& r, bool on);
    // Holds or resumes the transfer; false when it cannot change now.
    bool pause(Transfer& t, bool paused);
    // Runs what is posted and lets go of every transfer (a synchronous loop at its end).
    void drain();
    // One turn: posted tasks, transfers, the 0.25 s status ticks, then waiting for sockets or a wake-up.
    void runOnce();
    void wakeup();

private:
    TransferLoop();
    void remove(const std::shared_ptr<Transfer>& t);

    CURLM* multi_ = nullptr;
    std::thread::id thread_;
    std::mutex mutex_;
    std::vector<std::function<void()>> tasks_;
    std::map<CURL*, std::shared_ptr<Transfer>> transfers_;
    std::vector<std::shared_ptr<HttpRequest>> timed_;
    double nextTick_ = 0;
    bool insideCurl_ = false;
};

// Seconds on a monotonic clock.
double monotonicNow();

}  // namespace quiven
