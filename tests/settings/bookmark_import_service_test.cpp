// The bookmark import service client against a server on 127.0.0.1 that plays the service's replies.

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <mutex>

#include "SettingsTest.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "common/QuivenStrings.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/BookmarkImportService.h"
#include "settings/SettingsHost.h"
#include "store/Bookmark.h"
#include "store/ExportBookmarks.h"

namespace bookmark_import_service_test {
using namespace quiven;
using Service = BookmarkImportService;
using Status = Service::ImportResult::Status;
using Mode = BookmarkImport::Mode;

namespace {

// Runs the bookmark import service client against a loopback HTTP server whose POST handler at
// Service::kPath records each call's method, target and form fields, then answers from a table
// keyed by the form's "a" action. Each test gets a fresh store, defaults and keychain from
// StoreTest, and SetUp points the service's host setting at the loopback port. An answer must be
// registered before the call it serves; otherwise the handler replies 404. The tests cover the
// service URL, account creation, password change and reset, failures that must leave the account
// and the bookmark tree as they were, charset handling, and a full export and import round trip.
UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

// What one call brought to the service.
struct Call {
    std::string method;
    std::string target;  // path and query as sent
    // Form fields as the server parsed them from the POST body; a name sent twice keeps whichever
    // value the loop assigns last.
    std::map<std::string, std::string> form;
};

using Answer = std::function<void(httplib::Response&)>;

// The body and status are copied into the closure, so the Answer stays valid after the caller's
// strings are gone.
Answer text(std::string body, int status = 200) {
    return [body, status](httplib::Response& res) {
        res.status = status;
        res.set_content(body, "text/html; charset=utf-8");
    };
}

// The bytes as they are, under the given Content-Type.
Answer typed(std::string body, std::string contentType) {
    return [body, contentType](httplib::Response& res) {
        res.status = 200;
        res.set_content(body, contentType);
    };
}

// Announces more bytes than it sends, then hangs up.
Answer cutOff(std::string body) {
    // The provider announces 500 bytes more than the body, writes the body on the first call and
    // returns false, which aborts the stream, so the client gets fewer bytes than the declared
    // length.
    return [body](httplib::Response& res) {
        res.set_content_provider(body.size() + 500, "text/html",
                                 [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset == 0) sink.write(body.data(), body.size());
                                     return false;
                                 });
    };
}

class ImportServiceTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The handler runs on the server's thread, so calls_ and answers_ are touched only under
        // mutex_.
        server_.server().Post(Service::kPath, [this](const httplib::Request& req, httplib::Response& res) {
            Call call{req.method, req.target, {}};
            for (const auto& [name, value] : req.params) call.form[name] = value;
            Answer answer;
            {
                std::lock_guard lock(mutex_);
                calls_.push_back(call);
                // operator[] inserts an empty Answer for an action the test never answered, which
                // sends that call to the 404 branch below.
                answer = answers_[call.form["a"]];
            }
            if (answer) answer(res);
            else res.status = 404;
        });
        // The port is known only once the server exists, so the host is set here; tests that need
        // another host overwrite this key later.
        defaults().setString(Service::kHostKey, "127.0.0.1:" + std::to_string(server_.port()));
    }

    // Replaces any earlier answer for the action, so a loop can swap replies between calls.
    void answer(const std::string& action, Answer a) {
        std::lock_guard lock(mutex_);
        answers_[action] = std::move(a);
    }
    // Returns a copy taken under the lock, so the caller can read it while the server thread keeps
    // appending.
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // An empty Call when nothing arrived lets a test compare fields without first checking the
    // count.
    Call lastCall() {
        auto all = calls();
        return all.empty() ? Call{} : all.back();
    }
    void forgetCalls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }


    // Every row of the tree, in id order.
    static std::vector<std::string> rows() {
        // Each row is flattened to id|name|url|parent|type, with '-' for a null url, so two
        // snapshots compare equal only if no folder or link changed.
        return queryTexts("SELECT id || '|' || name || '|' || IFNULL(url, '-') || '|' || parent || '|' || type "
                          "FROM bookmark ORDER BY id");
    }

    test::LoopbackHttpServer server_;
    std::mutex mutex_;
    std::vector<Call> calls_;
    // Keyed by the form's "a" value, such as "create", "get" or "change".
    std::map<std::string, Answer> answers_;
};

