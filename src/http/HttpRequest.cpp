/*
 * Creates requests with the default timeout and cache read at construction time, copies settings
 * into plain copies or HEAD twins, and drives a request from start through main() to failure or
 * completion. start() posts main() to the shared network loop, while startSynchronous() runs
 * main() on a private TransferLoop and pumps that loop until complete_ is set. main() checks the
 * URL, builds the body and headers, consults the cache and then calls startRequest(). Any failure
 * goes through failWithError(), which keeps only the first error, reports it through the main
 * request when there is one, and then calls markAsFinished(). Callbacks reach the delegate and
 * then the queue on the main thread through callOnMain().
 */
#include "http/HttpRequest.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "http/CookieStorage.h"
#include "http/HttpRequestInternal.h"
#include "http/HttpURL.h"
#include "http/InflatedSizeMeter.h"
#include "http/TransferLoop.h"
#include "platform/foundation/MainQueue.h"

// The request's life: creation, its settings, the run step, failure and completion, and the calls to its
// delegates. The other HttpRequest*.cpp files hold the body, the connection, the response, redirects, the download
// file, progress and throttling, and time-outs.

namespace fs = std::filesystem;

namespace quiven {

namespace http_detail {

// Recursive, so a path that already holds it can lock it again; it guards the connection pool
// entries and runningRequestCount.
std::recursive_mutex connectionsLock;
std::vector<std::shared_ptr<Dictionary>> connectionPool;
std::uint64_t nextConnectionNumberToCreate = 0;
std::uint64_t nextRequestID = 0;
int runningRequestCount = 0;
// Shared by the progress code of every request; it is recursive like connectionsLock.
std::recursive_mutex progressLock;

// Every error made here carries NetworkRequestErrorDomain and starts with an empty userInfo.
Error makeError(int code, const std::string& description) {
    return Error{NetworkRequestErrorDomain, code, description, {}};
}

// The POSIX detail is attached only when ec holds an error; a zero ec gives a bare
// FileManagementError.
Error fileError(const std::string& description, const std::error_code& ec) {
    Error e = makeError(FileManagementError, description);
    if (ec) {
        e.userInfo.set("underlyingError", Dictionary{{"domain", "NSPOSIXErrorDomain"},
                                                     {"code", static_cast<long long>(ec.value())},
                                                     {"description", ec.message()}});
    }
    return e;
}

// The lookup uses the map's case-insensitive comparator. The returned pointer points into the map
// and is valid only while that entry stays in the map.
const std::string* header(const HttpHeaders& h, const std::string& name) {
    auto it = h.find(name);
    return it == h.end() ? nullptr : &it->second;
}

}  // namespace http_detail

using namespace http_detail;

namespace {

// Read only by the constructor, so changing it affects requests created afterwards, not existing
// ones.
std::atomic<double> g_defaultTimeOutSeconds{10.0};
std::atomic<bool> g_shouldUpdateNetworkActivityIndicator{true};
// Atomic so any thread may set or read it; the constructor copies it into each new request.
std::atomic<HttpCacheDelegate*> g_defaultCache{nullptr};

// Session cookies have their own lock, separate from the per-request and pool locks.
std::recursive_mutex g_sessionCookiesLock;
std::vector<HttpCookie> g_sessionCookies;

}  // namespace

// ---- creation and copying ----

HttpRequest::HttpRequest(std::string url) : url_(std::move(url)), timeOutSeconds_(g_defaultTimeOutSeconds.load()) {
    // Like the timeout, the default cache is taken once here; a later setDefaultCache leaves this
    // request's cache unchanged.
    downloadCache_ = g_defaultCache.load();
}

// Releases what the request still holds. The partial download file is kept when resume is allowed,
// so a later request can continue it. Post-body files are deleted only when this request created
// them. The error_code overloads mean a file that is already gone is ignored.
HttpRequest::~HttpRequest() {
    if (postBodyWriteFd_ >= 0) ::close(postBodyWriteFd_);
    if (fileDownloadFd_ >= 0) ::close(fileDownloadFd_);
    if (!allowResumeForFileDownloads_ && !temporaryFileDownloadPath_.empty()) {
        std::error_code ec;
        fs::remove(temporaryFileDownloadPath_, ec);
    }
    if (didCreateTemporaryPostDataFile_) {
        std::error_code ec;
        if (!postBodyFilePath_.empty()) fs::remove(postBodyFilePath_, ec);
        if (!compressedPostBodyFilePath_.empty()) fs::remove(compressedPostBodyFilePath_, ec);
    }
}

// Built with make_shared because self() relies on shared_from_this; a request not owned by a
// shared_ptr cannot be started or given a HEAD twin.
std::shared_ptr<HttpRequest> HttpRequest::requestWithURL(const std::string& url) {
    return std::make_shared<HttpRequest>(url);
}

// A policy of 0 is replaced by the cache's default policy when main() runs.
std::shared_ptr<HttpRequest> HttpRequest::requestWithURL(const std::string& url, HttpCacheDelegate* cache,
                                                         int policy) {
    auto r = requestWithURL(url);
    r->setDownloadCache(cache);
    r->setCachePolicy(policy);
    return r;
}

// Runs under the source's lock. It copies settings only; response data, counters and connection
// state keep the values from the new object's constructor, as do queue_, downloadCache_ and
// cachePolicy_.
void HttpRequest::copyInto(HttpRequest& r) const {
    std::lock_guard lock(cancelledLock_);
    r.delegate_ = delegate_;
    r.requestMethod_ = requestMethod_;
    r.postBody_ = postBody_;
    r.shouldStreamPostDataFromDisk_ = shouldStreamPostDataFromDisk_;
    r.postBodyFilePath_ = postBodyFilePath_;
    r.requestHeaders_ = requestHeaders_;
    r.requestCookies_ = requestCookies_;
    r.useCookiePersistence_ = useCookiePersistence_;
    r.useKeychainPersistence_ = useKeychainPersistence_;
    r.useSessionPersistence_ = useSessionPersistence_;
    r.allowCompressedResponse_ = allowCompressedResponse_;
    r.maxInflatedResponseSize_ = maxInflatedResponseSize_;
    r.downloadDestinationPath_ = downloadDestinationPath_;
    r.temporaryFileDownloadPath_ = temporaryFileDownloadPath_;
    r.username_ = username_;
    r.password_ = password_;
    r.domain_ = domain_;
    r.proxyUsername_ = proxyUsername_;
    r.proxyPassword_ = proxyPassword_;
    r.proxyDomain_ = proxyDomain_;
    r.proxyHost_ = proxyHost_;
    r.proxyPort_ = proxyPort_;
    r.proxyType_ = proxyType_;
    r.uploadProgressDelegate_ = uploadProgressDelegate_;
    r.downloadProgressDelegate_ = downloadProgressDelegate_;
    r.shouldPresentAuthenticationDialog_ = shouldPresentAuthenticationDialog_;
    r.shouldPresentProxyAuthenticationDialog_ = shouldPresentProxyAuthenticationDialog_;
    // postLength_ is atomic, so it is read with load() and then stored.
    r.postLength_ = postLength_.load();
    r.haveBuiltPostBody_ = haveBuiltPostBody_;
    r.didStartSelector_ = didStartSelector_;
    r.didFinishSelector_ = didFinishSelector_;
    r.didFailSelector_ = didFailSelector_;
    r.timeOutSeconds_ = timeOutSeconds_;
    r.shouldResetDownloadProgress_ = shouldResetDownloadProgress_;
    r.shouldResetUploadProgress_ = shouldResetUploadProgress_;
    r.showAccurateProgress_ = showAccurateProgress_;
    r.defaultResponseEncoding_ = defaultResponseEncoding_;
    r.allowResumeForFileDownloads_ = allowResumeForFileDownloads_;
    r.resumeValidator_ = resumeValidator_;
    r.resumeTotalSize_ = resumeTotalSize_;
    r.userInfo_ = userInfo_;
    r.useHTTPVersionOne_ = useHTTPVersionOne_;
    r.shouldRedirect_ = shouldRedirect_;
    r.validatesSecureCertificate_ = validatesSecureCertificate_;
    r.PACurl_ = PACurl_;
    r.shouldPresentCredentialsBeforeChallenge_ = shouldPresentCredentialsBeforeChallenge_;
    r.numberOfTimesToRetryOnTimeout_ = numberOfTimesToRetryOnTimeout_;
    r.shouldUseRFC2616RedirectBehaviour_ = shouldUseRFC2616RedirectBehaviour_;
    r.redirectCheck_ = redirectCheck_;
    r.shouldAttemptPersistentConnection_ = shouldAttemptPersistentConnection_;
    r.persistentConnectionTimeoutSeconds_ = persistentConnectionTimeoutSeconds_;
}

// The URL is read under the lock by url(), then copyInto fills in the rest. copyInto is virtual so
// subclasses can add their own fields.
std::shared_ptr<HttpRequest> HttpRequest::copy() const {
    auto r = std::make_shared<HttpRequest>(url());
    copyInto(*r);
    return r;
}

// The twin holds a weak pointer to this request in mainRequest_. Because of that, it sends no
// start, header or finish callbacks of its own, skips building a body in main(), and reports
// failure as this request. Only headers, cookies, credentials, proxy and connection settings are
// copied; body, delegates, progress and download paths are not.
std::shared_ptr<HttpRequest> HttpRequest::HEADRequest() {
    auto r = requestWithURL(url());
    // The lock is taken after requestWithURL(url()) because url() takes it itself; it is
    // recursive, so the order is not required for correctness.
    std::lock_guard lock(cancelledLock_);
    r->mainRequest_ = self();
    r->requestMethod_ = "HEAD";
    r->requestHeaders_ = requestHeaders_;
    r->requestCookies_ = requestCookies_;
    r->useCookiePersistence_ = useCookiePersistence_;
    r->useKeychainPersistence_ = useKeychainPersistence_;
    r->useSessionPersistence_ = useSessionPersistence_;
    r->allowCompressedResponse_ = allowCompressedResponse_;
    r->username_ = username_;
    r->password_ = password_;
    r->domain_ = domain_;
    r->proxyUsername_ = proxyUsername_;
    r->proxyPassword_ = proxyPassword_;
    r->proxyDomain_ = proxyDomain_;
    r->proxyHost_ = proxyHost_;
    r->proxyPort_ = proxyPort_;
    r->proxyType_ = proxyType_;
    r->shouldPresentAuthenticationDialog_ = shouldPresentAuthenticationDialog_;
    r->shouldPresentProxyAuthenticationDialog_ = shouldPresentProxyAuthenticationDialog_;
    r->timeOutSeconds_ = timeOutSeconds_;
    r->useHTTPVersionOne_ = useHTTPVersionOne_;
    r->validatesSecureCertificate_ = validatesSecureCertificate_;
    r->PACurl_ = PACurl_;
    r->shouldPresentCredentialsBeforeChallenge_ = shouldPresentCredentialsBeforeChallenge_;
    r->numberOfTimesToRetryOnTimeout_ = numberOfTimesToRetryOnTimeout_;
    r->shouldUseRFC2616RedirectBehaviour_ = shouldUseRFC2616RedirectBehaviour_;
    r->shouldAttemptPersistentConnection_ = shouldAttemptPersistentConnection_;
    r->persistentConnectionTimeoutSeconds_ = persistentConnectionTimeoutSeconds_;
    return r;
}

// ---- simple accessors ----

std::optional<Error> HttpRequest::error() const {
    // Each accessor returns a copy made under the lock, so a reader on another thread gets a
    // consistent snapshot rather than a reference into state the loop thread may change.
    std::lock_guard lock(cancelledLock_);
    return error_;
}

std::string HttpRequest::url() const {
    std::lock_guard lock(cancelledLock_);
    return url_;
}

void HttpRequest::setURL(const std::string& url) {
    std::lock_guard lock(cancelledLock_);
    url_ = url;
}

std::string HttpRequest::originalURL() const {
    std::lock_guard lock(cancelledLock_);
    return originalURL_;
}

HttpRequestDelegate* HttpRequest::delegate() const {
    std::lock_guard lock(cancelledLock_);
    return delegate_;
}
void HttpRequest::setDelegate(HttpRequestDelegate* d) {
    std::lock_guard lock(cancelledLock_);
    delegate_ = d;
}
HttpQueueDelegate* HttpRequest::queue() const {
    std::lock_guard lock(cancelledLock_);
    return queue_;
}
void HttpRequest::setQueue(HttpQueueDelegate* q) {
    std::lock_guard lock(cancelledLock_);
    queue_ = q;
}
HttpProgressDelegate* HttpRequest::uploadProgressDelegate() const {
    std::lock_guard lock(cancelledLock_);
    return uploadProgressDelegate_;
}
void HttpRequest::setUploadProgressDelegate(HttpProgressDelegate* d) {
    std::lock_guard lock(cancelledLock_);
    uploadProgressDelegate_ = d;
}
HttpProgressDelegate* HttpRequest::downloadProgressDelegate() const {
    std::lock_guard lock(cancelledLock_);
    return downloadProgressDelegate_;
}
void HttpRequest::setDownloadProgressDelegate(HttpProgressDelegate* d) {
    std::lock_guard lock(cancelledLock_);
    downloadProgressDelegate_ = d;
}

HttpHeaders HttpRequest::responseHeaders() const {
    std::lock_guard lock(cancelledLock_);
    return responseHeaders_;
}

std::vector<HttpCookie> HttpRequest::responseCookies() const {
    std::lock_guard lock(cancelledLock_);
    return responseCookies_;
}

std::string HttpRequest::responseStatusMessage() const {
    std::lock_guard lock(cancelledLock_);
    return responseStatusMessage_;
}

Data HttpRequest::rawResponseData() const {
    std::lock_guard lock(cancelledLock_);
    return rawResponseData_;
}

std::string HttpRequest::downloadDestinationPath() const {
    std::lock_guard lock(cancelledLock_);
    return downloadDestinationPath_;
}
void HttpRequest::setDownloadDestinationPath(const std::string& p) {
    std::lock_guard lock(cancelledLock_);
    downloadDestinationPath_ = p;
}
std::string HttpRequest::temporaryFileDownloadPath() const {
    std::lock_guard lock(cancelledLock_);
    return temporaryFileDownloadPath_;
}
void HttpRequest::setTemporaryFileDownloadPath(const std::string& p) {
    std::lock_guard lock(cancelledLock_);
    temporaryFileDownloadPath_ = p;
}

std::uint64_t HttpRequest::connectionID() const {
    // connectionInfo_ is a pool entry that other requests can share, so it is guarded by
    // connectionsLock and not by this request's lock.
    std::lock_guard lock(connectionsLock);
    if (!connectionInfo_) return 0;
    const Value* id = connectionInfo_->find("id");
    // Gives 0 when there is no entry or its "id" is missing or not an integer.
    return id && id->isInteger() ? static_cast<std::uint64_t>(id->asInteger()) : 0;
}

bool HttpRequest::isResponseCompressed() const {
    std::lock_guard lock(cancelledLock_);
    const std::string* enc = header(responseHeaders_, "Content-Encoding");
    // Substring match on the lowercased value, so "gzip" and "x-gzip" both count as compressed.
    return enc && lower(*enc).find("gzip") != std::string::npos;
}

std::optional<Data> HttpRequest::responseData() const {
    std::lock_guard lock(cancelledLock_);
    // Inflates again on every call, with no caching of the result. It gives nullopt when the body
    // is not a whole stream or grows past maxInflatedResponseSize_. The lock is recursive, so
    // isResponseCompressed can take it again.
    if (isResponseCompressed()) return uncompressZippedData(rawResponseData_, maxInflatedResponseSize_);
    return rawResponseData_;
}

std::optional<std::string> HttpRequest::responseString() const {
    auto data = responseData();
    if (!data) return std::nullopt;
    // An empty body gives "" without running any conversion.
    if (data->empty()) return std::string();
    const char* bytes = reinterpret_cast<const char*>(data->data());
    // UTF-8 is only validated, not converted; invalid bytes give nullopt.
    if (responseEncoding_ == UTF8StringEncoding) {
        if (!g_utf8_validate(bytes, static_cast<gssize>(data->size()), nullptr)) return std::nullopt;
        return std::string(bytes, data->size());
    }
    gsize written = 0;
    // Converts from the response's charset to UTF-8. g_convert returns a newly allocated buffer,
    // freed below; a conversion error gives nullopt.
    gchar* converted = g_convert(bytes, static_cast<gssize>(data->size()), "UTF-8",
                                 charsetNameForEncoding(responseEncoding_).c_str(), nullptr, &written, nullptr);
    if (!converted) return std::nullopt;
    std::string out(converted, written);
    g_free(converted);
    return out;
}

// ---- running ----

std::shared_ptr<OperationQueue> HttpRequest::sharedQueue() {
    // A function-local static, created once and thread-safely on first use, so every asynchronous
    // request shares one queue that runs four at a time.
    static std::shared_ptr<OperationQueue> q = OperationQueue::create(4);
    return q;
}

void HttpRequest::startAsynchronous() { sharedQueue()->addOperation(self()); }

// A request that already completed with an error only signals finished, so its queue can release
// it. Otherwise main() is posted to the network loop, and the captured shared_ptr keeps the
// request alive until it runs.
void HttpRequest::start() {
    std::lock_guard lock(cancelledLock_);
    if (complete_ && error_) {
        markAsFinished();
        return;
    }
    inProgress_ = true;
    loop_ = TransferLoop::networkLoop();
    loop_->post([r = self()] { r->main(); });
}

// Runs main() on the calling thread, then turns the private loop until complete_ is set, drains
// what is left, and drops the loop under the lock. A request that is cancelled or complete skips
// all of this.
void HttpRequest::startSynchronous() {
    inProgress_ = true;
    if (!isCancelled() && !complete_) {
        auto loop = TransferLoop::create();
        {
            std::lock_guard lock(cancelledLock_);
            loop_ = loop;
        }
        main();
        while (!complete_) loop->runOnce();
        loop->drain();
        std::lock_guard lock(cancelledLock_);
        loop_.reset();
    }
    inProgress_ = false;
}

void HttpRequest::cancel() {
    std::lock_guard lock(cancelledLock_);
    // Cancelling a finished or already cancelled request does nothing.
    if (isCancelled() || complete_) return;
    // failWithError must run before Operation::cancel(). If isCancelled() were already true,
    // failWithError would finish without recording or reporting the cancellation error.
    failWithError(makeError(RequestCancelledErrorType, "The request was cancelled"));
    complete_ = true;
    cancelLoad();
    Operation::cancel();
}

// ---- the run step ----

void HttpRequest::main() {
    // The whole step runs under the request lock. An exception from any step is turned into
    // UnhandledExceptionError below, instead of leaving the loop thread.
    std::lock_guard lock(cancelledLock_);
    try {
        // A request that already carries an error does not run again; it only completes.
        if (error_) {
            complete_ = true;
            markAsFinished();
            return;
        }
        complete_ = false;
        auto parsed = HttpURL::parse(url_);
        if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) {
            failWithError(makeError(UnableToCreateRequestErrorType, "Unable to create request (bad url?)"));
            return;
        }
        // A HEAD twin sends no body, so only a request without a main request builds one.
        if (!mainRequest_.lock()) {
            buildPostBody();
            if (error_) return;
        }
        // Only GET requests consult the cache.
        if (requestMethod_ != "GET") downloadCache_ = nullptr;
        // Read before the headers are built below, so it tells whether they existed before this
        // run.
        bool headersBuiltBefore = haveBuiltRequestHeaders_;
        // The main request's headers are built first, then this request's own.
        if (auto m = mainRequest_.lock()) m->buildRequestHeaders();
        buildRequestHeaders();
        if (error_) return;
        // Headers kept across a redirect still need this URL's cookies.
        if (headersBuiltBefore && redirectCount_ > 0) applyCookieHeader();
        if (downloadCache_) {
            // Policy 0 means "not chosen", and the cache's default fills it in.
            if (cachePolicy_ == 0) cachePolicy_ = downloadCache_->defaultCachePolicy();
            // Under policy 3, a cached response that useDataFromCache accepts ends the run here,
            // with nothing sent.
            if (cachePolicy_ == 3 && useDataFromCache()) return;
            // Under policy 2, the cached Etag and Last-Modified values make the request
            // conditional.
            if (cachePolicy_ == 2) {
                if (auto cached = downloadCache_->cachedHeadersForRequest(*this)) {
                    if (auto* etag = header(*cached, "Etag")) requestHeaders_["If-None-Match"] = *etag;
                    if (auto* lm = header(*cached, "Last-Modified")) requestHeaders_["If-Modified-Since"] = *lm;
                }
            }
        }
        // A new message: credentials applied to the last one are applied again from the session stores.
        messageAuthorization_ = {};
        messageProxyAuthorization_ = {};
        applyAuthorizationHeader();
        startRequest();
    } catch (const std::exception& e) {
        // The exception's what() text becomes the failureReason; the code is always
        // UnhandledExceptionError.
        Error err = makeError(UnhandledExceptionError, "std::exception");
        err.userInfo.set("failureReason", e.what());
        err.userInfo.set("underlyingError", Dictionary{{"domain", NetworkRequestErrorDomain},
                                                       {"code", static_cast<int>(UnhandledExceptionError)}});
        failWithError(err);
    }
}

