/*
 * Builds a curl easy transfer for an HttpRequest, starts it on the transfer loop, and routes
 * curl's callbacks back into the request. startRequest resets per-message state, then makeTransfer
 * creates a Transfer holding the easy handle and an optional body stream. Separate steps then set
 * the URL and callbacks, the method, the headers, the proxy and the connection sharing before
 * launchTransfer hands the transfer to the loop. Curl gets a raw Transfer pointer as callback
 * data; the callbacks check its live flag, and the TransferHooks take cancelledLock_ and refuse
 * data once the request is complete, cancelled or attached to another transfer. The connection
 * pool and runningRequestCount are shared by all requests under connectionsLock, and the schedule,
 * unschedule and destroy steps keep runningRequestCount in step with readStreamIsScheduled_.
 */
#include "http/HttpRequest.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "http/HttpInputStream.h"
#include "http/HttpRequestInternal.h"
#include "http/HttpURL.h"
#include "http/TransferLoop.h"
#include "platform/foundation/Log.h"

// Opening the transfer: the curl handle and its options, the proxy, the connection pool, scheduling the stream,
// restarts, and the curl callbacks that feed the response back to the request.

namespace fs = std::filesystem;

namespace quiven {

using namespace http_detail;

namespace {

// An empty path counts as missing without calling stat, and any stat failure, a permission error
// included, also reads as missing.
bool fileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

size_t onHeader(char* buffer, size_t size, size_t count, void* userdata);
size_t onBody(char* buffer, size_t size, size_t count, void* userdata);
size_t onReadBody(char* buffer, size_t size, size_t count, void* userdata);
int onSeekBody(void* userdata, curl_off_t offset, int origin);
int onPreRequest(void* userdata, char* primaryIP, char* localIP, int primaryPort, int localPort);

}  // namespace

// ---- opening the transfer ----

void HttpRequest::resolveProxy(const std::string& target) {
    // Every early return leaves proxyHost_, proxyPort_ and proxyType_ untouched, so with nothing
    // set by the caller setProxyOptions goes direct.
    if (!PACurl_.empty()) {
        // Proxy scripts need a script engine this platform does not provide: go direct, as when a script fails to
        // load.
        Logf("HttpRequest: proxy auto-configuration is not supported, connecting directly");
        return;
    }
    // This machine's own addresses never go through a proxy.
    if (auto u = HttpURL::parse(target)) {
        // Only these literal host forms are exempt; another name that resolves to a loopback
        // address still goes through the resolver.
        if (u->host == "localhost" || u->host.rfind("127.", 0) == 0 || u->host == "[::1]") return;
    }
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    if (!resolver) return;
    // The lookup runs synchronously, with no cancellable and no GError; a null result means the
    // request connects directly.
    gchar** proxies = g_proxy_resolver_lookup(resolver, target.c_str(), nullptr, nullptr);
    if (!proxies) return;
    if (proxies[0] && std::strcmp(proxies[0], "direct://") != 0) {
        if (auto p = HttpURL::parse(proxies[0])) {
            proxyHost_ = p->host;
            // A proxy URL that yields no port falls back to 1080.
            proxyPort_ = p->effectivePort() ? p->effectivePort() : 1080;
            // Any scheme starting with "socks" (socks, socks4, socks5) becomes SOCKS, which
            // setProxyOptions maps to SOCKS5; every other scheme becomes HTTP.
            proxyType_ = p->scheme.rfind("socks", 0) == 0 ? "SOCKS" : "HTTP";
        }
    }
    g_strfreev(proxies);
}

void HttpRequest::startRequest() {
    // Setup runs under cancelledLock_, the lock the TransferHooks also take, so a cancel either
    // stops the start here or waits until the transfer is in the loop.
    std::lock_guard lock(cancelledLock_);
    if (isCancelled()) return;
    requestStarted();
    // The previous transfer is torn down before the new one exists, so its late callbacks no
    // longer match transfer_ and are refused.
    resetForNewMessage();
    auto t = makeTransfer();
    if (!t) {
        failWithError(makeError(InternalErrorWhileBuildingRequestType, "Unable to create read stream"));
        return;
    }
    // Credentials in the URL are ours to use after a challenge, never curl's to send unasked.
    std::string wireURL = HttpURL::withoutUserInfo(url_);
    // The order matters: setProxyOptions may append Proxy-Authorization to the list that
    // setWireHeaders has already handed to curl.
    setTransferOptions(*t, wireURL);
    setMethodOptions(*t);
    setWireHeaders(*t);
    setProxyOptions(*t, wireURL);
    shareConnection(*t);
    launchTransfer(t);
}

void HttpRequest::resetForNewMessage() {
    downloadComplete_ = false;
    complete_ = false;
    totalBytesRead_ = 0;
    lastBytesRead_ = 0;
    // originalURL_ is recorded only on the first message, so redirects keep the URL first asked
    // for.
    if (redirectCount_ == 0) originalURL_ = url_;
    if (lastBytesSent_ != 0) removeUploadProgressSoFar();
    lastBytesSent_ = 0;
    contentLength_ = 0;
    responseHeaders_.clear();
    haveResponseHeaders_ = false;
    if (downloadDestinationPath_.empty()) rawResponseData_.clear();
    closeDownloadFile();
    bodyToMemory_ = false;
    appendDownload_ = false;
    needsRangeRestart_ = false;
    readStreamIsScheduled_ = false;
    if (transfer_) destroyReadStream();
}

std::shared_ptr<Transfer> HttpRequest::makeTransfer() {
    auto t = std::make_shared<Transfer>();
    // A disk body comes first when streaming is on and the file exists, the compressed copy
    // preferred when it exists. Otherwise the in-memory body is used, compressed only when
    // compression is on and a compressed copy exists. With neither, t->body stays null and no
    // upload is set up.
    if (shouldStreamPostDataFromDisk_ && fileExists(postBodyFilePath_)) {
        t->body = HttpInputStream::inputStreamWithFileAtPath(
            fileExists(compressedPostBodyFilePath_) ? compressedPostBodyFilePath_ : postBodyFilePath_, this);
    } else if (!postBody_.empty()) {
        t->body = HttpInputStream::inputStreamWithData(
            shouldCompressRequestBody_ && compressedPostBody_ ? *compressedPostBody_ : postBody_, this);
    }
    t->easy = curl_easy_init();
    // Null when curl cannot create a handle, or when a disk-streamed body of nonzero length had no
    // file to open.
    if (!t->easy || (postLength_ != 0 && !t->body && shouldStreamPostDataFromDisk_)) return nullptr;
    return t;
}

void HttpRequest::setTransferOptions(Transfer& t, const std::string& wireURL) {
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, wireURL.c_str());
    // Curl hands this raw Transfer pointer to every callback; launchTransfer keeps the owning
    // shared_ptr in transfer_ and gives it to the loop.
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    // Stops curl from using signals for its timeouts, which would be unsafe in a multithreaded
    // process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, onPreRequest);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, useHTTPVersionOne_ ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    // For a throttled request the buffer is a quarter of the per-second budget: 100000 B/s gives
    // 25000, 2000 B/s gives 500 and clamps to 1024, and 10 MB/s clamps to 262144.
    long receiveBuffer = 262144;
    if (isBandwidthThrottled() && maxBandwidthPerSecond() != 0)
        receiveBuffer = static_cast<long>(std::clamp<std::uint64_t>(maxBandwidthPerSecond() / 4, 1024, 262144));
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, receiveBuffer);
    // A proxy's CONNECT response heads do not reach onHeader, so headerLines holds only the
    // server's heads.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Certificates are checked unless the caller switched it off for this request.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, validatesSecureCertificate_ ? 1L : 0L);
    // A value of 2 requires the certificate to match the host name; 0 skips that check.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, validatesSecureCertificate_ ? 2L : 0L);
}

