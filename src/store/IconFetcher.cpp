#include "IconFetcher.h"

#include <deque>
#include <mutex>

#include "common/BaseURL.h"
#include "platform/foundation/MainQueue.h"

namespace quiven {

namespace {

struct Pool {
    std::mutex mutex;
    IconFetcher::Fetch fetch;
    std::deque<std::function<void()>> jobs;
    int workers = 0;
};

Pool& pool() {
    static Pool* p = new Pool;  // never destroyed: pool threads may outlive static destruction
    return *p;
}

void workLoop() {
    Pool& p = pool();
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(p.mutex);
            if (p.jobs.empty()) {
                --p.workers;
                return;
            }
            job = std::move(p.jobs.front());
            p.jobs.pop_front();
        }
        job();
    }
}

}  // namespace

void IconFetcher::setFetcher(Fetch fetch) {
    std::lock_guard lock(pool().mutex);
    pool().fetch = std::move(fetch);
}

bool IconFetcher::available() {
    std::lock_guard lock(pool().mutex);
    return static_cast<bool>(pool().fetch);
}

std::optional<Data> IconFetcher::fetch(const std::string& url) {
    Fetch f;
    {
        std::lock_guard lock(pool().mutex);
        f = pool().fetch;
    }
    if (!f || url.empty()) return std::nullopt;
    std::optional<Data> body = f(url);
    if (body && body->empty()) return std::nullopt;
    return body;
}

void IconFetcher::enqueue(std::function<void()> job) {
    bool start = false;
    {
        std::lock_guard lock(pool().mutex);
        pool().jobs.push_back(std::move(job));
        if (pool().workers < kMaxWorkers) {
            ++pool().workers;
            start = true;
        }
    }
    if (start) Worker::detach(workLoop);
}

bool IconFetcher::idle() {
    std::lock_guard lock(pool().mutex);
    return pool().jobs.empty() && pool().workers == 0;
}

std::string IconFetcher::iconURLForPage(std::string_view pageURL) {
    if (pageURL.empty()) return std::string();
    std::string host = BaseURL::domain(pageURL);
    // User name and password in the address stay with the page; they are never sent with the icon request.
    if (auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    // An https page's icon is fetched over https too, never downgraded to plain http.
    return (pageURL.starts_with("https://") ? "https://" : "http://") + host + "/favicon.ico";
}

}  // namespace quiven
