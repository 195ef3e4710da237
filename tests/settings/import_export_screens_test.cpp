// The Import / Export page and the import screens, drawn in a real window on a real database, with the import
// service played by a server on 127.0.0.1: what each row does, what lands in Documents and in the mail, and what
// the account and import forms store and say.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "../store/StoreScreenTest.h"
#include "SettingsTest.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "common/QuivenStrings.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/MailComposer.h"
#include "platform/ui/SegmentedControl.h"
#include "settings/BookmarkImportService.h"
#include "settings/BookmarkInportViewController.h"
#include "settings/BookmarkLoginView.h"
#include "settings/ImportBookmarksScrollView.h"
#include "settings/ImportExportViewController.h"
#include "settings/QuivenBrowserSettingsViewController.h"
#include "store/Bookmark.h"
#include "store/ExportBookmarks.h"

namespace import_export_screens_test {
using namespace quiven;
namespace fs = std::filesystem;
using Service = BookmarkImportService;

namespace {

// Shorthand for the standard user defaults shared by the page and the tests.
UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

// The page with the desktop's mail program replaced by a record of the mails handed to it.
class RecordingPage : public ImportExportViewController {
public:
    // mailProgram is what canSendMail answers. mailTaken is what sendMail returns, which lets a
    // test model a mail program that refuses the mail.
    bool mailProgram = true;
    bool mailTaken = true;
    struct Sent {
        std::string subject;
        std::vector<MailComposer::Attachment> attachments;
        std::vector<std::string> bytes;  // each attachment's file as it was when handed over
    };
    std::vector<Sent> sent;
    // Zero means the real clock. Any other value pins now(), which names the day's export file.
    std::time_t day = 0;

protected:
    bool canSendMail() override { return mailProgram; }
    bool sendMail(const MailComposer& mail, std::function<void()>) override {
        Sent s{mail.subject(), mail.attachments(), {}};
        // Each attachment's bytes are read at hand-over, because a test below checks that a
        // refused mail's attachment folder is removed afterward.
        for (const auto& a : mail.attachments()) s.bytes.push_back(test::readFile(a.path));
        sent.push_back(std::move(s));
        return mailTaken;
    }
    std::time_t now() override { return day ? day : std::time(nullptr); }
};

// Fixture with a loopback server standing in for the import service. It records every posted form
// and answers by the form's "a" field. An action with no reply set gets a 404, and the host key is
// pointed at the server.
class ImportExportScreensTest : public test::StoreScreenTest {
protected:
    void SetUp() override {
        StoreScreenTest::SetUp();
        server_.server().Post(Service::kPath, [this](const httplib::Request& req, httplib::Response& res) {
            // The handler runs on the server's thread, so the mutex guards replies_ and forms_,
            // which the test thread also uses.
            std::lock_guard lock(mutex_);
            std::map<std::string, std::string> form;
            // The request params are flattened into a map. When a name repeats, the last one read
            // is kept.
            for (const auto& [name, value] : req.params) form[name] = value;
            forms_.push_back(form);
            // A form with no "a" field looks up the empty action, which has no reply unless a test
            // sets one.
            auto reply = replies_.find(form["a"]);
            if (reply == replies_.end()) {
                res.status = 404;
                return;
            }
            res.set_content(reply->second, "text/html; charset=utf-8");
        });
        defaults().setString(Service::kHostKey, "127.0.0.1:" + std::to_string(server_.port()));
    }
    void TearDown() override {
        // Sheets left open are dismissed, so none outlive the test.
        for (auto& sheet : ActionSheet::visibleSheets()) sheet->dismissWithClickedButtonIndex(0, false);
        StoreScreenTest::TearDown();
    }

