// HttpRequest: answering a server's 401 or a proxy's 407. Credentials are looked for in the session stores, the
// URL, the main request, the request itself and the keychain, then asked of the delegate or the login sheet; what
// works is remembered for the session and, when asked, in the keychain.

#include <algorithm>

#include "http/HttpRequest.h"
#include "http/HttpURL.h"
#include "http/TransferLoop.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/MainQueue.h"

namespace quiven {

namespace {

// Taken by the challenge steps while they look up session or found credentials and ask the
// delegate or sheet, so one request's lookup and asking do not interleave with another's; it is
// released on each return, so it is not held while a request waits for an answer.
std::recursive_mutex g_delegateAuthenticationLock;
// Guards both session stores below; every read, copy, store, removal and clear takes it.
std::recursive_mutex g_sessionCredentialsLock;
// Process-wide lists shared by all requests: server entries are matched by URL (then by host, port
// and scheme), proxy entries by proxy host and port, in the order they were stored.
std::vector<HttpSessionCredentials> g_sessionCredentialsStore;
std::vector<HttpSessionCredentials> g_sessionProxyCredentialsStore;

// Guards g_presenter, the one sheet presenter for all requests; readers copy it out under the lock
// and call the copy after releasing it.
std::mutex g_presenterLock;
HttpRequest::AuthenticationDialogPresenter g_presenter;

// Builds an Error in NetworkRequestErrorDomain from the given code and text; every refusal and
// failure below goes through it.
Error authError(int code, const std::string& description) {
    return Error{NetworkRequestErrorDomain, code, description, {}};
}
Error authenticationNeededError() { return authError(AuthenticationErrorType, "Authentication needed"); }

// Keychain items: one per protection space, the user name and password in one secret.
std::string protectionSpace(const std::string& host, int port, const std::string& protocol,
                            const std::optional<std::string>& realm) {
    return "HttpRequest " + protocol + "://" + host + ":" + std::to_string(port) + (realm ? " realm=" + *realm : "");
}
// The proxy name drops the protocol and adds "proxy", so a proxy item never shares a name with a
// server item for the same host and port.
std::string proxyProtectionSpace(const std::string& host, int port, const std::optional<std::string>& realm) {
    return "HttpRequest proxy " + host + ":" + std::to_string(port) + (realm ? " realm=" + *realm : "");
}
// Every item uses this one account name, so the protection space alone tells items apart.
constexpr const char* kAccount = "default";

// The user name is Base64-encoded and the password left raw after one ':'; since the Base64
// alphabet has no ':', decodeSecret can split at the first colon even when the user name or
// password holds colons.
std::string encodeSecret(const HttpCredentials& c) {
    return HttpRequest::base64forData(Data(c.username.begin(), c.username.end())) + ":" + c.password;
}

// Returns nothing for a missing secret, one without a colon, or a user part with a character
// outside the alphabet; the password is everything after the first colon.
std::optional<HttpCredentials> decodeSecret(const std::optional<std::string>& secret) {
    if (!secret) return std::nullopt;
    auto colon = secret->find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string encoded = secret->substr(0, colon);
    std::string user;
    // Base64 of the user name (the standard alphabet, '=' padding).
    static const std::string table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Decoded bits build up here: each character adds 6, and whenever 8 or more are pending the
    // top 8 leave as one byte, so four characters (24 bits) give three bytes and any remainder
    // under 8 bits is dropped.
    std::uint32_t bits = 0;
    int count = 0;
    for (char ch : encoded) {
        // Padding ends the user part; anything after the first '=' is ignored.
        if (ch == '=') break;
        auto v = table.find(ch);
        if (v == std::string::npos) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            user += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    // The domain is always empty, since the secret holds only user name and password.
    return HttpCredentials{user, secret->substr(colon + 1), std::nullopt};
}

bool samePortOrBothAbsent(const HttpURL& a, const HttpURL& b) { return a.port == b.port; }

// True only when this exact user name and password pair was refused before; the same user with
// another password is not skipped.
bool refused(const std::vector<std::pair<std::string, std::string>>& list, const std::string& u, const std::string& p) {
    return std::find(list.begin(), list.end(), std::make_pair(u, p)) != list.end();
}

}  // namespace

// ---- accessors ----

std::shared_ptr<HttpAuthentication> HttpRequest::requestAuthentication() const {
    // Each accessor returns a copy taken under cancelledLock_, the lock the challenge steps hold
    // while they change these fields.
    std::lock_guard lock(cancelledLock_);
    return requestAuthentication_;
}
std::shared_ptr<HttpAuthentication> HttpRequest::proxyAuthentication() const {
    std::lock_guard lock(cancelledLock_);
    return proxyAuthentication_;
}
std::shared_ptr<const HttpCredentials> HttpRequest::requestCredentials() const {
    std::lock_guard lock(cancelledLock_);
    return requestCredentials_;
}
std::shared_ptr<const HttpCredentials> HttpRequest::proxyCredentials() const {
    std::lock_guard lock(cancelledLock_);
    return proxyCredentials_;
}
std::string HttpRequest::authenticationScheme() const {
    std::lock_guard lock(cancelledLock_);
    return authenticationScheme_;
}
std::optional<std::string> HttpRequest::authenticationRealm() const {
    std::lock_guard lock(cancelledLock_);
    return authenticationRealm_;
}
std::string HttpRequest::proxyAuthenticationScheme() const {
    std::lock_guard lock(cancelledLock_);
    return proxyAuthenticationScheme_;
}
std::optional<std::string> HttpRequest::proxyAuthenticationRealm() const {
    std::lock_guard lock(cancelledLock_);
    return proxyAuthenticationRealm_;
}

// Replaces the presenter for every request; an empty one makes showAuthenticationDialog decline,
// so a request with no other source then fails instead of waiting.
void HttpRequest::setAuthenticationDialogPresenter(AuthenticationDialogPresenter presenter) {
    std::lock_guard lock(g_presenterLock);
    g_presenter = std::move(presenter);
}

// ---- credentials sent in advance ----

void HttpRequest::addBasicAuthenticationHeaderWithUsername(const std::string& username, const std::string& password) {
    // Overwrites any Authorization header already set.
    requestHeaders_["Authorization"] = HttpAuthentication::basicAuthorization(username, password);
}

// Runs only when credentials go out before any challenge; it fills the Authorization header or
// messageAuthorization_ for the server and messageProxyAuthorization_ for the proxy from what the
// request and the session stores already hold.
void HttpRequest::applyAuthorizationHeader() {
    if (!shouldPresentCredentialsBeforeChallenge_) return;
    std::optional<HttpSessionCredentials> entry;
    // The session entry is looked up first because its scheme decides whether the request's own
    // user name may be sent as Basic.
    if (useSessionPersistence_) entry = findSessionAuthenticationCredentials();
    // The request's own user name goes out as Basic only without a domain, and only when there is
    // no session entry or that entry uses Basic; an entry with another scheme wins.
    if (!username_.empty() && domain_.empty() &&
        (!entry || entry->authenticationScheme == HttpAuthenticationSchemeBasic))
        addBasicAuthenticationHeaderWithUsername(username_, password_);
    // The session entry fills in only when no Authorization header is set by now, whether by the
    // step above or earlier by the caller.
    if (entry && !requestHeaders_.count("Authorization")) {
        // An entry with an authentication object applies it for this method and URL, and if that
        // fails the entry leaves the store so later requests stop trying it; an entry without one
        // is sent as Basic.
        if (entry->authentication) {
            auto m = entry->authentication->apply(*entry->credentials, requestMethod_, url_);
            if (m) messageAuthorization_ = *m;
            else removeAuthenticationCredentialsFromSessionStore(entry->credentials);
        } else {
            addBasicAuthenticationHeaderWithUsername(entry->credentials->username, entry->credentials->password);
        }
    }
    if (useSessionPersistence_) {
        if (auto proxyEntry = findSessionProxyAuthenticationCredentials()) {
            // A proxy entry without an authentication object becomes a Basic message built here,
            // so both paths end in the same message field.
            auto m = proxyEntry->authentication
                         ? proxyEntry->authentication->apply(*proxyEntry->credentials, requestMethod_, url_)
                         : std::optional<HttpMessageAuthorization>(HttpMessageAuthorization{
                               HttpAuthentication::basicAuthorization(proxyEntry->credentials->username,
                                                                      proxyEntry->credentials->password),
                               false, {}, {}});
            if (m) messageProxyAuthorization_ = *m;
            else removeProxyAuthenticationCredentialsFromSessionStore(proxyEntry->credentials);
        }
    }
}

// ---- session stores ----

std::optional<HttpSessionCredentials> HttpRequest::findSessionAuthenticationCredentials() {
    // Looks for an entry with exactly this URL first, then one on the same host, port and scheme;
    // in each pass the earliest stored match wins.
    std::lock_guard lock(g_sessionCredentialsLock);
    // Before any response (status code 0) the realm is unknown, so any entry matches; after a
    // challenge an entry matches when it has no realm or the same realm as authenticationRealm_.
    auto realmMatches = [&](const HttpSessionCredentials& e) {
        return responseStatusCode_ == 0 || !e.authenticationRealm || e.authenticationRealm == authenticationRealm_;
    };
    for (const auto& e : g_sessionCredentialsStore)
        if (e.url == url_ && realmMatches(e)) return e;
    auto mine = HttpURL::parse(url_);
    // An unparseable URL can match only by its exact string, in the first pass.
    if (!mine) return std::nullopt;
    for (const auto& e : g_sessionCredentialsStore) {
        auto theirs = HttpURL::parse(e.url);
        if (theirs && theirs->host == mine->host && samePortOrBothAbsent(*theirs, *mine) &&
            theirs->scheme == mine->scheme && realmMatches(e))
            return e;
    }
    return std::nullopt;
}

std::optional<HttpSessionCredentials> HttpRequest::findSessionProxyAuthenticationCredentials() {
    std::lock_guard lock(g_sessionCredentialsLock);
    // Proxy entries match on host and port only; realm and URL are not compared.
    for (const auto& e : g_sessionProxyCredentialsStore)
        if (e.host == proxyHost_ && e.port == proxyPort_) return e;
    return std::nullopt;
}

// Returns a copy, so the caller can iterate without holding the lock.
std::vector<HttpSessionCredentials> HttpRequest::sessionCredentialsStore() {
    std::lock_guard lock(g_sessionCredentialsLock);
    return g_sessionCredentialsStore;
}
std::vector<HttpSessionCredentials> HttpRequest::sessionProxyCredentialsStore() {
    std::lock_guard lock(g_sessionCredentialsLock);
    return g_sessionProxyCredentialsStore;
}

namespace {
// Storing first drops entries holding the same credentials object (shared_ptr compares pointers),
// then appends, so storing the same credentials again moves them to the end with the new URL,
// scheme and realm.
void storeIn(std::vector<HttpSessionCredentials>& store, const HttpSessionCredentials& entry) {
    std::lock_guard lock(g_sessionCredentialsLock);
    store.erase(std::remove_if(store.begin(), store.end(),
                               [&](const HttpSessionCredentials& e) { return e.credentials == entry.credentials; }),
                store.end());
    store.push_back(entry);
}
// Removes only the first entry holding this credentials object.
void removeFrom(std::vector<HttpSessionCredentials>& store, const std::shared_ptr<const HttpCredentials>& c) {
    std::lock_guard lock(g_sessionCredentialsLock);
    auto it = std::find_if(store.begin(), store.end(), [&](const HttpSessionCredentials& e) { return e.credentials == c; });
    if (it != store.end()) store.erase(it);
}
}  // namespace

void HttpRequest::storeAuthenticationCredentialsInSessionStore(const HttpSessionCredentials& entry) {
    storeIn(g_sessionCredentialsStore, entry);
}
void HttpRequest::storeProxyAuthenticationCredentialsInSessionStore(const HttpSessionCredentials& entry) {
    storeIn(g_sessionProxyCredentialsStore, entry);
}
void HttpRequest::removeAuthenticationCredentialsFromSessionStore(const std::shared_ptr<const HttpCredentials>& c) {
    // A null pointer is ignored, so callers may pass credentials that were never set.
    if (c) removeFrom(g_sessionCredentialsStore, c);
}
void HttpRequest::removeProxyAuthenticationCredentialsFromSessionStore(
    const std::shared_ptr<const HttpCredentials>& c) {
    if (c) removeFrom(g_sessionProxyCredentialsStore, c);
}

// Clears both session stores; keychain items stay.
void HttpRequest::clearSessionCredentials() {
    std::lock_guard lock(g_sessionCredentialsLock);
    g_sessionCredentialsStore.clear();
    g_sessionProxyCredentialsStore.clear();
}

// ---- keychain ----

void HttpRequest::saveCredentials(const HttpCredentials& c, const std::string& host, int port,
                                  const std::string& protocol, const std::optional<std::string>& realm) {
    Keychain::shared().set(protectionSpace(host, port, protocol, realm), kAccount, encodeSecret(c));
}
void HttpRequest::saveCredentialsForProxy(const HttpCredentials& c, const std::string& host, int port,
                                          const std::optional<std::string>& realm) {
    Keychain::shared().set(proxyProtectionSpace(host, port, realm), kAccount, encodeSecret(c));
}
std::optional<HttpCredentials> HttpRequest::savedCredentialsForHost(const std::string& host, int port,
                                                                    const std::string& protocol,
                                                                    const std::optional<std::string>& realm) {
    return decodeSecret(Keychain::shared().get(protectionSpace(host, port, protocol, realm), kAccount));
}
std::optional<HttpCredentials> HttpRequest::savedCredentialsForProxy(const std::string& host, int port,
                                                                     const std::string& /*protocol*/,
                                                                     const std::optional<std::string>& realm) {
    // The protocol argument is unused: proxy items are named by host, port and realm only.
    return decodeSecret(Keychain::shared().get(proxyProtectionSpace(host, port, realm), kAccount));
}
void HttpRequest::removeCredentialsForHost(const std::string& host, int port, const std::string& protocol,
                                           const std::optional<std::string>& realm) {
    Keychain::shared().remove(protectionSpace(host, port, protocol, realm), kAccount);
}
void HttpRequest::removeCredentialsForProxy(const std::string& host, int port,
                                            const std::optional<std::string>& realm) {
    Keychain::shared().remove(proxyProtectionSpace(host, port, realm), kAccount);
}

// Saves under the request URL's host, port and scheme and the current realm; nothing is saved when
// the URL does not parse.
void HttpRequest::saveCredentialsToKeychain(const HttpCredentials& c) {
    auto u = HttpURL::parse(url_);
    if (!u) return;
    saveCredentials(c, u->host, u->effectivePort(), u->scheme, authenticationRealm_);
}
void HttpRequest::saveProxyCredentialsToKeychain(const HttpCredentials& c) {
    // Named by the configured proxy host and port and the proxy realm last taken from a challenge.
    saveCredentialsForProxy(c, proxyHost_, proxyPort_, proxyAuthenticationRealm_);
}

// ---- the server's and the proxy's sides ----

// A challenge is answered by the same steps for a server (401) and a proxy (407); a side names the fields and calls
// each step uses.
struct HttpRequest::AuthSide {
    // The authentication object parsed from the challenge, and the credentials last applied with
    // it.
    std::shared_ptr<HttpAuthentication> HttpRequest::*authentication;
    std::shared_ptr<const HttpCredentials> HttpRequest::*credentials;
    // Scheme and realm taken from the challenge; the realm also picks session entries and keychain
    // items.
    std::string HttpRequest::*scheme;
    std::optional<std::string> HttpRequest::*realm;
    // Challenge header text the authentication object is built or updated from.
    std::string HttpRequest::*challenge;
    // Counts applyCredentials calls for this side; the NTLM path caps retries with it.
    std::atomic<int> HttpRequest::*retryCount;
    // User name and password pairs this side refused, skipped by the find step.
    std::vector<std::pair<std::string, std::string>> HttpRequest::*refused;
    // Authorization message that applyCredentials fills and a refusal clears.
    HttpMessageAuthorization HttpRequest::*message;
    // Whether the login sheet may be shown for this side.
    bool HttpRequest::*presentDialog;
    // Lookups: the session store first, then the find step over URL, main request, request and
    // keychain.
    std::optional<HttpSessionCredentials> (HttpRequest::*findSession)();
    std::shared_ptr<const HttpCredentials> (HttpRequest::*find)();
    // Builds the session entry for applied credentials: keyed by URL for a server, by proxy host
    // and port for a proxy.
    HttpSessionCredentials (*sessionEntry)(const HttpRequest&, const std::shared_ptr<const HttpCredentials>&);
    void (*storeInSession)(const HttpSessionCredentials&);
    void (*removeFromSession)(const std::shared_ptr<const HttpCredentials>&);
    // Delegate check and callback used to ask for credentials.
    bool (HttpRequestDelegate::*respondsToNeeded)() const;
    void (HttpRequestDelegate::*needed)(HttpRequest&);
    const char* sentAuthorizationHeader;  // credentials sent in advance that a refusal also drops, or null
    // Error text used when applying found credentials fails.
    const char* applyFailure;