void HttpRequest::setMethodOptions(Transfer& t) {
    CURL* e = t.easy;
    if (requestMethod_ == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (t.body) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // The size comes from postLength_, not from the stream, so curl announces that many bytes
        // whatever the stream yields.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postLength_.load()));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, onReadBody);
        curl_easy_setopt(e, CURLOPT_READDATA, &t);
        // Seeking lets curl rewind the body when it has to send it again.
        curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, onSeekBody);
        curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
        // Keeps curl's upload handling while changing the method word, as for a PUT or PATCH with
        // a body.
        if (requestMethod_ != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, requestMethod_.c_str());
    } else if (requestMethod_ == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        // A POST or PUT reaches this branch only when it has no body.
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, requestMethod_.c_str());
        // A server must not wait for a body that is not coming.
        if ((requestMethod_ == "POST" || requestMethod_ == "PUT") && !header(requestHeaders_, "Content-Length"))
            t.headers = curl_slist_append(t.headers, "Content-Length: 0");
    }
}

void HttpRequest::setWireHeaders(Transfer& t) {
    CURL* e = t.easy;
    // Exactly our headers: curl adds none of its own beyond Host and Accept.
    HttpHeaders wireHeaders = requestHeaders_;
    if (!messageAuthorization_.header.empty()) wireHeaders["Authorization"] = messageAuthorization_.header;
    // With NTLM the only Authorization header is the one curl builds during the handshake.
    if (messageAuthorization_.ntlm) wireHeaders.erase("Authorization");
    for (const auto& [name, value] : wireHeaders) {
        // In curl's header syntax "Name;" sends the header with an empty value, while "Name:"
        // alone would remove it.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        t.headers = curl_slist_append(t.headers, line.c_str());
    }
    if (messageAuthorization_.ntlm) {
        // The handshake needs curl; the credentials and the scheme were chosen by us.
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_NTLM);
        curl_easy_setopt(e, CURLOPT_USERNAME, messageAuthorization_.username.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, messageAuthorization_.password.c_str());
        // Tells onHeader to pass over NTLM challenge heads that curl answers itself.
        t.curlNegotiates = true;
    }
    // A bare "Expect:" stops curl from adding Expect: 100-continue, and a bare "Content-Type:"
    // removes curl's default form type for a POST.
    if (!header(requestHeaders_, "Expect")) t.headers = curl_slist_append(t.headers, "Expect:");
    if (t.body && !header(requestHeaders_, "Content-Type"))
        t.headers = curl_slist_append(t.headers, "Content-Type:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
}

