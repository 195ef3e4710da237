#pragma once
// The program's HTTP client outside the web view. One object is one request, run as an operation: asynchronously on
// the library's one network thread (callbacks arrive on the main thread) or synchronously on the caller's thread.
// libcurl only carries the bytes; redirects, cookies, gzip, resume, timeouts, retries, throttling and progress are
// decided here.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/CookieStorage.h"
#include "http/HttpAuthentication.h"
#include "http/Operation.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace quiven {

class HttpRequest;
class HttpInputStream;
class TransferLoop;
struct Transfer;
class InflatedSizeMeter;

inline constexpr const char* NetworkRequestErrorDomain = "HttpRequestErrorDomain";
inline constexpr const char* HttpRequestRunLoopMode = "HttpRequestRunLoopMode";

enum HttpErrorType {
    ConnectionFailureErrorType = 1,
    RequestTimedOutErrorType = 2,
    AuthenticationErrorType = 3,
    RequestCancelledErrorType = 4,
    UnableToCreateRequestErrorType = 5,
    InternalErrorWhileBuildingRequestType = 6,
    InternalErrorWhileApplyingCredentialsType = 7,
    FileManagementError = 8,
    TooMuchRedirectionErrorType = 9,
    UnhandledExceptionError = 10,
    RedirectRefusedErrorType = 11,
};

// Text encodings of response bodies, by the platform's encoding numbers.
enum StringEncoding : unsigned {
    ASCIIStringEncoding = 1,
    JapaneseEUCStringEncoding = 3,
    UTF8StringEncoding = 4,
    ISOLatin1StringEncoding = 5,
    ShiftJISStringEncoding = 8,
    ISOLatin2StringEncoding = 9,
    UTF16StringEncoding = 10,
    WindowsCP1251StringEncoding = 11,
    WindowsCP1252StringEncoding = 12,
};
// The encoding of an IANA charset name; none when unknown.
std::optional<StringEncoding> encodingForCharsetName(const std::string& name);
// The IANA name of an encoding ("utf-8" for UTF-8).
std::string charsetNameForEncoding(StringEncoding e);

// Header names compare without regard to case.
struct HeaderNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using HttpHeaders = std::map<std::string, std::string, HeaderNameLess>;

// Receives the request callbacks, on the main thread. Every method is optional.
class HttpRequestDelegate {
public:
    virtual ~HttpRequestDelegate() = default;
    virtual void requestStarted(HttpRequest&) {}
    virtual void requestReceivedResponseHeaders(HttpRequest&) {}
    virtual void requestFinished(HttpRequest&) {}
    virtual void requestFailed(HttpRequest&) {}
    virtual void authenticationNeededForRequest(HttpRequest&) {}
    virtual void proxyAuthenticationNeededForRequest(HttpRequest&) {}
    // Whether the two calls above are answered: a request asks for credentials only from a delegate that says so
    // (it then calls retryUsingSuppliedCredentials or cancelAuthentication on the request).
    virtual bool respondsToAuthenticationNeeded() const { return false; }
    virtual bool respondsToProxyAuthenticationNeeded() const { return false; }
};

// A delegate that also implements this receives the body bytes as they arrive, instead of memory or a file.
class HttpDataReceiver {
public:
    virtual ~HttpDataReceiver() = default;
    virtual void requestDidReceiveData(HttpRequest&, const Data& data) = 0;
};

// Receives progress, on the main thread. Every method is optional.
class HttpProgressDelegate {
public:
    virtual ~HttpProgressDelegate() = default;
    virtual void setProgress(float) {}
    virtual void requestDidReceiveBytes(HttpRequest&, std::int64_t) {}
    virtual void requestDidSendBytes(HttpRequest&, std::int64_t) {}
    virtual void requestIncrementDownloadSizeBy(HttpRequest&, std::int64_t) {}
    virtual void requestIncrementUploadSizeBy(HttpRequest&, std::int64_t) {}
};

// The request queue: a second receiver of the request callbacks and of progress.
class HttpQueueDelegate : public HttpRequestDelegate, public HttpProgressDelegate {};

// A response cache a request may consult (the download cache builds on it).
class HttpCacheDelegate {
public:
    virtual ~HttpCacheDelegate() = default;
    virtual int defaultCachePolicy() const = 0;
    virtual std::optional<HttpHeaders> cachedHeadersForRequest(HttpRequest&) = 0;
    virtual std::string pathToCachedResponseDataForRequest(HttpRequest&) = 0;
    virtual bool isCachedDataCurrentForRequest(HttpRequest&) = 0;
    virtual void removeCachedDataForRequest(HttpRequest&) = 0;
    virtual void storeResponseForRequest(HttpRequest&, double maxAge) = 0;
    virtual void clearCachedResponsesForStoragePolicy(int policy) = 0;
};

