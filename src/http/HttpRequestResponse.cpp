/*
 * Processes each response: the head's lines become status, headers and cookies, then
 * authentication, redirect, length, connection reuse and the body's destination are settled in
 * that order before the delegate hears of the headers. Body chunks go to a data-receiving
 * delegate, a download file or memory, with size limits checked as they arrive. When the transfer
 * ends, handleTransferDone routes it to completion, a credential retry, a redirect or an error,
 * and handleStreamComplete settles counts, files, the cache and the connection's expiry. A cached
 * answer can stand in for the network response and finish the request, or its main request,
 * directly.
 */
#include "http/HttpRequest.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "http/CookieStorage.h"
#include "http/HttpRequestInternal.h"
#include "http/HttpURL.h"
#include "http/InflatedSizeMeter.h"
#include "http/TransferLoop.h"

// Reading the response: its head (status, challenges, cookies, length, connection reuse, where the body goes), its
// body as it arrives, the end of the transfer, and answers taken from the download cache.

namespace fs = std::filesystem;

namespace quiven {

using namespace http_detail;

namespace {

// Only decides whether the failure message gets an added SSL note; the error type stays the same.
bool isSSLError(int code) {
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return true;
    default:
        return false;
    }
}

}  // namespace

// ---- the response ----

bool HttpRequest::readResponseHeaders(const std::vector<std::string>& lines) {
    // Both are reset first so each response, including one after a redirect, starts with no
    // pending challenge and no inflation count.
    authenticationNeeded_ = 0;
    inflatedSize_.reset();
    // No header lines leaves the request as it was and lets the transfer go on.
    if (lines.empty()) return true;
    std::vector<std::string> setCookies = takeResponseHead(lines);
    // A false return stops here when the cache answered, or further down when no destination for
    // the body could be set up.
    if (downloadCache_ && cachePolicy_ == 2 && useDataFromCache()) return false;
    // The challenge is noted before rememberAcceptedCredentials, which tests
    // authenticationNeeded_, and the redirect rules run before counting, which only happens with
    // neither a redirect nor a challenge pending.
    noteAuthenticationChallenge();
    rememberAcceptedCredentials();
    parseStringEncodingFromHeaders();
    storeResponseCookies(setCookies);
    applyRedirectRules();
    if (!needsRedirect_ && authenticationNeeded_ == 0) countExpectedLength();
    if (shouldAttemptPersistentConnection_) noteConnectionReuse();
    if (!chooseBodyDestination()) return false;
    requestReceivedResponseHeaders();
    return true;
}

// Parses the status line and the header lines into the response; returns the Set-Cookie values.
std::vector<std::string> HttpRequest::takeResponseHead(const std::vector<std::string>& lines) {
    // lines must be non-empty, which the caller checks. Repeated header names are joined with ",
    // "; Set-Cookie values are also returned one by one for cookie parsing.
    const std::string& statusLine = lines[0];
    std::vector<std::string> setCookies;
    HttpHeaders headers;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto colon = lines[i].find(':');
        // Lines without a colon are ignored.
        if (colon == std::string::npos) continue;
        std::string name = trim(lines[i].substr(0, colon));
        std::string value = trim(lines[i].substr(colon + 1));
        if (lower(name) == "set-cookie") setCookies.push_back(value);
        auto it = headers.find(name);
        if (it == headers.end()) headers.emplace(name, value);
        else it->second += ", " + value;
    }
    int status = 0;
    std::string version;
    {
        // "HTTP/1.1 200 OK" gives version "1.1" and status 200; a line with no space leaves status
        // 0. The whole line is kept as the status message.
        auto sp = statusLine.find(' ');
        version = statusLine.substr(0, sp);
        if (version.rfind("HTTP/", 0) == 0) version = version.substr(5);
        if (sp != std::string::npos) status = std::atoi(statusLine.c_str() + sp + 1);
    }
    responseHeaders_ = std::move(headers);
    haveResponseHeaders_ = true;
    responseStatusCode_ = status;
    responseStatusMessage_ = statusLine;
    responseHTTPVersion_ = version;
    lastActivityTime_ = monotonicNow();
    return setCookies;
}