// ---- failure and completion ----

void HttpRequest::failWithError(const Error& e) {
    std::lock_guard lock(cancelledLock_);
    complete_ = true;
    // For authentication and redirect errors, the connection stays in the pool and the read stream
    // stays open. Any other error takes the entry out of the pool and destroys the stream.
    if (e.code != AuthenticationErrorType && e.code != TooMuchRedirectionErrorType &&
        e.code != RedirectRefusedErrorType) {
        {
            std::lock_guard poolLock(connectionsLock);
            if (connectionInfo_) {
                connectionInfo_->remove("request");
                auto it = std::find(connectionPool.begin(), connectionPool.end(), connectionInfo_);
                if (it != connectionPool.end()) connectionPool.erase(it);
            }
        }
        destroyReadStream();
    }
    if (connectionCanBeReused_ && connectionInfo_) {
        std::lock_guard poolLock(connectionsLock);
        // A reusable connection expires persistentConnectionTimeoutSeconds_ from now; with the
        // default 60, a failure at monotonic time 100 gives it "expires" 160.
        connectionInfo_->set("expires", monotonicNow() + persistentConnectionTimeoutSeconds_);
    }
    // This branch finishes without recording anything when the request is cancelled, already has
    // an error, or the cache supplies the response under policy 4. This keeps the first error and
    // reports it only once.
    if (isCancelled() || error_ || (downloadCache_ && cachePolicy_ == 4 && useDataFromCache())) {
        markAsFinished();
        return;
    }
    error_ = e;
    // A HEAD twin's error is copied to its main request and reported as the main request's, so
    // delegates see the request they made.
    if (auto m = mainRequest_.lock()) {
        {
            std::lock_guard mlock(m->cancelledLock_);
            m->error_ = e;
        }
        m->reportFailure();
    } else {
        reportFailure();
    }
    markAsFinished();
}