TEST_F(ImportServiceTest, TheServiceIsAskedOverHttpsExceptOnThisMachine) {
    struct Case {
        std::optional<std::string> host;
        std::string url;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "https://www.quiven.invalid/import/import.php"},
        {"import.example.test", "https://import.example.test/import/import.php"},
        {"import.example.test:8443", "https://import.example.test:8443/import/import.php"},
        {"127.0.0.1:8080", "http://127.0.0.1:8080/import/import.php"},
        {"127.0.0.1.example.test", "https://127.0.0.1.example.test/import/import.php"},
        {"localhost:8080", "https://localhost:8080/import/import.php"},
    };
    for (const Case& c : cases) {
        if (c.host) defaults().setString(Service::kHostKey, *c.host);
        else defaults().removeObjectForKey(Service::kHostKey);
        EXPECT_EQ(Service::serviceURL(), c.url) << c.host.value_or("(absent)");
    }
}

TEST_F(ImportServiceTest, AnAccountIsCreatedUsedAndChangedWithThePasswordKeptRawInTheKeychain) {
    // The password mixes &, =, /, %, + and non-ASCII, so any missing or doubled form escaping
    // would change what the server decodes.
    const std::string password = "p&ss w=rd/ü%2B+";
    const std::string newPassword = "n€w&np=1%";
    EXPECT_FALSE(Service::importAccountExists());

    // The reply ends in a newline that must be trimmed, because the stored code is expected to be
    // exactly K7QX2.
    answer("create", text("K7QX2\n"));
    ASSERT_EQ(Service::createAccount(password), "K7QX2");
    Call create = lastCall();
    EXPECT_EQ(create.method, "POST");
    // The target equals the bare path, so no query string carries the password or the action.
    EXPECT_EQ(create.target, Service::kPath) << "nothing travels in the address";
    EXPECT_EQ(create.form, (std::map<std::string, std::string>{{"a", "create"}, {"u", "ab"}, {"p", password}}));
    EXPECT_EQ(defaults().stringForKey(kSTR_NSD_IMPORT_USERNAME), "K7QX2");
    EXPECT_EQ(test::importPassword(), password);
    // The password lives only in the keychain; the defaults must not hold a copy.
    EXPECT_FALSE(defaults().hasKey(kSTR_NSD_IMPORT_PASSWORD));
    EXPECT_TRUE(Service::importAccountExists());

    // The password goes out as stored, escaped once, in every call.
    answer("get", text(""));
    // The empty "get" reply makes the import itself fail, which is fine: only the form it sent is
    // checked.
    Service::importBookmarks(Mode::Keep);
    EXPECT_EQ(lastCall().form, (std::map<std::string, std::string>{{"a", "get"}, {"code", "K7QX2"}, {"p", password}}));

    // The settings' password dialog reaches the service through the built-in host.
    answer("change", text("1"));
    std::optional<bool> changed;
    // This fixture installs no recording host, so the dialog path goes through the built-in host.
    // The test pumps the main queue, with a limit of 10, until the callback has run.
    SettingsHost::shared().changeImportPassword(newPassword, [&](bool ok) { changed = ok; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return changed.has_value(); }, 10));
    EXPECT_TRUE(*changed);
    EXPECT_EQ(lastCall().form, (std::map<std::string, std::string>{
                                   {"a", "change"}, {"u", "K7QX2"}, {"p", password}, {"np", newPassword}}));
    // A successful change replaces the keychain password, and the next import sends the new one.
    EXPECT_EQ(test::importPassword(), newPassword);
    Service::importBookmarks(Mode::Keep);
    EXPECT_EQ(lastCall().form["p"], newPassword);

    // Resetting forgets both halves.
    Service::resetAccount();
    EXPECT_FALSE(Service::importAccountExists());
    EXPECT_FALSE(defaults().hasKey(kSTR_NSD_IMPORT_USERNAME));
    EXPECT_EQ(test::importPassword(), std::nullopt);

    // A password an older version left in the settings file moves to the keychain.
    defaults().setString(kSTR_NSD_IMPORT_USERNAME, "OLD1");
    defaults().setString(kSTR_NSD_IMPORT_PASSWORD, "legacy");
    EXPECT_TRUE(Service::importAccountExists());
    EXPECT_EQ(test::importPassword(), "legacy");
    EXPECT_FALSE(defaults().hasKey(kSTR_NSD_IMPORT_PASSWORD));
}