    void reply(const std::string& action, std::string body) {
        std::lock_guard lock(mutex_);
        replies_[action] = std::move(body);
    }
    std::vector<std::map<std::string, std::string>> forms() {
        // A copy is returned under the lock, so the caller can read it while the server keeps
        // appending.
        std::lock_guard lock(mutex_);
        return forms_;
    }
    // The tree's rows (the store's own root row aside), each with its folder's name.
    static std::vector<std::string> tree() {
        // Each row is name|url|parent name, with '-' for a folder that has no URL and 'root' when
        // no parent row exists. id > 1 skips the store's root, and id order is insertion order,
        // e.g. "Tools|-|Imported bookmarks".
        return queryTexts("SELECT name || '|' || IFNULL(url, '-') || '|' || "
                          "IFNULL((SELECT p.name FROM bookmark p WHERE p.id = b.parent), 'root') "
                          "FROM bookmark b WHERE b.id > 1 ORDER BY id");
    }
    static std::vector<std::string> rowLabels(const SettingsViewController& page) {
        std::vector<std::string> out;
        for (const auto& section : page.dataSourceArray())
            for (const auto& row : section.rows) out.push_back(row.label);
        return out;
    }
    static std::vector<std::string> alerts() {
        std::vector<std::string> out;
        for (const auto& a : AlertView::visibleAlerts())
            out.push_back(a->title().empty() ? a->message() : a->title() + ": " + a->message());
        return out;
    }
    static void dismissAlerts() {
        for (auto& a : AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    }
    // Waits for the service's answer to reach the screen (an alert, or the form changing).
    static bool settles(const std::function<bool()>& done) { return MainQueue::runUntil(done, 20); }

    // The import screens, opened from the page's first row.
    ImportBookmarksScrollView* openImport(ImportExportViewController& page) {
        page.selectRow(ImportExportViewController::kImportRow);
        // The callers assert the result is not null before using it.
        return topAs<ImportBookmarksScrollView>();
    }

    test::LoopbackHttpServer server_;
    std::mutex mutex_;
    std::map<std::string, std::string> replies_;
    std::vector<std::map<std::string, std::string>> forms_;
};

TEST_F(ImportExportScreensTest, TheSettingsRootOpensThePageWhoseResetRowShowsOnlyWithAWholeAccount) {
    auto root = present(std::make_shared<QuivenBrowserSettingsViewController>());
    root->view();
    // at() throws if the actions section is missing, failing the test.
    const auto& actions = root->dataSourceArray().at(QuivenBrowserSettingsViewController::Actions).rows;
    auto row = std::find_if(actions.begin(), actions.end(),
                            [](const SettingsRow& r) { return r.label == "Import/Export Bookmarks"; });
    ASSERT_NE(row, actions.end());
    root->selectRow({QuivenBrowserSettingsViewController::Actions, static_cast<std::size_t>(row - actions.begin())});
    auto* page = topAs<ImportExportViewController>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), "Import / Export");

    struct Case {
        std::string code, password;
        bool reset;
    };
    // Only a code together with a password counts as a whole account. The reset row then joins the
    // import row in section 0, making two rows instead of one.
    for (const Case& c : std::vector<Case>{{"", "", false}, {"K7QX2", "", false}, {"", "pw", false},
                                           {"K7QX2", "pw", true}}) {
        // The code lives in the user defaults and the password in the keychain, so each case sets
        // both before the page rebuilds its rows on appear.
        defaults().setString(kSTR_NSD_IMPORT_USERNAME, c.code);
        Keychain::shared().set(Service::kKeychainService, kSTR_NSD_IMPORT_PASSWORD, c.password);
        page->viewWillAppear(false);
        std::vector<std::string> expected{"Import Bookmarks", "Export Bookmarks: E-mail",
                                          "Export Bookmarks: iTunes Sharing"};
        if (c.reset) expected.insert(expected.begin() + 1, "Reset Import Password");
        EXPECT_EQ(rowLabels(*page), expected) << "code '" << c.code << "' password '" << c.password << "'";
        EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), c.reset ? 2u : 1u);
    }

    // Reset forgets the account and opens the account form for a new one.
    page->selectRow(ImportExportViewController::kResetRow);
    EXPECT_FALSE(Service::importAccountExists());
    EXPECT_FALSE(defaults().hasKey(kSTR_NSD_IMPORT_USERNAME));
    EXPECT_EQ(test::importPassword(), std::nullopt);
    auto* screens = topAs<ImportBookmarksScrollView>();
    ASSERT_NE(screens, nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<BookmarkLoginView>(screens->vc()));
}

