/*
 * Builds HTTP requests to the social network's service from ordered parameters and turns the reply
 * into a value or an error. String parameters always go into the address query; for POST the same
 * strings and any image or data parameters also go into a multipart body. connect starts the
 * transfer asynchronously and holds the request alive through self_. requestFinished and
 * requestFailed release the connection through finish, then report. The delegate is moved out
 * before its final report, so it hears the outcome once.
 */
#include "SocialRequest.h"

#include "common/TextUtil.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Image.h"
#include "sharing/core/Share.h"
#include "sharing/core/URLEncoding.h"
#include "sharing/json/Json.h"

namespace quiven {

namespace {

// A name inside a quoted header value: quotes and line breaks cannot end it early.
std::string quotedName(const std::string& name) {
    // Example: a"b becomes a%22b. Other characters pass through unchanged.
    std::string out;
    for (char c : name) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

void append(Data& body, const std::string& text) { body.insert(body.end(), text.begin(), text.end()); }

// The text people read for a service's error reply.
std::string describeReply(const Dictionary& reply) {
    // Order of preference: the string fields error_msg, error_reason and error_description, then
    // "error" as a string or its "message", then a generic sentence. Example:
    // {"error":{"message":"Bad token"}} gives "Bad token".
    for (const char* key : {"error_msg", "error_reason", "error_description"})
        if (const Value* v = reply.find(key); v && v->isString()) return v->asString();
    if (const Value* e = reply.find("error")) {
        if (e->isString()) return e->asString();
        if (e->isDictionary() && (*e)["message"].isString()) return (*e)["message"].asString();
    }
    return ShareLocalizedString("The operation couldn't be completed.");
}

Error serviceError(std::int64_t code, const Dictionary& userInfo) {
    return Error{kSocialErrorDomain, code, describeReply(userInfo), userInfo};
}

}  // namespace

SocialParams::SocialParams(std::initializer_list<std::pair<std::string, SocialParamValue>> items) {
    for (const auto& [name, value] : items) set(name, value);
}

// An existing name keeps its place and takes the new value; a new name goes at the end. Duplicates
// in the constructor's list therefore keep the first position and the last value.
void SocialParams::set(const std::string& name, SocialParamValue value) {
    for (auto& item : items_)
        if (item.first == name) {
            item.second = std::move(value);
            return;
        }
    items_.emplace_back(name, std::move(value));
}

bool SocialParams::remove(const std::string& name) {
    // Returns whether any entry was removed.
    return std::erase_if(items_, [&](const auto& item) { return item.first == name; }) > 0;
}

const SocialParamValue* SocialParams::find(const std::string& name) const {
    for (const auto& item : items_)
        if (item.first == name) return &item.second;
    return nullptr;
}

std::optional<std::string> SocialParams::text(const std::string& name) const {
    const SocialParamValue* v = find(name);
    // None both for an absent name and for an image or data value.
    if (!v || !std::holds_alternative<std::string>(*v)) return std::nullopt;
    return std::get<std::string>(*v);
}

std::shared_ptr<SocialRequest> SocialRequest::getRequestWithParams(SocialParams params, std::string httpMethod,
                                                                   std::shared_ptr<SocialRequestDelegate> delegate,
                                                                   std::string url) {
    // connect uses shared_from_this, so every request must be owned by a shared_ptr; this factory
    // makes that so.
    return std::shared_ptr<SocialRequest>(
        new SocialRequest(std::move(params), std::move(httpMethod), std::move(delegate), std::move(url)));
}

SocialRequest::SocialRequest(SocialParams params, std::string httpMethod, std::shared_ptr<SocialRequestDelegate> delegate,
                             std::string url)
    : delegate_(std::move(delegate)), url_(std::move(url)), httpMethod_(std::move(httpMethod)),
      params_(std::move(params)), boundary_("quiven-" + randomHex(16)) {}

SocialRequest::~SocialRequest() {
    // A connection that is still running is cancelled after its delegate is cut, so it cannot call
    // back into a destroyed request.
    if (connection_) {
        connection_->setDelegate(nullptr);
        if (!connection_->complete()) connection_->cancel();
    }
}

std::string SocialRequest::serializeURL(const std::string& base, const SocialParams& params,
                                        const std::string& httpMethod) {
    const std::string separator = URLParts::parse(base).hasQuery ? "&" : "?";
    std::string pairs;
    for (const auto& [name, value] : params.items()) {
        // Images and data cannot go in an address; they are skipped, with a log line for GET.
        if (!std::holds_alternative<std::string>(value)) {
            if (httpMethod == "GET") Log("can not use GET to upload a file");
            continue;
        }
        pairs += (pairs.empty() ? "" : "&") + name + "=" + URLEncodedString(std::get<std::string>(value));
    }
    return base + separator + pairs;
}

Data SocialRequest::generatePostBody() const {
    Data body;
    const std::string separator = "--" + boundary_ + "\r\n";
    std::vector<const std::pair<std::string, SocialParamValue>*> files;
    // Plain fields are written first and files after, each group in parameter order.
    for (const auto& item : params_.items()) {
        if (!std::holds_alternative<std::string>(item.second)) {
            files.push_back(&item);
            continue;
        }
        append(body, separator + "Content-Disposition: form-data; name=\"" + quotedName(item.first) + "\"\r\n\r\n");
        append(body, std::get<std::string>(item.second) + "\r\n");
    }
    for (const auto* file : files) {
        Data bytes;
        std::string type;
        if (const auto* image = std::get_if<std::shared_ptr<Image>>(&file->second)) {
            // An empty image pointer yields an empty part rather than skipping the file.
            bytes = *image ? (*image)->pngData() : Data{};
            type = "image/png";
        } else {
            bytes = std::get<Data>(file->second);
            type = "content/unknown";
        }
        const std::string name = quotedName(file->first);
        append(body, separator + "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + name +
                         "\"\r\nContent-Type: " + type + "\r\n\r\n");
        body.insert(body.end(), bytes.begin(), bytes.end());
        append(body, "\r\n");
    }
    // The closing boundary with its trailing "--" ends the body.
    append(body, "--" + boundary_ + "--\r\n");
    return body;
}

void SocialRequest::connect() {
    auto keep = shared_from_this();
    if (delegate_) delegate_->requestLoading(*this);
    connection_ = HttpRequest::requestWithURL(serializeURL(url_, params_, httpMethod_));
    // An address the library cannot use is reported at once, and the delegate is let go.
    if (!connection_) {
        if (auto delegate = std::move(delegate_))
            delegate->requestDidFailWithError(*this, Share::error(ShareLocalizedString("The address cannot be used")));
        return;
    }
    connection_->setRequestMethod(httpMethod_);
    connection_->addRequestHeader("User-Agent", kUserAgent);
    connection_->setDownloadCache(nullptr);
    connection_->setShouldPresentAuthenticationDialog(false);
    connection_->setUseKeychainPersistence(false);
    connection_->setUseSessionPersistence(false);
    connection_->setTimeOutSeconds(kTimeoutSeconds);
    if (httpMethod_ == "POST") {
        connection_->addRequestHeader("Content-Type", "multipart/form-data; boundary=" + boundary_);
        connection_->setPostBody(generatePostBody());
    }
    // The delegate is set and the request holds itself before starting, so callbacks find it alive
    // even after the caller drops its reference.
    connection_->setDelegate(this);
    self_ = keep;
    connection_->startAsynchronous();
}

void SocialRequest::cancel() {
    // Dropping the delegate first means the caller hears nothing after cancelling.
    delegate_.reset();
    finish();
}

void SocialRequest::finish() {
    if (connection_) {
        connection_->setDelegate(nullptr);
        if (!connection_->complete()) connection_->cancel();
        // The library is still calling into it.
        MainQueue::keepAliveUntilPostedWorkRuns(std::move(connection_));
    }
    // This may release the last reference to the request, which is why callers take a keep
    // reference first.
    MainQueue::keepAliveUntilPostedWorkRuns(std::move(self_));
}

void SocialRequest::requestFinished(HttpRequest& request) {
    auto keep = shared_from_this();
    // Read before finish, which moves the connection out.
    const int status = request.responseStatusCode();
    const Data data = request.responseData().value_or(Data{});
    if (delegate_) delegate_->requestDidReceiveResponse(*this, status);
    finish();
    handleResponseData(data, status);
}

void SocialRequest::requestFailed(HttpRequest& request) {
    // A refusal the library could not answer with a login is still the service's reply.
    if (request.responseStatusCode() >= 400) return requestFinished(request);
    auto keep = shared_from_this();
    const Error error =
        request.error().value_or(Error{NetworkRequestErrorDomain, ConnectionFailureErrorType, "The request failed", {}});
    finish();
    if (auto delegate = std::move(delegate_)) delegate->requestDidFailWithError(*this, error);
}

void SocialRequest::handleResponseData(const Data& data, int status) {
    // Moved out so that the delegate is told once. A cancel before this point means nothing is
    // reported.
    auto delegate = std::move(delegate_);
    if (!delegate) return;
    delegate->requestDidLoadRawResponse(*this, data);
    std::optional<Error> error;
    std::optional<Value> result = parseJsonResponse(data, status, error);
    if (error)
        delegate->requestDidFailWithError(*this, *error);
    else
        delegate->requestDidLoad(*this, result ? *result : Value(data));
}

std::optional<Value> SocialRequest::parseJsonResponse(const Data& data, int status, std::optional<Error>& error) {
    error.reset();
    const std::string text(data.begin(), data.end());
    // Status 0 counts as success, as does any 2xx.
    const bool ok = status == 0 || (status >= 200 && status <= 299);
    // A bare "true" is success only in a reply that succeeded; a refusal with that body is still a refusal.
    if (ok && text == "true") return Value(Dictionary{{"result", "true"}});
    // "false" is an error whatever the status.
    if (text == "false") {
        error = serviceError(kSocialGenericErrorCode, Dictionary{{"error_msg", "This operation can not be completed"}});
        return std::nullopt;
    }
    Json json;
    std::optional<Value> parsed = text.empty() ? std::nullopt : json.objectWithString(text);
    if (parsed && parsed->isDictionary()) {
        const Dictionary& reply = parsed->asDictionary();
        if (reply.contains("error")) {
            error = serviceError(kSocialGenericErrorCode, reply);
            return std::nullopt;
        }
        // Example: {"error_code":190,"error_msg":"x"} gives code 190 and message "x".
        if (const Value* code = reply.find("error_code")) {
            error = serviceError(code->toInteger(), reply);
            return std::nullopt;
        }
        if (reply.contains("error_msg") || reply.contains("error_reason"))
            error = serviceError(kSocialGenericErrorCode, reply);
    }
    // A refusal the body does not explain (an error page) is no success either.
    if (!error && !ok)
        error = serviceError(kSocialGenericErrorCode,
                             Dictionary{{"error_msg", ShareLocalizedString("The service answered with status %@",
                                                                           {std::to_string(status)})}});
    // A JSON string or number yields none, even on success.
    if (parsed && (parsed->isDictionary() || parsed->isArray())) return parsed;
    return std::nullopt;
}

}  // namespace quiven
