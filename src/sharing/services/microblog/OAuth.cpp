#include "OAuth.h"

#include <openssl/sha.h>

#include <algorithm>
#include <ctime>

#include "common/TextUtil.h"
#include "http/HttpRequest.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "sharing/core/Digest.h"
#include "sharing/services/ServiceURL.h"
#include "sharing/core/Share.h"
#include "sharing/core/URLEncoding.h"
#include "sharing/services/microblog/MicroblogSettings.h"

namespace quiven {

namespace {

constexpr const char* kTokenKey = "oauth_token";
constexpr const char* kTokenSecretKey = "oauth_token_secret";
constexpr const char* kAuthorizedKey = "oauth_token_authorized";
constexpr const char* kUserIdKey = "user_id";
constexpr const char* kScreenNameKey = "screen_name";

std::string keychainValue(const char* key) {
    return Share::getAuthValueForKey(key, MicroblogSettings::kSharerId).value_or("");
}

void storeInKeychain(const char* key, const std::string& value) {
    if (value.empty())
        Share::removeAuthValueForKey(key, MicroblogSettings::kSharerId);
    else
        Share::setAuthValue(value, key, MicroblogSettings::kSharerId);
}

}  // namespace

OAuth::OAuth(std::string consumerKey, std::string consumerSecret)
    : consumerKey_(std::move(consumerKey)), consumerSecret_(std::move(consumerSecret)) {}

OAuth::OAuth() : OAuth(MicroblogSettings::consumerKey(), MicroblogSettings::consumerSecret()) {}

// ---- Fields

std::string OAuth::oauth_timestamp() const { std::lock_guard l(mutex_); return timestamp_; }
std::string OAuth::oauth_nonce() const { std::lock_guard l(mutex_); return nonce_; }
std::string OAuth::oauth_token() const { std::lock_guard l(mutex_); return token_; }
void OAuth::setOauth_token(const std::string& v) { std::lock_guard l(mutex_); token_ = v; }
std::string OAuth::oauth_token_secret() const { std::lock_guard l(mutex_); return tokenSecret_; }
void OAuth::setOauth_token_secret(const std::string& v) { std::lock_guard l(mutex_); tokenSecret_ = v; }
std::string OAuth::user_id() const { std::lock_guard l(mutex_); return userId_; }
void OAuth::setUser_id(const std::string& v) { std::lock_guard l(mutex_); userId_ = v; }
std::string OAuth::screen_name() const { std::lock_guard l(mutex_); return screenName_; }
void OAuth::setScreen_name(const std::string& v) { std::lock_guard l(mutex_); screenName_ = v; }
bool OAuth::oauth_token_authorized() const { std::lock_guard l(mutex_); return authorized_; }
OAuth::ExchangeFailure OAuth::lastFailure() const { std::lock_guard l(mutex_); return lastFailure_; }
void OAuth::setOauth_token_authorized(bool v) { std::lock_guard l(mutex_); authorized_ = v; }

// ---- Signing

std::string OAuth::sha1(const std::string& text) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return hexString(digest, sizeof digest);
}

std::vector<std::string> OAuth::oauth_base_components() const {
    std::vector<std::string> names{"oauth_timestamp", "oauth_nonce", "oauth_signature_method", "oauth_consumer_key",
                                   "oauth_version"};
    if (oauth_token_authorized()) names.push_back("oauth_token");
    return names;
}

std::string OAuth::oauth_signature_base(const std::string& method, const std::string& url,
                                        const Params& encodedParams) {
    const std::string timestamp = std::to_string(static_cast<long long>(std::time(nullptr)));
    const std::string nonce = randomHex(20);
    Params all;
    {
        std::lock_guard lock(mutex_);
        timestamp_ = timestamp;
        nonce_ = nonce;
        all = {{"oauth_timestamp", timestamp},
               {"oauth_nonce", nonce},
               {"oauth_signature_method", signatureMethod_},
               {"oauth_consumer_key", URLEncodedString(consumerKey_)},
               {"oauth_version", version_}};
        if (authorized_) all["oauth_token"] = URLEncodedString(token_);
    }
    for (const auto& [name, value] : encodedParams) all[name] = value;
    // Sorted by encoded name, then encoded value; a std::map already is, and names are unique.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [name, value] : all) pairs.emplace_back(URLEncodedString(name), value);
    std::sort(pairs.begin(), pairs.end());
    std::string joined;
    for (const auto& [name, value] : pairs) joined += (joined.empty() ? "" : "&") + name + "=" + value;
    return method + "&" + URLEncodedString(url) + "&" + URLEncodedString(joined);
}

