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

std::recursive_mutex g_delegateAuthenticationLock;
std::recursive_mutex g_sessionCredentialsLock;
std::vector<HttpSessionCredentials> g_sessionCredentialsStore;
std::vector<HttpSessionCredentials> g_sessionProxyCredentialsStore;

std::mutex g_presenterLock;
HttpRequest::AuthenticationDialogPresenter g_presenter;

Error authError(int code, const std::string& description) {
    return Error{NetworkRequestErrorDomain, code, description, {}};
}
Error authenticationNeededError() { return authError(AuthenticationErrorType, "Authentication needed"); }

// Keychain items: one per protection space, the user name and password in one secret.
std::string protectionSpace(const std::string& host, int port, const std::string& protocol,
                            const std::optional<std::string>& realm) {
    return "HttpRequest " + protocol + "://" + host + ":" + std::to_string(port) + (realm ? " realm=" + *realm : "");
}
std::string proxyProtectionSpace(const std::string& host, int port, const std::optional<std::string>& realm) {
    return "HttpRequest proxy " + host + ":" + std::to_string(port) + (realm ? " realm=" + *realm : "");
}
constexpr const char* kAccount = "default";

std::string encodeSecret(const HttpCredentials& c) {
    return HttpRequest::base64forData(Data(c.username.begin(), c.username.end())) + ":" + c.password;
}

std::optional<HttpCredentials> decodeSecret(const std::optional<std::string>& secret) {
    if (!secret) return std::nullopt;
    auto colon = secret->find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string encoded = secret->substr(0, colon);
    std::string user;
    // Base64 of the user name (the standard alphabet, '=' padding).
    static const std::string table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uint32_t bits = 0;
    int count = 0;
    for (char ch : encoded) {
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
    return HttpCredentials{user, secret->substr(colon + 1), std::nullopt};
}

bool samePortOrBothAbsent(const HttpURL& a, const HttpURL& b) { return a.port == b.port; }

bool refused(const std::vector<std::pair<std::string, std::string>>& list, const std::string& u, const std::string& p) {
    return std::find(list.begin(), list.end(), std::make_pair(u, p)) != list.end();
}

}  // namespace

// ---- accessors ----

