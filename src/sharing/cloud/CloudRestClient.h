#pragma once
// The cloud-storage service's REST interface (version "0"): login, account creation, account information, folder
// metadata with change detection, file and thumbnail loads, the four file operations and uploads. Each operation
// signs its request with the session's credential store, runs it as a CloudRequest and reports to the delegate.
// Every call goes over https (plain http only to 127.0.0.1, a test's own server). Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CloudAccountInfo.h"
#include "CloudMetadata.h"
#include "CloudRequest.h"
#include "CloudSession.h"

namespace quiven {

class CloudRestClient;

// Every callback is optional; the first argument is always the client.
class CloudRestClientDelegate {
public:
    virtual ~CloudRestClientDelegate() = default;
    virtual void restClientDidLogin(CloudRestClient&) {}
    virtual void loginFailedWithError(CloudRestClient&, const Error&) {}
    virtual void restClientCreatedAccount(CloudRestClient&) {}
    virtual void createAccountFailedWithError(CloudRestClient&, const Error&) {}
    virtual void loadedAccountInfo(CloudRestClient&, const CloudAccountInfo&) {}
    virtual void loadAccountInfoFailedWithError(CloudRestClient&, const Error&) {}
    virtual void loadedMetadata(CloudRestClient&, const CloudMetadata&) {}
    virtual void metadataUnchangedAtPath(CloudRestClient&, const std::string& /*path*/) {}
    virtual void loadMetadataFailedWithError(CloudRestClient&, const Error&) {}
    // The file's local destination, the reply's "Content-Type" and "Etag".
    virtual void loadedFile(CloudRestClient&, const std::string& /*destination*/, const std::string& /*contentType*/,
                            const std::string& /*eTag*/) {}
    virtual void loadProgress(CloudRestClient&, float /*progress*/, const std::string& /*destination*/) {}
    virtual void loadFileFailedWithError(CloudRestClient&, const Error&) {}
    virtual void loadedThumbnail(CloudRestClient&, const std::string& /*destination*/) {}
    virtual void loadThumbnailFailedWithError(CloudRestClient&, const Error&) {}
    virtual void createdFolder(CloudRestClient&, const CloudMetadata&) {}
    virtual void createFolderFailedWithError(CloudRestClient&, const Error&) {}
    virtual void deletedPath(CloudRestClient&, const std::string& /*path*/) {}
    virtual void deletePathFailedWithError(CloudRestClient&, const Error&) {}
    virtual void copiedPath(CloudRestClient&, const std::string& /*from*/, const std::string& /*to*/) {}
    virtual void copyPathFailedWithError(CloudRestClient&, const Error&) {}
    virtual void movedPath(CloudRestClient&, const std::string& /*from*/, const std::string& /*to*/) {}
    virtual void movePathFailedWithError(CloudRestClient&, const Error&) {}
    // The remote path (folder joined with the file name) and the local source.
    virtual void uploadedFile(CloudRestClient&, const std::string& /*destination*/, const std::string& /*source*/) {}
    virtual void uploadProgress(CloudRestClient&, float /*progress*/, const std::string& /*destination*/,
                                const std::string& /*source*/) {}
    virtual void uploadFileFailedWithError(CloudRestClient&, const Error&, const std::string& /*source*/) {}
};

class CloudRestClient {
public:
    static constexpr const char* kCloudDropboxAPIVersion = "0";
    // Settings naming the service's hosts ("name" or "name:port"), and their placeholders.
    static constexpr const char* kAPIHostKey = "CloudAPIHost";
    static constexpr const char* kContentHostKey = "CloudContentHost";
    static std::string apiHost();
    static std::string contentHost();
    // The host setting that is not given yet, if any: nothing can be linked or uploaded without both.
    static std::optional<std::string> unsetAddressSetting();

    explicit CloudRestClient(std::shared_ptr<CloudSession> session, std::string root = "dropbox");
    // Cancels whatever is still running; no callback follows.
    ~CloudRestClient();
    CloudRestClient(const CloudRestClient&) = delete;
    CloudRestClient& operator=(const CloudRestClient&) = delete;

