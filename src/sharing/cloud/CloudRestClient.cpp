#include "CloudRestClient.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "CloudFields.h"
#include "CloudOAuthURLRequest.h"
#include "common/TextUtil.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "sharing/core/Digest.h"
#include "sharing/core/Share.h"
#include "sharing/json/Json.h"
#include "sharing/services/ServiceURL.h"

namespace quiven {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kUploadChunk = 524288;

using cloud_fields::text;

// The remote folder joined with a name as paths join: one "/" between them.
std::string joinPath(const std::string& folder, const std::string& name) {
    std::string out = folder;
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out + "/" + name;
}

// A name inside a quoted header value: a quote would end it early, a line break would start a header.
std::string quotedHeaderValue(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '"') out += "%22";
        else if (c != '\r' && c != '\n') out += c;
    }
    return out;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the multipart body (part header, the source file in chunks, closing boundary) into a new private file of
// the temporary folder. 0 and the file, or the error code (the file then removed).
int writeUploadBody(const std::string& uploadName, const std::string& source, const std::string& boundary,
                    std::string& bodyFile, std::uint64_t& length) {
    bodyFile = HttpRequest::makeTemporaryFile("cloud-upload");
    if (bodyFile.empty()) {
        Log("CloudRestClient#uploadFileToRoot:path:filename:fromPath: failed to create file");
        return kCloudErrorCreatingBody;
    }
    const int out = ::open(bodyFile.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    auto failWith = [&](int code, const char* message, int in) {
        Log(message);
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
        std::error_code ec;
        fs::remove(bodyFile, ec);
        bodyFile.clear();
        return code;
    };
    if (out < 0)
        return failWith(kCloudErrorCreatingBody, "CloudRestClient#uploadFileToRoot:path:filename:fromPath: failed to create file", -1);
    const std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                             quotedHeaderValue(uploadName) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    if (!writeAll(out, head.data(), head.size()))
        return failWith(kCloudErrorCreatingBody, "CloudRestClient#uploadFileToRoot:path:filename:fromPath: failed to create file", -1);
    length = head.size();

    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    // The file went between the check and now: nothing is sent rather than an empty file reported as saved.
    if (in < 0)
        return failWith(kCloudErrorNoSource, "CloudRestClient#uploadFileToRoot:path:filename:fromPath: unable to open sourceFile", -1);
    std::vector<char> chunk(kUploadChunk);
    while (true) {
        const ssize_t n = ::read(in, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || !writeAll(out, chunk.data(), static_cast<std::size_t>(std::max<ssize_t>(n, 0))))
            return failWith(kCloudErrorWritingFile, "CloudRestClient#uploadFileToRoot:path:filename:fromPath: failed to write data", in);
        if (n == 0) break;
        length += static_cast<std::uint64_t>(n);
    }
    ::close(in);
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    if (!writeAll(out, tail.data(), tail.size()))
        return failWith(kCloudErrorWritingFile, "CloudRestClient#uploadFileToRoot:path:filename:fromPath: failed to write end of data", -1);
    length += tail.size();
    if (::close(out) != 0) {
        std::error_code ec;
        fs::remove(bodyFile, ec);
        bodyFile.clear();
        Log("CloudRestClient#uploadFileToRoot:path:filename:fromPath: failed to write end of data");
        return kCloudErrorWritingFile;
    }
    return 0;
}

}  // namespace

std::string CloudRestClient::apiHost() { return Share::serviceSetting(kAPIHostKey, "api.cloud.quiven.invalid"); }

std::string CloudRestClient::contentHost() {
    return Share::serviceSetting(kContentHostKey, "content.cloud.quiven.invalid");
}

std::optional<std::string> CloudRestClient::unsetAddressSetting() {
    if (Share::isUnsetAddress(apiHost())) return kAPIHostKey;
    if (Share::isUnsetAddress(contentHost())) return kContentHostKey;
    return std::nullopt;
}

CloudRestClient::CloudRestClient(std::shared_ptr<CloudSession> session, std::string root)
    : session_(std::move(session)), root_(std::move(root)) {}

CloudRestClient::~CloudRestClient() {
    for (auto& r : requests_) r->cancel();
    for (auto& [path, r] : loadRequests_) r->cancel();
}

std::string CloudRestClient::escapePath(const std::string& path) {
    // Unreserved bytes but "~", and "/" between the path's parts.
    return percentEscape(path, [](unsigned char c) { return (isUnreservedURLByte(c) && c != '~') || c == '/'; });
}

