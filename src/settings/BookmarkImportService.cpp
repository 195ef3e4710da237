#include "BookmarkImportService.h"

#include "KeychainUtils.h"
#include "ProductSite.h"
#include "common/BaseURL.h"
#include "common/QuivenStrings.h"
#include "common/ServiceAddress.h"
#include "common/TextUtil.h"
#include "http/HttpRequest.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"

namespace quiven {

namespace {

// Far more than any bookmark collection; a reply that keeps coming is not one.
constexpr std::uint64_t kMaxReplyBytes = 64ull << 20;
constexpr std::size_t kMaxCodeLength = 256;
static_assert(BookmarkImport::kMaxFolderDepth == 100, "kTooDeep names the limit");

std::string escaped(const std::string& value) { return BaseURL::urlEncodeValue(value); }

bool isServiceError(const std::string& reply) { return reply.starts_with("Error:"); }

struct Reply {
    bool unset = false;     // nothing was sent: the host setting names no real place
    bool received = false;  // a whole reply came (any status)
    int status = 0;
    std::string body;  // the bytes as they came
    std::string contentType;
    bool success() const { return received && status >= 200 && status <= 299; }
};

// One form POST to the service script. The form carries the password: it is never logged.
Reply post(const std::string& form) {
    Reply reply;
    if (isUnsetAddress(BookmarkImportService::serviceURL())) {
        Logf("Bookmark import service: nothing sent, the setting \"%s\" names no host", BookmarkImportService::kHostKey);
        reply.unset = true;
        return reply;
    }
    auto request = HttpRequest::requestWithURL(BookmarkImportService::serviceURL());
    request->setRequestMethod("POST");
    request->addRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    request->appendPostData(form);
    request->setTimeOutSeconds(BookmarkImportService::kTimeoutSeconds);
    request->setNumberOfTimesToRetryOnTimeout(0);
    // A redirect could carry the form to another host or into plain http.
    request->setShouldRedirect(false);
    request->setUseCookiePersistence(false);
    request->setUseSessionPersistence(false);
    request->setShouldPresentAuthenticationDialog(false);
    request->setShouldPresentProxyAuthenticationDialog(false);
    request->setMaxResponseBytes(kMaxReplyBytes);
    request->startSynchronous();
    if (auto error = request->error()) {
        Logf("Bookmark import service: no reply (%s)", error->description.c_str());
        return reply;
    }
    reply.received = true;
    reply.status = request->responseStatusCode();
    // The bytes, not the library's text: a document is decoded by the charset it declares, and bytes the library
    // cannot decode must not read as an empty reply.
    if (auto data = request->responseData()) reply.body.assign(data->begin(), data->end());
    const HttpHeaders headers = request->responseHeaders();
    if (auto type = headers.find("Content-Type"); type != headers.end()) reply.contentType = type->second;
    if (!reply.success()) Logf("Bookmark import service: HTTP status %d", reply.status);
    return reply;
}

// A code as the service issues them: printable ASCII without blanks.
bool isAccountCode(const std::string& code) {
    if (code.size() < 2 || code.size() > kMaxCodeLength || isServiceError(code)) return false;
    for (char c : code)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

bool storePassword(const std::string& password) {
    Error error;
    if (KeychainUtils::storeUsername(std::string(kSTR_NSD_IMPORT_PASSWORD), password,
                                     std::string(BookmarkImportService::kKeychainService), true, &error))
        return true;
    Logf("Bookmark import service: the keychain refused the password (%lld)", static_cast<long long>(error.code));
    return false;
}

}  // namespace

std::string BookmarkImportService::serviceURL() {
    std::string host = userDefaults().stringForKey(kHostKey).value_or(kDefaultHost);
    std::string name = host.substr(0, host.find(':'));
    return (name == "127.0.0.1" ? "http://" : "https://") + host + kPath;
}

bool BookmarkImportService::addressIsSet() { return ProductSite::addressIsSet(serviceURL(), kServiceName, kHostKey); }

std::string BookmarkImportService::accountCode() {
    return userDefaults().stringForKey(kSTR_NSD_IMPORT_USERNAME).value_or("");
}

std::optional<std::string> BookmarkImportService::accountPassword() {
    Error error;
    auto stored = KeychainUtils::getPasswordForUsername(std::string(kSTR_NSD_IMPORT_PASSWORD),
                                                        std::string(kKeychainService), &error);
    if (stored || !error.domain.empty()) return stored;
    auto old = userDefaults().stringForKey(kSTR_NSD_IMPORT_PASSWORD);
    if (!old || old->empty()) return std::nullopt;
    if (storePassword(*old)) userDefaults().removeObjectForKey(kSTR_NSD_IMPORT_PASSWORD);
    return old;
}

bool BookmarkImportService::importAccountExists() {
    if (accountCode().empty()) return false;
    auto password = accountPassword();
    return password && !password->empty();
}

void BookmarkImportService::resetAccount() {
    userDefaults().removeObjectForKey(kSTR_NSD_IMPORT_PASSWORD);
    userDefaults().removeObjectForKey(kSTR_NSD_IMPORT_USERNAME);
    KeychainUtils::deleteItemForUsername(std::string(kSTR_NSD_IMPORT_PASSWORD), std::string(kKeychainService));
}

std::optional<std::string> BookmarkImportService::createAccount(const std::string& password, bool* keychainRefused) {
    if (keychainRefused) *keychainRefused = false;
    if (password.empty()) return std::nullopt;
    Reply reply = post("a=create&u=ab&p=" + escaped(password));
    std::string code = trim(reply.body);
    if (!reply.success() || !isAccountCode(code)) {
        if (reply.received) Log("Bookmark import service: the account was not created");
        return std::nullopt;
    }
    if (!storePassword(password)) {
        if (keychainRefused) *keychainRefused = true;
        return std::nullopt;
    }
    userDefaults().removeObjectForKey(kSTR_NSD_IMPORT_PASSWORD);
    userDefaults().setString(kSTR_NSD_IMPORT_USERNAME, code);
    return code;
}

BookmarkImportService::ImportResult BookmarkImportService::importBookmarks(BookmarkImport::Mode mode) {
    using Status = ImportResult::Status;
    std::string code = accountCode();
    auto password = accountPassword();
    if (code.empty() || !password || password->empty()) return {Status::NoAccount, 0, {}};
    Reply reply = post("a=get&code=" + escaped(code) + "&p=" + escaped(*password));
    if (reply.unset) return {Status::AddressNotSet, 0, unsetAddressMessage(kServiceName, kHostKey)};
    if (!reply.received) return {Status::TransportError, 0, kUnreadable};
    auto text = BookmarkImport::decodeDocument(reply.body, reply.contentType);
    if (text && isServiceError(*text)) return {Status::ServiceError, 0, *text};
    if (!reply.success()) return {Status::TransportError, 0, kUnreadable};
    if (!text) return {Status::DocumentError, 0, kNotText};
    auto items = BookmarkImport::parse(*text);
    if (!items) return {Status::DocumentError, 0, kTooDeep};
    // A reply without a single bookmark is no bookmark file: keeping would add an empty folder, replacing would
    // only delete.
    if (items->empty()) return {Status::NothingFound, 0, {}};
    auto stored = BookmarkImport::store(*items, mode);
    if (!stored) return {Status::StoreError, 0, {}};
    return {Status::Imported, *stored, {}};
}

bool BookmarkImportService::changePassword(const std::string& newPassword) {
    std::string code = accountCode();
    auto password = accountPassword();
    if (newPassword.empty() || code.empty() || !password || password->empty()) return false;
    Reply reply = post("a=change&u=" + escaped(code) + "&p=" + escaped(*password) + "&np=" + escaped(newPassword));
    if (!reply.success() || trim(reply.body) != "1") return false;
    return storePassword(newPassword);
}

std::string BookmarkImportService::ImportResult::alertTitle() const {
    switch (status) {
        case Status::Imported: return {};
        case Status::AddressNotSet: return kUnsetAddressTitle;
        default: return kSTR_CANT_COMPLETE_REQUEST;
    }
}

std::string BookmarkImportService::ImportResult::alertMessage() const {
    switch (status) {
        case Status::Imported:
            return "The bookmarks were successfully imported (" + std::to_string(count) +
                   (count == 1 ? " item)." : " items).");
        case Status::NothingFound: return "No bookmarks were found to import. Nothing was changed.";
        case Status::NoAccount: return "There is no import account.";
        case Status::StoreError: return "The bookmarks could not be saved. Nothing was changed.";
        case Status::AddressNotSet:
        case Status::ServiceError:
        case Status::TransportError:
        case Status::DocumentError: return message;
    }
    return message;
}

void BookmarkImportService::createAccountAsync(const std::string& password,
                                               std::function<void(std::optional<std::string>, bool)> done) {
    Worker::detach([password, done = std::move(done)] {
        bool keychainRefused = false;
        auto code = createAccount(password, &keychainRefused);
        MainQueue::post([done, code, keychainRefused] {
            if (done) done(code, keychainRefused);
        });
    });
}

void BookmarkImportService::importBookmarksAsync(BookmarkImport::Mode mode, std::function<void(ImportResult)> done) {
    Worker::detach([mode, done = std::move(done)] {
        ImportResult result = importBookmarks(mode);
        MainQueue::post([done, result] {
            if (done) done(result);
        });
    });
}

void BookmarkImportService::changePasswordAsync(const std::string& newPassword, std::function<void(bool)> done) {
    Worker::detach([newPassword, done = std::move(done)] {
        bool ok = changePassword(newPassword);
        MainQueue::post([done, ok] {
            if (done) done(ok);
        });
    });
}

}  // namespace quiven