void HttpRequest::noteAuthenticationChallenge() {
    // authenticationNeeded_ becomes 1 for a server challenge (401) and 2 for a proxy challenge
    // (407); a missing challenge header leaves an empty string. Other statuses keep the 0 set by
    // readResponseHeaders.
    if (responseStatusCode_ == 401) {
        authenticationNeeded_ = 1;
        const std::string* c = header(responseHeaders_, "WWW-Authenticate");
        challenge_ = c ? *c : std::string();
        newChallenge_ = true;
    } else if (responseStatusCode_ == 407) {
        authenticationNeeded_ = 2;
        const std::string* c = header(responseHeaders_, "Proxy-Authenticate");
        proxyChallenge_ = c ? *c : std::string();
        newChallenge_ = true;
    }
}

void HttpRequest::rememberAcceptedCredentials() {
    // Runs after the challenge is noted, so credentials are stored only from a response that did
    // not challenge them.
    if (authenticationNeeded_ == 0) {
        if (!requestAuthentication_ && !username_.empty() && useSessionPersistence_) {
            // The pair sent in advance worked (or was not asked for): remember it as Basic.
            auto c = std::make_shared<HttpCredentials>(HttpCredentials{username_, password_, std::nullopt});
            storeAuthenticationCredentialsInSessionStore(
                HttpSessionCredentials{nullptr, c, url_, {}, 0, HttpAuthenticationSchemeBasic, std::nullopt});
        }
        // Only credentials the server accepted go to the keychain.
        if (requestCredentials_ && useKeychainPersistence_ && !savedToKeychain_) {
            saveCredentialsToKeychain(*requestCredentials_);
            savedToKeychain_ = true;
        }
    }
    // Proxy credentials are saved on any response that is not itself a proxy challenge, a 401
    // included.
    if (authenticationNeeded_ != 2 && proxyCredentials_ && useKeychainPersistence_ && !savedProxyToKeychain_) {
        saveProxyCredentialsToKeychain(*proxyCredentials_);
        savedProxyToKeychain_ = true;
    }
}

void HttpRequest::storeResponseCookies(const std::vector<std::string>& setCookies) {
    // The response's cookies replace the earlier list; they reach the shared store only with
    // cookie persistence on.
    responseCookies_ = HttpCookie::cookiesWithResponseHeaderFields(setCookies, url_);
    if (useCookiePersistence_) {
        CookieStorage::sharedHTTPCookieStorage().setCookies(responseCookies_);
        for (auto& c : responseCookies_) addSessionCookie(c);
    }
}

// The size the progress delegates expect: counted by the HEAD twin for its main request, or by the request itself.
void HttpRequest::countExpectedLength() {
    // For a HEAD twin the length and progress changes land on the main request.
    auto m = mainRequest_.lock();
    HttpRequest& target = m ? *m : *this;
    if (const std::string* cl = header(responseHeaders_, "Content-Length")) {
        // A value that does not parse counts as 0.
        std::uint64_t length = std::strtoull(cl->c_str(), nullptr, 10);
        // A HEAD twin exists to count its main request's size, even when the queue took the main request's
        // own reset flag (the main request then does not count itself again).
        bool counts = m != nullptr || target.shouldResetDownloadProgress_;
        if (m && allowCompressedResponse_ && length == 20 && m->showAccurateProgress_) {
            m->showAccurateProgress_ = false;
            m->incrementDownloadSizeBy(1);
        } else {
            target.contentLength_ = length;
            // The expected size added includes bytes from an earlier partial download.
            if (target.showAccurateProgress_ && counts)
                target.incrementDownloadSizeBy(
                    static_cast<std::int64_t>(target.contentLength_ + target.partialDownloadSize_));
        }
    } else if (target.showAccurateProgress_ && (m || target.shouldResetDownloadProgress_)) {
        // With no Content-Length the progress falls back to one unit for the whole body.
        target.showAccurateProgress_ = false;
        target.incrementDownloadSizeBy(1);
    }
}