MutableURLRequest CloudRestClient::requestWithHost(const std::string& host, const std::string& path,
                                                   const std::vector<std::pair<std::string, std::string>>& parameters,
                                                   const std::string& method, bool withToken) const {
    const std::string url = ShareServiceURL(host, std::string("/") + kCloudDropboxAPIVersion + escapePath(path));
    const auto& linked = *session_->credentialStore();
    // A login or a new account speaks for the application alone: a token left from an earlier link (perhaps
    // revoked) has no part in it.
    CloudOAuthCredentialConcreteStore consumerOnly(CloudOAuthCredentialConcreteStore::Credentials{{kCloudOAuthCredentialConsumerKey, linked.consumerKey().value_or("")},
                                                    {kCloudOAuthCredentialConsumerSecret, linked.consumerSecret().value_or("")},
                                                    {kCloudOAuthSignatureMethod, linked.signatureMethod().value_or("HMAC-SHA1")}});
    const CloudOAuthCredentialConcreteStore& store = withToken ? linked : consumerOnly;
    std::vector<CloudURLRequestParameter> all = store.oauthParameters();
    for (const auto& [name, value] : parameters) all.emplace_back(name, value);
    CloudOAuthURLRequest builder(url, std::move(all));
    builder.setHTTPMethod(method);
    return builder.urlRequestSignedWithSecret(store.signingKey(), store.signatureMethod().value_or("HMAC-SHA1"));
}

std::shared_ptr<CloudRequest> CloudRestClient::startRequest(MutableURLRequest request, Completion completion,
                                                           Dictionary userInfo, bool expectsJSON) {
    auto r = std::make_shared<CloudRequest>(std::move(request));
    r->setUserInfo(std::move(userInfo));
    r->setExpectsJSON(expectsJSON);
    r->setCompletion([this, completion](CloudRequest& done) { (this->*completion)(done); });
    return r;
}

void CloudRestClient::forget(CloudRequest& request) {
    std::erase_if(requests_, [&](const auto& r) { return r.get() == &request; });
    for (auto it = loadRequests_.begin(); it != loadRequests_.end(); ++it)
        if (it->second.get() == &request) {
            loadRequests_.erase(it);
            break;
        }
}

void CloudRestClient::checkForAuthenticationFailure(CloudRequest& request) {
    const auto& e = request.error();
    if (!e || e->code != 401 || e->domain != CloudErrorDomain) return;
    if (auto delegate = session_->delegate()) delegate->sessionDidReceiveAuthorizationFailure(*session_);
}

// ---- operations ----

void CloudRestClient::loginWithEmail(const std::string& email, const std::string& password) {
    auto r = startRequest(requestWithHost(apiHost(), "/token", {{"email", email}, {"password", password}}, "POST", false),
                          &CloudRestClient::requestDidLogin, {}, true);
    requests_.push_back(r);
    r->start();
}

void CloudRestClient::createAccount(const std::string& email, const std::string& password,
                                    const std::string& firstName, const std::string& lastName) {
    // The user info keeps only what names the account, never the password.
    Dictionary info{{"email", email}, {"first_name", firstName}, {"last_name", lastName}};
    auto r = startRequest(requestWithHost(apiHost(), "/account",
                                          {{"email", email},
                                           {"password", password},
                                           {"first_name", firstName},
                                           {"last_name", lastName}},
                                          "POST", false),
                          &CloudRestClient::requestDidCreateAccount, std::move(info), false);
    requests_.push_back(r);
    r->start();
}

void CloudRestClient::loadAccountInfo() {
    auto r = startRequest(requestWithHost(apiHost(), "/account/info", {}), &CloudRestClient::requestDidLoadAccountInfo,
                          Dictionary{{"root", root_}}, true);
    requests_.push_back(r);
    r->start();
}

void CloudRestClient::loadMetadata(const std::string& path, const std::optional<std::string>& hash) {
    std::vector<std::pair<std::string, std::string>> params;
    if (hash) params.emplace_back("hash", *hash);
    auto r = startRequest(requestWithHost(apiHost(), "/metadata/" + root_ + path, params),
                          &CloudRestClient::requestDidLoadMetadata, Dictionary{{"root", root_}, {"path", path}}, true);
    requests_.push_back(r);
    r->start();
}