// A set of credentials remembered for the program's run: what worked for a URL (server) or a proxy.
struct HttpSessionCredentials {
    std::shared_ptr<HttpAuthentication> authentication;  // none for an entry made from a Basic header sent in advance
    std::shared_ptr<const HttpCredentials> credentials;
    std::string url;     // server entries
    std::string host;    // proxy entries
    int port = 0;        // proxy entries
    std::string authenticationScheme;
    std::optional<std::string> authenticationRealm;
};

// A callback sent to a delegate. A selector made with selectorOf() reaches only delegates of that class.
using RequestSelector = std::function<void(HttpRequestDelegate&, HttpRequest&)>;
template <class D>
RequestSelector selectorOf(void (D::*method)(HttpRequest&)) {
    return [method](HttpRequestDelegate& d, HttpRequest& r) {
        if (auto* target = dynamic_cast<D*>(&d)) (target->*method)(r);
    };
}

class HttpRequest : public Operation {
public:
    // Use requestWithURL(); requests live in shared_ptr.
    explicit HttpRequest(std::string url);
    ~HttpRequest() override;
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    static std::shared_ptr<HttpRequest> requestWithURL(const std::string& url);
    static std::shared_ptr<HttpRequest> requestWithURL(const std::string& url, HttpCacheDelegate* cache,
                                                       int policy = 0);
    // A new request of the same class for the same URL with the caller's settings (not the response or state).
    virtual std::shared_ptr<HttpRequest> copy() const;
    // A HEAD request for the same URL that reports through this request.
    std::shared_ptr<HttpRequest> HEADRequest();

    // Running.
    void startAsynchronous();
    void start() override;
    void startSynchronous();
    void cancel() override;
    bool isConcurrent() const { return true; }
    bool isExecuting() const override { return inProgress_; }
    bool isFinished() const override { return complete_; }
    bool complete() const { return complete_; }
    bool inProgress() const { return inProgress_; }
    std::optional<Error> error() const;

    // Target and identity.
    std::string url() const;
    void setURL(const std::string& url);
    std::string originalURL() const;
    const std::string& requestMethod() const { return requestMethod_; }
    void setRequestMethod(const std::string& m) { requestMethod_ = m; }
    std::uint64_t requestID() const { return requestID_; }
    const Dictionary& userInfo() const { return userInfo_; }
    void setUserInfo(Dictionary d) { userInfo_ = std::move(d); }

    // Delegation. Delegates are not owned; clearing one stops callbacks that have not run yet.
    HttpRequestDelegate* delegate() const;
    void setDelegate(HttpRequestDelegate* d);
    HttpQueueDelegate* queue() const;
    void setQueue(HttpQueueDelegate* q);
    HttpProgressDelegate* uploadProgressDelegate() const;
    void setUploadProgressDelegate(HttpProgressDelegate* d);
    HttpProgressDelegate* downloadProgressDelegate() const;
    void setDownloadProgressDelegate(HttpProgressDelegate* d);
    void setDidStartSelector(RequestSelector s) { didStartSelector_ = std::move(s); }
    void setDidReceiveResponseHeadersSelector(RequestSelector s) { didReceiveResponseHeadersSelector_ = std::move(s); }
    void setDidFinishSelector(RequestSelector s) { didFinishSelector_ = std::move(s); }
    void setDidFailSelector(RequestSelector s) { didFailSelector_ = std::move(s); }
    std::shared_ptr<HttpRequest> mainRequest() const { return mainRequest_.lock(); }

    // Request body.
    const Data& postBody() const { return postBody_; }
    void setPostBody(Data body);
    void appendPostData(const Data& data);
    void appendPostData(std::string_view text);
    void appendPostDataFromFile(const std::string& file);
    bool shouldStreamPostDataFromDisk() const { return shouldStreamPostDataFromDisk_; }
    void setShouldStreamPostDataFromDisk(bool b) { shouldStreamPostDataFromDisk_ = b; }
    const std::string& postBodyFilePath() const { return postBodyFilePath_; }
    void setPostBodyFilePath(const std::string& p) { postBodyFilePath_ = p; }
    bool shouldCompressRequestBody() const { return shouldCompressRequestBody_; }
    void setShouldCompressRequestBody(bool b) { shouldCompressRequestBody_ = b; }
    std::uint64_t postLength() const { return postLength_; }
    bool haveBuiltPostBody() const { return haveBuiltPostBody_; }
    virtual void buildPostBody();