void HttpRequest::setProxyOptions(Transfer& t, const std::string& wireURL) {
    CURL* e = t.easy;
    // Proxies: the caller's, else the system's. An empty proxy keeps curl from reading the environment itself.
    if (proxyHost_.empty() && proxyPort_ == 0) resolveProxy(url_);
    if (!proxyHost_.empty() && proxyPort_ != 0) {
        if (proxyType_.empty()) proxyType_ = "HTTP";
        curl_easy_setopt(e, CURLOPT_PROXY, proxyHost_.c_str());
        curl_easy_setopt(e, CURLOPT_PROXYPORT, static_cast<long>(proxyPort_));
        curl_easy_setopt(e, CURLOPT_PROXYTYPE, proxyType_ == "SOCKS" ? CURLPROXY_SOCKS5 : CURLPROXY_HTTP);
        if (!messageProxyAuthorization_.header.empty()) {
            // A plain http request goes to the proxy itself; an https one reaches it only as the tunnel's CONNECT.
            std::string line = "Proxy-Authorization: " + messageProxyAuthorization_.header;
            if (wireURL.rfind("https:", 0) == 0) {
                t.proxyHeaders = curl_slist_append(t.proxyHeaders, line.c_str());
                curl_easy_setopt(e, CURLOPT_PROXYHEADER, t.proxyHeaders);
            } else {
                // After setWireHeaders t.headers is not empty, so appending keeps the same list
                // head that curl already holds.
                t.headers = curl_slist_append(t.headers, line.c_str());
            }
        } else if (messageProxyAuthorization_.ntlm) {
            // Proxy NTLM is used only when no explicit Proxy-Authorization header was given.
            curl_easy_setopt(e, CURLOPT_PROXYAUTH, CURLAUTH_NTLM);
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, messageProxyAuthorization_.username.c_str());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, messageProxyAuthorization_.password.c_str());
            t.curlNegotiates = true;
        }
    } else {
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    }
}