void CloudRestClient::loadFile(const std::string& path, const std::string& destinationPath) {
    // A second load of the same path replaces the first.
    if (auto it = loadRequests_.find(path); it != loadRequests_.end()) {
        it->second->cancel();
        loadRequests_.erase(it);
    }
    auto r = startRequest(requestWithHost(contentHost(), "/files/" + root_ + path, {}),
                          &CloudRestClient::requestDidLoadFile,
                          Dictionary{{"root", root_}, {"path", path}, {"destinationPath", destinationPath}}, false);
    r->setResultFilename(destinationPath);
    r->setDownloadProgress([this](CloudRequest& done) { requestLoadProgress(done); });
    loadRequests_[path] = r;
    r->start();
}

void CloudRestClient::loadThumbnail(const std::string& path, const std::string& size,
                                    const std::string& destinationPath) {
    std::vector<std::pair<std::string, std::string>> params;
    if (!size.empty()) params.emplace_back("size", size);
    auto r = startRequest(requestWithHost(contentHost(), "/thumbnails/" + root_ + path, params),
                          &CloudRestClient::requestDidLoadThumbnail,
                          Dictionary{{"root", root_}, {"path", path}, {"destinationPath", destinationPath}}, false);
    r->setResultFilename(destinationPath);
    requests_.push_back(r);
    r->start();
}

void CloudRestClient::createFolder(const std::string& path) {
    auto r = startRequest(requestWithHost(apiHost(), "/fileops/create_folder", {{"root", root_}, {"path", path}}, "POST"),
                          &CloudRestClient::requestDidCreateDirectory, Dictionary{{"root", root_}, {"path", path}},
                          true);
    requests_.push_back(r);
    r->start();
}

void CloudRestClient::deletePath(const std::string& path) {
    auto r = startRequest(requestWithHost(apiHost(), "/fileops/delete", {{"root", root_}, {"path", path}}, "POST"),
                          &CloudRestClient::requestDidDeletePath, Dictionary{{"root", root_}, {"path", path}}, false);
    requests_.push_back(r);
    r->start();
}

void CloudRestClient::copyFrom(const std::string& fromPath, const std::string& toPath) {
    auto r = startRequest(
        requestWithHost(apiHost(), "/fileops/copy", {{"root", root_}, {"from_path", fromPath}, {"to_path", toPath}},
                        "POST"),
        &CloudRestClient::requestDidCopyPath, Dictionary{{"root", root_}, {"from_path", fromPath}, {"to_path", toPath}},
        false);
    requests_.push_back(r);
    r->start();
}

void CloudRestClient::moveFrom(const std::string& fromPath, const std::string& toPath) {
    auto r = startRequest(
        requestWithHost(apiHost(), "/fileops/move", {{"root", root_}, {"from_path", fromPath}, {"to_path", toPath}},
                        "POST"),
        &CloudRestClient::requestDidMovePath, Dictionary{{"root", root_}, {"from_path", fromPath}, {"to_path", toPath}},
        false);
    requests_.push_back(r);
    r->start();
}

void CloudRestClient::uploadFailed(std::int64_t code, const std::string& source) {
    const Error e{CloudErrorDomain, code,
                  code == kCloudErrorNoSource ? "The file to upload is not there" : "The upload could not be prepared",
                  Dictionary{{"sourcePath", source}}};
    if (delegate_) delegate_->uploadFileFailedWithError(*this, e, source);
}