    // Headers and cookies.
    void addRequestHeader(const std::string& name, const std::string& value);
    const HttpHeaders& requestHeaders() const { return requestHeaders_; }
    void setRequestHeaders(HttpHeaders h) { requestHeaders_ = std::move(h); }
    void buildRequestHeaders();
    void applyCookieHeader();
    const std::vector<HttpCookie>& requestCookies() const { return requestCookies_; }
    void setRequestCookies(std::vector<HttpCookie> c) { requestCookies_ = std::move(c); }
    bool useCookiePersistence() const { return useCookiePersistence_; }
    void setUseCookiePersistence(bool b) { useCookiePersistence_ = b; }
    HttpHeaders responseHeaders() const;
    std::vector<HttpCookie> responseCookies() const;
    // The "User-Agent" of a request that sets none: the application's (below) when it gives one, else the library's
    // own text.
    static std::string defaultUserAgentString();
    // The application's user agent for every request that sets none, asked as each request is built (any thread).
    static void setDefaultUserAgentProvider(std::function<std::string()> provider);
    // The user-agent text for the given application, version and system facts.
    static std::string userAgentString(const std::string& appName, const std::string& shortVersion,
                                       const std::string& bundleVersion, const std::string& model,
                                       const std::string& systemName, const std::string& systemVersion,
                                       const std::string& locale);

    // Response.
    int responseStatusCode() const { return responseStatusCode_; }
    std::string responseStatusMessage() const;
    // The body, inflated when it came gzip-compressed; none when a compressed body cannot be inflated.
    std::optional<Data> responseData() const;
    // The body as UTF-8 text, converted from the response's encoding; none without a body.
    std::optional<std::string> responseString() const;
    Data rawResponseData() const;
    bool isResponseCompressed() const;
    std::uint64_t contentLength() const { return contentLength_; }
    StringEncoding responseEncoding() const { return responseEncoding_; }
    StringEncoding defaultResponseEncoding() const { return defaultResponseEncoding_; }
    void setDefaultResponseEncoding(StringEncoding e) { defaultResponseEncoding_ = e; }
    bool allowCompressedResponse() const { return allowCompressedResponse_; }
    void setAllowCompressedResponse(bool b) { allowCompressedResponse_ = b; }
    // The most a gzip body kept in memory may inflate to. A body that inflates to more fails the request (code 8)
    // as soon as it does, and responseData() gives none for it. Bodies written to a file are inflated as a stream
    // and are not limited here.
    static constexpr std::uint64_t kDefaultMaxInflatedResponseSize = 64ull << 20;
    std::uint64_t maxInflatedResponseSize() const { return maxInflatedResponseSize_; }
    void setMaxInflatedResponseSize(std::uint64_t bytes) { maxInflatedResponseSize_ = bytes; }

    // Download to a file, and resume.
    std::string downloadDestinationPath() const;
    void setDownloadDestinationPath(const std::string& p);
    std::string temporaryFileDownloadPath() const;
    void setTemporaryFileDownloadPath(const std::string& p);
    bool allowResumeForFileDownloads() const { return allowResumeForFileDownloads_; }
    void setAllowResumeForFileDownloads(bool b) { allowResumeForFileDownloads_ = b; }
    // The strong entity tag or the date of the partial file's version; sent as "If-Range" with every resume. A
    // partial file without one is not resumed but started over. A body that starts the file sets it from its reply.
    std::string resumeValidator() const;
    void setResumeValidator(const std::string& v);
    // The whole size of the partial file's version as its first reply gave it (Content-Length), 0 when unknown; kept
    // beside the validator. A partial reply that names no version continues the file only when its Content-Range
    // gives this same whole size.
    std::uint64_t resumeTotalSize() const;
    void setResumeTotalSize(std::uint64_t size);
    // The validator a reply gives its body: a strong ETag, else Last-Modified, else "".
    static std::string resumeValidatorOf(const HttpHeaders& headers);
    std::uint64_t partialDownloadSize() const { return partialDownloadSize_; }
    std::uint64_t totalBytesRead() const { return totalBytesRead_; }

    // Upload and progress.
    std::uint64_t totalBytesSent() const { return totalBytesSent_; }
    std::uint64_t uploadBufferSize() const { return uploadBufferSize_; }
    bool showAccurateProgress() const { return showAccurateProgress_; }
    void setShowAccurateProgress(bool b) { showAccurateProgress_ = b; }
    bool shouldResetUploadProgress() const { return shouldResetUploadProgress_; }
    void setShouldResetUploadProgress(bool b) { shouldResetUploadProgress_ = b; }
    bool shouldResetDownloadProgress() const { return shouldResetDownloadProgress_; }
    void setShouldResetDownloadProgress(bool b) { shouldResetDownloadProgress_ = b; }