TEST_F(ImportExportScreensTest, TheDocumentsExportWritesTheDaysFileOrSaysItCouldNot) {
    // The folder's name has characters that must be escaped in the HTML export, as the check on
    // the expected data shows.
    int folder = addBookmark("Work & <Play>", 0, std::nullopt);
    addBookmark("Caf\xC3\xA9", folder, "http://127.0.0.1/caf\xC3\xA9?a=1&b=2");
    auto page = present(std::make_shared<RecordingPage>());
    page->view();
    // 1 March 2026, midday: the name follows the local day.
    std::tm day{};
    // tm counts years from 1900 and months from zero, and tm_isdst -1 leaves daylight saving to
    // mktime. Midday keeps the local day the same whatever the zone.
    day.tm_year = 126, day.tm_mon = 2, day.tm_mday = 1, day.tm_hour = 12, day.tm_isdst = -1;
    page->day = std::mktime(&day);
    const fs::path file = Paths::documents() / "QuivenBookmarks_03012026.html";

    page->selectRow(ImportExportViewController::kDocumentsRow);
    // The expected export is built separately from the same store and compared byte for byte with
    // the saved file.
    ExportBookmarks expected;
    ASSERT_TRUE(expected.createFile());
    EXPECT_EQ(test::readFile(file), expected.data());
    EXPECT_NE(expected.data().find("Work &amp; &lt;Play&gt;"), std::string::npos);
    EXPECT_EQ(alerts(), std::vector<std::string>{"The file QuivenBookmarks_03012026.html was saved to the downloads directory"});
    dismissAlerts();

    // Later the same day the file is replaced, not added to.
    addBookmark("Later", 0, "http://127.0.0.1/later");
    // A second export on the same day writes the same name, so it replaces the file: the new
    // bookmark shows, and Documents still holds a single .html file.
    page->selectRow(ImportExportViewController::kDocumentsRow);
    EXPECT_NE(test::readFile(file).find("Later"), std::string::npos);
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(Paths::documents())) files += e.path().extension() == ".html";
    EXPECT_EQ(files, 1u);
    dismissAlerts();

    // Where the file cannot be written, the page never says it was saved.
    fs::remove(file);
    // A directory at the file's path makes the write fail. The page then shows the cannot-complete
    // title and never says the file was saved.
    fs::create_directory(file);
    page->selectRow(ImportExportViewController::kDocumentsRow);
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(AlertView::visibleAlerts()[0]->title(), kSTR_CANT_COMPLETE_REQUEST);
    EXPECT_EQ(AlertView::visibleAlerts()[0]->message().find("was saved"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(ImportExportScreensTest, TheMailExportAttachesTheFileOrSaysThereIsNoMailProgram) {
    addBookmark("News", 0, "http://127.0.0.1/news");
    // Attachment folders of earlier mails: one from two days ago goes at this export, a recent one stays.
    const fs::path old = Paths::tmp() / "mail-old", recent = Paths::tmp() / "mail-recent";
    fs::create_directories(old);
    fs::create_directories(recent);
    test::writeFile(old / "Quiven_Bookmarks.html", "old");
    // The old folder's time is set two days back, so this export removes it and keeps the recent
    // one.
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(48));
    auto mailFolders = [] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(Paths::tmp()))
            if (e.path().filename().string().starts_with("mail-")) names.insert(e.path().filename().string());
        return names;
    };
    auto page = present(std::make_shared<RecordingPage>());
    page->view();
    page->selectRow(ImportExportViewController::kMailRow);
    ASSERT_EQ(page->sent.size(), 1u);
    const auto& mail = page->sent[0];
    EXPECT_EQ(mail.subject, "Bookmark File");
    ASSERT_EQ(mail.attachments.size(), 1u);
    EXPECT_EQ(mail.attachments[0].mimeType, "text/html");
    EXPECT_EQ(mail.attachments[0].fileName, "Quiven_Bookmarks.html");
    EXPECT_EQ(fs::path(mail.attachments[0].path).filename(), "Quiven_Bookmarks.html");
    ExportBookmarks expected;
    ASSERT_TRUE(expected.createFile());
    // The bytes handed to the mail program equal a fresh export of the same store.
    EXPECT_EQ(mail.bytes[0], expected.data());
    EXPECT_TRUE(alerts().empty());
    // Nothing lands in Documents by mailing.
    EXPECT_TRUE(fs::is_empty(Paths::documents()));
    const auto afterMail = mailFolders();
    const std::string attached = fs::path(mail.attachments[0].path).parent_path().filename().string();
    // After mailing, the old folder is gone, the recent one stays, and one new folder holds this
    // mail's attachment.
    EXPECT_EQ(afterMail, (std::set<std::string>{"mail-recent", attached}));

    const std::string noMail =
        "Could not send bookmark file: The device must be setup with a mail account to send the bookmark file.  "
        "Please go to the device settings page and create a mail account.";
    page->mailProgram = false;
    // With no mail program the alert is shown, and nothing further reaches sendMail: the count
    // stays at 1.
    page->selectRow(ImportExportViewController::kMailRow);
    EXPECT_EQ(alerts(), std::vector<std::string>{noMail});
    EXPECT_EQ(page->sent.size(), 1u);
    dismissAlerts();
    // A mail program that does not take the mail is told the same way.
    page->mailProgram = true;
    page->mailTaken = false;
    // A refused mail gives the same alert, and its attachment folder is removed, so the set of
    // mail folders matches the one after the first mail.
    page->selectRow(ImportExportViewController::kMailRow);
    EXPECT_EQ(alerts(), std::vector<std::string>{noMail});
    // A mail not taken leaves no attachment behind.
    EXPECT_EQ(mailFolders(), afterMail);
}

