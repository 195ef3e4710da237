#pragma once
// The product's bookmark import service ("/import/import.php"): an account (a code the service issues and a password
// the user chooses) under which the service keeps one bookmark document. Actions: "create" an account, "get" its
// document, "change" its password.
//
// The host is the setting "bookmarkImportHost"; calls go over https, plain http only to 127.0.0.1 (a test's own
// server). While it names no real host (the placeholder under ".invalid"), nothing is sent and the outcome names
// the setting. Every call is a form POST, so the password never sits in an address (logs, proxies). The account code is
// "importUsername" in the settings; the password is kept raw in the keychain, never in the settings file, and is
// percent-escaped once in each request.
//
// The blocking calls run on a worker thread; the `...Async` forms run them on one and answer on the main thread.

#include <functional>
#include <optional>
#include <string>

#include "store/BookmarkImport.h"

namespace quiven {

class BookmarkImportService {
public:
    static constexpr const char* kHostKey = "bookmarkImportHost";
    static constexpr const char* kDefaultHost = "www.quiven.invalid";
    static constexpr const char* kPath = "/import/import.php";
    // Where the account password lives: this keychain service, account "importPasscode".
    static constexpr const char* kKeychainService = "Quiven Bookmark Import";
    static constexpr double kTimeoutSeconds = 30;

    // Texts of the outcomes, for the screens.
    static constexpr const char* kUnreadable = "Was unable to read the file from the server.";
    static constexpr const char* kNotText =
        "The bookmark file from the server is not text in the character set it declares. Nothing was changed.";
    static constexpr const char* kTooDeep =
        "The bookmark file from the server nests its folders more than 100 deep. Nothing was changed.";
    static constexpr const char* kNoConnection = "Could not connect to server. Please try again later";
    static constexpr const char* kPasswordNotKept =
        "The password could not be stored in the keyring, so the account cannot be used. Please unlock the keyring "
        "and try again";

    // What the unset-address alert calls the service.
    static constexpr const char* kServiceName = "the bookmark import service";

    // The address of the service script.
    static std::string serviceURL();
    // Whether the host setting names a real place; otherwise the unset-address alert names it, and false. Main
    // thread.
    static bool addressIsSet();

    // Both the code and the password are stored and not empty.
    static bool importAccountExists();
    static std::string accountCode();
    // The stored password. One an older version left in the settings file moves to the keychain on first read.
    static std::optional<std::string> accountPassword();
    // Forgets the account: the code, and the password wherever it is kept.
    static void resetAccount();

    // Asks the service for a new account with this password; on success stores the code and the password and
    // answers the code. Nothing is stored on any failure; `keychainRefused` tells when the service made the account
    // but the keychain would not keep its password.
    static std::optional<std::string> createAccount(const std::string& password, bool* keychainRefused = nullptr);

    struct ImportResult {
        enum class Status {
            Imported,        // `count` folders and links were stored
            NothingFound,    // the reply held no folder or link; the bookmarks are as they were
            NoAccount,
            AddressNotSet,   // the host setting names no real place; nothing was sent
            TransportError,  // no reply, a cut-off reply, or an HTTP error status
            ServiceError,    // the service answered "Error: ..." (the whole reply is `message`)
            StoreError,      // the rows could not be written; the bookmarks are as they were
            DocumentError,   // the document cannot be read (`message` says why); the bookmarks are as they were
        };
        Status status = Status::TransportError;
        int count = 0;
        std::string message;
        bool ok() const { return status == Status::Imported; }
        // The alert for the outcome: its title ("" for none) and its message.
        std::string alertTitle() const;
        std::string alertMessage() const;
    };
    // Fetches the account's document and stores its folders and links (keep: inside a new "Imported bookmarks"
    // folder; replace: instead of every bookmark). The bookmarks change only when the document was read whole and
    // holds a folder or a link.
    static ImportResult importBookmarks(BookmarkImport::Mode mode);

    // Asks the service to change the account's password; on its "1" stores the new one. False otherwise, with
    // nothing changed.
    static bool changePassword(const std::string& newPassword);

    static void createAccountAsync(const std::string& password,
                                   std::function<void(std::optional<std::string> code, bool keychainRefused)> done);
    static void importBookmarksAsync(BookmarkImport::Mode mode, std::function<void(ImportResult)> done);
    static void changePasswordAsync(const std::string& newPassword, std::function<void(bool ok)> done);
};

}  // namespace quiven