// Ends the run, and is reached from main(), failWithError() and start().
void HttpRequest::markAsFinished() {
    inProgress_ = false;
    if (statusTimerRunning_ && loop_) {
        statusTimerRunning_ = false;
        // The status timer is changed only on the loop's own thread; a call from any other thread
        // posts the change there.
        if (loop_->isLoopThread()) loop_->setTimed(self(), false);
        else loop_->post([l = loop_, r = self()] { l->setTimed(r, false); });
    }
    // Wakes a synchronous runOnce loop so it sees complete_ and stops waiting.
    if (loop_) loop_->wakeup();
    // exchange makes sure operationDidFinish is sent only once, however many paths reach this
    // point.
    if (!finishNotified_.exchange(true)) operationDidFinish();
}

// ---- callbacks ----

void HttpRequest::callOnMain(std::function<void(HttpRequest&)> call) {
    // On the main thread the call runs at once, before this function returns. Elsewhere it is
    // posted, and the captured shared_ptr keeps the request alive until it runs.
    if (MainQueue::isMainThread()) {
        call(*this);
        return;
    }
    MainQueue::post([r = self(), call = std::move(call)] { call(*r); });
}

// The delegate and the queue get separate posts, delegate first. Each reads delegate() or queue()
// only when it runs, so clearing one before then skips that call.
void HttpRequest::sendToDelegates(const RequestSelector& selector,
                                  void (HttpRequestDelegate::*queueMethod)(HttpRequest&)) {
    callOnMain([selector](HttpRequest& r) {
        if (HttpRequestDelegate* d = r.delegate()) selector(*d, r);
    });
    callOnMain([queueMethod](HttpRequest& r) {
        if (HttpQueueDelegate* q = r.queue()) (q->*queueMethod)(r);
    });
}