TEST_F(ImportExportScreensTest, TheAccountFormChecksItsFieldsAndMovesOnOnlyWithAnAccountTheServiceMade) {
    auto page = present(std::make_shared<ImportExportViewController>());
    page->view();
    auto* screens = openImport(*page);
    ASSERT_NE(screens, nullptr);
    EXPECT_EQ(screens->title(), "Bookmark Import");
    auto login = std::dynamic_pointer_cast<BookmarkLoginView>(screens->vc());
    ASSERT_TRUE(login);
    // The form's buttons stand in the bar.
    ASSERT_TRUE(screens->navigationItem().rightBarButtonItem());
    EXPECT_EQ(screens->navigationItem().rightBarButtonItem()->title(), "Create");
    EXPECT_EQ(screens->navigationItem().leftBarButtonItem()->title(), "Cancel");

    // With every field empty, the local check refuses before any request.
    login->didPressLogin();
    EXPECT_EQ(alerts(), std::vector<std::string>{"All fields are required"});
    dismissAlerts();
    login->pass1()->setText("se&cret");
    login->pass2()->setText("secret");
    // A mismatch clears both password fields. Neither local refusal sends a form to the service.
    login->didPressLogin();
    EXPECT_EQ(alerts(), std::vector<std::string>{"The passwords do not match"});
    EXPECT_EQ(login->pass1()->text(), "");
    EXPECT_EQ(login->pass2()->text(), "");
    dismissAlerts();
    EXPECT_TRUE(forms().empty());

    // A reply too short to be a code: nothing stored, the form stays.
    reply("create", "0");
    login->pass1()->setText("se&cret");
    login->pass2()->setText("se&cret");
    login->didPressLogin();
    // A loading sheet stays up while the request is in flight and is gone once the answer arrives.
    EXPECT_TRUE(login->loadingActionSheet() && login->loadingActionSheet()->isVisible());
    ASSERT_TRUE(settles([] { return !AlertView::visibleAlerts().empty(); }));
    EXPECT_EQ(alerts(), std::vector<std::string>{"Could not connect to server. Please try again later"});
    EXPECT_FALSE(login->loadingActionSheet());
    EXPECT_EQ(screens->vc(), login);
    EXPECT_FALSE(Service::importAccountExists());
    dismissAlerts();

    // The service makes an account but a locked keyring will not keep its password: said as such, the form stays.
    Keychain::install(std::make_unique<test::RefusingKeychain>());
    reply("create", "K7QX2");
    login->didPressLogin();
    ASSERT_TRUE(settles([] { return !AlertView::visibleAlerts().empty(); }));
    EXPECT_EQ(alerts(), std::vector<std::string>{Service::kPasswordNotKept});
    EXPECT_EQ(screens->vc(), login);
    EXPECT_FALSE(Service::importAccountExists());
    dismissAlerts();
    Keychain::useMemoryKeychain();
    login->pass1()->setText("se&cret");
    login->pass2()->setText("se&cret");

    login->didPressLogin();
    // Success swaps the form for the import screen, prefilled with the service's code.
    ASSERT_TRUE(settles([&] { return screens->vc() != login; }));
    auto import = std::dynamic_pointer_cast<BookmarkInportViewController>(screens->vc());
    ASSERT_TRUE(import);
    EXPECT_EQ(import->keycode()->text(), "K7QX2");
    EXPECT_EQ(test::importPassword(), "se&cret");
    EXPECT_FALSE(defaults().hasKey(kSTR_NSD_IMPORT_PASSWORD));
    // The password reaches the service exactly as typed, "&" included, and is kept only in the
    // keychain, not in the defaults.
    EXPECT_EQ(forms().back().at("p"), "se&cret");
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(ActionSheet::visibleSheets().empty());
    // Back on the page, the account can be reset.
    nav_->popViewControllerAnimated(false);
    EXPECT_EQ(rowLabels(*page).at(1), "Reset Import Password");
}

