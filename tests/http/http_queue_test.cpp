// The request queue against a server on 127.0.0.1: suspended start, HEAD twins that run first, summed progress,
// and a failure cancelling the rest.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "HttpTestSupport.h"
#include "http/HttpNetworkQueue.h"

using namespace quiven;
using namespace quiven::test;

namespace {

// Records every value the queue reports, so the test can check both the first report when it is
// attached and the last one when the queue ends.
struct Progress : HttpProgressDelegate {
    std::vector<float> values;
    void setProgress(float p) override { values.push_back(p); }
};

// Counts the callbacks. queueFinished is not raised by any method here; the lambda given as the
// queue-finished selector raises it, and the tests poll it to learn that the queue is done.
struct QueueDelegate : HttpRequestDelegate {
    int finished = 0, failed = 0, queueFinished = 0;
    void requestFinished(HttpRequest&) override { ++finished; }
    void requestFailed(HttpRequest&) override { ++failed; }
};

class HttpQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // HEAD requests reach the GET handler; the server sends the head only.
        server.server.Get(R"(/file/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // The body size is the path number times 1000 bytes, so /file/3 answers with 3000 'x'
            // bytes; across /file/1 to /file/10 this sums to 55000.
            res.set_content(std::string(static_cast<std::size_t>(std::stoi(req.matches[1])) * 1000, 'x'),
                            "application/octet-stream");
        });
        server.server.Get("/held", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            std::unique_lock lock(mutex);
            // Blocks this server thread until TearDown sets released, or for at most 10 seconds,
            // so requests to /held stay in progress until something cancels them.
            held.wait_for(lock, std::chrono::seconds(10), [this] { return released; });
            res.set_content("late", "text/plain");
        });
        server.start();
    }
    // Frees any /held handler still waiting, so the server's threads can end when the server
    // member is destroyed after this method returns.
    void TearDown() override {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        held.notify_all();
    }
    // Handlers call this from server threads at the same time, hence the lock; seenRequests copies
    // the list under the same lock, so the test thread never reads it while a handler appends.
    void record(const httplib::Request& req) {
        std::lock_guard lock(mutex);
        seen.push_back(req.method + " " + req.path);
    }
    std::vector<std::string> seenRequests() {
        std::lock_guard lock(mutex);
        return seen;
    }

    std::mutex mutex;
    std::condition_variable held;
    bool released = false;
    std::vector<std::string> seen;
    LoopbackServer server;  // stops first: its handlers use the members above
};