    static const AuthSide server;
    static const AuthSide proxy;
};

// Server side: URL-keyed session entries, and a refusal also drops the Authorization header sent
// in advance.
const HttpRequest::AuthSide HttpRequest::AuthSide::server{
    &HttpRequest::requestAuthentication_,
    &HttpRequest::requestCredentials_,
    &HttpRequest::authenticationScheme_,
    &HttpRequest::authenticationRealm_,
    &HttpRequest::challenge_,
    &HttpRequest::authenticationRetryCount_,
    &HttpRequest::refusedCredentials_,
    &HttpRequest::messageAuthorization_,
    &HttpRequest::shouldPresentAuthenticationDialog_,
    &HttpRequest::findSessionAuthenticationCredentials,
    &HttpRequest::findCredentials,
    [](const HttpRequest& r, const std::shared_ptr<const HttpCredentials>& c) {
        return HttpSessionCredentials{r.requestAuthentication_, c, r.url_, {}, 0, r.authenticationScheme_,
                                      r.authenticationRealm_};
    },
    &HttpRequest::storeAuthenticationCredentialsInSessionStore,
    &HttpRequest::removeAuthenticationCredentialsFromSessionStore,
    &HttpRequestDelegate::respondsToAuthenticationNeeded,
    &HttpRequestDelegate::authenticationNeededForRequest,
    "Authorization",
    "Failed to apply credentials to request",
};

// Proxy side: entries keyed by host and port, and no header to drop, since proxy credentials sent
// in advance sit in messageProxyAuthorization_, which a refusal clears.
const HttpRequest::AuthSide HttpRequest::AuthSide::proxy{
    &HttpRequest::proxyAuthentication_,
    &HttpRequest::proxyCredentials_,
    &HttpRequest::proxyAuthenticationScheme_,
    &HttpRequest::proxyAuthenticationRealm_,
    &HttpRequest::proxyChallenge_,
    &HttpRequest::proxyAuthenticationRetryCount_,
    &HttpRequest::refusedProxyCredentials_,
    &HttpRequest::messageProxyAuthorization_,
    &HttpRequest::shouldPresentProxyAuthenticationDialog_,
    &HttpRequest::findSessionProxyAuthenticationCredentials,
    &HttpRequest::findProxyCredentials,
    [](const HttpRequest& r, const std::shared_ptr<const HttpCredentials>& c) {
        return HttpSessionCredentials{r.proxyAuthentication_, c, {}, r.proxyHost_, r.proxyPort_,
                                      r.proxyAuthenticationScheme_, r.proxyAuthenticationRealm_};
    },
    &HttpRequest::storeProxyAuthenticationCredentialsInSessionStore,
    &HttpRequest::removeProxyAuthenticationCredentialsFromSessionStore,
    &HttpRequestDelegate::respondsToProxyAuthenticationNeeded,
    &HttpRequestDelegate::proxyAuthenticationNeededForRequest,
    nullptr,
    "Failed to apply proxy credentials to request",
};

// ---- applying and finding credentials ----

bool HttpRequest::applyCredentials(const AuthSide& side, const std::shared_ptr<const HttpCredentials>& c) {
    // The count rises on every call, before any check, so missing credentials or a missing object
    // still count as a try.
    ++(this->*side.retryCount);
    const auto& authentication = this->*side.authentication;
    if (!c || !authentication) return false;
    auto m = authentication->apply(*c, requestMethod_, url_);
    // Credentials the scheme cannot apply are dropped from the session store so no later lookup
    // returns them.
    if (!m) {
        side.removeFromSession(c);
        return false;
    }
    this->*side.message = *m;
    // Only credentials that applied reach the session store, keyed as sessionEntry builds them.
    if (useSessionPersistence_) side.storeInSession(side.sessionEntry(*this, c));
    this->*side.credentials = c;
    return true;
}

// Tries in order the user and password in the URL, the main request's user name, this request's
// user name and the keychain item for this host, port, scheme and realm; every source but the
// request's own user name is skipped when its pair was refused.
std::shared_ptr<const HttpCredentials> HttpRequest::findCredentials() {
    auto c = std::make_shared<HttpCredentials>();
    // The domain is set only for schemes that need an account domain; take then fills user and
    // password into the same object.
    if (requestAuthentication_ && requestAuthentication_->requiresAccountDomain()) c->domain = domain_;
    auto take = [&](const std::string& u, const std::string& p) {
        c->username = u;
        c->password = p;
        return std::shared_ptr<const HttpCredentials>(c);
    };
    auto url = HttpURL::parse(url_);
    // URL credentials need a non-empty user and a password part, which may itself be empty.
    if (url && url->hasUser && !url->user.empty() && url->hasPassword &&
        !refused(refusedCredentials_, url->user, url->password))
        return take(url->user, url->password);
    if (auto m = mainRequest_.lock()) {
        std::string u, p;
        {
            // The main request's fields are copied under its own lock and checked after it is
            // released.
            std::lock_guard mlock(m->cancelledLock_);
            u = m->username_;
            p = m->password_;
        }
        if (!u.empty() && !refused(refusedCredentials_, u, p)) return take(u, p);
    }
    if (!username_.empty()) return take(username_, password_);
    // The keychain is read only with keychain persistence on and a URL that parses.
    if (useKeychainPersistence_ && url) {
        auto saved = savedCredentialsForHost(url->host, url->effectivePort(), url->scheme, authenticationRealm_);
        if (saved && !saved->username.empty() && !refused(refusedCredentials_, saved->username, saved->password))
            return take(saved->username, saved->password);
    }
    return nullptr;
}

// Same order as findCredentials without the URL: the main request's proxy user, this request's
// proxy user, then the keychain item for the proxy host, port and realm.
std::shared_ptr<const HttpCredentials> HttpRequest::findProxyCredentials() {
    auto c = std::make_shared<HttpCredentials>();
    if (proxyAuthentication_ && proxyAuthentication_->requiresAccountDomain()) c->domain = proxyDomain_;
    auto take = [&](const std::string& u, const std::string& p) {
        c->username = u;
        c->password = p;
        return std::shared_ptr<const HttpCredentials>(c);
    };
    if (auto m = mainRequest_.lock()) {
        std::string u, p;
        {
            std::lock_guard mlock(m->cancelledLock_);
            u = m->proxyUsername_;
            p = m->proxyPassword_;
        }
        if (!u.empty() && !refused(refusedProxyCredentials_, u, p)) return take(u, p);
    }
    if (!proxyUsername_.empty()) return take(proxyUsername_, proxyPassword_);
    auto saved = savedCredentialsForProxy(proxyHost_, proxyPort_, "http", proxyAuthenticationRealm_);
    if (saved && !saved->username.empty() && !refused(refusedProxyCredentials_, saved->username, saved->password))
        return take(saved->username, saved->password);
    return nullptr;
}

// ---- asking ----

bool HttpRequest::askDelegateForCredentials(const AuthSide& side) {
    // The delegate, or the queue when there is none, must answer yes to the side's check; the
    // callback then runs on the main thread, where the delegate is read again, so one changed in
    // between gets the call.
    HttpRequestDelegate* target = delegate_ ? delegate_ : queue_;
    if (!target || !(target->*side.respondsToNeeded)()) return false;
    callOnMain([needed = side.needed](HttpRequest& r) {
        HttpRequestDelegate* d = r.delegate() ? r.delegate() : r.queue();
        if (d) (d->*needed)(r);
    });
    return true;
}

bool HttpRequest::showAuthenticationDialog(const AuthSide& side) {
    // Declines when this side may not show a sheet, when waiting would block the main loop, or
    // when no presenter is set; a true return means the request must wait for the sheet's answer.
    if (!(this->*side.presentDialog) || blocksMainLoop()) return false;
    AuthenticationDialogPresenter presenter;
    {
        std::lock_guard lock(g_presenterLock);
        presenter = g_presenter;
    }
    if (!presenter) return false;
    // On the main thread the presenter runs at once; elsewhere it is posted to the main queue,
    // holding the request through self().
    if (MainQueue::isMainThread()) presenter(self());
    else MainQueue::post([presenter, r = self()] { presenter(r); });
    return true;
}

bool HttpRequest::blocksMainLoop() const {
    // A synchronous request on the main thread holds the loop the sheet would need: it cannot wait for one.
    return MainQueue::isMainThread() && loop_ && loop_ != TransferLoop::networkLoop();
}

void HttpRequest::waitForCredentials() {
    // Nothing runs and nothing times out until the asker answers; a cancel still ends the request.
    destroyReadStream();
    complete_ = false;
    lastActivityTime_ = 0;
    // Only a running status timer is taken off the loop's timed list, and its flag cleared so it
    // is stopped once.
    if (statusTimerRunning_ && loop_) {
        statusTimerRunning_ = false;
        loop_->setTimed(self(), false);
    }
}

// The retry runs on the request's transfer loop, not the caller's thread; with no loop nothing
// happens.
void HttpRequest::retryUsingSuppliedCredentials() {
    std::shared_ptr<TransferLoop> loop;
    {
        std::lock_guard lock(cancelledLock_);
        loop = loop_;
    }
    if (!loop) return;
    loop->post([r = self()] { r->resumeAfterCredentials(); });
}

void HttpRequest::resumeAfterCredentials() {
    std::lock_guard lock(cancelledLock_);
    // Does nothing once the request failed, was cancelled, or needs no authentication; an
    // authenticationNeeded_ of 2 resumes the proxy side, any other nonzero value the server side.
    if (error_ || isCancelled() || authenticationNeeded_ == 0) return;
    if (authenticationNeeded_ == 2) attemptToApplyProxyCredentialsAndResume();
    else attemptToApplyCredentialsAndResume();
}

void HttpRequest::cancelAuthentication() {
    std::shared_ptr<TransferLoop> loop;
    {
        std::lock_guard lock(cancelledLock_);
        loop = loop_;
    }
    // The failure runs on the loop when there is one, and is skipped if the request has already
    // failed or been cancelled by then.
    auto fail = [r = self()] {
        std::lock_guard lock(r->cancelledLock_);
        if (r->error_ || r->isCancelled()) return;
        r->failRefused(authenticationNeededError());
    };
    if (loop) loop->post(fail);
    else fail();
}

// ---- the challenge steps ----

void HttpRequest::attemptToApplyCredentialsAndResume() {
    // Picks the side from authenticationNeeded_; the side overload takes cancelledLock_ again
    // while it is held here.
    std::lock_guard lock(cancelledLock_);
    if (error_ || isCancelled()) return;
    if (authenticationNeeded_ == 2) attemptToApplyProxyCredentialsAndResume();
    else attemptToApplyCredentialsAndResume(AuthSide::server);
}

void HttpRequest::attemptToApplyProxyCredentialsAndResume() {
    attemptToApplyCredentialsAndResume(AuthSide::proxy);
}

void HttpRequest::attemptToApplyCredentialsAndResume(const AuthSide& side) {
    std::lock_guard lock(cancelledLock_);
    if (error_ || isCancelled()) return;
    auto& authentication = this->*side.authentication;
    auto& credentials = this->*side.credentials;
    const std::string& challenge = this->*side.challenge;
    // Saves the challenge response so failRefused can restore it if answering the challenge fails.
    if (haveResponseHeaders_) challengeReply_ = ChallengeReply{responseHeaders_, rawResponseData_};
    // newChallenge_ is read and cleared together: a fresh challenge after credentials were sent
    // counts as a rejection that updates the existing authentication object.
    bool rejection = std::exchange(newChallenge_, false);
    if (authentication && rejection && credentials) authentication->updateWithRejection(challenge);
    // Without an object the challenge is parsed; a challenge that yields none fails the request at
    // once.
    if (!authentication) {
        authentication = HttpAuthentication::fromChallengeHeader(challenge);
        if (!authentication) {
            failRefused(authError(InternalErrorWhileApplyingCredentialsType,
                                  "Failed to get authentication object from response headers"));
            return;
        }
        this->*side.scheme = authentication->scheme();
    }
    // Schemes that need an account domain keep no realm, so their session entries and keychain
    // names carry none.
    this->*side.realm = authentication->requiresAccountDomain() ? std::nullopt : authentication->realm();

    if (authentication->isValid()) {
        // The current transfer is dropped before a new one starts or the request waits.
        cancelLoad();
        // Credentials already applied mean a retry, and NTLM gets two applications: the count goes
        // 0 to 1, then 1 to 2, and at the next challenge it is already 2, so the request fails
        // with authentication needed. A failed apply fails it with side.applyFailure, except for
        // NTLM when that apply raised the count to 2.
        if (credentials) {
            bool ntlm = authentication->isNTLM();
            const auto& retries = this->*side.retryCount;
            if ((ntlm && retries > 1) || !applyCredentials(side, credentials)) {
                if (ntlm && retries == 2) failRefused(authenticationNeededError());
                else failRefused(authError(InternalErrorWhileApplyingCredentialsType, side.applyFailure));
                return;
            }
            startRequest();
            return;
        }
        // Lookups and asking run under the global lock; the request is checked again after taking
        // it because it may have failed or been cancelled while this thread waited.
        std::unique_lock authLock(g_delegateAuthenticationLock);
        if (error_ || isCancelled()) return;
        if (useSessionPersistence_) {
            // A stored session entry is tried first; if none matches or it does not apply, the
            // find step runs.
            if (auto entry = (this->*side.findSession)(); entry && applyCredentials(side, entry->credentials)) {
                authLock.unlock();
                startRequest();
                return;
            }
        }
        // Found credentials that cannot be applied fail the request; the next source is not tried.
        if (auto c = (this->*side.find)()) {
            bool applied = applyCredentials(side, c);
            authLock.unlock();
            if (applied) startRequest();
            else failRefused(authError(InternalErrorWhileApplyingCredentialsType, side.applyFailure));
            return;
        }
        // The delegate is asked first and the sheet only if it declines; either leaves the request
        // waiting for retryUsingSuppliedCredentials or cancelAuthentication.
        if (askDelegateForCredentials(side) || showAuthenticationDialog(side)) {
            waitForCredentials();
            return;
        }
        authLock.unlock();
        failRefused(authenticationNeededError());
        return;
    }

    // The invalid object is dropped either way; only bad credentials lead to asking again, any
    // other invalid state fails at once.
    bool badCredentials = authentication->validity() == HttpAuthentication::Validity::BadCredentials;
    authentication.reset();
    if (!badCredentials) {
        failRefused(authenticationNeededError());
        return;
    }
    std::unique_lock authLock(g_delegateAuthenticationLock);
    // Refused credentials leave the session store and join the refused list, so the find step
    // skips that exact pair later; the server's Authorization header goes too so it is not sent
    // again.
    side.removeFromSession(credentials);
    if (credentials) (this->*side.refused).emplace_back(credentials->username, credentials->password);
    credentials.reset();
    this->*side.message = {};
    if (side.sentAuthorizationHeader) requestHeaders_.erase(side.sentAuthorizationHeader);
    // Checked again because this thread may have waited for the global lock.
    if (error_ || isCancelled()) return;
    // What the server asks now: the next credentials are applied with it.
    authentication = HttpAuthentication::fromChallengeHeader(challenge);
    if (authentication) this->*side.scheme = authentication->scheme();
    // Another matching session entry may still apply, so it is tried before asking; on success the
    // request restarts at once.
    if (useSessionPersistence_ && authentication) {
        if (auto entry = (this->*side.findSession)(); entry && applyCredentials(side, entry->credentials)) {
            authLock.unlock();
            cancelLoad();
            startRequest();
            return;
        }
    }
    lastActivityTime_ = 0;
    // Asking needs a new authentication object; if the challenge yields none or nobody answers,
    // the request fails with authentication needed.
    if (authentication && (askDelegateForCredentials(side) || showAuthenticationDialog(side))) {
        waitForCredentials();
        return;
    }
    authLock.unlock();
    failRefused(authenticationNeededError());
}

void HttpRequest::failRefused(const Error& e) {
    cancelLoad();
    // The saved challenge response is restored once, so the error carries the 401 or 407 headers
    // and body rather than what the cancelled transfer left.
    if (auto reply = std::exchange(challengeReply_, std::nullopt)) {
        responseHeaders_ = std::move(reply->headers);
        haveResponseHeaders_ = true;
        rawResponseData_ = std::move(reply->body);
    }
    failWithError(e);
}

}  // namespace quiven