TEST_F(ImportExportScreensTest, AnImportKeepsOrReplacesAndAFailedOneChangesNothing) {
    // With a code and password already stored, the import screen opens directly instead of the
    // account form.
    test::haveImportAccount("K7QX2", "pw");
    addBookmark("Mine", 0, "http://127.0.0.1/mine");
    // The document holds a folder with one link, plus one top-level link: three items in all.
    // "&amp;" in a title is stored unescaped as "T & U".
    const std::string document =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n<DT><H3 ADD_DATE=\"1\">Tools</H3>\n<DL><p>\n"
        "<DT><A HREF=\"http://127.0.0.1/t\" ADD_DATE=\"2\">T &amp; U</A>\n</DL><p>\n"
        "<DT><A HREF=\"http://127.0.0.1/top\">Top</A>\n</DL><p>\n";
    auto page = present(std::make_shared<ImportExportViewController>());
    page->view();
    auto* screens = openImport(*page);
    ASSERT_NE(screens, nullptr);
    auto import = std::dynamic_pointer_cast<BookmarkInportViewController>(screens->vc());
    ASSERT_TRUE(import);
    EXPECT_EQ(import->keycode()->text(), "K7QX2");
    // Segment 0, keeping the existing bookmarks, is selected at first.
    EXPECT_EQ(import->keepOrDelete()->selectedSegmentIndex(), 0);
    // Notifications recorded so far are discarded, so only those posted by the import are checked.
    posted_.take();

    // Keep: everything goes into a new folder, the bar follows, the count is told.
    reply("get", document);
    import->importButton()->tap();
    EXPECT_TRUE(import->loadingActionSheet());
    ASSERT_TRUE(settles([] { return !AlertView::visibleAlerts().empty(); }));
    EXPECT_EQ(alerts(), std::vector<std::string>{"The bookmarks were successfully imported (3 items)."});
    // Keeping leaves "Mine" in place and puts the whole import inside a new "Imported bookmarks"
    // folder at the root.
    EXPECT_EQ(tree(), (std::vector<std::string>{"Mine|http://127.0.0.1/mine|root", "Imported bookmarks|-|root",
                                                "Tools|-|Imported bookmarks", "T & U|http://127.0.0.1/t|Tools",
                                                "Top|http://127.0.0.1/top|Imported bookmarks"}));
    EXPECT_EQ(posted_.take(), std::vector<std::string>{"resetBookmarkBar"});
    // The fetch sends the stored code and password with action "get".
    EXPECT_EQ(forms().back(), (std::map<std::string, std::string>{{"a", "get"}, {"code", "K7QX2"}, {"p", "pw"}}));
    EXPECT_TRUE(ActionSheet::visibleSheets().empty());
    dismissAlerts();

    // Replace with the service's error: shown whole, and the tree is as it was.
    const auto before = tree();
    import->keepOrDelete()->tapSegment(BookmarkInportViewController::kReplaceSegment);
    // A service error is shown whole, and an empty body is reported as nothing to import. Either
    // way the tree is unchanged and no bar reset is posted.
    for (const std::string& failure : {std::string("Error: no such account"), std::string("")}) {
        reply("get", failure);
        import->didPressInport();
        ASSERT_TRUE(settles([] { return !AlertView::visibleAlerts().empty(); }));
        if (failure.empty())
            EXPECT_EQ(alerts(), std::vector<std::string>{
                                    "Could Not Complete Request: No bookmarks were found to import. Nothing was changed."});
        else
            EXPECT_EQ(alerts(), std::vector<std::string>{"Could Not Complete Request: Error: no such account"});
        EXPECT_EQ(tree(), before);
        EXPECT_TRUE(posted_.take().empty());
        dismissAlerts();
    }

    // Replace with a document: only its items are left.
    reply("get", document);
    import->didPressInport();
    ASSERT_TRUE(settles([] { return !AlertView::visibleAlerts().empty(); }));
    // Replacing drops "Mine" and puts the imported items straight at the root, with no wrapping
    // folder.
    EXPECT_EQ(tree(), (std::vector<std::string>{"Tools|-|root", "T & U|http://127.0.0.1/t|Tools",
                                                "Top|http://127.0.0.1/top|root"}));
    EXPECT_EQ(posted_.take(), std::vector<std::string>{"resetBookmarkBar"});
}

