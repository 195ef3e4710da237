#pragma once
// The main run loop on GLib's default main context: posting work to the main thread, waiting for it, one-shot and
// repeating timers, delayed calls that can be cancelled by their owner, and worker threads for detached work.

#include <cstdint>
#include <functional>
#include <memory>

namespace quiven {

class MainQueue {
public:
    using TimerId = std::uint64_t;

    // Marks the calling thread as the main thread. Called once by the application (or a test's main) before the
    // loop runs; until then the first thread that calls any MainQueue operation is taken as the main thread.
    static void adoptCurrentThread();
    static bool isMainThread();

    // Runs the block on the main thread at the next turn of the loop. Safe from any thread.
    static void post(std::function<void()> block);
    // Runs the block on the main thread and returns when it has run. On the main thread it runs at once.
    static void postAndWait(std::function<void()> block);
    // Holds `object` until the loop has run what is posted before it, then lets it go there: for an object whose
    // call is still on the stack (or still being called into by a library). Safe from any thread; null does nothing.
    static void keepAliveUntilPostedWorkRuns(std::shared_ptr<const void> object);

    // One-shot call after `seconds`; `owner` (never dereferenced) lets cancelPrevious() find it. Main thread only.
    static TimerId after(double seconds, std::function<void()> block, const void* owner = nullptr);
    // Repeating call every `seconds` until cancelled. Main thread only.
    static TimerId every(double seconds, std::function<void()> block, const void* owner = nullptr);
    static void cancel(TimerId id);
    // Cancels every pending timer of the owner.
    static void cancelPrevious(const void* owner);

    // Turns the loop until the predicate holds or the timeout passes; returns the predicate's last value.
    static bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds);
    // Turns the loop for the given time.
    static void runFor(double seconds);
};

// Detached work off the main thread.
class Worker {
public:
    static void detach(std::function<void()> work);
    // Detached work that has not ended yet.
    static int running();
    // The end of the process, from main: while detached work still runs, the statics' destructors would tear down
    // what it uses (a share's reply being read when the browser quits), so then the process ends at once with
    // `status`, its output flushed; otherwise this returns and main returns as usual.
    static void endProcessIfBusy(int status);
};

}  // namespace quiven