// Which pooled connection this request may share.
void HttpRequest::shareConnection(Transfer& t) {
    CURL* e = t.easy;
    std::lock_guard poolLock(connectionsLock);
    double now = monotonicNow();
    // Drops pool entries that no request owns and whose expiry has passed; entries with no numeric
    // "expires" stay.
    connectionPool.erase(std::remove_if(connectionPool.begin(), connectionPool.end(),
                                          [now](const std::shared_ptr<Dictionary>& c) {
                                              return !c->contains("request") && (*c)["expires"].isDouble() &&
                                                     (*c)["expires"].asDouble() <= now;
                                          }),
                           connectionPool.end());
    auto u = HttpURL::parse(url_);
    // An unparsable URL gets no pool entry and, below, a connection that is fresh and not kept.
    if (!u) {
        connectionInfo_.reset();
        shouldAttemptPersistentConnection_ = false;
    }
    if (shouldAttemptPersistentConnection_) {
        auto matches = [&](const Dictionary& c) {
            return c["host"].toString() == u->host && c["scheme"].toString() == u->scheme &&
                   c["port"].toInteger() == u->port;
        };
        // An entry kept from an earlier message of this request is reused only if host, scheme and
        // port still match.
        if (connectionInfo_ && !matches(*connectionInfo_)) {
            connectionInfo_.reset();
        } else if (connectionInfo_ && (*connectionInfo_)["expires"].isDouble() &&
                   (*connectionInfo_)["expires"].asDouble() < now) {
            auto it = std::find(connectionPool.begin(), connectionPool.end(), connectionInfo_);
            if (it != connectionPool.end()) connectionPool.erase(it);
            connectionInfo_.reset();
        }
        if (!connectionInfo_) {
            // Skips entries owned by another request; if several free entries match, the last one
            // wins.
            for (auto& c : connectionPool)
                if (!c->contains("request") && matches(*c)) connectionInfo_ = c;
        }
        if (!connectionInfo_) {
            connectionInfo_ = std::make_shared<Dictionary>();
            connectionInfo_->set("id", static_cast<long long>(++nextConnectionNumberToCreate));
            connectionInfo_->set("host", u->host);
            connectionInfo_->set("port", u->port);
            connectionInfo_->set("scheme", u->scheme);
            connectionPool.push_back(connectionInfo_);
        }
        if (requestID_ == 0) requestID_ = ++nextRequestID;
        // Marks the entry as owned, so other requests' searches pass over it until "request" is
        // removed.
        connectionInfo_->set("request", static_cast<long long>(requestID_));
        // Curl will not reuse a pooled connection that has been idle for longer than this many
        // seconds.
        curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(persistentConnectionTimeoutSeconds_));
    }
    if (!shouldAttemptPersistentConnection_) {
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    } else if (freshConnection_) {
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    }
    freshConnection_ = false;
}

void HttpRequest::launchTransfer(const std::shared_ptr<Transfer>& t) {
    t->request = self();
    transfer_ = t;
    // transfer_ is already set on failure, so destroyReadStream can release it.
    if (!loop_->add(t)) {
        connectionCanBeReused_ = false;
        destroyReadStream();
        failWithError(makeError(InternalErrorWhileBuildingRequestType, "Unable to start HTTP connection"));
        return;
    }
    // Cleared so that scheduleReadStream unpauses and counts this new transfer.
    readStreamIsScheduled_ = false;
    scheduleReadStream();
    performThrottling();

    // Only a request with no live main request sets up progress. Upload size grows by postLength_
    // with accurate progress or by 1 otherwise, and download progress restarts only when no
    // partial download is being resumed.
    if (!mainRequest_.lock()) {
        if (shouldResetUploadProgress_) {
            incrementUploadSizeBy(showAccurateProgress_ ? static_cast<std::int64_t>(postLength_.load()) : 1);
            updateProgressIndicator(Slot::UploadProgress, 0, 1);
        }
        if (shouldResetDownloadProgress_ && partialDownloadSize_ == 0)
            updateProgressIndicator(Slot::DownloadProgress, 0, 1);
    }
    lastActivityTime_ = monotonicNow();
    statusTimerRunning_ = true;
    loop_->setTimed(self(), true);
}