// While the service's host is a placeholder, creating an account, importing and changing the password each say
// which setting is missing, before any sheet goes up; nothing is stored or changed.
TEST_F(ImportExportScreensTest, EveryActionOfTheServiceNamesAnUnsetHost) {
    // A host ending in ".invalid" is treated as unset, so every action stops before any request is
    // made.
    defaults().setString(Service::kHostKey, "www.quiven.invalid");
    const std::string unset = "Address Not Set: The address of the bookmark import service is not set. Give it as the "
                              "setting \"bookmarkImportHost\" in " +
                              (Paths::preferences() / "defaults.plist").string() + " while the browser is closed.";
    auto page = present(std::make_shared<ImportExportViewController>());
    page->view();
    auto* screens = openImport(*page);
    ASSERT_NE(screens, nullptr);
    auto login = std::dynamic_pointer_cast<BookmarkLoginView>(screens->vc());
    ASSERT_TRUE(login);
    login->pass1()->setText("se&cret");
    login->pass2()->setText("se&cret");
    login->didPressLogin();
    // The account form shows the unset-host alert without putting up its loading sheet.
    EXPECT_EQ(alerts(), std::vector<std::string>{unset});
    EXPECT_FALSE(login->loadingActionSheet());
    EXPECT_FALSE(Service::importAccountExists());
    dismissAlerts();
    // The screens are left, so reopening them after an account exists shows the import form
    // instead.
    nav_->popViewControllerAnimated(false);

    test::haveImportAccount("K7QX2", "old pw");
    addBookmark("Mine", 0, "http://127.0.0.1/mine");
    const auto before = tree();
    screens = openImport(*page);
    ASSERT_NE(screens, nullptr);
    auto import = std::dynamic_pointer_cast<BookmarkInportViewController>(screens->vc());
    ASSERT_TRUE(import);
    import->importButton()->tap();
    EXPECT_EQ(alerts(), std::vector<std::string>{unset});
    EXPECT_FALSE(import->loadingActionSheet());
    dismissAlerts();

    Dictionary info;
    info.set("token", std::string("n&w=pw"));
    // A password change from the dialog is refused the same way, and no sheet appears.
    NotificationCenter::defaultCenter().postNotificationName("importPasswordReset", {}, info);
    EXPECT_EQ(alerts(), std::vector<std::string>{unset});
    EXPECT_TRUE(ActionSheet::visibleSheets().empty());
    dismissAlerts();
    // The queue runs briefly to show no late alert, password change or tree change arrives.
    MainQueue::runFor(0.3);
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(test::importPassword(), "old pw");
    EXPECT_EQ(tree(), before);
}

TEST_F(ImportExportScreensTest, ThePasswordChangeFromTheDialogReachesTheServiceAndIsStoredOnItsYes) {
    test::haveImportAccount("K7QX2", "old pw");
    auto page = present(std::make_shared<ImportExportViewController>());
    page->view();
    Dictionary info;
    for (const auto& [answer, stored, told] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"0", "old pw", "Password could not be changed"}, {"1", "n&w=pw", "Password changed"}}) {
        reply("change", answer);
        // The token contains '&' and '=', so the check on the sent form shows it reaches the
        // service intact.
        info.set("token", std::string("n&w=pw"));
        NotificationCenter::defaultCenter().postNotificationName("importPasswordReset", {}, info);
        auto sheets = ActionSheet::visibleSheets();
        ASSERT_EQ(sheets.size(), 1u);
        // The updating sheet is visible as soon as the notification is posted, before the reply
        // arrives.
        EXPECT_EQ(sheets[0]->title(), "Updating password...");
        ASSERT_TRUE(settles([] { return !AlertView::visibleAlerts().empty(); }));
        EXPECT_EQ(alerts(), std::vector<std::string>{told});
        EXPECT_EQ(test::importPassword(), stored);
        EXPECT_TRUE(ActionSheet::visibleSheets().empty());
        EXPECT_EQ(forms().back(),
                  (std::map<std::string, std::string>{{"a", "change"}, {"u", "K7QX2"}, {"p", "old pw"}, {"np", "n&w=pw"}}));
        dismissAlerts();
    }
}

}  // namespace

}  // namespace import_export_screens_test