    // Credentials (the authentication steps build on these).
    const std::string& username() const { return username_; }
    void setUsername(const std::string& s) { username_ = s; }
    const std::string& password() const { return password_; }
    void setPassword(const std::string& s) { password_ = s; }
    const std::string& domain() const { return domain_; }
    void setDomain(const std::string& s) { domain_ = s; }
    const std::string& proxyUsername() const { return proxyUsername_; }
    void setProxyUsername(const std::string& s) { proxyUsername_ = s; }
    const std::string& proxyPassword() const { return proxyPassword_; }
    void setProxyPassword(const std::string& s) { proxyPassword_ = s; }
    const std::string& proxyDomain() const { return proxyDomain_; }
    void setProxyDomain(const std::string& s) { proxyDomain_ = s; }
    bool useKeychainPersistence() const { return useKeychainPersistence_; }
    void setUseKeychainPersistence(bool b) { useKeychainPersistence_ = b; }
    bool useSessionPersistence() const { return useSessionPersistence_; }
    void setUseSessionPersistence(bool b) { useSessionPersistence_ = b; }
    bool shouldPresentAuthenticationDialog() const { return shouldPresentAuthenticationDialog_; }
    void setShouldPresentAuthenticationDialog(bool b) { shouldPresentAuthenticationDialog_ = b; }
    bool shouldPresentProxyAuthenticationDialog() const { return shouldPresentProxyAuthenticationDialog_; }
    void setShouldPresentProxyAuthenticationDialog(bool b) { shouldPresentProxyAuthenticationDialog_ = b; }
    bool shouldPresentCredentialsBeforeChallenge() const { return shouldPresentCredentialsBeforeChallenge_; }
    void setShouldPresentCredentialsBeforeChallenge(bool b) { shouldPresentCredentialsBeforeChallenge_ = b; }
    // 0 none, 1 the server asked, 2 the proxy asked.
    int authenticationNeeded() const { return authenticationNeeded_; }
    std::shared_ptr<HttpAuthentication> requestAuthentication() const;
    std::shared_ptr<HttpAuthentication> proxyAuthentication() const;
    std::shared_ptr<const HttpCredentials> requestCredentials() const;
    std::shared_ptr<const HttpCredentials> proxyCredentials() const;
    std::string authenticationScheme() const;
    std::optional<std::string> authenticationRealm() const;
    std::string proxyAuthenticationScheme() const;
    std::optional<std::string> proxyAuthenticationRealm() const;
    int authenticationRetryCount() const { return authenticationRetryCount_; }
    int proxyAuthenticationRetryCount() const { return proxyAuthenticationRetryCount_; }
    // What the delegate or the dialog calls once it has set credentials on the request, or to give up (code 3).
    void retryUsingSuppliedCredentials();
    void cancelAuthentication();
    void addBasicAuthenticationHeaderWithUsername(const std::string& username, const std::string& password);

    // Credentials remembered for the program's run.
    static std::vector<HttpSessionCredentials> sessionCredentialsStore();
    static std::vector<HttpSessionCredentials> sessionProxyCredentialsStore();
    static void storeAuthenticationCredentialsInSessionStore(const HttpSessionCredentials& entry);
    static void storeProxyAuthenticationCredentialsInSessionStore(const HttpSessionCredentials& entry);
    static void removeAuthenticationCredentialsFromSessionStore(const std::shared_ptr<const HttpCredentials>& c);
    static void removeProxyAuthenticationCredentialsFromSessionStore(const std::shared_ptr<const HttpCredentials>& c);
    // Credentials kept in the keychain, one per protection space (host, port, protocol, realm).
    static void saveCredentials(const HttpCredentials& c, const std::string& host, int port,
                                const std::string& protocol, const std::optional<std::string>& realm);
    static void saveCredentialsForProxy(const HttpCredentials& c, const std::string& host, int port,
                                        const std::optional<std::string>& realm);
    static std::optional<HttpCredentials> savedCredentialsForHost(const std::string& host, int port,
                                                                  const std::string& protocol,
                                                                  const std::optional<std::string>& realm);
    static std::optional<HttpCredentials> savedCredentialsForProxy(const std::string& host, int port,
                                                                   const std::string& protocol,
                                                                   const std::optional<std::string>& realm);
    static void removeCredentialsForHost(const std::string& host, int port, const std::string& protocol,
                                         const std::optional<std::string>& realm);
    static void removeCredentialsForProxy(const std::string& host, int port, const std::optional<std::string>& realm);
    void saveCredentialsToKeychain(const HttpCredentials& c);
    void saveProxyCredentialsToKeychain(const HttpCredentials& c);
    // Who presents the login sheet (the dialog registers itself; without one no sheet is shown). Called on the
    // main thread.
    using AuthenticationDialogPresenter = std::function<void(const std::shared_ptr<HttpRequest>&)>;
    static void setAuthenticationDialogPresenter(AuthenticationDialogPresenter presenter);