std::string OAuth::oauth_authorization_header(const std::string& signature, const Params& encodedParams) const {
    std::vector<std::string> entries{"OAuth realm=\"\""};
    const std::vector<std::string> base = oauth_base_components();
    Params values;
    {
        std::lock_guard lock(mutex_);
        values = {{"oauth_timestamp", timestamp_},
                  {"oauth_nonce", nonce_},
                  {"oauth_signature_method", signatureMethod_},
                  {"oauth_consumer_key", URLEncodedString(consumerKey_)},
                  {"oauth_version", version_},
                  {"oauth_token", URLEncodedString(token_)}};
    }
    for (const auto& [name, value] : encodedParams) values[name] = value;
    for (const std::string& name : base) entries.push_back(name + "=\"" + values[name] + "\"");
    for (const auto& [name, value] : encodedParams) {
        if (!name.starts_with("oauth_") || std::find(base.begin(), base.end(), name) != base.end()) continue;
        entries.push_back(URLEncodedString(name) + "=\"" + value + "\"");
    }
    entries.push_back("oauth_signature=\"" + URLEncodedString(signature) + "\"");
    std::string header;
    for (const std::string& e : entries) header += (header.empty() ? "" : ", ") + e;
    return header;
}

std::string OAuth::oAuthHeaderForMethod(const std::string& method, const std::string& url,
                                        const std::optional<Params>& params) {
    return oAuthHeaderForMethod(method, url, params, oauth_token_authorized() ? oauth_token_secret() : std::string());
}

std::string OAuth::oAuthHeaderForMethod(const std::string& method, const std::string& url,
                                        const std::optional<Params>& params, const std::string& tokenSecret) {
    Params encoded;
    if (params)
        for (const auto& [name, value] : *params) encoded[name] = URLEncodedString(value);
    const std::string base = oauth_signature_base(method, url, encoded);
    const std::string key = URLEncodedString(consumerSecret_) + "&" + URLEncodedString(tokenSecret);
    const auto mac = hmacSha1(key, base);
    return oauth_authorization_header(base64Encode(mac.data(), mac.size()), encoded);
}

// ---- Exchanges

std::optional<OAuth::Params> OAuth::parseTokenReply(const std::string& body) {
    static const char* const kept[] = {kTokenKey, kTokenSecretKey, kUserIdKey, kScreenNameKey};
    Params out;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t amp = body.find('&', start);
        if (amp == std::string::npos) amp = body.size();
        const std::string piece = body.substr(start, amp - start);
        start = amp + 1;
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        if (eq == std::string::npos) return std::nullopt;  // an error text, not a list of pairs
        const std::string name = piece.substr(0, eq);
        if (std::find_if(std::begin(kept), std::end(kept), [&](const char* k) { return name == k; }) != std::end(kept))
            out[name] = URLDecodedString(piece.substr(eq + 1));
        else if (name != "oauth_callback_confirmed")
            Logf("Got unknown key from provider response. Key: \"%s\"", name.c_str());
    }
    return out;
}

std::optional<std::string> OAuth::signedGet(const std::string& url, const std::string& header) {
    auto request = HttpRequest::requestWithURL(url);
    if (!request) return std::nullopt;
    request->addRequestHeader("Authorization", header);
    request->setDownloadCache(nullptr);
    request->setUseCookiePersistence(false);
    request->setShouldPresentAuthenticationDialog(false);
    request->setUseKeychainPersistence(false);
    request->setUseSessionPersistence(false);
    request->startSynchronous();
    const int status = request->responseStatusCode();
    const ExchangeFailure failure = request->error() && status == 0 ? ExchangeFailure::NoReply
                                    : status >= 500                 ? ExchangeFailure::ServerError
                                    : status < 200 || status > 299  ? ExchangeFailure::Refused
                                                                    : ExchangeFailure::None;
    {
        std::lock_guard lock(mutex_);
        lastFailure_ = failure;
    }
    if (failure != ExchangeFailure::None) return std::nullopt;
    return request->responseString().value_or("");
}

void OAuth::noToken() {
    std::lock_guard lock(mutex_);
    // A reply that came whole but holds no token pair.
    if (lastFailure_ == ExchangeFailure::None) lastFailure_ = ExchangeFailure::Refused;
}