void HttpRequest::scheduleReadStream() {
    if (!transfer_ || readStreamIsScheduled_) return;
    // If the loop refuses to unpause, nothing is counted and the stream stays unscheduled, so a
    // later call can try again.
    if (!loop_->pause(*transfer_, false)) return;
    {
        std::lock_guard lock(connectionsLock);
        ++runningRequestCount;
    }
    lastActivityTime_ = monotonicNow();
    readStreamIsScheduled_ = true;
}

void HttpRequest::unscheduleReadStream() {
    if (!transfer_ || !readStreamIsScheduled_) return;
    // The count drops whatever pause returns.
    loop_->pause(*transfer_, true);
    {
        std::lock_guard lock(connectionsLock);
        --runningRequestCount;
    }
    readStreamIsScheduled_ = false;
}

void HttpRequest::destroyReadStream() {
    if (!transfer_) return;
    {
        std::lock_guard lock(connectionsLock);
        if (readStreamIsScheduled_) --runningRequestCount;
    }
    readStreamIsScheduled_ = false;
    auto t = std::move(transfer_);
    transfer_.reset();
    // Without a loop, clearing live makes any further callbacks return 0 or abort.
    if (loop_) loop_->release(t);
    else t->live = false;
}

bool HttpRequest::retryUsingNewConnection() {
    // retryCount_ is not reset in this file, so the fresh-connection retry happens once per
    // request.
    if (retryCount_ != 0) return false;
    {
        std::lock_guard lock(connectionsLock);
        if (connectionInfo_) {
            // The entry is dropped from the pool entirely, and freshConnection_ makes curl open a
            // new connection.
            connectionInfo_->remove("request");
            auto it = std::find(connectionPool.begin(), connectionPool.end(), connectionInfo_);
            if (it != connectionPool.end()) connectionPool.erase(it);
            connectionInfo_.reset();
        }
    }
    ++retryCount_;
    freshConnection_ = true;
    // Closes the download file and, when a partial file can be resumed, asks only for its missing
    // bytes.
    prepareRestart();
    startRequest();
    return true;
}

void HttpRequest::prepareRestart() {
    closeDownloadFile();
    requestRestOfPartialDownload();
}

// ---- curl callbacks ----

