#include "http/HttpDownloadCache.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "common/TextUtil.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

namespace fs = std::filesystem;

namespace quiven {

namespace {

constexpr const char* kSessionStore = "SessionStore";
constexpr const char* kPermanentStore = "PermanentStore";
constexpr const char* kHeadersExtension = ".cachedheaders";
constexpr const char* kDataExtension = ".cacheddata";
constexpr const char* kFetchDate = "X-HttpRequest-Fetch-date";

}  // namespace

std::vector<std::pair<std::string, std::string>> HttpDownloadCache::cacheControlDirectives(const std::string& value) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t pos = 0;
    while (pos <= value.size()) {
        std::size_t comma = value.find(',', pos);
        std::string item = trim(value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos), " \t");
        if (!item.empty()) {
            auto eq = item.find('=');
            std::string name = lower(trim(item.substr(0, eq), " \t"));
            std::string v = eq == std::string::npos ? std::string() : trim(item.substr(eq + 1), " \t");
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            out.emplace_back(name, v);
        }
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return out;
}

std::optional<long long> HttpDownloadCache::maxAgeOf(const std::string& cacheControl) {
    for (auto& [name, v] : cacheControlDirectives(cacheControl)) {
        if (name != "max-age") continue;
        if (v.empty() || !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); }))
            return 0;  // an unreadable age is no permission to keep the data
        return std::stoll(v.substr(0, 15));
    }
    return std::nullopt;
}

namespace {

std::string rfc1123(double seconds) {
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char out[40];
    std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return out;
}

const std::string* header(const HttpHeaders& h, const std::string& name) {
    auto it = h.find(name);
    return it == h.end() ? nullptr : &it->second;
}

bool isDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

}  // namespace

HttpDownloadCache::HttpDownloadCache() = default;

HttpDownloadCache& HttpDownloadCache::sharedCache() {
    static HttpDownloadCache* cache = [] {
        auto* c = new HttpDownloadCache;
        c->setStoragePath((Paths::caches() / "HttpRequestCache").string());
        return c;
    }();
    return *cache;
}

std::string HttpDownloadCache::keyForRequest(HttpRequest& request) {
    std::string url = request.url();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(url.data(), url.size(), digest, &length, EVP_md5(), nullptr);
    return hexString(digest, length, true);
}

bool HttpDownloadCache::serverAllowsResponseCachingForRequest(HttpRequest& request) {
    HttpHeaders headers = request.responseHeaders();
    if (const std::string* cc = header(headers, "Cache-Control")) {
        for (auto& [name, v] : cacheControlDirectives(*cc))
            if (name == "no-store" || name == "no-cache") return false;
    }
    if (const std::string* pragma = header(headers, "Pragma")) {
        for (auto& [name, v] : cacheControlDirectives(*pragma))
            if (name == "no-cache") return false;
    }
    return true;
}

bool HttpDownloadCache::shouldRespectCacheControlHeaders() const {
    std::lock_guard lock(accessLock_);
    return shouldRespectCacheControlHeaders_;
}
void HttpDownloadCache::setShouldRespectCacheControlHeaders(bool b) {
    std::lock_guard lock(accessLock_);
    shouldRespectCacheControlHeaders_ = b;
}
int HttpDownloadCache::defaultCachePolicy() const {
    std::lock_guard lock(accessLock_);
    return defaultCachePolicy_;
}
void HttpDownloadCache::setDefaultCachePolicy(int policy) {
    std::lock_guard lock(accessLock_);
    defaultCachePolicy_ = policy == UseDefaultCachePolicy ? ReloadIfDifferentCachePolicy : policy;
}
std::string HttpDownloadCache::storagePath() const {
    std::lock_guard lock(accessLock_);
    return storagePath_;
}

void HttpDownloadCache::setClock(std::function<double()> now) {
    std::lock_guard lock(accessLock_);
    clock_ = std::move(now);
}

double HttpDownloadCache::now() const { return clock_ ? clock_() : Date::now().secondsSince1970; }

bool HttpDownloadCache::setStoragePath(const std::string& path, Error* error) {
    std::lock_guard lock(accessLock_);
    clearCachedResponses(CacheForSessionDurationCacheStoragePolicy, nullptr);
    storagePath_.clear();
    for (const fs::path& dir : {fs::path(path), fs::path(path) / kSessionStore, fs::path(path) / kPermanentStore}) {
        std::error_code ec;
        if (fs::exists(dir, ec) && !isDirectory(dir)) {
            if (error)
                *error = Error{NetworkRequestErrorDomain, FileManagementError,
                               "Cannot create a directory for the cache at '" + dir.string() +
                                   "', because a file already exists",
                               {}};
            return false;
        }
        if (!fs::exists(dir, ec)) {
            fs::create_directory(dir, ec);
            if (!isDirectory(dir)) {
                if (error)
                    *error = Error{NetworkRequestErrorDomain, FileManagementError,
                                   "Failed to create a directory for the cache at '" + dir.string() + "'", {}};
                return false;
            }
            fs::permissions(dir, fs::perms::owner_all, ec);
        }
    }
    storagePath_ = path;
    clearCachedResponses(CacheForSessionDurationCacheStoragePolicy, nullptr);
    return true;
}

std::string HttpDownloadCache::entryPath(HttpRequest& request, const char* extension) {
    std::lock_guard lock(accessLock_);
    if (storagePath_.empty()) return {};
    std::string key = keyForRequest(request);
    for (const char* folder : {kSessionStore, kPermanentStore}) {
        fs::path p = fs::path(storagePath_) / folder / (key + extension);
        std::error_code ec;
        if (fs::exists(p, ec)) return p.string();
    }
    return {};
}

std::string HttpDownloadCache::pathToCachedResponseDataForRequest(HttpRequest& request) {
    return entryPath(request, kDataExtension);
}