    CloudRestClientDelegate* delegate() const { return delegate_; }
    void setDelegate(CloudRestClientDelegate* delegate) { delegate_ = delegate; }
    const std::shared_ptr<CloudSession>& session() const { return session_; }
    const std::string& root() const { return root_; }

    // A signed request for a path of the host (the path is escaped; "/0" goes before it). A POST carries the
    // parameters as a form body, any other method in the query. Without the token, only the consumer signs.
    MutableURLRequest requestWithHost(const std::string& host, const std::string& path,
                                      const std::vector<std::pair<std::string, std::string>>& parameters,
                                      const std::string& method = "GET", bool withToken = true) const;
    // Percent-escapes everything but letters, digits, "-", ".", "_" and "/".
    static std::string escapePath(const std::string& path);

    // The e-mail and password go in a POST body, never in an address.
    void loginWithEmail(const std::string& email, const std::string& password);
    void createAccount(const std::string& email, const std::string& password, const std::string& firstName,
                       const std::string& lastName);
    void loadAccountInfo();
    // With a hash the service answers 304 while the folder is unchanged.
    void loadMetadata(const std::string& path, const std::optional<std::string>& hash = std::nullopt);
    void loadFile(const std::string& path, const std::string& destinationPath);
    void loadThumbnail(const std::string& path, const std::string& size, const std::string& destinationPath);
    void createFolder(const std::string& path);
    void deletePath(const std::string& path);
    void copyFrom(const std::string& fromPath, const std::string& toPath);
    void moveFrom(const std::string& fromPath, const std::string& toPath);
    // Uploads the local file under the name into the remote folder, streamed from disk.
    void uploadFile(const std::string& filename, const std::string& toPath, const std::string& fromPath);

    // Cancels the file load started for that remote path; nothing for any other path.
    void cancelFileLoad(const std::string& path);
    // Cancels the uploads of that local file; no callback follows.
    void cancelFileUpload(const std::string& sourcePath);

    // Requests running now (file loads included).
    std::size_t runningRequestCount() const { return requests_.size() + loadRequests_.size(); }

private:
    using Completion = void (CloudRestClient::*)(CloudRequest&);
    std::shared_ptr<CloudRequest> startRequest(MutableURLRequest request, Completion completion, Dictionary userInfo,
                                               bool expectsJSON);
    void forget(CloudRequest& request);
    void checkForAuthenticationFailure(CloudRequest& request);

    void requestDidLogin(CloudRequest& request);
    void requestDidCreateAccount(CloudRequest& request);
    void requestDidLoadAccountInfo(CloudRequest& request);
    void requestDidLoadMetadata(CloudRequest& request);
    void didParseMetadata(const CloudMetadata& metadata);
    void requestDidLoadFile(CloudRequest& request);
    void requestDidLoadThumbnail(CloudRequest& request);
    void requestDidCreateDirectory(CloudRequest& request);
    void requestDidDeletePath(CloudRequest& request);
    void requestDidCopyPath(CloudRequest& request);
    void requestDidMovePath(CloudRequest& request);
    void requestDidUploadFile(CloudRequest& request);
    void requestLoadProgress(CloudRequest& request);
    void requestUploadProgress(CloudRequest& request);
    void uploadFailed(std::int64_t code, const std::string& source);

    std::shared_ptr<CloudSession> session_;
    std::string root_;
    std::vector<std::shared_ptr<CloudRequest>> requests_;
    std::map<std::string, std::shared_ptr<CloudRequest>> loadRequests_;
    CloudRestClientDelegate* delegate_ = nullptr;
    // Work handed to a worker thread reports back only while the client lives.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Paths compare by the service's rules: case and Unicode composition do not matter; "/" is the root ("").
std::string normalizedDropboxPath(const std::string& path);
bool isEqualToDropboxPath(const std::string& a, const std::string& b);

}  // namespace quiven