void HttpRequest::noteConnectionReuse() {
    std::string connection = lower(header(responseHeaders_, "Connection") ? *header(responseHeaders_, "Connection")
                                                                          : std::string());
    // HTTP/1.1 is reused unless Connection says close, HTTP/1.0 only with keep-alive. A Keep-Alive
    // header must carry max above 5: "timeout=15, max=100" reuses the connection with a 15 s
    // timeout, while a header without max= leaves it unreused.
    if ((responseHTTPVersion_ != "1.0" || connection == "keep-alive") && connection != "close") {
        if (const std::string* keepAlive = header(responseHeaders_, "Keep-Alive")) {
            long timeout = 0, max = 0;
            auto tpos = keepAlive->find("timeout=");
            if (tpos != std::string::npos) timeout = std::atol(keepAlive->c_str() + tpos + 8);
            // max= is searched from the timeout position when there is one.
            auto mpos = keepAlive->find("max=", tpos == std::string::npos ? 0 : tpos);
            if (mpos != std::string::npos) max = std::atol(keepAlive->c_str() + mpos + 4);
            if (max > 5) {
                connectionCanBeReused_ = true;
                persistentConnectionTimeoutSeconds_ = static_cast<double>(timeout);
            }
        } else {
            connectionCanBeReused_ = true;
        }
    }
}

void HttpRequest::parseStringEncodingFromHeaders() {
    StringEncoding enc = defaultResponseEncoding_;
    if (const std::string* ct = header(responseHeaders_, "Content-Type")) {
        // 'text/html; charset="utf-8"' yields utf-8 once the part after the semicolon is cut and
        // the quotes stripped; an unknown name keeps the default encoding.
        auto pos = ct->find("charset=");
        if (pos != std::string::npos) {
            std::string name = ct->substr(pos + 8);
            auto semi = name.find(';');
            if (semi != std::string::npos) name = name.substr(0, semi);
            name = trim(name);
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
            if (auto known = encodingForCharsetName(name)) enc = *known;
        }
    }
    responseEncoding_ = enc;
}

bool HttpRequest::handleBytesAvailable(const char* bytes, std::size_t n) {
    if (n == 0) return true;
    // A false return stops the transfer with fileError_ set. Bytes are counted before the limit
    // check, so with a limit of 1000, chunks of 600 and 600 fail on the second at 1200.
    totalBytesRead_ += n;
    if (maxResponseBytes_ > 0 && totalBytesRead_ > maxResponseBytes_) {
        fileError_ = makeError(ConnectionFailureErrorType, "The response is larger than the request allows");
        return false;
    }
    lastActivityTime_ = monotonicNow();
    incrementBandwidthUsedInLastSecond(n);
    if (needsRedirect_) return true;  // the redirect's own body is of no use

    // A delegate that takes raw data gets a copy of each chunk on the main thread and nothing is
    // stored here; the type is checked again there in case the delegate changed.
    if (dynamic_cast<HttpDataReceiver*>(delegate_)) {
        Data chunk(bytes, bytes + n);
        callOnMain([chunk = std::move(chunk)](HttpRequest& r) {
            if (auto* receiver = dynamic_cast<HttpDataReceiver*>(r.delegate())) receiver->requestDidReceiveData(r, chunk);
        });
        return true;
    }
    if (!downloadDestinationPath_.empty() && !bodyToMemory_) {
        // The download file is opened on the first chunk.
        if (fileDownloadFd_ < 0 && !openDownloadFile()) return false;
        return writeToDownloadFile(bytes, n);
    }
    // Otherwise the body gathers in memory.
    rawResponseData_.insert(rawResponseData_.end(), bytes, bytes + n);
    if (isResponseCompressed()) {
        // Measured as it arrives, so a body that would inflate past the limit stops the transfer.
        if (!inflatedSize_) inflatedSize_ = std::make_unique<InflatedSizeMeter>();
        if (inflatedSize_->add(reinterpret_cast<const std::uint8_t*>(bytes), n) > maxInflatedResponseSize_) {
            fileError_ = makeError(FileManagementError, "Decompression of the response body failed: it inflates to "
                                                        "more than " + std::to_string(maxInflatedResponseSize_) +
                                                            " bytes");
            return false;
        }
    }
    return true;
}