TEST_F(ImportServiceTest, AFailedCreateOrChangeStoresNothing) {
    // Each reply must make createAccount fail: too short, an error text, a non-2xx status, an HTML
    // page, or a truncated body.
    const std::vector<std::pair<std::string, Answer>> bad = {
        {"empty reply", text("")},
        {"one character", text("X")},
        {"an error reply", text("Error: the service is closed")},
        {"an HTTP error", text("K7QX2", 500)},
        {"not a code", text("<html>Sign in to the network</html>")},
        {"a cut-off reply", cutOff("K7QX2")},
    };
    for (const auto& [what, reply] : bad) {
        answer("create", reply);
        // Starts true, so the check below proves the call clears it when the failure is not the
        // keychain's.
        bool keychainRefused = true;
        EXPECT_EQ(Service::createAccount("secret", &keychainRefused), std::nullopt) << what;
        EXPECT_FALSE(keychainRefused) << what;
        EXPECT_FALSE(Service::importAccountExists()) << what;
        EXPECT_FALSE(defaults().hasKey(kSTR_NSD_IMPORT_USERNAME)) << what;
        EXPECT_EQ(test::importPassword(), std::nullopt) << what;
    }

    // An existing account lets each change attempt reach the server, and its password must survive
    // every refusal.
    test::haveImportAccount("K7QX2", "old");
    std::vector<std::pair<std::string, Answer>> refusals(bad.begin(), bad.end());
    // For a change, the only success is a "1" under status 200; "0", and "1" on a 403 page, are
    // refusals.
    refusals.emplace_back("a refusal", text("0"));
    refusals.emplace_back("a one on an error page", text("1", 403));
    for (const auto& [what, reply] : refusals) {
        answer("change", reply);
        EXPECT_FALSE(Service::changePassword("new")) << what;
        EXPECT_EQ(test::importPassword(), "old") << what;
    }
    // Every attempt reached the server exactly once, so nothing was retried.
    EXPECT_EQ(calls().size(), bad.size() + refusals.size());

    // The service makes the account but a locked keyring will not keep its password: nothing is stored, and the
    // caller learns why.
    Service::resetAccount();
    // The keychain now refuses to store, so the code the server hands back must be dropped as
    // well, leaving no half-made account.
    Keychain::install(std::make_unique<test::RefusingKeychain>());
    answer("create", text("K7QX2"));
    bool keychainRefused = false;
    EXPECT_EQ(Service::createAccount("secret", &keychainRefused), std::nullopt);
    EXPECT_TRUE(keychainRefused);
    EXPECT_FALSE(Service::importAccountExists());
    EXPECT_FALSE(defaults().hasKey(kSTR_NSD_IMPORT_USERNAME));
    EXPECT_FALSE(defaults().hasKey(kSTR_NSD_IMPORT_PASSWORD));
    // Puts back the in-memory keychain so later steps and tests can store passwords again.
    Keychain::useMemoryKeychain();
}

// While the host setting names no real place, no call goes out: creating, importing and changing the password
// fail with nothing stored, and the import names the setting.
TEST_F(ImportServiceTest, AnUnsetHostIsNeverAskedAndTheImportNamesTheSetting) {
    // The message names the preferences file by its full path, so it is built from Paths here
    // rather than written out.
    const std::string message = "The address of the bookmark import service is not set. Give it as the setting "
                                "\"bookmarkImportHost\" in " +
                                (Paths::preferences() / "defaults.plist").string() + " while the browser is closed.";
    // Absent, empty, and a host under the .invalid domain all count as unset.
    for (const std::optional<std::string>& host :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("import.invalid:443")}) {
        SCOPED_TRACE(host.value_or("(absent)"));
        if (host) defaults().setString(Service::kHostKey, *host);
        else defaults().removeObjectForKey(Service::kHostKey);
        // Each host starts without an account, so the create attempt is the first step.
        Service::resetAccount();
        bool keychainRefused = true;
        EXPECT_EQ(Service::createAccount("secret", &keychainRefused), std::nullopt);
        EXPECT_FALSE(keychainRefused);
        EXPECT_FALSE(Service::importAccountExists());

        // An existing account makes import and change reach the host check instead of stopping at
        // NoAccount.
        test::haveImportAccount("K7QX2", "old");
        const auto before = rows();
        for (Mode mode : {Mode::Keep, Mode::Replace}) {
            auto result = Service::importBookmarks(mode);
            EXPECT_EQ(result.status, Status::AddressNotSet);
            EXPECT_EQ(result.alertTitle(), "Address Not Set");
            EXPECT_EQ(result.alertMessage(), message);
            EXPECT_EQ(rows(), before);
        }
        EXPECT_FALSE(Service::changePassword("new"));
        EXPECT_EQ(test::importPassword(), "old");
    }
}

