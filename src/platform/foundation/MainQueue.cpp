#include "MainQueue.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace quiven {

namespace {

std::atomic<bool> g_mainSet{false};
std::thread::id g_mainId;
std::once_flag g_mainOnce;

void ensureMain() {
    std::call_once(g_mainOnce, [] {
        if (!g_mainSet.load()) {
            g_mainId = std::this_thread::get_id();
            g_mainSet = true;
        }
    });
}

struct TimerEntry {
    guint sourceId = 0;
    const void* owner = nullptr;
    bool repeating = false;
    std::function<void()> block;
};

// Timers are created, fired and cancelled on the main thread only. Never destroyed: a block still pending at exit
// may hold views (freed after GTK is gone), and a static's destructor may cancel its timer late.
std::map<MainQueue::TimerId, TimerEntry>& timers() {
    static auto* t = new std::map<MainQueue::TimerId, TimerEntry>();
    return *t;
}
MainQueue::TimerId g_nextTimer = 1;

gboolean fireTimer(gpointer data) {
    auto id = static_cast<MainQueue::TimerId>(reinterpret_cast<std::uintptr_t>(data));
    auto it = timers().find(id);
    if (it == timers().end()) return G_SOURCE_REMOVE;
    if (!it->second.repeating) {
        auto block = std::move(it->second.block);
        timers().erase(it);
        block();
        return G_SOURCE_REMOVE;
    }
    auto block = it->second.block;  // the block may cancel its own timer
    block();
    return timers().count(id) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

MainQueue::TimerId addTimer(double seconds, std::function<void()> block, const void* owner, bool repeating) {
    ensureMain();
    MainQueue::TimerId id = g_nextTimer++;
    guint ms = seconds <= 0 ? 0 : static_cast<guint>(seconds * 1000.0 + 0.5);
    GSource* src = ms == 0 && !repeating ? g_idle_source_new() : g_timeout_source_new(ms);
    g_source_set_callback(src, fireTimer, reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id)), nullptr);
    TimerEntry e;
    e.owner = owner;
    e.repeating = repeating;
    e.block = std::move(block);
    e.sourceId = g_source_attach(src, g_main_context_default());
    g_source_unref(src);
    timers().emplace(id, std::move(e));
    return id;
}

gboolean runPosted(gpointer data) {
    auto* block = static_cast<std::function<void()>*>(data);
    (*block)();
    return G_SOURCE_REMOVE;
}

void deletePosted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void MainQueue::adoptCurrentThread() {
    std::call_once(g_mainOnce, [] {
        g_mainId = std::this_thread::get_id();
        g_mainSet = true;
    });
}

bool MainQueue::isMainThread() {
    ensureMain();
    return std::this_thread::get_id() == g_mainId;
}

void MainQueue::post(std::function<void()> block) {
    ensureMain();
    GSource* src = g_idle_source_new();
    g_source_set_priority(src, G_PRIORITY_DEFAULT);
    g_source_set_callback(src, runPosted, new std::function<void()>(std::move(block)), deletePosted);
    GMainContext* ctx = g_main_context_default();
    g_source_attach(src, ctx);
    g_source_unref(src);
    g_main_context_wakeup(ctx);
}

void MainQueue::keepAliveUntilPostedWorkRuns(std::shared_ptr<const void> object) {
    if (object) post([object = std::move(object)] {});
}

void MainQueue::postAndWait(std::function<void()> block) {
    if (isMainThread()) {
        block();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    post([&] {
        block();
        std::lock_guard lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

MainQueue::TimerId MainQueue::after(double seconds, std::function<void()> block, const void* owner) {
    return addTimer(seconds, std::move(block), owner, false);
}

MainQueue::TimerId MainQueue::every(double seconds, std::function<void()> block, const void* owner) {
    return addTimer(seconds, std::move(block), owner, true);
}

void MainQueue::cancel(TimerId id) {
    auto it = timers().find(id);
    if (it == timers().end()) return;
    if (GSource* src = g_main_context_find_source_by_id(g_main_context_default(), it->second.sourceId))
        g_source_destroy(src);
    timers().erase(it);
}

void MainQueue::cancelPrevious(const void* owner) {
    std::vector<TimerId> ids;
    for (const auto& [id, e] : timers())
        if (e.owner == owner) ids.push_back(id);
    for (TimerId id : ids) cancel(id);
}

bool MainQueue::runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
    ensureMain();
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    GMainContext* ctx = g_main_context_default();
    // A ticking source bounds each blocking iteration, so the deadline is noticed even when nothing happens.
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, ctx);
    bool ok = predicate();
    while (!ok && clock::now() < deadline) {
        g_main_context_iteration(ctx, TRUE);
        ok = predicate();
    }
    g_source_destroy(tick);
    g_source_unref(tick);
    return ok;
}

void MainQueue::runFor(double seconds) {
    runUntil([] { return false; }, seconds);
}

namespace {
std::atomic<int> g_runningWorkers{0};
}  // namespace

void Worker::detach(std::function<void()> work) {
    ++g_runningWorkers;
    std::thread([work = std::move(work)] {
        struct Ended {
            ~Ended() { --g_runningWorkers; }
        } ended;
        work();
    }).detach();
}

int Worker::running() { return g_runningWorkers.load(); }

void Worker::endProcessIfBusy(int status) {
    if (running() == 0) return;
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace quiven