std::shared_ptr<HttpAuthentication> HttpRequest::requestAuthentication() const {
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

void HttpRequest::setAuthenticationDialogPresenter(AuthenticationDialogPresenter presenter) {
    std::lock_guard lock(g_presenterLock);
    g_presenter = std::move(presenter);
}

// ---- credentials sent in advance ----

void HttpRequest::addBasicAuthenticationHeaderWithUsername(const std::string& username, const std::string& password) {
    requestHeaders_["Authorization"] = HttpAuthentication::basicAuthorization(username, password);
}

void HttpRequest::applyAuthorizationHeader() {
    if (!shouldPresentCredentialsBeforeChallenge_) return;
    std::optional<HttpSessionCredentials> entry;
    if (useSessionPersistence_) entry = findSessionAuthenticationCredentials();
    if (!username_.empty() && domain_.empty() &&
        (!entry || entry->authenticationScheme == HttpAuthenticationSchemeBasic))
        addBasicAuthenticationHeaderWithUsername(username_, password_);
    if (entry && !requestHeaders_.count("Authorization")) {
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
    std::lock_guard lock(g_sessionCredentialsLock);
    auto realmMatches = [&](const HttpSessionCredentials& e) {
        return responseStatusCode_ == 0 || !e.authenticationRealm || e.authenticationRealm == authenticationRealm_;
    };
    for (const auto& e : g_sessionCredentialsStore)
        if (e.url == url_ && realmMatches(e)) return e;
    auto mine = HttpURL::parse(url_);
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
    for (const auto& e : g_sessionProxyCredentialsStore)
        if (e.host == proxyHost_ && e.port == proxyPort_) return e;
    return std::nullopt;
}

std::vector<HttpSessionCredentials> HttpRequest::sessionCredentialsStore() {
    std::lock_guard lock(g_sessionCredentialsLock);
    return g_sessionCredentialsStore;
}
std::vector<HttpSessionCredentials> HttpRequest::sessionProxyCredentialsStore() {
    std::lock_guard lock(g_sessionCredentialsLock);
    return g_sessionProxyCredentialsStore;
}

namespace {
void storeIn(std::vector<HttpSessionCredentials>& store, const HttpSessionCredentials& entry) {
    std::lock_guard lock(g_sessionCredentialsLock);
    store.erase(std::remove_if(store.begin(), store.end(),
                               [&](const HttpSessionCredentials& e) { return e.credentials == entry.credentials; }),
                store.end());
    store.push_back(entry);
}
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
    if (c) removeFrom(g_sessionCredentialsStore, c);
}
void HttpRequest::removeProxyAuthenticationCredentialsFromSessionStore(
    const std::shared_ptr<const HttpCredentials>& c) {
    if (c) removeFrom(g_sessionProxyCredentialsStore, c);
}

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

void HttpRequest::saveCredentialsToKeychain(const HttpCredentials& c) {
    auto u = HttpURL::parse(url_);
    if (!u) return;
    saveCredentials(c, u->host, u->effectivePort(), u->scheme, authenticationRealm_);
}
void HttpRequest::saveProxyCredentialsToKeychain(const HttpCredentials& c) {
    saveCredentialsForProxy(c, proxyHost_, proxyPort_, proxyAuthenticationRealm_);
}

// ---- applying and finding credentials ----

bool HttpRequest::applyCredentials(const std::shared_ptr<const HttpCredentials>& c) {
    ++authenticationRetryCount_;
    if (!c || !requestAuthentication_) return false;
    auto m = requestAuthentication_->apply(*c, requestMethod_, url_);
    if (!m) {
        removeAuthenticationCredentialsFromSessionStore(c);
        return false;
    }
    messageAuthorization_ = *m;
    if (useSessionPersistence_)
        storeAuthenticationCredentialsInSessionStore(HttpSessionCredentials{
            requestAuthentication_, c, url_, {}, 0, authenticationScheme_, authenticationRealm_});
    requestCredentials_ = c;
    return true;
}

bool HttpRequest::applyProxyCredentials(const std::shared_ptr<const HttpCredentials>& c) {
    ++proxyAuthenticationRetryCount_;
    if (!c || !proxyAuthentication_) return false;
    auto m = proxyAuthentication_->apply(*c, requestMethod_, url_);
    if (!m) {
        removeProxyAuthenticationCredentialsFromSessionStore(c);
        return false;
    }
    messageProxyAuthorization_ = *m;
    if (useSessionPersistence_)
        storeProxyAuthenticationCredentialsInSessionStore(HttpSessionCredentials{
            proxyAuthentication_, c, {}, proxyHost_, proxyPort_, proxyAuthenticationScheme_, proxyAuthenticationRealm_});
    proxyCredentials_ = c;
    return true;
}

std::shared_ptr<const HttpCredentials> HttpRequest::findCredentials() {
    auto c = std::make_shared<HttpCredentials>();
    if (requestAuthentication_ && requestAuthentication_->requiresAccountDomain()) c->domain = domain_;
    auto take = [&](const std::string& u, const std::string& p) {
        c->username = u;
        c->password = p;
        return std::shared_ptr<const HttpCredentials>(c);
    };
    auto url = HttpURL::parse(url_);
    if (url && url->hasUser && !url->user.empty() && url->hasPassword &&
        !refused(refusedCredentials_, url->user, url->password))
        return take(url->user, url->password);
    if (auto m = mainRequest_.lock()) {
        std::string u, p;
        {
            std::lock_guard mlock(m->cancelledLock_);
            u = m->username_;
            p = m->password_;
        }
        if (!u.empty() && !refused(refusedCredentials_, u, p)) return take(u, p);
    }
    if (!username_.empty()) return take(username_, password_);
    if (useKeychainPersistence_ && url) {
        auto saved = savedCredentialsForHost(url->host, url->effectivePort(), url->scheme, authenticationRealm_);
        if (saved && !saved->username.empty() && !refused(refusedCredentials_, saved->username, saved->password))
            return take(saved->username, saved->password);
    }
    return nullptr;
}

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

bool HttpRequest::askDelegateForCredentials() {
    HttpRequestDelegate* target = delegate_ ? delegate_ : queue_;
    if (!target || !target->respondsToAuthenticationNeeded()) return false;
    callOnMain([](HttpRequest& r) {
        HttpRequestDelegate* d = r.delegate() ? r.delegate() : r.queue();
        if (d) d->authenticationNeededForRequest(r);
    });
    return true;
}

bool HttpRequest::askDelegateForProxyCredentials() {
    HttpRequestDelegate* target = delegate_ ? delegate_ : queue_;
    if (!target || !target->respondsToProxyAuthenticationNeeded()) return false;
    callOnMain([](HttpRequest& r) {
        HttpRequestDelegate* d = r.delegate() ? r.delegate() : r.queue();
        if (d) d->proxyAuthenticationNeededForRequest(r);
    });
    return true;
}

namespace {
bool present(HttpRequest& r, const std::shared_ptr<HttpRequest>& self) {
    HttpRequest::AuthenticationDialogPresenter presenter;
    {
        std::lock_guard lock(g_presenterLock);
        presenter = g_presenter;
    }
    if (!presenter) return false;
    (void)r;
    if (MainQueue::isMainThread()) presenter(self);
    else MainQueue::post([presenter, self] { presenter(self); });
    return true;
}
}  // namespace

bool HttpRequest::showAuthenticationDialog() {
    return shouldPresentAuthenticationDialog_ && !blocksMainLoop() && present(*this, self());
}

bool HttpRequest::showProxyAuthenticationDialog() {
    return shouldPresentProxyAuthenticationDialog_ && !blocksMainLoop() && present(*this, self());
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
    if (statusTimerRunning_ && loop_) {
        statusTimerRunning_ = false;
        loop_->setTimed(self(), false);
    }
}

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
    auto fail = [r = self()] {
        std::lock_guard lock(r->cancelledLock_);
        if (r->error_ || r->isCancelled()) return;
        r->cancelLoad();
        r->failWithError(authenticationNeededError());
    };
    if (loop) loop->post(fail);
    else fail();
}

// ---- the challenge steps ----

void HttpRequest::attemptToApplyCredentialsAndResume() {
    std::lock_guard lock(cancelledLock_);
    if (error_ || isCancelled()) return;
    if (authenticationNeeded_ == 2) {
        attemptToApplyProxyCredentialsAndResume();
        return;
    }
    bool rejection = std::exchange(newChallenge_, false);
    if (requestAuthentication_ && rejection && requestCredentials_) requestAuthentication_->updateWithRejection(challenge_);
    if (!requestAuthentication_) {
        requestAuthentication_ = HttpAuthentication::fromChallengeHeader(challenge_);
        if (!requestAuthentication_) {
            cancelLoad();
            failWithError(authError(InternalErrorWhileApplyingCredentialsType,
                                    "Failed to get authentication object from response headers"));
            return;
        }
        authenticationScheme_ = requestAuthentication_->scheme();
    }
    authenticationRealm_ =
        requestAuthentication_->requiresAccountDomain() ? std::nullopt : requestAuthentication_->realm();

    if (requestAuthentication_->isValid()) {
        cancelLoad();
        if (requestCredentials_) {
            bool ntlm = requestAuthentication_->isNTLM();
            if ((ntlm && authenticationRetryCount_ > 1) || !applyCredentials(requestCredentials_)) {
                if (ntlm && authenticationRetryCount_ == 2) failWithError(authenticationNeededError());
                else failWithError(authError(InternalErrorWhileApplyingCredentialsType,
                                             "Failed to apply credentials to request"));
                return;
            }
            startRequest();
            return;
        }
        std::unique_lock authLock(g_delegateAuthenticationLock);
        if (error_ || isCancelled()) return;
        if (useSessionPersistence_) {
            if (auto entry = findSessionAuthenticationCredentials(); entry && applyCredentials(entry->credentials)) {
                authLock.unlock();
                startRequest();
                return;
            }
        }
        if (auto c = findCredentials()) {
            bool applied = applyCredentials(c);
            authLock.unlock();
            if (applied) startRequest();
            else failWithError(authError(InternalErrorWhileApplyingCredentialsType,
                                         "Failed to apply credentials to request"));
            return;
        }
        if (askDelegateForCredentials() || showAuthenticationDialog()) {
            waitForCredentials();
            return;
        }
        authLock.unlock();
        failWithError(authenticationNeededError());
        return;
    }

    bool badCredentials = requestAuthentication_->validity() == HttpAuthentication::Validity::BadCredentials;
    requestAuthentication_.reset();
    if (!badCredentials) {
        cancelLoad();
        failWithError(authenticationNeededError());
        return;
    }
    std::unique_lock authLock(g_delegateAuthenticationLock);
    removeAuthenticationCredentialsFromSessionStore(requestCredentials_);
    if (requestCredentials_) refusedCredentials_.emplace_back(requestCredentials_->username, requestCredentials_->password);
    requestCredentials_.reset();
    messageAuthorization_ = {};
    requestHeaders_.erase("Authorization");
    if (error_ || isCancelled()) return;
    // What the server asks now: the next credentials are applied with it.
    requestAuthentication_ = HttpAuthentication::fromChallengeHeader(challenge_);
    if (requestAuthentication_) authenticationScheme_ = requestAuthentication_->scheme();
    if (useSessionPersistence_ && requestAuthentication_) {
        if (auto entry = findSessionAuthenticationCredentials(); entry && applyCredentials(entry->credentials)) {
            authLock.unlock();
            cancelLoad();
            startRequest();
            return;
        }
    }
    lastActivityTime_ = 0;
    if (requestAuthentication_ && (askDelegateForCredentials() || showAuthenticationDialog())) {
        waitForCredentials();
        return;
    }
    authLock.unlock();
    cancelLoad();
    failWithError(authenticationNeededError());
}

void HttpRequest::attemptToApplyProxyCredentialsAndResume() {
    std::lock_guard lock(cancelledLock_);
    if (error_ || isCancelled()) return;
    bool rejection = std::exchange(newChallenge_, false);
    if (proxyAuthentication_ && rejection && proxyCredentials_) proxyAuthentication_->updateWithRejection(proxyChallenge_);
    if (!proxyAuthentication_) {
        proxyAuthentication_ = HttpAuthentication::fromChallengeHeader(proxyChallenge_);
        if (!proxyAuthentication_) {
            cancelLoad();
            failWithError(authError(InternalErrorWhileApplyingCredentialsType,
                                    "Failed to get authentication object from response headers"));
            return;
        }
        proxyAuthenticationScheme_ = proxyAuthentication_->scheme();
    }
    proxyAuthenticationRealm_ =
        proxyAuthentication_->requiresAccountDomain() ? std::nullopt : proxyAuthentication_->realm();

    if (proxyAuthentication_->isValid()) {
        cancelLoad();
        if (proxyCredentials_) {
            bool ntlm = proxyAuthentication_->isNTLM();
            if ((ntlm && proxyAuthenticationRetryCount_ > 1) || !applyProxyCredentials(proxyCredentials_)) {
                if (ntlm && proxyAuthenticationRetryCount_ == 2) failWithError(authenticationNeededError());
                else failWithError(authError(InternalErrorWhileApplyingCredentialsType,
                                             "Failed to apply proxy credentials to request"));
                return;
            }
            startRequest();
            return;
        }
        std::unique_lock authLock(g_delegateAuthenticationLock);
        if (error_ || isCancelled()) return;
        if (useSessionPersistence_) {
            if (auto entry = findSessionProxyAuthenticationCredentials();
                entry && applyProxyCredentials(entry->credentials)) {
                authLock.unlock();
                startRequest();
                return;
            }
        }
        if (auto c = findProxyCredentials()) {
            bool applied = applyProxyCredentials(c);
            authLock.unlock();
            if (applied) startRequest();
            else failWithError(authError(InternalErrorWhileApplyingCredentialsType,
                                         "Failed to apply proxy credentials to request"));
            return;
        }
        if (askDelegateForProxyCredentials() || showProxyAuthenticationDialog()) {
            waitForCredentials();
            return;
        }
        authLock.unlock();
        failWithError(authenticationNeededError());
        return;
    }

    bool badCredentials = proxyAuthentication_->validity() == HttpAuthentication::Validity::BadCredentials;
    proxyAuthentication_.reset();
    if (!badCredentials) {
        cancelLoad();
        failWithError(authenticationNeededError());
        return;
    }
    std::unique_lock authLock(g_delegateAuthenticationLock);
    removeProxyAuthenticationCredentialsFromSessionStore(proxyCredentials_);
    if (proxyCredentials_) refusedProxyCredentials_.emplace_back(proxyCredentials_->username, proxyCredentials_->password);
    proxyCredentials_.reset();
    messageProxyAuthorization_ = {};
    if (error_ || isCancelled()) return;
    proxyAuthentication_ = HttpAuthentication::fromChallengeHeader(proxyChallenge_);
    if (proxyAuthentication_) proxyAuthenticationScheme_ = proxyAuthentication_->scheme();
    if (useSessionPersistence_ && proxyAuthentication_) {
        if (auto entry = findSessionProxyAuthenticationCredentials();
            entry && applyProxyCredentials(entry->credentials)) {
            authLock.unlock();
            cancelLoad();
            startRequest();
            return;
        }
    }
    lastActivityTime_ = 0;
    if (proxyAuthentication_ && (askDelegateForProxyCredentials() || showProxyAuthenticationDialog())) {
        waitForCredentials();
        return;
    }
    authLock.unlock();
    cancelLoad();
    failWithError(authenticationNeededError());
}

}  // namespace quiven