namespace {

size_t onHeader(char* buffer, size_t size, size_t count, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    size_t length = size * count;
    // Returning anything other than length makes curl stop the transfer with a write error.
    if (!t->live || !t->request) return 0;
    // Any header line counts as an answer, clearing the mark that onPreRequest set.
    t->sentUnanswered = false;
    HttpRequest& r = *t->request;
    std::string line(buffer, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) {
        // A status line begins a new head, dropping whatever an earlier head left.
        if (line.rfind("HTTP/", 0) == 0) t->headerLines.clear();
        // A folded continuation joins the previous line with one space: "X-A: one" then "\ttwo"
        // gives "X-A: one two".
        if ((line[0] == ' ' || line[0] == '\t') && !t->headerLines.empty())
            t->headerLines.back() += " " + trim(line);
        else
            t->headerLines.push_back(line);
        return length;
    }
    // The end of a head. Interim (1xx) heads are not the response.
    if (t->headerLines.empty()) return length;
    int status = 0;
    auto sp = t->headerLines[0].find(' ');
    // For "HTTP/1.1 204 No Content" atoi reads from after the first space and gives 204; a line
    // with no space leaves 0, which is handed on as the response.
    if (sp != std::string::npos) status = std::atoi(t->headerLines[0].c_str() + sp + 1);
    if (status >= 100 && status < 200) {
        t->headerLines.clear();
        return length;
    }
    if (t->curlNegotiates && (status == 401 || status == 407)) {
        // A challenge carrying a handshake message is curl's to answer on the same connection, not the response.
        std::string wanted = status == 401 ? "www-authenticate:" : "proxy-authenticate:";
        for (const auto& l : t->headerLines) {
            if (lower(l.substr(0, wanted.size())) != wanted) continue;
            std::string v = trim(l.substr(wanted.size()));
            // "NTLM <token>" is a handshake step; a bare "NTLM" offer is a real response and is
            // handed to the request.
            if (lower(v).rfind("ntlm ", 0) == 0 && v.size() > 5) {
                t->headerLines.clear();
                return length;
            }
        }
    }
    // From here onBody passes body bytes to the request; before it, bodies of skipped heads are
    // swallowed.
    t->headersDone = true;
    return HttpRequest::TransferHooks::headers(r, *t) ? length : 0;
}

size_t onBody(char* buffer, size_t size, size_t count, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    size_t length = size * count;
    if (!t->live || !t->request) return 0;
    if (t->paused) return CURL_WRITEFUNC_PAUSE;  // held back; curl hands the same bytes again when resumed
    if (!t->headersDone) return length;  // the body of a handshake step curl answers itself
    return HttpRequest::TransferHooks::body(*t->request, *t, buffer, length) ? length : 0;
}

size_t onReadBody(char* buffer, size_t size, size_t count, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    if (!t->live || !t->body) return CURL_READFUNC_ABORT;
    if (t->paused) return CURL_READFUNC_PAUSE;
    return HttpRequest::TransferHooks::read(*t->request, *t, buffer, size * count);
}

int onSeekBody(void* userdata, curl_off_t offset, int origin) {
    auto* t = static_cast<Transfer*>(userdata);
    // Only absolute seeks are supported; CANTSEEK lets curl try other means, such as reading
    // ahead.
    if (origin != SEEK_SET || !t->body) return CURL_SEEKFUNC_CANTSEEK;
    return t->body->seek(static_cast<std::uint64_t>(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

int onPreRequest(void* userdata, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(userdata);
    // A second send with no answer to the first is curl restarting on a fresh connection after a reused one died
    // (an NTLM step follows a heard challenge). A request the server may have applied goes again only through
    // retryUsingNewConnection, at most once.
    if (t->sentUnanswered) {
        t->restartRefused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    // The mark stays until onHeader sees the first header line of an answer.
    t->sentUnanswered = true;
    return CURL_PREREQFUNC_OK;
}

}  // namespace

bool HttpRequest::TransferHooks::headers(HttpRequest& r, Transfer& t) {
    std::lock_guard lock(r.cancelledLock_);
    // A transfer that is no longer transfer_, such as one replaced by a restart, is refused, which
    // aborts it.
    if (r.complete_ || r.isCancelled() || r.transfer_.get() != &t) return false;
    bool ok = r.readResponseHeaders(t.headerLines);
    r.performThrottling();
    // If reading the head completed the request, false stops curl before any body arrives.
    return ok && !r.complete_;
}

size_t HttpRequest::TransferHooks::read(HttpRequest& r, Transfer& t, char* buffer, std::size_t n) {
    std::lock_guard lock(r.cancelledLock_);
    if (r.complete_ || r.isCancelled() || r.transfer_.get() != &t) return CURL_READFUNC_ABORT;
    // A negative count from the stream aborts the upload; 0 tells curl the body has ended.
    std::ptrdiff_t got = t.body->read(buffer, n);
    return got < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(got);
}

bool HttpRequest::TransferHooks::body(HttpRequest& r, Transfer& t, const char* bytes, std::size_t n) {
    std::lock_guard lock(r.cancelledLock_);
    if (r.complete_ || r.isCancelled() || r.transfer_.get() != &t) return false;
    // A false from handleBytesAvailable aborts the transfer; throttling runs only after accepted
    // bytes.
    if (!r.handleBytesAvailable(bytes, n)) return false;
    r.performThrottling();
    return true;
}

}  // namespace quiven
