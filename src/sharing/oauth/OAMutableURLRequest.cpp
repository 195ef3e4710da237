#include "OAMutableURLRequest.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "sharing/core/Digest.h"
#include "sharing/core/URLEncoding.h"

namespace quiven {

namespace {

bool usesQuery(const std::string& method) { return method == "GET" || method == "DELETE"; }

std::vector<OARequestParameter> parsePairs(std::string_view text) {
    std::vector<OARequestParameter> out;
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view piece = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) out.emplace_back(URLDecodedString(piece), "");
        else out.emplace_back(URLDecodedString(piece.substr(0, eq)), URLDecodedString(piece.substr(eq + 1)));
    }
    return out;
}

}  // namespace

OAMutableURLRequest::OAMutableURLRequest(std::string url, OAConsumer consumer, std::optional<OAToken> token,
                                         std::optional<std::string> realm,
                                         std::shared_ptr<const OASignatureProviding> signatureProvider)
    : OAMutableURLRequest(std::move(url), std::move(consumer), std::move(token), std::move(realm),
                          std::move(signatureProvider), generateNonce(), generateTimestamp()) {}

OAMutableURLRequest::OAMutableURLRequest(std::string url, OAConsumer consumer, std::optional<OAToken> token,
                                         std::optional<std::string> realm,
                                         std::shared_ptr<const OASignatureProviding> signatureProvider,
                                         std::string nonce, std::string timestamp)
    : MutableURLRequest(std::move(url)),
      consumer_(std::move(consumer)),
      token_(token ? std::move(*token) : OAToken()),
      realm_(realm ? std::move(*realm) : std::string()),
      signatureProvider_(signatureProvider ? std::move(signatureProvider)
                                           : std::make_shared<OAHMAC_SHA1SignatureProvider>()),
      nonce_(std::move(nonce)),
      timestamp_(std::move(timestamp)) {
    setCachePolicy(CachePolicy::ReloadIgnoringLocalCacheData);
    setTimeoutInterval(10);
}

std::string OAMutableURLRequest::generateTimestamp() {
    using namespace std::chrono;
    return std::to_string(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

std::string OAMutableURLRequest::generateNonce() { return newUUIDString(); }

void OAMutableURLRequest::setOAuthParameterName(const std::string& name, const std::optional<std::string>& value) {
    if (name.empty() || !value) return;
    extraOAuthParameters_[name] = *value;
}

std::optional<std::vector<OARequestParameter>> OAMutableURLRequest::parameters() const {
    std::string text;
    if (usesQuery(HTTPMethod())) {
        const URLParts parts = URLParts::parse(URL());
        text = parts.query;
    } else {
        text = HTTPBody();
    }
    if (text.empty()) return std::nullopt;
    return parsePairs(text);
}

void OAMutableURLRequest::setParameters(const std::vector<OARequestParameter>& parameters) {
    std::string joined;
    for (const auto& p : parameters) {
        if (!joined.empty()) joined.push_back('&');
        joined += p.URLEncodedNameValuePair();
    }
    if (usesQuery(HTTPMethod())) {
        setURL(URLStringWithoutQuery(URL()) + "?" + joined);
    } else {
        // Encoded pairs are ASCII already.
        setValue(std::to_string(joined.size()), "Content-Length");
        setValue("application/x-www-form-urlencoded", "Content-Type");
        setHTTPBody(std::move(joined));
    }
}

std::string OAMutableURLRequest::signatureBaseString() const {
    // Pairs sort by encoded name, then encoded value (RFC 5849 3.4.1.3.2). Sorting the joined "name=value" text
    // instead would misplace a name that is a prefix of another ("a" against "a-b").
    std::vector<std::pair<std::string, std::string>> pairs;
    auto add = [&](const std::string& name, const std::string& value) {
        pairs.emplace_back(URLEncodedString(name), URLEncodedString(value));
    };
    add("oauth_consumer_key", consumer_.key());
    add("oauth_signature_method", signatureProvider_->name());
    add("oauth_timestamp", timestamp_);
    add("oauth_nonce", nonce_);
    add("oauth_version", "1.0");
    if (!token_.key().empty()) add("oauth_token", token_.key());
    for (const auto& [name, value] : extraOAuthParameters_) add(name, value);
    const auto contentType = valueForHTTPHeaderField("Content-Type");
    if (!(contentType && contentType->starts_with("multipart/form-data")))
        if (auto own = parameters())
            for (const auto& p : *own) add(p.name(), p.value());
    std::sort(pairs.begin(), pairs.end());

    std::string joined;
    for (const auto& [name, value] : pairs) {
        if (!joined.empty()) joined.push_back('&');
        joined += name + "=" + value;
    }
    return HTTPMethod() + "&" + URLEncodedString(URLStringWithoutQuery(URL())) + "&" + URLEncodedString(joined);
}

void OAMutableURLRequest::prepare() {
    if (didPrepare_) return;
    didPrepare_ = true;

    const std::string secret = URLEncodedString(consumer_.secret()) + "&" + URLEncodedString(token_.secret());
    signature_ = signatureProvider_->signClearText(signatureBaseString(), secret);

    const std::string tokenPart =
        token_.key().empty() ? std::string() : "oauth_token=\"" + URLEncodedString(token_.key()) + "\", ";
    std::string extraPart;
    for (const auto& [name, value] : extraOAuthParameters_)
        extraPart += ", " + URLEncodedString(name) + "=\"" + URLEncodedString(value) + "\"";

    setValue("OAuth realm=\"" + URLEncodedString(realm_) + "\", oauth_consumer_key=\"" +
                 URLEncodedString(consumer_.key()) + "\", " + tokenPart + "oauth_signature_method=\"" +
                 URLEncodedString(signatureProvider_->name()) + "\", oauth_signature=\"" +
                 URLEncodedString(signature_) + "\", oauth_timestamp=\"" + timestamp_ + "\", oauth_nonce=\"" +
                 nonce_ + "\", oauth_version=\"1.0\"" + extraPart,
             "Authorization");
}

}  // namespace quiven