void OAuth::synchronousRequestTwitterToken() {
    {
        std::lock_guard lock(mutex_);
        authorized_ = false;
        token_.clear();
        tokenSecret_.clear();
    }
    const std::string url = ShareServiceURL(MicroblogSettings::host(), "/oauth/request_token");
    const std::string header = oAuthHeaderForMethod("GET", url, Params{{"oauth_callback", "oob"}}, "");
    const auto body = signedGet(url, header);
    const auto reply = body ? parseTokenReply(*body) : std::nullopt;
    if (!reply || reply->count(kTokenKey) == 0 || reply->count(kTokenSecretKey) == 0 ||
        reply->at(kTokenKey).empty() || reply->at(kTokenSecretKey).empty()) {
        noToken();
        if (delegate_) delegate_->requestTwitterTokenDidFail(*this);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        token_ = reply->at(kTokenKey);
        tokenSecret_ = reply->at(kTokenSecretKey);
    }
    if (delegate_) delegate_->requestTwitterTokenDidSucceed(*this);
}

void OAuth::synchronousAuthorizeTwitterTokenWithVerifier(const std::string& pin) {
    const std::string url = ShareServiceURL(MicroblogSettings::host(), "/oauth/access_token");
    const std::string header = oAuthHeaderForMethod(
        "GET", url, Params{{"oauth_token", oauth_token()}, {"oauth_verifier", pin}}, oauth_token_secret());
    const auto body = signedGet(url, header);
    const auto reply = body ? parseTokenReply(*body) : std::nullopt;
    if (!reply || reply->count(kTokenKey) == 0 || reply->count(kTokenSecretKey) == 0 ||
        reply->at(kTokenKey).empty() || reply->at(kTokenSecretKey).empty()) {
        noToken();
        if (delegate_) delegate_->authorizeTwitterTokenDidFail(*this);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        token_ = reply->at(kTokenKey);
        tokenSecret_ = reply->at(kTokenSecretKey);
        if (auto it = reply->find(kUserIdKey); it != reply->end()) userId_ = it->second;
        if (auto it = reply->find(kScreenNameKey); it != reply->end()) screenName_ = it->second;
        authorized_ = true;
    }
    if (delegate_) delegate_->authorizeTwitterTokenDidSucceed(*this);
}

bool OAuth::synchronousVerifyTwitterCredentials() {
    const std::string url = ShareServiceURL(MicroblogSettings::host(), "/account/verify_credentials.json");
    return signedGet(url, oAuthHeaderForMethod("GET", url, std::nullopt)).has_value();
}

void OAuth::forget() {
    std::lock_guard lock(mutex_);
    authorized_ = false;
    token_.clear();
    tokenSecret_.clear();
    userId_.clear();
    screenName_.clear();
}

std::string OAuth::description() const {
    std::lock_guard lock(mutex_);
    return "OAuth context object with consumer key \"" + consumerKey_ + "\", token \"" + token_ +
           "\". Authorized: " + (authorized_ ? "YES" : "NO");
}

// ---- Stored state

void OAuth::saveOAuthContextToUserDefaults() {
    storeInKeychain(kTokenKey, oauth_token());
    storeInKeychain(kTokenSecretKey, oauth_token_secret());
    userDefaults().setInteger(kAuthorizedKey, oauth_token_authorized() ? 1 : 0);
}

void OAuth::saveOAuthTwitterContextToUserDefaults() {
    saveOAuthContextToUserDefaults();
    userDefaults().setString(kUserIdKey, user_id());
    userDefaults().setString(kScreenNameKey, screen_name());
}

void OAuth::loadOAuthContextFromUserDefaults() {
    // Values an earlier version kept in the defaults go to the keychain once.
    for (const char* key : {kTokenKey, kTokenSecretKey}) {
        if (!userDefaults().hasKey(key)) continue;
        if (auto old = userDefaults().stringForKey(key); old && !old->empty() && keychainValue(key).empty())
            storeInKeychain(key, *old);
        userDefaults().removeObjectForKey(key);
    }
    const std::string token = keychainValue(kTokenKey), secret = keychainValue(kTokenSecretKey);
    std::lock_guard lock(mutex_);
    token_ = token;
    tokenSecret_ = secret;
    authorized_ = userDefaults().integerForKey(kAuthorizedKey) != 0 && !token.empty();
}

void OAuth::loadOAuthTwitterContextFromUserDefaults() {
    loadOAuthContextFromUserDefaults();
    const std::string userId = userDefaults().stringForKey(kUserIdKey).value_or("");
    const std::string screenName = userDefaults().stringForKey(kScreenNameKey).value_or("");
    std::lock_guard lock(mutex_);
    userId_ = userId;
    screenName_ = screenName;
}

}  // namespace quiven