    // Proxy.
    const std::string& proxyHost() const { return proxyHost_; }
    void setProxyHost(const std::string& h) { proxyHost_ = h; }
    int proxyPort() const { return proxyPort_; }
    void setProxyPort(int p) { proxyPort_ = p; }
    // "HTTP", "HTTPS" or "SOCKS"; empty means HTTP.
    const std::string& proxyType() const { return proxyType_; }
    void setProxyType(const std::string& t) { proxyType_ = t; }
    const std::string& PACurl() const { return PACurl_; }
    void setPACurl(const std::string& u) { PACurl_ = u; }

    // Connection and timing.
    double timeOutSeconds() const { return timeOutSeconds_; }
    void setTimeOutSeconds(double s) { timeOutSeconds_ = s; }
    // The most bytes the response may bring (0: no limit); a larger one fails as a connection failure.
    std::uint64_t maxResponseBytes() const { return maxResponseBytes_; }
    void setMaxResponseBytes(std::uint64_t n) { maxResponseBytes_ = n; }
    int numberOfTimesToRetryOnTimeout() const { return numberOfTimesToRetryOnTimeout_; }
    void setNumberOfTimesToRetryOnTimeout(int n) { numberOfTimesToRetryOnTimeout_ = n; }
    int retryCount() const { return retryCount_; }
    bool shouldAttemptPersistentConnection() const { return shouldAttemptPersistentConnection_; }
    void setShouldAttemptPersistentConnection(bool b) { shouldAttemptPersistentConnection_ = b; }
    double persistentConnectionTimeoutSeconds() const { return persistentConnectionTimeoutSeconds_; }
    void setPersistentConnectionTimeoutSeconds(double s) { persistentConnectionTimeoutSeconds_ = s; }
    bool connectionCanBeReused() const { return connectionCanBeReused_; }
    // The pool entry the request used; 0 before it started.
    std::uint64_t connectionID() const;
    bool useHTTPVersionOne() const { return useHTTPVersionOne_; }
    void setUseHTTPVersionOne(bool b) { useHTTPVersionOne_ = b; }
    bool validatesSecureCertificate() const { return validatesSecureCertificate_; }
    void setValidatesSecureCertificate(bool b) { validatesSecureCertificate_ = b; }

    // Redirects.
    bool shouldRedirect() const { return shouldRedirect_; }
    void setShouldRedirect(bool b) { shouldRedirect_ = b; }
    int redirectCount() const { return redirectCount_; }
    bool shouldUseRFC2616RedirectBehaviour() const { return shouldUseRFC2616RedirectBehaviour_; }
    void setShouldUseRFC2616RedirectBehaviour(bool b) { shouldUseRFC2616RedirectBehaviour_ = b; }
    // Asked, on the request's own thread, for the address of each redirect before it is followed: a hop it refuses
    // is never requested, and the request fails (RedirectRefusedErrorType). Without one every hop is followed.
    using RedirectCheck = std::function<bool(const std::string& address)>;
    void setRedirectCheck(RedirectCheck check) { redirectCheck_ = std::move(check); }

    // Response cache.
    HttpCacheDelegate* downloadCache() const { return downloadCache_; }
    void setDownloadCache(HttpCacheDelegate* c) { downloadCache_ = c; }
    int cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(int p) { cachePolicy_ = p; }
    int cacheStoragePolicy() const { return cacheStoragePolicy_; }
    void setCacheStoragePolicy(int p) { cacheStoragePolicy_ = p; }
    bool didUseCachedResponse() const { return didUseCachedResponse_; }
    double secondsToCache() const { return secondsToCache_; }
    void setSecondsToCache(double s) { secondsToCache_ = s; }

    // Class settings.
    static double defaultTimeOutSeconds();
    static void setDefaultTimeOutSeconds(double s);
    static void setShouldUpdateNetworkActivityIndicator(bool b);
    static bool isNetworkInUse();
    static HttpCacheDelegate* defaultCache();
    static void setDefaultCache(HttpCacheDelegate* c);
    static void clearSession();
    static std::vector<HttpCookie> sessionCookies();
    static void setSessionCookies(const std::vector<HttpCookie>& cookies);
    static void addSessionCookie(const HttpCookie& cookie);
    // The shared queue of asynchronous requests (4 at once).
    static std::shared_ptr<OperationQueue> sharedQueue();