namespace {
// A selector the caller set takes precedence; without one, the delegate's virtual method of the
// same event is called.
RequestSelector orDefault(const RequestSelector& s, void (HttpRequestDelegate::*m)(HttpRequest&)) {
    if (s) return s;
    return [m](HttpRequestDelegate& d, HttpRequest& r) { (d.*m)(r); };
}
}  // namespace

void HttpRequest::requestStarted() {
    // Skipped after an error and for HEAD twins, whose events must not reach the delegates as
    // separate requests.
    if (error_ || mainRequest_.lock()) return;
    sendToDelegates(orDefault(didStartSelector_, &HttpRequestDelegate::requestStarted),
                    &HttpRequestDelegate::requestStarted);
}

void HttpRequest::requestReceivedResponseHeaders() {
    if (error_ || mainRequest_.lock()) return;
    sendToDelegates(orDefault(didReceiveResponseHeadersSelector_, &HttpRequestDelegate::requestReceivedResponseHeaders),
                    &HttpRequestDelegate::requestReceivedResponseHeaders);
}

void HttpRequest::requestFinished() {
    if (error_ || mainRequest_.lock()) return;
    sendToDelegates(orDefault(didFinishSelector_, &HttpRequestDelegate::requestFinished),
                    &HttpRequestDelegate::requestFinished);
}

