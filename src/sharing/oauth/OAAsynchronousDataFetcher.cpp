/*
 * Runs one signed request through a connection and reports its outcome to the caller's handlers. A
 * connection is made by the installed factory or, when none is set, by OAHttpConnection; its
 * callbacks reach the fetcher through a weak pointer, while self_ holds the fetcher alive until
 * finish, fail or cancel. The response callback records the reply and restarts the body, data
 * callbacks append to it, and finish or fail hand over a ticket, releasing the connection only
 * after its current call has returned.
 */
#include "OAAsynchronousDataFetcher.h"

#include <mutex>

#include "OAHttpConnection.h"
#include "common/BaseURL.h"
#include "platform/foundation/MainQueue.h"

namespace quiven {

namespace {
std::mutex g_factoryMutex;
OAURLConnection::Factory g_factory;
}  // namespace

std::optional<std::string> OAServiceTicket::body() const {
    if (!data) return std::nullopt;
    std::string text(data->begin(), data->end());
    if (!isValidUTF8(text)) return std::nullopt;
    return text;
}

void OAURLConnection::setFactory(Factory factory) {
    std::lock_guard lock(g_factoryMutex);
    g_factory = std::move(factory);
}

std::unique_ptr<OAURLConnection> OAURLConnection::make(const MutableURLRequest& request, Callbacks callbacks) {
    // The factory is copied under the lock and called outside it, so a factory that calls
    // setFactory does not block on the same mutex.
    Factory factory;
    {
        std::lock_guard lock(g_factoryMutex);
        factory = g_factory;
    }
    if (factory) return factory(request, std::move(callbacks));
    return OAHttpConnection::start(request, std::move(callbacks));
}

OAAsynchronousDataFetcher::OAAsynchronousDataFetcher(std::shared_ptr<OAMutableURLRequest> request,
                                                     FinishHandler didFinish, FailHandler didFail)
    : request_(std::move(request)), didFinish_(std::move(didFinish)), didFail_(std::move(didFail)) {}

std::shared_ptr<OAAsynchronousDataFetcher> OAAsynchronousDataFetcher::asynchronousFetcherWithRequest(
    std::shared_ptr<OAMutableURLRequest> request, FinishHandler didFinish, FailHandler didFail) {
    return std::shared_ptr<OAAsynchronousDataFetcher>(
        new OAAsynchronousDataFetcher(std::move(request), std::move(didFinish), std::move(didFail)));
}

void OAAsynchronousDataFetcher::start() {
    request_->prepare();
    self_ = shared_from_this();
    // Callbacks hold only a weak pointer: the connection they live in belongs to the fetcher, so a
    // strong one would keep both alive forever.
    std::weak_ptr<OAAsynchronousDataFetcher> weak = self_;
    OAURLConnection::Callbacks callbacks{
        [weak](const HTTPURLResponse& response) {
            if (auto self = weak.lock()) {
                self->response_ = response;
                // Each response restarts the collected body.
                self->responseData_.clear();
            }
        },
        [weak](const char* bytes, std::size_t length) {
            if (auto self = weak.lock()) self->responseData_.insert(self->responseData_.end(), bytes, bytes + length);
        },
        [weak] {
            if (auto self = weak.lock()) self->finish();
        },
        [weak](const Error& error) {
            if (auto self = weak.lock()) self->fail(error);
        },
    };
    connection_ = OAURLConnection::make(*request_, std::move(callbacks));
    // With no connection the fail handler runs right away, before start returns, with no error.
    if (!connection_) fail(std::nullopt);
}

void OAAsynchronousDataFetcher::cancel() {
    if (connection_) connection_->cancel();
    connection_.reset();
    // Dropping the handlers ensures that a callback already under way calls neither of them.
    didFinish_ = nullptr;
    didFail_ = nullptr;
    // This may drop the last reference to the fetcher, so nothing follows it.
    self_.reset();
}

void OAAsynchronousDataFetcher::releaseConnection() {
    // The connection is calling us: let it return before it goes.
    MainQueue::keepAliveUntilPostedWorkRuns(std::move(connection_));
}

void OAAsynchronousDataFetcher::finish() {
    // The local copy keeps the fetcher alive until this method returns, even once the handler
    // drops its own references.
    auto keep = std::move(self_);
    releaseConnection();
    OAServiceTicket ticket{request_.get(), response_ ? &*response_ : nullptr, nullptr,
                           response_ && response_->statusCode() < 400};
    // Moving the handler out means it runs at most once; clearing the fail handler stops any later
    // failure from reporting too.
    if (auto handler = std::move(didFinish_)) handler(ticket, responseData_);
    didFail_ = nullptr;
}

void OAAsynchronousDataFetcher::fail(const std::optional<Error>& error) {
    auto keep = std::move(self_);
    releaseConnection();
    OAServiceTicket ticket{request_.get(), response_ ? &*response_ : nullptr, nullptr, false};
    if (auto handler = std::move(didFail_)) handler(ticket, error);
    didFinish_ = nullptr;
}

}  // namespace quiven
