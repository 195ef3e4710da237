#include "shell/SuggestionFetcher.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "http/HttpRequest.h"
#include "platform/foundation/MainQueue.h"

namespace quiven {

namespace {

std::mutex& fetchMutex() {
    static std::mutex m;
    return m;
}
SuggestionFetcher::Fetch& currentFetch() {
    static SuggestionFetcher::Fetch f;
    return f;
}

std::size_t collect(char* bytes, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Data*>(user);
    std::size_t n = size * count;
    if (body->size() + n > SuggestionFetcher::kMaxReply) return 0;  // aborts the transfer
    body->insert(body->end(), bytes, bytes + n);
    return n;
}

}  // namespace

void SuggestionFetcher::setFetch(Fetch fetch) {
    std::lock_guard lock(fetchMutex());
    currentFetch() = std::move(fetch);
}

void SuggestionFetcher::fetch(const std::string& url, double timeoutSeconds, Completion done) {
    Fetch f;
    {
        std::lock_guard lock(fetchMutex());
        f = currentFetch();
    }
    if (f)
        f(url, timeoutSeconds, std::move(done));
    else
        curlFetch(url, timeoutSeconds, std::move(done));
}

void SuggestionFetcher::curlFetch(const std::string& url, double timeoutSeconds, Completion done) {
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto completion = std::make_shared<Completion>(std::move(done));
    // The browser's own user agent, as every request of its own carries.
    Worker::detach([url, timeoutSeconds, completion, agent = HttpRequest::defaultUserAgentString()] {
        Data body;
        bool ok = false;
        if (CURL* curl = curl_easy_init()) {
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
            curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutSeconds * 1000));
            curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
            if (!agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
            long status = 0;
            if (curl_easy_perform(curl) == CURLE_OK &&
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status < 400)
                ok = true;
            curl_easy_cleanup(curl);
        }
        MainQueue::post([completion, ok, body = std::move(body)]() mutable { (*completion)(ok, std::move(body)); });
    });
}

}  // namespace quiven