// There is no guard here, unlike the calls above: failWithError uses this on the main request to
// report a twin's failure.
void HttpRequest::reportFailure() {
    sendToDelegates(orDefault(didFailSelector_, &HttpRequestDelegate::requestFailed),
                    &HttpRequestDelegate::requestFailed);
}

// ---- class settings ----

double HttpRequest::defaultTimeOutSeconds() { return g_defaultTimeOutSeconds; }
void HttpRequest::setDefaultTimeOutSeconds(double s) { g_defaultTimeOutSeconds = s; }
void HttpRequest::setShouldUpdateNetworkActivityIndicator(bool b) { g_shouldUpdateNetworkActivityIndicator = b; }
// runningRequestCount is read under connectionsLock.
bool HttpRequest::isNetworkInUse() {
    std::lock_guard lock(connectionsLock);
    return runningRequestCount != 0;
}
HttpCacheDelegate* HttpRequest::defaultCache() { return g_defaultCache; }
void HttpRequest::setDefaultCache(HttpCacheDelegate* c) { g_defaultCache = c; }

// Clears credentials, session cookies, and the default cache's entries kept under storage policy
// 0; when no default cache is set, that last step is skipped.
void HttpRequest::clearSession() {
    clearSessionCredentials();
    setSessionCookies({});
    if (HttpCacheDelegate* cache = g_defaultCache.load()) cache->clearCachedResponsesForStoragePolicy(0);
}

std::vector<HttpCookie> HttpRequest::sessionCookies() {
    std::lock_guard lock(g_sessionCookiesLock);
    return g_sessionCookies;
}

void HttpRequest::setSessionCookies(const std::vector<HttpCookie>& cookies) {
    std::lock_guard lock(g_sessionCookiesLock);
    // Each old session cookie is also deleted from the shared cookie storage; the new list is
    // stored only here and is not added to that storage.
    for (const auto& c : g_sessionCookies) CookieStorage::sharedHTTPCookieStorage().deleteCookie(c);
    g_sessionCookies = cookies;
}

void HttpRequest::addSessionCookie(const HttpCookie& cookie) {
    std::lock_guard lock(g_sessionCookiesLock);
    // A cookie with the same identity is replaced, not duplicated, and the new one goes to the end
    // of the list.
    auto it = std::find_if(g_sessionCookies.begin(), g_sessionCookies.end(),
                           [&](const HttpCookie& c) { return c.sameIdentity(cookie); });
    if (it != g_sessionCookies.end()) g_sessionCookies.erase(it);
    g_sessionCookies.push_back(cookie);
}

}  // namespace quiven