TEST_F(HttpQueueTest, TenRequestsSumTheirProgress) {
    // The same ten-request run happens twice; seen is cleared first, so the HEAD/GET order check
    // in the accurate pass sees only that pass's requests.
    for (bool accurate : {false, true}) {
        SCOPED_TRACE(accurate ? "accurate" : "one unit per request");
        {
            std::lock_guard lock(mutex);
            seen.clear();
        }
        auto queue = HttpNetworkQueue::queue();
        QueueDelegate d;
        Progress progress;
        queue->setDelegate(&d);
        queue->setRequestDidFinishSelector(selectorOf(&QueueDelegate::requestFinished));
        queue->setQueueDidFinishSelector([&d](HttpNetworkQueue&) { ++d.queueFinished; });
        queue->setShowAccurateProgress(accurate);
        queue->setDownloadProgressDelegate(&progress);
        // Attaching the delegate reports 0 at once, before any request has been added.
        ASSERT_EQ(progress.values, std::vector<float>{0.0f});  // shown at once

        std::uint64_t expected = 0;
        std::vector<std::shared_ptr<HttpRequest>> requests;
        for (int i = 1; i <= 10; ++i) {
            auto r = HttpRequest::requestWithURL(server.url("/file/" + std::to_string(i)));
            requests.push_back(r);
            queue->addOperation(r);
            expected += static_cast<std::uint64_t>(i) * 1000;
        }
        EXPECT_EQ(queue->requestsCount(), 10);
        for (auto& r : requests) EXPECT_FALSE(r->inProgress());  // suspended until go
        queue->go();
        // Turns the main loop, where the queue delivers its callbacks, until the queue-finished
        // count reaches 1 or 20 seconds pass.
        ASSERT_TRUE(MainQueue::runUntil([&] { return d.queueFinished == 1; }, 20));
        EXPECT_EQ(d.finished, 10);
        EXPECT_EQ(queue->requestsCount(), 0);
        ASSERT_FALSE(progress.values.empty());
        EXPECT_FLOAT_EQ(progress.values.back(), 1.0f);
        // With accurate progress the totals are byte counts, 55000 here, known from the HEAD
        // twins. Without it each request counts as one unit, so ten requests give 10.
        if (accurate) {
            EXPECT_EQ(queue->totalBytesToDownload(), expected);
            EXPECT_EQ(queue->bytesDownloadedSoFar(), expected);
            // Each GET's HEAD twin ran before it.
            auto seenNow = seenRequests();
            for (int i = 1; i <= 10; ++i) {
                // Positions in the recorded list give the order in which requests reached the
                // server, so each HEAD index must be lower than its GET index.
                auto head = std::find(seenNow.begin(), seenNow.end(), "HEAD /file/" + std::to_string(i));
                auto get = std::find(seenNow.begin(), seenNow.end(), "GET /file/" + std::to_string(i));
                ASSERT_NE(head, seenNow.end());
                EXPECT_LT(head - seenNow.begin(), get - seenNow.begin());
            }
        } else {
            EXPECT_EQ(queue->totalBytesToDownload(), 10u);
            EXPECT_EQ(queue->bytesDownloadedSoFar(), 10u);
        }
        // For every request, the bytes held must match the length it reported.
        for (auto& r : requests) EXPECT_EQ(r->responseData()->size(), r->contentLength());
    }
}

TEST_F(HttpQueueTest, AFailureCancelsTheRest) {
    auto queue = HttpNetworkQueue::queue();
    QueueDelegate d;
    queue->setDelegate(&d);
    queue->setRequestDidFinishSelector(selectorOf(&QueueDelegate::requestFinished));
    queue->setRequestDidFailSelector(selectorOf(&QueueDelegate::requestFailed));
    queue->setQueueDidFinishSelector([&d](HttpNetworkQueue&) { ++d.queueFinished; });

    // These three requests block in the /held handler and can end only by being cancelled.
    std::vector<std::shared_ptr<HttpRequest>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(HttpRequest::requestWithURL(server.url("/held")));
        queue->addOperation(held.back());
    }
    // Nothing listens on a port just freed.
    int deadPort;
    {
        LoopbackServer gone;
        gone.start();
        // The port is copied before gone's destructor runs at the closing brace, so connecting to
        // it fails quickly with a connection failure.
        deadPort = gone.port;
    }
    auto failing = HttpRequest::requestWithURL("http://127.0.0.1:" + std::to_string(deadPort) + "/");
    queue->addOperation(failing);
    queue->go();
    ASSERT_TRUE(MainQueue::runUntil([&] { return d.queueFinished == 1; }, 20));
    // Four failures are expected: the one connection failure and three cancellations, with nothing
    // finishing.
    EXPECT_EQ(d.failed, 4);
    EXPECT_EQ(d.finished, 0);
    ASSERT_TRUE(failing->error());
    EXPECT_EQ(failing->error()->code, ConnectionFailureErrorType);
    for (auto& r : held) {
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->code, RequestCancelledErrorType);
    }

    // Adding something that is not a request is refused.
    struct Other : Operation {
        // Other is an Operation but not an HttpRequest; the empty bodies are enough because the
        // queue must refuse it before ever starting it.
        void start() override {}
        bool isExecuting() const override { return false; }
        bool isFinished() const override { return false; }
    };
    // Reaching FAIL means addOperation accepted Other; refusing it must throw
    // HttpNetworkQueueException with that name.
    try {
        queue->addOperation(std::make_shared<Other>());
        FAIL() << "accepted a foreign operation";
    } catch (const HttpNetworkQueueException& e) {
        EXPECT_EQ(e.name(), "AttemptToAddInvalidRequest");
    }
}

}  // namespace