void HttpRequest::handleStreamComplete() {
    downloadComplete_ = true;
    {
        std::lock_guard progress(progressLock);
        // The final upload count is read from curl and complete_ set before
        // updateProgressIndicators, so the last report, or the single one without accurate
        // progress, sees the end state.
        lastBytesSent_ = totalBytesSent_.load();
        if (transfer_) {
            curl_off_t sent = 0;
            curl_easy_getinfo(transfer_->easy, CURLINFO_SIZE_UPLOAD_T, &sent);
            totalBytesSent_ = static_cast<std::uint64_t>(sent);
        }
        complete_ = true;
        updateProgressIndicators();
        // A redirect that keeps the body sends the same file again.
        if (didCreateTemporaryPostDataFile_ && authenticationNeeded_ == 0 && !needsRedirect_) removePostDataFile();

        // A file download ends by closing the file and calling moveDownloadedFile, whose error
        // becomes fileError_; otherwise any open file is just closed.
        if (!downloadDestinationPath_.empty() && !needsRedirect_ && !bodyToMemory_ && !fileError_ &&
            !dynamic_cast<HttpDataReceiver*>(delegate_)) {
            // An empty successful body still makes an (empty) file.
            if (fileDownloadFd_ < 0) openDownloadFile();
            closeDownloadFile();
            if (!fileError_) fileError_ = moveDownloadedFile();
        } else {
            closeDownloadFile();
        }
        // The cache only stores a response with no file error.
        if (downloadCache_ && !fileError_) downloadCache_->storeResponseForRequest(*this, secondsToCache_);
    }
    {
        // Under connectionsLock, the pooled connection is released from this request and given an
        // expiry of now plus the keep-alive timeout.
        std::lock_guard lock(connectionsLock);
        if (!connectionCanBeReused_) unscheduleReadStream();
        if (connectionInfo_) {
            connectionInfo_->remove("request");
            connectionInfo_->set("expires", monotonicNow() + persistentConnectionTimeoutSeconds_);
        }
    }
    // The read stream is kept while a credential step follows.
    if (authenticationNeeded_ == 0) destroyReadStream();
    if (needsRedirect_) return;
    if (authenticationNeeded_ != 0 && !fileError_) {
        // The credential step runs next (handleTransferDone); no timeouts meanwhile.
        if (statusTimerRunning_ && loop_) {
            statusTimerRunning_ = false;
            loop_->setTimed(self(), false);
        }
        return;
    }
    // Otherwise the request ends here, failing with its file error or finishing.
    if (fileError_) {
        failWithError(*fileError_);
    } else {
        requestFinished();
        markAsFinished();
    }
}

void HttpRequest::handleStreamError(int curlCode, const std::string& message) {
    // The load is cancelled before anything else. Send, receive and empty-reply failures may be
    // retried on a new connection, and when retryUsingNewConnection accepts, no error is reported;
    // an error already set is kept.
    cancelLoad();
    if (!error_) {
        if ((curlCode == CURLE_SEND_ERROR || curlCode == CURLE_RECV_ERROR || curlCode == CURLE_GOT_NOTHING) &&
            retryUsingNewConnection())
            return;
        std::string description = "A connection failure occurred";
        if (isSSLError(curlCode))
            description += ": SSL problem (possibly a bad/expired/self-signed certificate)";
        Error e = makeError(ConnectionFailureErrorType, description);
        // curl's own text for the code is used when the transfer gave no message.
        e.userInfo.set("underlyingError",
                       Dictionary{{"domain", "curl"},
                                  {"code", curlCode},
                                  {"description", message.empty() ? curl_easy_strerror(static_cast<CURLcode>(curlCode))
                                                                  : message}});
        failWithError(e);
    }
    checkRequestStatus();
}

