#pragma once
// Fetches a signed request and reports the outcome once, on the main thread: the finish handler for every reply
// (didSucceed when the status is below 400), the fail handler when no reply came.
//
// The transfer itself is the HTTP library's (OAHttpConnection); a connection factory may take its place.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "OAMutableURLRequest.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "sharing/core/URLRequest.h"

namespace quiven {

// The outcome handed to a handler; it lives only for the call.
struct OAServiceTicket {
    const OAMutableURLRequest* request = nullptr;
    const HTTPURLResponse* response = nullptr;  // none when no reply came
    const Data* data = nullptr;                 // always none from the fetcher: the bytes come as an argument
    bool didSucceed = false;

    // data decoded as UTF-8, or none.
    std::optional<std::string> body() const;
};

// One transfer in flight, as the HTTP library runs it. Callbacks arrive on the main thread, in the order
// response, data..., then exactly one of finished or failed, unless cancel() came first.
class OAURLConnection {
public:
    struct Callbacks {
        std::function<void(const HTTPURLResponse&)> didReceiveResponse;
        std::function<void(const char* bytes, std::size_t length)> didReceiveData;
        std::function<void()> didFinishLoading;
        std::function<void(const Error&)> didFailWithError;
    };
    using Factory = std::function<std::unique_ptr<OAURLConnection>(const MutableURLRequest&, Callbacks)>;

    virtual ~OAURLConnection() = default;
    // No callback follows.
    virtual void cancel() = 0;

    // The factory every fetcher uses instead of the HTTP library; nullptr restores the library.
    static void setFactory(Factory factory);
    static std::unique_ptr<OAURLConnection> make(const MutableURLRequest& request, Callbacks callbacks);
};

class OAAsynchronousDataFetcher : public std::enable_shared_from_this<OAAsynchronousDataFetcher> {
public:
    using FinishHandler = std::function<void(const OAServiceTicket&, const Data&)>;
    using FailHandler = std::function<void(const OAServiceTicket&, const std::optional<Error>&)>;

    // The fetcher keeps itself alive from start() until its handler ran or cancel() was called.
    static std::shared_ptr<OAAsynchronousDataFetcher> asynchronousFetcherWithRequest(
        std::shared_ptr<OAMutableURLRequest> request, FinishHandler didFinish, FailHandler didFail);

    // Prepares (signs) the request and starts the transfer. Main thread.
    void start();
    // Stops the transfer; no handler is called afterwards.
    void cancel();

    const OAMutableURLRequest& request() const { return *request_; }
    const std::optional<HTTPURLResponse>& response() const { return response_; }

private:
    OAAsynchronousDataFetcher(std::shared_ptr<OAMutableURLRequest> request, FinishHandler didFinish,
                              FailHandler didFail);
    void finish();
    void releaseConnection();
    void fail(const std::optional<Error>& error);

    std::shared_ptr<OAMutableURLRequest> request_;
    FinishHandler didFinish_;
    FailHandler didFail_;
    std::unique_ptr<OAURLConnection> connection_;
    std::optional<HTTPURLResponse> response_;
    Data responseData_;
    std::shared_ptr<OAAsynchronousDataFetcher> self_;
};

}  // namespace quiven
