/*
 * Runs libcurl's multi interface as a single-threaded loop. Each runOnce runs tasks posted from
 * any thread, drives the transfers, hands finished ones to their HttpRequest, fires the 0.25 s
 * status tick and then sleeps in curl_multi_poll. transfers_ owns each Transfer, keyed by its easy
 * handle, while it is in the multi handle. insideCurl_ is set around curl calls that can run
 * callbacks, so that release and pause put off work that would reenter libcurl.
 */
#include "http/TransferLoop.h"

#include <algorithm>
#include <chrono>
#include <future>

#include "http/HttpInputStream.h"
#include "http/HttpRequest.h"

namespace quiven {

double monotonicNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {
void ensureCurl() {
    static std::once_flag once;
    // curl_global_init must run once per process, before any handle is made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
}  // namespace

Transfer::~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
    if (proxyHeaders) curl_slist_free_all(proxyHeaders);
}

TransferLoop::TransferLoop() {
    ensureCurl();
    multi_ = curl_multi_init();
    thread_ = std::this_thread::get_id();
}

TransferLoop::~TransferLoop() {
    // Handles leave the multi handle before the map drops the Transfers, whose destructors then
    // run curl_easy_cleanup on them.
    for (auto& [easy, t] : transfers_) curl_multi_remove_handle(multi_, easy);
    transfers_.clear();
    curl_multi_cleanup(multi_);
}

std::shared_ptr<TransferLoop> TransferLoop::create() { return std::shared_ptr<TransferLoop>(new TransferLoop); }

std::shared_ptr<TransferLoop> TransferLoop::networkLoop() {
    // Created once and never destroyed: the thread runs for the life of the program.
    static std::shared_ptr<TransferLoop>* loop = [] {
        // The holder is never deleted, so no static destructor can tear the loop down under the
        // detached thread.
        auto* holder = new std::shared_ptr<TransferLoop>(new TransferLoop);
        auto l = *holder;
        std::promise<void> ready;
        std::thread thread([l, &ready] {
            l->thread_ = std::this_thread::get_id();
            ready.set_value();
            for (;;) l->runOnce();
        });
        // Waiting until the thread has stored its id makes isLoopThread correct before any caller
        // gets the loop. It also keeps ready alive while the thread still uses it.
        ready.get_future().wait();
        thread.detach();
        return holder;
    }();
    return *loop;
}

void TransferLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // The wake-up cuts a curl_multi_poll short, so the task does not wait for the poll's timeout.
    wakeup();
}

void TransferLoop::wakeup() { curl_multi_wakeup(multi_); }

bool TransferLoop::add(const std::shared_ptr<Transfer>& t) {
    if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) return false;
    transfers_[t->easy] = t;
    return true;
}

void TransferLoop::remove(const std::shared_ptr<Transfer>& t) {
    auto it = transfers_.find(t->easy);
    if (it == transfers_.end()) return;
    curl_multi_remove_handle(multi_, t->easy);
    // The copy keeps the Transfer alive past erase. The request is dropped last, so anything its
    // destruction does finds the map already updated.
    auto keep = it->second;  // the request may go with it, after the map is consistent
    transfers_.erase(it);
    keep->request.reset();
}

void TransferLoop::release(const std::shared_ptr<Transfer>& t) {
    // This is cleared first so that callbacks still running abort. Removal is posted when inside a
    // curl call or on another thread; the captured self keeps the loop alive until the task runs.
    t->live = false;
    if (isLoopThread() && !insideCurl_) {
        remove(t);
        return;
    }
    post([self = shared_from_this(), t] { self->remove(t); });
}

void TransferLoop::setTimed(const std::shared_ptr<HttpRequest>& r, bool on) {
    auto it = std::find(timed_.begin(), timed_.end(), r);
    if (on && it == timed_.end()) timed_.push_back(r);
    if (!on && it != timed_.end()) timed_.erase(it);
}

bool TransferLoop::pause(Transfer& t, bool paused) {
    if (t.paused == paused) return true;
    if (paused) {
        // Inside a callback the transfer is held by the callbacks themselves (they answer "pause").
        t.paused = true;
        if (!insideCurl_) curl_easy_pause(t.easy, CURLPAUSE_ALL);
        return true;
    }
    // Resuming delivers held data through the callbacks at once, which must not happen inside another callback.
    if (insideCurl_) return false;
    t.paused = false;
    // Resuming can run callbacks, so this flag makes any release they call post its removal
    // instead of removing now.
    insideCurl_ = true;
    curl_easy_pause(t.easy, CURLPAUSE_CONT);
    insideCurl_ = false;
    return true;
}

void TransferLoop::drain() {
    for (;;) {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
        }
        // Tasks may post more tasks, so the queue is swapped until a pass finds it empty.
        if (tasks.empty()) break;
        for (auto& task : tasks) task();
    }
    std::vector<std::shared_ptr<Transfer>> all;
    // This is a copy because remove erases from transfers_.
    for (auto& [easy, t] : transfers_) all.push_back(t);
    for (auto& t : all) remove(t);
    timed_.clear();
}

void TransferLoop::runOnce() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();

    int running = 0;
    insideCurl_ = true;
    curl_multi_perform(multi_, &running);
    insideCurl_ = false;

    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = transfers_.find(msg->easy_handle);
        if (it == transfers_.end()) continue;
        std::shared_ptr<Transfer> t = it->second;
        CURLcode code = msg->data.result;
        // This is read before remove, which resets t->request. A transfer already released (live
        // false) gets no callback.
        std::shared_ptr<HttpRequest> request = t->request;
        remove(t);
        if (t->live && request) request->handleTransferDone(t.get(), code, t->errorBuffer);
    }

    double now = monotonicNow();
    if (now >= nextTick_) {
        nextTick_ = now + 0.25;
        // The loop runs over a copy, since updateStatus may call setTimed.
        auto timed = timed_;
        for (auto& r : timed) r->updateStatus();
    }

    long curlTimeout = -1;
    curl_multi_timeout(multi_, &curlTimeout);
    double untilTick = std::max(0.0, nextTick_ - monotonicNow());
    // This gives the milliseconds to the tick, plus one so that truncation never wakes early. With
    // 0.0995 s left it gives 99 + 1 = 100 ms; a curl timeout of 30 ms then lowers it to 30.
    int wait = static_cast<int>(untilTick * 1000.0) + 1;
    if (curlTimeout >= 0 && curlTimeout < wait) wait = static_cast<int>(curlTimeout);
    if (HttpRequest::isBandwidthThrottled()) wait = std::min(wait, 20);
    {
        std::lock_guard lock(mutex_);
        // A task posted since the swap would otherwise wait out the whole poll.
        if (!tasks_.empty()) wait = 0;
    }
    curl_multi_poll(multi_, nullptr, 0, wait, nullptr);
}

}  // namespace quiven