    // Bandwidth (bytes per second for all requests together; 0 means no limit).
    static void setMaxBandwidthPerSecond(std::uint64_t bytes);
    static std::uint64_t maxBandwidthPerSecond();
    static void incrementBandwidthUsedInLastSecond(std::uint64_t bytes);
    static std::uint64_t averageBandwidthUsedPerSecond();
    static bool isBandwidthThrottled();
    static std::uint64_t maxUploadReadLength();
    static void measureBandwidthUsage();
    static void setShouldThrottleBandwidthForWWAN(bool b);
    static void throttleBandwidthForWWANUsingLimit(std::uint64_t limit);
    static bool isNetworkReachableViaWWAN();

    // Utilities.
    static std::optional<Data> compressData(const Data& data);
    static int compressDataFromFile(const std::string& source, const std::string& destination);
    // None when the data is not a whole gzip or zlib stream, or inflates to more than `limit` bytes.
    static std::optional<Data> uncompressZippedData(const Data& data,
                                                    std::uint64_t limit = kDefaultMaxInflatedResponseSize);
    static int uncompressZippedDataFromFile(const std::string& source, const std::string& destination);
    static std::string base64forData(const Data& data);
    static std::optional<Date> dateFromRFC1123String(const std::string& text);
    // None when no file exists at the path.
    static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);
    // A new empty file with private permissions in the application's temporary folder; empty on failure. With
    // `openFd` the file stays open for writing there.
    static std::string makeTemporaryFile(const std::string& prefix, int* openFd = nullptr);

    // Internal: what the transfer's callbacks call.
    struct TransferHooks {
        static bool headers(HttpRequest& r, Transfer& t);
        static bool body(HttpRequest& r, Transfer& t, const char* bytes, std::size_t n);
        static std::size_t read(HttpRequest& r, Transfer& t, char* buffer, std::size_t n);
    };

protected:
    // Fails the request with the error and reports it (once).
    void failWithError(const Error& e);
    // Copies this request's settings into `r` (used by copy(); subclasses add their own).
    virtual void copyInto(HttpRequest& r) const;
    // Sends credentials in advance: the request's own Basic pair, and what the session stores hold for it.
    virtual void applyAuthorizationHeader();
    std::recursive_mutex& cancelledLock() const { return cancelledLock_; }
    std::shared_ptr<HttpRequest> self() { return std::static_pointer_cast<HttpRequest>(shared_from_this()); }