void HttpRequest::handleTransferDone(Transfer* t, int curlCode, const std::string& message) {
    bool redirect = false;
    {
        std::lock_guard lock(cancelledLock_);
        // Callbacks from a transfer that is no longer the request's own are ignored, as are ones
        // after completion or cancellation.
        if (transfer_.get() != t) return;
        if (needsRangeRestart_) {
            needsRangeRestart_ = false;
            restartWithoutRange();
            return;
        }
        if (complete_ || isCancelled()) return;
        if (curlCode == CURLE_OK) {
            handleStreamComplete();
        } else if (fileError_) {
            cancelLoad();
            failWithError(*fileError_);
        } else if (t->restartRefused) {
            handleStreamError(CURLE_GOT_NOTHING, curl_easy_strerror(CURLE_GOT_NOTHING));
        } else {
            handleStreamError(curlCode, message);
        }
        performThrottling();
        // The redirect runs after the lock is released, since performRedirect calls the caller's
        // check outside cancelledLock_; the credential step runs while still holding it.
        redirect = downloadComplete_ && needsRedirect_;
        if (!redirect && downloadComplete_ && authenticationNeeded_ != 0 && !error_) {
            attemptToApplyCredentialsAndResume();
            return;
        }
    }
    if (redirect) performRedirect();
}

void HttpRequest::cancelLoad() {
    destroyReadStream();
    if (!rawResponseData_.empty()) {
        rawResponseData_.clear();
    }
    inflatedSize_.reset();
    // A partly downloaded temporary file survives when resuming is allowed, and the post data file
    // survives while credentials are needed.
    if (!temporaryFileDownloadPath_.empty()) {
        closeDownloadFile();
        if (!allowResumeForFileDownloads_) removeTemporaryDownloadFile();
    }
    if (authenticationNeeded_ == 0 && didCreateTemporaryPostDataFile_) {
        removePostDataFile();
        didCreateTemporaryPostDataFile_ = false;
    }
    responseHeaders_.clear();
    haveResponseHeaders_ = false;
}

bool HttpRequest::useDataFromCache() {
    // Returns false, leaving the request to go on, when the cache has no headers or data path, or,
    // under cachePolicy_ 2, when the entry is not current, which also removes it.
    if (!downloadCache_) return false;
    auto headers = downloadCache_->cachedHeadersForRequest(*this);
    std::string path = downloadCache_->pathToCachedResponseDataForRequest(*this);
    if (!headers || path.empty()) return false;
    if (cachePolicy_ == 2 && !downloadCache_->isCachedDataCurrentForRequest(*this)) {
        downloadCache_->removeCachedDataForRequest(*this);
        return false;
    }
    // For a HEAD twin the cached answer completes the main request, and the twin is finished too.
    auto m = mainRequest_.lock();
    HttpRequest& target = m ? *m : *this;
    target.responseStatusCode_ = 200;
    didUseCachedResponse_ = true;
    target.responseHeaders_ = *headers;
    target.haveResponseHeaders_ = true;
    // A file download is pointed at the cached file itself; otherwise the file is read into
    // memory, a short read shrinking the buffer and an unreadable file leaving it empty.
    if (!target.downloadDestinationPath_.empty()) {
        target.downloadDestinationPath_ = path;
    } else {
        std::error_code ec;
        auto size = fs::file_size(path, ec);
        target.rawResponseData_.clear();
        if (!ec) {
            target.rawResponseData_.resize(size);
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ssize_t n = ::read(fd, target.rawResponseData_.data(), size);
                target.rawResponseData_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
                ::close(fd);
            }
        }
    }
    const std::string* cl = header(*headers, "Content-Length");
    // The body size comes from the cached Content-Length, 0 when absent, and counts as all read.
    target.contentLength_ = cl ? std::strtoull(cl->c_str(), nullptr, 10) : 0;
    target.totalBytesRead_ = target.contentLength_.load();
    target.parseStringEncodingFromHeaders();
    std::vector<std::string> setCookies;
    // Only one Set-Cookie value is taken from the cached headers.
    if (auto* sc = header(*headers, "Set-Cookie")) setCookies.push_back(*sc);
    target.responseCookies_ = HttpCookie::cookiesWithResponseHeaderFields(setCookies, url_);
    target.complete_ = true;
    target.downloadComplete_ = true;
    target.updateProgressIndicators();
    target.requestFinished();
    target.markAsFinished();
    if (m) {
        complete_ = true;
        markAsFinished();
    }
    return true;
}

}  // namespace quiven