TEST_F(ImportServiceTest, TheBookmarksStayAsTheyWereOnEveryFailure) {
    // A local folder holding one link is the tree every failure below must leave untouched.
    int folder = addBookmark("Mine", 0, std::nullopt);
    addBookmark("kept", folder, "http://127.0.0.1/kept");
    const auto before = rows();

    // No account: nothing is asked.
    EXPECT_EQ(Service::importBookmarks(Mode::Replace).status, Status::NoAccount);
    // The missing account is caught before any request goes out.
    EXPECT_TRUE(calls().empty());

    test::haveImportAccount("K7QX2", "pw");
    // A valid bookmark file with one folder and one link, with CRLF line ends. It shows that HTTP
    // errors and cut-off replies are refused even when the content is good.
    const std::string document = "<DL><p>\r\n<DT><H3 FOLDED>Remote</H3>\r\n<DL><p>\r\n"
                                 "\t<DT><A HREF=\"http://127.0.0.1/r\">r</A>\r\n</DL><p>\r\n</DL><p>\r\n";
    std::string nested;
    // 20,000 folders opened and never closed; the import must stop with kTooDeep rather than build
    // the tree.
    for (int i = 0; i < 20000; ++i) nested += "<DT><H3>f</H3>\n<DL><p>\n";
    struct Case {
        std::string what;
        Answer reply;
        Status status;
        std::string title, message;
    };
    // A body starting "Error:" is a ServiceError shown word for word, even under a 503 status. Any
    // other non-2xx reply or cut-off stream is a TransportError. Bytes that are not valid in the
    // declared charset, or not valid UTF-8 when none is declared, are a DocumentError.
    const std::vector<Case> cases = {
        {"an error reply", text("Error: Wrong password for K7QX2 <b>"), Status::ServiceError,
         "Could Not Complete Request", "Error: Wrong password for K7QX2 <b>"},
        {"an error reply with an error status", text("Error: busy", 503), Status::ServiceError,
         "Could Not Complete Request", "Error: busy"},
        {"an HTTP error", text(document, 500), Status::TransportError, "Could Not Complete Request",
         Service::kUnreadable},
        {"a cut-off reply", cutOff(document), Status::TransportError, "Could Not Complete Request",
         Service::kUnreadable},
        {"an empty reply", text(""), Status::NothingFound, "Could Not Complete Request",
         "No bookmarks were found to import. Nothing was changed."},
        {"a page that is no bookmark file", text("<html><body>Sign in</body></html>"), Status::NothingFound,
         "Could Not Complete Request", "No bookmarks were found to import. Nothing was changed."},
        {"a bookmark file without bookmarks", text("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n</DL><p>\n"),
         Status::NothingFound, "Could Not Complete Request", "No bookmarks were found to import. Nothing was changed."},
        {"latin-1 bytes with no charset declared", typed("<DT><A HREF=\"http://127.0.0.1/c\">Caf\xE9</A>\n", "text/html"),
         Status::DocumentError, "Could Not Complete Request", Service::kNotText},
        {"latin-1 bytes declared UTF-8", text("<DT><A HREF=\"http://127.0.0.1/c\">Caf\xE9</A>\n"),
         Status::DocumentError, "Could Not Complete Request", Service::kNotText},
        {"a zero byte", text(document + std::string(1, '\0')), Status::DocumentError, "Could Not Complete Request",
         Service::kNotText},
        {"an unknown charset", typed(document, "text/html; charset=x-no-such-set"), Status::DocumentError,
         "Could Not Complete Request", Service::kNotText},
        {"folders 20,000 deep", text(nested), Status::DocumentError, "Could Not Complete Request", Service::kTooDeep},
    };
    // Replace mode must also leave the tree as it was, so it may not clear the bookmarks before
    // the reply has been accepted.
    for (Mode mode : {Mode::Keep, Mode::Replace}) {
        for (const Case& c : cases) {
            answer("get", c.reply);
            auto result = Service::importBookmarks(mode);
            EXPECT_EQ(result.status, c.status) << c.what;
            EXPECT_EQ(result.alertTitle(), c.title) << c.what;
            EXPECT_EQ(result.alertMessage(), c.message) << c.what;
            EXPECT_EQ(rows(), before) << c.what;
        }
    }

    // No server at all.
    const int port = test::LoopbackHttpServer::unusedPort();
    defaults().setString(Service::kHostKey, "127.0.0.1:" + std::to_string(port));
    auto result = Service::importBookmarks(Mode::Replace);
    EXPECT_EQ(result.status, Status::TransportError);
    EXPECT_EQ(result.alertMessage(), Service::kUnreadable);
    EXPECT_EQ(rows(), before);
}

