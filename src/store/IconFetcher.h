#pragma once
// Icon downloads for history entries and search engines. The application delegate installs the download
// function at launch; until one is installed no icon is fetched. Jobs run on a small shared pool of worker threads,
// so a burst of page loads never starts a thread per page.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace quiven {

class IconFetcher {
public:
    // Downloads the whole body of an address; nullopt on any failure. Called on a worker thread; the
    // implementation bounds its own time and size.
    using Fetch = std::function<std::optional<Data>(const std::string& url)>;

    static constexpr int kMaxWorkers = 4;

    // nullptr removes the function.
    static void setFetcher(Fetch fetch);
    static bool available();
    // nullopt when no function is installed or the download failed; an empty body counts as a failure.
    static std::optional<Data> fetch(const std::string& url);

    // Runs the job on a pool thread.
    static void enqueue(std::function<void()> job);
    // True when no job is queued or running.
    static bool idle();

    // "<scheme>://<host>/favicon.ico" for a page: the page's own scheme when it is https, else http.
    static std::string iconURLForPage(std::string_view pageURL);
};

}  // namespace quiven