private:
    friend class TransferLoop;
    friend class HttpInputStream;

    // Run step and stream events (on the request's loop thread).
    void main();
    void startRequest();
    bool readResponseHeaders(const std::vector<std::string>& lines);
    void parseStringEncodingFromHeaders();
    bool handleBytesAvailable(const char* bytes, std::size_t n);
    void handleStreamComplete();
    void handleStreamError(int curlCode, const std::string& message);
    void handleTransferDone(Transfer* t, int curlCode, const std::string& message);
    void performRedirect();
    void restartWithoutRange();
    void prepareRestart();
    void checkRequestStatus();
    void updateStatus();
    bool shouldTimeOut() const;
    void cancelLoad();
    void destroyReadStream();
    void scheduleReadStream();
    void unscheduleReadStream();
    bool retryUsingNewConnection();
    void performThrottling();
    void markAsFinished();
    void updatePartialDownloadSize();
    void removeTemporaryDownloadFile();
    void removePostDataFile();
    void setupPostBody();
    void closeDownloadFile();
    bool openDownloadFile();
    bool writeToDownloadFile(const char* bytes, std::size_t n);
    std::optional<Error> moveDownloadedFile();
    bool useDataFromCache();
    void resolveProxy(const std::string& target);

    // Steps of startRequest.
    void resetForNewMessage();
    std::shared_ptr<Transfer> makeTransfer();
    void setTransferOptions(Transfer& t, const std::string& wireURL);
    void setMethodOptions(Transfer& t);
    void setWireHeaders(Transfer& t);
    void setProxyOptions(Transfer& t, const std::string& wireURL);
    void shareConnection(Transfer& t);
    void launchTransfer(const std::shared_ptr<Transfer>& t);

    // Steps of readResponseHeaders.
    std::vector<std::string> takeResponseHead(const std::vector<std::string>& lines);
    void noteAuthenticationChallenge();
    void rememberAcceptedCredentials();
    void storeResponseCookies(const std::vector<std::string>& setCookies);
    void applyRedirectRules();
    void countExpectedLength();
    void noteConnectionReuse();
    bool chooseBodyDestination();
    void requestRestOfPartialDownload();
    // Whether a partial reply continues the partial file's version: the header of the validator's kind, when the
    // reply has it, must be the validator; the whole sizes, where both are known, must agree; and a reply that names
    // no version must give the known whole size. theirTotal is the Content-Range total, 0 when unknown.
    static bool sameVersion(const std::string& validator, std::uint64_t total, std::uint64_t theirTotal,
                            const HttpHeaders& headers);

    // Authentication steps (on the request's loop thread).
    // The server's and the proxy's challenges take the same steps over different fields (a side).
    struct AuthSide;
    void attemptToApplyCredentialsAndResume();
    void attemptToApplyProxyCredentialsAndResume();
    void attemptToApplyCredentialsAndResume(const AuthSide& side);
    bool applyCredentials(const AuthSide& side, const std::shared_ptr<const HttpCredentials>& c);
    std::shared_ptr<const HttpCredentials> findCredentials();
    std::shared_ptr<const HttpCredentials> findProxyCredentials();
    std::optional<HttpSessionCredentials> findSessionAuthenticationCredentials();
    std::optional<HttpSessionCredentials> findSessionProxyAuthenticationCredentials();
    bool askDelegateForCredentials(const AuthSide& side);
    // Ends the request on a challenge nobody answered; the challenge's reply stays its response.
    void failRefused(const Error& e);
    bool showAuthenticationDialog(const AuthSide& side);
    void waitForCredentials();
    bool blocksMainLoop() const;
    void resumeAfterCredentials();
    static void clearSessionCredentials();

    // Callbacks and progress (dispatched to the main thread).
    void requestStarted();
    void requestReceivedResponseHeaders();
    void requestFinished();
    void reportFailure();
    enum class Slot { Delegate, Queue, UploadProgress, DownloadProgress };
    void callOnMain(std::function<void(HttpRequest&)> call);
    void sendToDelegates(const RequestSelector& selector, void (HttpRequestDelegate::*queueMethod)(HttpRequest&));
    void sendProgress(Slot slot, std::function<void(HttpProgressDelegate&, HttpRequest&)> call);
    void updateProgressIndicator(Slot slot, std::uint64_t progress, std::uint64_t total);
    void updateProgressIndicators();
    void updateUploadProgress();
    void updateDownloadProgress();
    void removeUploadProgressSoFar();
    void incrementUploadSizeBy(std::int64_t amount);
    void incrementDownloadSizeBy(std::int64_t amount);
    HttpProgressDelegate* progressSlot(Slot slot) const;

    mutable std::recursive_mutex cancelledLock_;

    std::string url_;
    std::string originalURL_;
    std::string requestMethod_ = "GET";
    std::uint64_t requestID_ = 0;
    Dictionary userInfo_;

    HttpRequestDelegate* delegate_ = nullptr;
    HttpQueueDelegate* queue_ = nullptr;
    HttpProgressDelegate* uploadProgressDelegate_ = nullptr;
    HttpProgressDelegate* downloadProgressDelegate_ = nullptr;
    RequestSelector didStartSelector_, didReceiveResponseHeadersSelector_, didFinishSelector_, didFailSelector_;
    std::weak_ptr<HttpRequest> mainRequest_;

    Data postBody_;
    std::optional<Data> compressedPostBody_;
    bool shouldStreamPostDataFromDisk_ = false;
    std::string postBodyFilePath_;
    std::string compressedPostBodyFilePath_;
    bool didCreateTemporaryPostDataFile_ = false;
    int postBodyWriteFd_ = -1;
    std::atomic<std::uint64_t> postLength_{0};
    bool haveBuiltPostBody_ = false;
    bool shouldCompressRequestBody_ = false;

    HttpHeaders requestHeaders_;
    bool haveBuiltRequestHeaders_ = false;
    std::vector<HttpCookie> requestCookies_;
    bool useCookiePersistence_ = true;
    HttpHeaders responseHeaders_;
    bool haveResponseHeaders_ = false;
    std::vector<HttpCookie> responseCookies_;
    std::string responseHTTPVersion_;

    std::atomic<int> responseStatusCode_{0};
    std::string responseStatusMessage_;
    Data rawResponseData_;
    // The reply of the challenge being answered: the response again if the request ends refused.
    struct ChallengeReply {
        HttpHeaders headers;
        Data body;
    };
    std::optional<ChallengeReply> challengeReply_;
    std::atomic<std::uint64_t> contentLength_{0};
    StringEncoding responseEncoding_ = ISOLatin1StringEncoding;
    StringEncoding defaultResponseEncoding_ = ISOLatin1StringEncoding;
    bool allowCompressedResponse_ = true;
    std::uint64_t maxInflatedResponseSize_ = kDefaultMaxInflatedResponseSize;
    std::unique_ptr<InflatedSizeMeter> inflatedSize_;  // of the compressed body arriving in memory

    std::string downloadDestinationPath_;
    std::string temporaryFileDownloadPath_;
    int fileDownloadFd_ = -1;
    bool bodyToMemory_ = false;  // this response's body is kept in memory instead of the file
    bool appendDownload_ = false;  // this response continues the partial file
    bool allowResumeForFileDownloads_ = false;
    std::string resumeValidator_;
    std::uint64_t resumeTotalSize_ = 0;
    std::atomic<std::uint64_t> partialDownloadSize_{0}, totalBytesRead_{0}, lastBytesRead_{0};

    std::atomic<std::uint64_t> totalBytesSent_{0}, lastBytesSent_{0}, uploadBufferSize_{0};
    bool showAccurateProgress_ = true;
    bool updatedProgress_ = false;
    bool shouldResetUploadProgress_ = true;
    bool shouldResetDownloadProgress_ = true;

    std::string username_, password_, domain_, proxyUsername_, proxyPassword_, proxyDomain_;
    bool useKeychainPersistence_ = false;
    bool useSessionPersistence_ = true;
    bool shouldPresentAuthenticationDialog_ = false;
    bool shouldPresentProxyAuthenticationDialog_ = true;
    bool shouldPresentCredentialsBeforeChallenge_ = true;
    std::atomic<int> authenticationNeeded_{0};
    std::shared_ptr<HttpAuthentication> requestAuthentication_, proxyAuthentication_;
    std::shared_ptr<const HttpCredentials> requestCredentials_, proxyCredentials_;
    std::string authenticationScheme_, proxyAuthenticationScheme_;
    std::optional<std::string> authenticationRealm_, proxyAuthenticationRealm_;
    std::atomic<int> authenticationRetryCount_{0}, proxyAuthenticationRetryCount_{0};
    std::string challenge_, proxyChallenge_;  // the last 401's and 407's challenge headers
    bool newChallenge_ = false;  // a new 401 or 407 arrived since credentials were last handled
    bool savedToKeychain_ = false, savedProxyToKeychain_ = false;
    // Credentials that a server or proxy refused: the URL, main-request and keychain sources skip them.
    std::vector<std::pair<std::string, std::string>> refusedCredentials_, refusedProxyCredentials_;
    // What the next message carries (the applied credentials); rebuilt with the message.
    HttpMessageAuthorization messageAuthorization_, messageProxyAuthorization_;

    std::string proxyHost_;
    int proxyPort_ = 0;
    std::string proxyType_;
    std::string PACurl_;

    std::shared_ptr<TransferLoop> loop_;
    std::shared_ptr<Transfer> transfer_;
    bool readStreamIsScheduled_ = false;
    bool statusTimerRunning_ = false;
    double lastActivityTime_ = 0;  // monotonic seconds; 0 when unset
    double timeOutSeconds_;
    int numberOfTimesToRetryOnTimeout_ = 0;
    int retryCount_ = 0;
    bool shouldAttemptPersistentConnection_ = true;
    double persistentConnectionTimeoutSeconds_ = 60;
    bool connectionCanBeReused_ = false;
    bool freshConnection_ = false;
    std::shared_ptr<Dictionary> connectionInfo_;
    bool useHTTPVersionOne_ = false;
    bool validatesSecureCertificate_ = true;

    bool shouldRedirect_ = true;
    bool needsRedirect_ = false;
    int redirectCount_ = 0;
    bool shouldUseRFC2616RedirectBehaviour_ = false;
    RedirectCheck redirectCheck_;
    bool needsRangeRestart_ = false;

    std::atomic<bool> complete_{false};
    std::atomic<bool> inProgress_{false};
    std::atomic<bool> downloadComplete_{false};
    std::atomic<bool> finishNotified_{false};
    std::optional<Error> error_;
    std::optional<Error> fileError_;
    std::uint64_t maxResponseBytes_ = 0;

    HttpCacheDelegate* downloadCache_ = nullptr;
    int cachePolicy_ = 0;
    int cacheStoragePolicy_ = 0;
    bool didUseCachedResponse_ = false;
    double secondsToCache_ = 0;
};

}  // namespace quiven