std::optional<Data> HttpDownloadCache::cachedResponseDataForRequest(HttpRequest& request) {
    std::lock_guard lock(accessLock_);
    std::string path = pathToCachedResponseDataForRequest(request);
    if (path.empty()) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<HttpHeaders> HttpDownloadCache::cachedHeadersForRequest(HttpRequest& request) {
    std::lock_guard lock(accessLock_);
    std::string path = entryPath(request, kHeadersExtension);
    if (path.empty()) return std::nullopt;
    auto value = PropertyList::readFile(path);
    if (!value || !value->isDictionary()) return std::nullopt;
    HttpHeaders out;
    const Dictionary& d = value->asDictionary();
    for (std::size_t i = 0; i < d.size(); ++i)
        if (d.values()[i].isString()) out[d.keys()[i]] = d.values()[i].asString();
    return out;
}

void HttpDownloadCache::removeCachedDataForRequest(HttpRequest& request) {
    std::lock_guard lock(accessLock_);
    std::string data = pathToCachedResponseDataForRequest(request);
    if (data.empty()) return;
    std::string headers = entryPath(request, kHeadersExtension);
    std::error_code ec;
    fs::remove(data, ec);
    if (!headers.empty()) fs::remove(headers, ec);
}

void HttpDownloadCache::storeResponseForRequest(HttpRequest& request, double maxAge) {
    std::lock_guard lock(accessLock_);
    if (storagePath_.empty() || request.error() || request.responseStatusCode() != 200) return;
    HttpHeaders headers = request.responseHeaders();
    if (headers.empty()) return;
    if (shouldRespectCacheControlHeaders_ && !serverAllowsResponseCachingForRequest(request)) return;
    int policy = request.cachePolicy() == UseDefaultCachePolicy ? defaultCachePolicy_ : request.cachePolicy();
    if (policy == IgnoreCachePolicy) return;

    fs::path folder = fs::path(storagePath_) /
                      (request.cacheStoragePolicy() == CacheForSessionDurationCacheStoragePolicy ? kSessionStore
                                                                                                 : kPermanentStore);
    std::string key = keyForRequest(request);
    if (request.isResponseCompressed()) headers.erase("Content-Encoding");
    if (maxAge != 0) {
        headers.erase("Expires");
        headers["Cache-Control"] = "max-age=" + std::to_string(static_cast<int>(maxAge));
    }
    headers[kFetchDate] = rfc1123(now());
    Dictionary plist;
    for (auto& [name, value] : headers) plist.set(name, value);
    if (!PropertyList::writeFile(Value(plist), folder / (key + kHeadersExtension), PropertyList::Format::Xml)) return;

    fs::path dataFile = folder / (key + kDataExtension);
    auto body = request.responseData();
    std::string destination = request.downloadDestinationPath();
    if (body && (!body->empty() || destination.empty())) {
        writeFileAtomically(dataFile, body->data(), body->size());
    } else if (!destination.empty()) {
        std::error_code ec;
        fs::copy_file(destination, dataFile, fs::copy_options::overwrite_existing, ec);
    }
}

bool HttpDownloadCache::clearCachedResponses(int policy, Error* error) {
    std::lock_guard lock(accessLock_);
    if (storagePath_.empty()) return true;
    fs::path folder = fs::path(storagePath_) / (policy == CachePermanentlyCacheStoragePolicy ? kPermanentStore
                                                                                            : kSessionStore);
    if (!isDirectory(folder)) return true;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        if (error)
            *error = Error{NetworkRequestErrorDomain, FileManagementError,
                           "Listing cache directory failed at path '" + folder.string() + "'", {}};
        return false;
    }
    bool ok = true;
    for (const auto& entry : it) {
        std::string ext = entry.path().extension().string();
        if (ext != kDataExtension && ext != kHeadersExtension) continue;
        std::error_code rec;
        fs::remove(entry.path(), rec);
        if (rec && ok) {
            ok = false;
            if (error)
                *error = Error{NetworkRequestErrorDomain, FileManagementError,
                               "Failed to remove cached data at path '" + folder.string() + "'", {}};
        }
    }
    return ok;
}

void HttpDownloadCache::clearCachedResponsesForStoragePolicy(int policy) { clearCachedResponses(policy, nullptr); }

bool HttpDownloadCache::isCachedDataCurrentForRequest(HttpRequest& request) {
    std::lock_guard lock(accessLock_);
    if (storagePath_.empty()) return false;
    auto cached = cachedHeadersForRequest(request);
    if (!cached || pathToCachedResponseDataForRequest(request).empty()) return false;

    HttpHeaders response = request.responseHeaders();
    int status = request.responseStatusCode();
    // The server's own "not modified" outranks the stored age.
    if (!response.empty() && status == 304) return true;

    if (shouldRespectCacheControlHeaders_) {
        if (const std::string* expires = header(*cached, "Expires")) {
            auto when = HttpRequest::dateFromRFC1123String(*expires);
            if (when && when->secondsSince1970 < now()) return false;
        }
        if (const std::string* cc = header(*cached, "Cache-Control")) {
            if (auto age = maxAgeOf(*cc)) {
                const std::string* fetched = header(*cached, kFetchDate);
                auto at = fetched ? HttpRequest::dateFromRFC1123String(*fetched) : std::nullopt;
                if (!at || at->secondsSince1970 + static_cast<double>(*age) <= now()) return false;
            }
        }
    }
    if (!response.empty()) {
        for (const char* validator : {"Etag", "Last-Modified"}) {
            const std::string* mine = header(response, validator);
            const std::string* theirs = header(*cached, validator);
            if (!mine || !theirs || *mine != *theirs) return false;
        }
    }
    return true;
}

}  // namespace quiven