// A document in another charset, declared by the reply's header or by the document itself, is read in it.
TEST_F(ImportServiceTest, AReplyIsReadInTheCharsetItDeclares) {
    test::haveImportAccount("K7QX2", "pw");
    const std::string meta = "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=ISO-8859-1\">\r\n";
    // These are Latin-1 bytes that are not valid UTF-8 by themselves. The literal is split after
    // \xDF because \xDFe would be read as a single longer hex escape.
    const std::string links = "<DL><p>\r\n<DT><H3>Caf\xE9s</H3>\r\n<DL><p>\r\n"
                              "<DT><A HREF=\"http://127.0.0.1/1\">Cr\xE8me</A>\r\n"
                              "<DT><A HREF=\"http://127.0.0.1/2\">Gr\xFC\xDF" "e</A>\r\n</DL><p>\r\n</DL><p>\r\n";
    // The second reply's header names no charset, so only the META line in the document can make
    // it readable.
    const std::vector<std::pair<std::string, Answer>> replies = {
        {"the header", typed(links, "text/html; charset=ISO-8859-1")},
        {"the document", typed("<!DOCTYPE NETSCAPE-Bookmark-file-1>\r\n" + meta + links, "text/html")},
    };
    for (const auto& [what, reply] : replies) {
        answer("get", reply);
        // Replace leaves the imported folder alone at the top. The count of 3 is the folder plus
        // its two links.
        auto result = Service::importBookmarks(Mode::Replace);
        EXPECT_EQ(result.status, Status::Imported) << what;
        EXPECT_EQ(result.alertMessage(), "The bookmarks were successfully imported (3 items).") << what;
        auto top = Bookmark::getInitialDataToDisplay(0);
        ASSERT_EQ(top.size(), 1u) << what;
        EXPECT_EQ(top[0].name(), "Cafés") << what;
        auto inside = Bookmark::getInitialDataToDisplay(top[0].bookmarkID());
        ASSERT_EQ(inside.size(), 2u) << what;
        EXPECT_EQ(inside[0].name(), "Crème") << what;
        EXPECT_EQ(inside[1].name(), "Grüße") << what;
    }
}

TEST_F(ImportServiceTest, AnImportStoresTheServicesTreeAndCountsIt) {
    test::haveImportAccount("K7QX2", "pw");
    // The service keeps a file this browser exported.
    int remote = addBookmark("Remote & co", 0, std::nullopt);
    addBookmark("ünïcode <1>", remote, "http://127.0.0.1/1?a&b");
    addBookmark("top", 0, "http://127.0.0.1/top");
    ExportBookmarks exporter;
    ASSERT_TRUE(exporter.createFile());
    ASSERT_TRUE(Bookmark::deleteAllBookmarks());
    answer("get", text(exporter.data()));
    // Added after the deletion, so Keep mode must leave it beside the imported tree.
    addBookmark("local", 0, "http://127.0.0.1/local");

    std::optional<Service::ImportResult> result;
    // The asynchronous form delivers its result through the main queue, which the test pumps until
    // the result arrives.
    Service::importBookmarksAsync(Mode::Keep, [&](Service::ImportResult r) { result = r; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, 10));
    EXPECT_EQ(result->status, Status::Imported);
    EXPECT_EQ(result->count, 3);
    EXPECT_EQ(result->alertTitle(), "");
    EXPECT_EQ(result->alertMessage(), "The bookmarks were successfully imported (3 items).");
    auto top = Bookmark::getInitialDataToDisplay(0);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].name(), "local");
    // Keep mode puts the service's tree inside an "Imported bookmarks" folder, after the existing
    // top-level item.
    EXPECT_EQ(top[1].name(), "Imported bookmarks");
    auto inside = Bookmark::getInitialDataToDisplay(top[1].bookmarkID());
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_EQ(inside[0].name(), "Remote & co");
    EXPECT_EQ(inside[1].url(), "http://127.0.0.1/top");
    auto deep = Bookmark::getInitialDataToDisplay(inside[0].bookmarkID());
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_EQ(deep[0].name(), "ünïcode <1>");
    EXPECT_EQ(deep[0].url(), "http://127.0.0.1/1?a&b");

    // Replace swaps the whole tree for the service's, so a fresh export must match the first one
    // byte for byte.
    auto replaced = Service::importBookmarks(Mode::Replace);
    EXPECT_EQ(replaced.count, 3);
    ExportBookmarks again;
    ASSERT_TRUE(again.createFile());
    EXPECT_EQ(again.data(), exporter.data());
}

}  // namespace

}  // namespace bookmark_import_service_test