void CloudRestClient::uploadFile(const std::string& filename, const std::string& toPath, const std::string& fromPath) {
    std::error_code ec;
    if (!fs::is_regular_file(fromPath, ec)) return uploadFailed(kCloudErrorNoSource, fromPath);

    std::string folder = toPath;
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::string url =
        ShareServiceURL(contentHost(), std::string("/") + kCloudDropboxAPIVersion + "/files/" + root_) +
        escapePath(folder);

    // One timestamp and nonce for the signature and the address.
    auto& store = *session_->credentialStore();
    std::vector<CloudURLRequestParameter> oauth = store.oauthParameters();
    std::string uploadName = filename;
    std::replace(uploadName.begin(), uploadName.end(), ';', '-');

    std::vector<CloudURLRequestParameter> signedParameters = oauth;
    signedParameters.emplace_back("file", uploadName);
    std::stable_sort(signedParameters.begin(), signedParameters.end());
    CloudOAuthURLRequest builder(url, signedParameters);
    builder.setHTTPMethod("POST");
    const CloudOAuthSignatureParameter signature(
        CloudURLRequestParameter::parameterStringForParameters(signedParameters), store.signingKey(), builder,
        store.signatureMethod().value_or("HMAC-SHA1"));

    std::stable_sort(oauth.begin(), oauth.end());
    MutableURLRequest request(url + "?" + CloudURLRequestParameter::parameterStringForParameters(oauth) + "&" +
                              signature.URLEncodedParameterString());
    request.setHTTPMethod("POST");

    const std::string boundary = newUUIDString();
    request.setValue("multipart/form-data; boundary=" + boundary, "Content-Type");
    std::string bodyFile;
    std::uint64_t length = 0;
    if (int code = writeUploadBody(uploadName, fromPath, boundary, bodyFile, length); code != 0)
        return uploadFailed(code, fromPath);
    request.setValue(std::to_string(length), "Content-Length");

    auto r = startRequest(std::move(request), &CloudRestClient::requestDidUploadFile,
                          Dictionary{{"root", root_},
                                     {"path", toPath},
                                     {"destinationPath", joinPath(toPath, filename)},
                                     {"sourcePath", fromPath}},
                          true);
    r->setBodyFile(bodyFile);
    r->setUploadProgress([this](CloudRequest& done) { requestUploadProgress(done); });
    requests_.push_back(r);
    r->start();
}

void CloudRestClient::cancelFileLoad(const std::string& path) {
    auto it = loadRequests_.find(path);
    if (it == loadRequests_.end()) return;
    it->second->cancel();
    loadRequests_.erase(it);
}

void CloudRestClient::cancelFileUpload(const std::string& sourcePath) {
    std::erase_if(requests_, [&](const std::shared_ptr<CloudRequest>& r) {
        // Only uploads carry a source.
        if (!r->userInfo().contains("sourcePath") || text(r->userInfo(), "sourcePath") != sourcePath) return false;
        r->cancel();
        return true;
    });
}

// ---- completions: forget the request first, the delegate last (it may end this client) ----

void CloudRestClient::requestDidLogin(CloudRequest& request) {
    forget(request);
    if (request.error()) {
        if (delegate_) delegate_->loginFailedWithError(*this, *request.error());
        return;
    }
    const Dictionary reply = request.resultJSON()->asDictionary();
    const Value* token = reply.find("token");
    const Value* secret = reply.find("secret");
    if (!token || !secret || !token->isString() || !secret->isString() || token->asString().empty()) {
        // A reply without the pair links nothing.
        if (delegate_)
            delegate_->loginFailedWithError(
                *this, Error{CloudErrorDomain, request.statusCode(), "The service's reply held no token", {}});
        return;
    }
    session_->updateAccessToken(token->asString(), secret->asString());
    if (delegate_) delegate_->restClientDidLogin(*this);
}

void CloudRestClient::requestDidCreateAccount(CloudRequest& request) {
    forget(request);
    if (!delegate_) return;
    if (request.error()) delegate_->createAccountFailedWithError(*this, *request.error());
    else delegate_->restClientCreatedAccount(*this);
}

void CloudRestClient::requestDidLoadAccountInfo(CloudRequest& request) {
    forget(request);
    if (request.error()) {
        checkForAuthenticationFailure(request);
        if (delegate_) delegate_->loadAccountInfoFailedWithError(*this, *request.error());
        return;
    }
    if (delegate_) delegate_->loadedAccountInfo(*this, CloudAccountInfo::initWithDictionary(request.resultJSON()->asDictionary()));
}

void CloudRestClient::requestDidLoadMetadata(CloudRequest& request) {
    forget(request);
    if (request.statusCode() == 304) {
        if (delegate_) delegate_->metadataUnchangedAtPath(*this, text(request.userInfo(), "path"));
        return;
    }
    if (request.error()) {
        checkForAuthenticationFailure(request);
        if (delegate_) delegate_->loadMetadataFailedWithError(*this, *request.error());
        return;
    }
    // A large folder's reply is read on a worker; the result comes back to the main thread.
    std::weak_ptr<int> alive = alive_;
    Worker::detach([this, alive, reply = request.resultString()] {
        CloudMetadata metadata;
        if (auto json = JSONValue(reply); json && json->isDictionary())
            metadata = CloudMetadata::initWithDictionary(json->asDictionary());
        MainQueue::post([this, alive, metadata = std::move(metadata)] {
            if (alive.lock()) didParseMetadata(metadata);
        });
    });
}

void CloudRestClient::didParseMetadata(const CloudMetadata& metadata) {
    if (delegate_) delegate_->loadedMetadata(*this, metadata);
}

void CloudRestClient::requestDidLoadFile(CloudRequest& request) {
    forget(request);
    if (request.error()) {
        checkForAuthenticationFailure(request);
        if (delegate_) delegate_->loadFileFailedWithError(*this, *request.error());
        return;
    }
    std::string contentType, eTag;
    if (request.response()) {
        contentType = request.response()->valueForHTTPHeaderField("Content-Type").value_or("");
        eTag = request.response()->valueForHTTPHeaderField("Etag").value_or("");
    }
    if (delegate_) delegate_->loadedFile(*this, request.resultFilename(), contentType, eTag);
}

void CloudRestClient::requestDidLoadThumbnail(CloudRequest& request) {
    forget(request);
    if (request.error()) {
        checkForAuthenticationFailure(request);
        if (delegate_) delegate_->loadThumbnailFailedWithError(*this, *request.error());
        return;
    }
    if (delegate_) delegate_->loadedThumbnail(*this, request.resultFilename());
}

void CloudRestClient::requestDidCreateDirectory(CloudRequest& request) {
    forget(request);
    if (request.error()) {
        checkForAuthenticationFailure(request);
        if (delegate_) delegate_->createFolderFailedWithError(*this, *request.error());
        return;
    }
    if (delegate_) delegate_->createdFolder(*this, CloudMetadata::initWithDictionary(request.resultJSON()->asDictionary()));
}

void CloudRestClient::requestDidDeletePath(CloudRequest& request) {
    forget(request);
    if (request.error()) {
        checkForAuthenticationFailure(request);
        if (delegate_) delegate_->deletePathFailedWithError(*this, *request.error());
        return;
    }
    if (delegate_) delegate_->deletedPath(*this, text(request.userInfo(), "path"));
}

void CloudRestClient::requestDidCopyPath(CloudRequest& request) {
    forget(request);
    if (request.error()) {
        checkForAuthenticationFailure(request);
        if (delegate_) delegate_->copyPathFailedWithError(*this, *request.error());
        return;
    }
    if (delegate_)
        delegate_->copiedPath(*this, text(request.userInfo(), "from_path"), text(request.userInfo(), "to_path"));
}

void CloudRestClient::requestDidMovePath(CloudRequest& request) {
    forget(request);
    if (request.error()) {
        checkForAuthenticationFailure(request);
        if (delegate_) delegate_->movePathFailedWithError(*this, *request.error());
        return;
    }
    if (delegate_)
        delegate_->movedPath(*this, text(request.userInfo(), "from_path"), text(request.userInfo(), "to_path"));
}

void CloudRestClient::requestDidUploadFile(CloudRequest& request) {
    forget(request);
    const std::string source = text(request.userInfo(), "sourcePath");
    if (request.error()) {
        checkForAuthenticationFailure(request);
        if (delegate_) delegate_->uploadFileFailedWithError(*this, *request.error(), source);
        return;
    }
    if (delegate_) delegate_->uploadedFile(*this, text(request.userInfo(), "destinationPath"), source);
}

void CloudRestClient::requestLoadProgress(CloudRequest& request) {
    if (delegate_) delegate_->loadProgress(*this, request.downloadProgress(), request.resultFilename());
}

void CloudRestClient::requestUploadProgress(CloudRequest& request) {
    if (delegate_)
        delegate_->uploadProgress(*this, request.uploadProgress(), text(request.userInfo(), "destinationPath"),
                                  text(request.userInfo(), "sourcePath"));
}

// ---- paths ----

std::string normalizedDropboxPath(const std::string& path) {
    if (path == "/") return "";
    gchar* lower = g_utf8_strdown(path.c_str(), static_cast<gssize>(path.size()));
    gchar* composed = lower ? g_utf8_normalize(lower, -1, G_NORMALIZE_NFC) : nullptr;
    std::string out = composed ? composed : path;
    g_free(composed);
    g_free(lower);
    return out;
}

bool isEqualToDropboxPath(const std::string& a, const std::string& b) {
    return normalizedDropboxPath(a) == normalizedDropboxPath(b);
}

}  // namespace quiven
