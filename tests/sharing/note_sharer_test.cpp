// The note service's sharer against a loopback note service answered by our own processors: the exact bytes of
// the version check and the sign-in, the note a save creates (decoded field by field, its markup compared whole),
// the login form's check, and every way a save can fail ending in one report the user reads.
#include <gtest/gtest.h>

#include <thrift/TApplicationException.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "NoteServiceFake.h"
#include "ServiceSharerTest.h"
#include "ServiceTestSupport.h"
#include "TestSupport.h"
#include "notesvc/client/NoteSvcServiceSettings.h"
#include "notesvc/schema/Errors.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"
#include "sharing/core/Digest.h"
#include "sharing/core/ShareActivityIndicator.h"
#include "LoopbackHttpServer.h"
#include "sharing/services/notes/ShareEvernote.h"

using namespace quiven;
using namespace quiven::test;
using notesvc::test::bytesOf;
using notesvc::test::hex;
using notesvc::test::toHex;
using notesvc::test::operator+;
using notesvc::test::NoteServer;
using notesvc::test::notebook;

namespace {

class NoteSharerTest : public ServiceSharerTest {
protected:
    // SetUp runs the base fixture first, then points both store addresses at server_, so every
    // call the sharer makes lands on the loopback service. The consumer key and secret set here
    // are the exact strings the sign-in test expects in the authenticate bytes. The XML host feeds
    // the DOCTYPE that header() expects.
    void SetUp() override {
        ServiceSharerTest::SetUp();
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setString(NoteSvcServiceSettings::kUserStoreURLKey, server_.url("/user"));
        defaults.setString(NoteSvcServiceSettings::kNoteStoreURLBaseKey, server_.url("/note/"));
        defaults.setString(NoteSvcServiceSettings::kConsumerKeyKey, "quiven-key");
        defaults.setString(NoteSvcServiceSettings::kConsumerSecretKey, "quiven-secret");
        defaults.setString(NoteSvcServiceSettings::kXMLHostKey, "xml.example");
        // Two notebooks are marked default and a non-default one comes first. The save test
        // expects "nb-default", so among two defaults the earlier one is chosen, and list position
        // alone does not decide.
        server_.service->notebooks = {notebook("nb-other", false), notebook("nb-default", true),
                                      notebook("nb-late", true)};
    }

    // Stores the credentials under the sharer's class name, the same keys the login-form tests
    // read back. A save can then sign in without going through the form.
    static void storeLogin(const std::string& user, const std::string& password) {
        Share::setAuthValue(user, "username", ShareEvernote::kClassName);
        Share::setAuthValue(password, "password", ShareEvernote::kClassName);
    }
    // Dismisses each visible alert through its cancel button without animation. The short
    // main-queue run lets the dismissals land before the next case looks for alerts.
    static void clearAlerts() {
        for (auto& alert : AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        MainQueue::runFor(0.05);
    }
    // Joins every visible alert as "title: message", separated by " | ", and gives "" when none is
    // shown. Tests compare the whole string, so an extra or missing alert fails them.
    static std::string shownAlerts() {
        std::string all;
        for (auto& alert : AlertView::visibleAlerts()) all += (all.empty() ? "" : " | ") + alert->title() + ": " + alert->message();
        return all;
    }
    // Sends the item with the stored login and waits for the one report.
    std::vector<std::string> save(const ShareItem& item) {
        // Notifications are recorded from before the send, so the start report cannot be missed.
        SharerNotifications notes;
        auto sharer = std::make_shared<ShareEvernote>();
        sharer->setItem(item);
        EXPECT_TRUE(sharer->send());
        // Two reports are expected, a start and then a finish or fail, within 20 seconds.
        EXPECT_TRUE(waitFor([&] { return notes.seen.size() >= 2; }, 20));
        // The short run after the second report lets alerts raised with it appear before callers
        // read them. lastSharer_ keeps the sharer alive until the next save replaces it.
        MainQueue::runFor(0.1);
        lastSharer_ = sharer;
        return notes.seen;
    }
    static std::string header() {
        // Every note's content begins with this fixed text; its DOCTYPE host comes from
        // kXMLHostKey set in SetUp. Expected contents are header() + body + "</en-note>".
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE en-note SYSTEM \"http://xml.example/pub/enml2.dtd\">"
               "<en-note style=\"word-wrap: break-word; -webkit-nbsp-mode: space; -webkit-line-break: "
               "after-white-space;\">";
    }

    // Records each request as a (path, body) pair in arrival order. Its service part holds the
    // notebooks, the created notes, the tokens seen and the failure switches that tests change
    // between cases.
    NoteServer server_;
    std::shared_ptr<ShareEvernote> lastSharer_;
};

TEST_F(NoteSharerTest, SignInSendsTheVersionCheckThenTheLoginExactly) {
    // Called statically, with no form or UI, so only the two sign-in calls reach the server;
    // "token-1" is what the loopback service hands back.
    auto result = ShareEvernote::getAuthenticationResult("alice", "s3cret");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->authenticationToken(), "token-1");
    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].first, "/user");
    // Non-strict header: name, call, sequence 0; then the client name and the protocol version 1.16.
    EXPECT_EQ(toHex(bytesOf(requests[0].second)),
              toHex(hex("0000000C") + bytesOf("checkVersion") + hex("01 00000000") + hex("0B 0001 0000000F") +
                    bytesOf("Sharing NoteSvc") + hex("06 0002 0001") + hex("06 0003 0010") + hex("00")));
    // The authenticate call carries, in order, the user, the password and the consumer key and
    // secret from SetUp, each after its field header and length, then the end of the argument
    // struct.
    EXPECT_EQ(toHex(bytesOf(requests[1].second)),
              toHex(hex("0000000C") + bytesOf("authenticate") + hex("01 00000000") + hex("0B 0001 00000005") +
                    bytesOf("alice") + hex("0B 0002 00000006") + bytesOf("s3cret") + hex("0B 0003 0000000A") +
                    bytesOf("quiven-key") + hex("0B 0004 0000000D") + bytesOf("quiven-secret") + hex("00")));
}

TEST_F(NoteSharerTest, TheLoginFormKeepsOnlyAProvenLogin) {
    Sharer::shareItem<ShareEvernote>(ShareItem::URL("http://example.com/a", "A"));
    // Gives the top view controller of the current navigation controller when it is a
    // ShareFormController, and null otherwise. Later checks compare its result by identity to tell
    // whether the same form is still shown.
    auto form = [] {
        auto current = Share::currentHelper().currentView();
        auto* nav = current ? current->asNavigationController() : nullptr;
        return nav && !nav->viewControllers().empty()
                   ? std::dynamic_pointer_cast<ShareFormController>(nav->viewControllers().back())
                   : nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return form() != nullptr; }));
    auto login = form();
    EXPECT_EQ(login->sections().at(0).rows.at(0).label, "Username");
    EXPECT_EQ(login->sections().at(0).rows.at(1).label, "Password");
    EXPECT_EQ(login->sections().at(0).footer, "Create a free account at notesvc.quiven.invalid");
    // The same form object is reused across cases, so each field is cleared before typing. Tapping
    // the right bar button submits the login.
    auto logIn = [&](const std::string& user, const std::string& password) {
        login->cellAt({0, 0})->getTextField()->clear();
        login->cellAt({0, 0})->getTextField()->typeText(user);
        login->cellAt({0, 1})->getTextField()->clear();
        login->cellAt({0, 1})->getTextField()->typeText(password);
        login->navigationItem().rightBarButtonItem()->tap();
    };

    // Each failure says what happened, in one alert; nothing is kept and the form stays.
    auto userErrorOn = [](int code, const std::string& parameter) {
        // Captures code and parameter by value, so the returned thrower stays valid in the case
        // table after userErrorOn returns.
        return [code, parameter] {
            NoteSvcUserException e;
            e.setErrorCode(code);
            e.setParameter(parameter);
            throw e;
        };
    };
    const std::string userStore = server_.url("/user");
    struct LoginCase {
        const char* name;
        std::string password;
        bool versionAccepted;
        int status;                        // forced on every call, 0 for none
        std::function<void()> failure;     // thrown by the sign-in
        std::string address;               // of the user store, "" for the service's
        std::string alert;
    };
    const std::string unreachable = "Login Error: Evernote could not be reached. Please try again later.";
    const std::string serverError = "Login Error: Evernote reported an error. Please try again later.";
    // Code 9 on authenticationToken reads as a password mismatch, while code 3 on User.active
    // names the parameter and "Permission Denied". Status 500 and a service exception share one
    // message. The last case moves the user store address off the server and expects the
    // unreachable alert.
    const LoginCase cases[] = {
        {"refused version", "s3cret", false, 0, nullptr, "", "NoteSvc Error: NoteSvc Version is too old."},
        {"wrong password", "wrong", true, 0, nullptr, "", "Login Error: Your username and password did not match"},
        {"expired sign-in", "s3cret", true, 0, userErrorOn(9, "authenticationToken"), "",
         "Login Error: Your username and password did not match"},
        {"another refusal", "s3cret", true, 0, userErrorOn(3, "User.active"), "",
         "Login Error: Evernote Error on User.active: Permission Denied"},
        {"status 500", "s3cret", true, 500, nullptr, "", serverError},
        {"service exception", "s3cret", true, 0, [] { throw NoteSvcSystemException(); }, "", serverError},
        {"no reply", "s3cret", true, 0, nullptr, "http://127.0.0.1:9/user", unreachable},
    };
    // Each case sets every switch, so none inherits the previous case's failure. failingOperation
    // is only named when the case has something to throw.
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.name);
        server_.service->versionAccepted = c.versionAccepted;
        server_.forcedStatus = c.status;
        server_.service->failingOperation = c.failure ? "authenticate" : "";
        server_.service->failure = c.failure;
        UserDefaults::standardUserDefaults().setString(NoteSvcServiceSettings::kUserStoreURLKey,
                                                       c.address.empty() ? userStore : c.address);
        logIn("alice", c.password);
        // Waits up to 20 seconds for the alert, then checks its exact text. The same form object
        // must still be on top, and neither username nor password may be stored.
        ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().empty(); }, 20));
        MainQueue::runFor(0.1);
        EXPECT_EQ(shownAlerts(), c.alert);
        clearAlerts();
        EXPECT_EQ(form(), login);
        EXPECT_FALSE(Share::getAuthValueForKey("username", ShareEvernote::kClassName));
        EXPECT_FALSE(Share::getAuthValueForKey("password", ShareEvernote::kClassName));
    }
    // Resets the switches and the user store address so the final, correct login meets a normal
    // service.
    server_.service->versionAccepted = true;
    server_.forcedStatus = 0;
    server_.service->failure = nullptr;
    UserDefaults::standardUserDefaults().setString(NoteSvcServiceSettings::kUserStoreURLKey, userStore);

    // The right login is kept, and the share form follows with the title and tags.
    logIn("alice", "s3cret");
    // Success shows up as a different form object on top. If the wait times out, the streamed
    // shownAlerts shows which unexpected alert came instead.
    ASSERT_TRUE(waitFor([&] { return form() && form() != login; }, 20)) << shownAlerts();
    EXPECT_EQ(Share::getAuthValueForKey("username", ShareEvernote::kClassName), "alice");
    EXPECT_EQ(Share::getAuthValueForKey("password", ShareEvernote::kClassName), "s3cret");
    // The share form that follows is prefilled with the item's title "A" and empty tags.
    EXPECT_EQ(form()->formValues(), (Dictionary{{"title", "A"}, {"tags", ""}}));
}

// A login cancelled while the service checks it: its answer, right or wrong, shows nothing, keeps nothing and leaves
// the sharing screen shown by then alone.
TEST_F(NoteSharerTest, ACancelledLoginsAnswerIsDropped) {
    auto form = [] {
        auto current = Share::currentHelper().currentView();
        auto* nav = current ? current->asNavigationController() : nullptr;
        return nav && !nav->viewControllers().empty()
                   ? std::dynamic_pointer_cast<ShareFormController>(nav->viewControllers().back())
                   : nullptr;
    };
    // A wrong login, a right one, and a version the service refuses.
    const struct {
        const char* password;
        bool versionAccepted;
        // Counts the requests each check makes: 2 (version, then login) when the version is
        // accepted, 1 when it is refused, because the login is then never sent.
        std::size_t calls;
    } cases[] = {{"wrong", true, 2}, {"s3cret", true, 2}, {"s3cret", false, 1}};
    for (const auto& c : cases) {
        const char* password = c.password;
        SCOPED_TRACE(std::string(password) + (c.versionAccepted ? "" : ", version refused"));
        server_.service->versionAccepted = c.versionAccepted;
        // Earlier cases' requests stay recorded, so this count lets the wait below cover only this
        // case's calls.
        const std::size_t asked = server_.requests().size();
        Sharer::shareItem<ShareEvernote>(ShareItem::URL("http://example.com/a", "A"));
        ASSERT_TRUE(waitFor([&] { return form() != nullptr; }));
        auto login = form();
        login->cellAt({0, 0})->getTextField()->typeText("alice");
        login->cellAt({0, 1})->getTextField()->typeText(password);
        login->navigationItem().rightBarButtonItem()->tap();
        // Cancel is tapped straight after submit, so the check is still running when the form goes
        // away.
        login->navigationItem().leftBarButtonItem()->tap();  // Cancel, while the check runs
        ASSERT_TRUE(waitFor([] { return Share::currentHelper().currentView() == nullptr; }));

        // A second share opens a new screen before the cancelled check answers. That screen, saved
        // as next, must survive the late answer.
        Sharer::shareItem<ShareEvernote>(ShareItem::URL("http://example.com/b", "B"));
        ASSERT_TRUE(waitFor([&] { return form() != nullptr; }));
        auto next = Share::currentHelper().currentView();
        // The check itself runs to its end (version, then login); its answer must change nothing.
        ASSERT_TRUE(waitFor([&] { return server_.requests().size() >= asked + c.calls; }, 20));
        MainQueue::runFor(0.3);
        EXPECT_EQ(shownAlerts(), "");
        EXPECT_EQ(Share::currentHelper().currentView(), next);
        EXPECT_FALSE(Share::getAuthValueForKey("username", ShareEvernote::kClassName));
        clearScreens();
        clock_.advance(5);
    }
}

TEST_F(NoteSharerTest, APageBecomesANoteInTheDefaultNotebook) {
    storeLogin("alice", "s3cret");
    // The URL and title contain &, <, > and ", so escaping is checked in the href, the link text
    // and the heading. The tags have a doubled blank and a trailing blank.
    ShareItem item = ShareItem::URL("http://example.com/q?a=1&b=<2>", "Q&A <b>bold</b> \"quoted\"");
    item.setTags("news  web ");
    item.setText("It's 1 < 2");
    EXPECT_EQ(save(item), (std::vector<std::string>{"start", "finish"})) << shownAlerts();

    // The service's records are read under its mutex, since the server side fills them from its
    // own thread.
    std::lock_guard lock(server_.service->mutex);
    ASSERT_EQ(server_.service->created.size(), 1u);
    const NoteSvcNote& note = server_.service->created[0];
    EXPECT_EQ(note.title(), "Q&A <b>bold</b> \"quoted\"");
    EXPECT_EQ(note.notebookGuid(), "nb-default");
    // Empty names between the blanks are not sent: the service would refuse the note.
    EXPECT_EQ(note.tagNames(), (std::vector<std::string>{"news", "web"}));
    // The heading links the title to the URL, a paragraph repeats the URL as its own link text,
    // and a last paragraph holds the text. &, <, >, " and ' all become entities, both in the
    // attribute and in the text.
    EXPECT_EQ(note.content(),
              header() +
                  "<h1><a href=\"http://example.com/q?a=1&amp;b=&lt;2&gt;\">Q&amp;A &lt;b&gt;bold&lt;/b&gt; "
                  "&quot;quoted&quot;</a></h1>"
                  "<p><a href=\"http://example.com/q?a=1&amp;b=&lt;2&gt;\">http://example.com/q?a=1&amp;b=&lt;2&gt;</a></p>"
                  "<p>It&apos;s 1 &lt; 2</p></en-note>");
    ASSERT_TRUE(note.attributes());
    // The note's source URL keeps the raw URL, not the escaped form used in the markup. A page
    // note sends an empty resource list rather than leaving the field unset.
    EXPECT_EQ(note.attributes()->sourceURL(), "http://example.com/q?a=1&b=<2>");
    EXPECT_TRUE(note.resourcesIsSet());
    EXPECT_TRUE(note.resources()->empty());
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The creation time is whole seconds expressed in milliseconds (divisible by 1000) and within
    // one minute of the test's clock.
    EXPECT_EQ(note.created() % 1000, 0);
    EXPECT_NEAR(static_cast<double>(note.created()), static_cast<double>(now), 60'000);
    // A fresh sign-in for the save; the token reaches both note-store calls.
    EXPECT_EQ(server_.service->tokens, (std::vector<std::string>{"token-1", "token-1"}));
    // Two /user calls (version check and sign-in) come first, then two note-store calls under the
    // shard "s7" returned by the sign-in.
    std::vector<std::string> paths;
    for (auto& r : server_.requests()) paths.push_back(r.first);
    EXPECT_EQ(paths, (std::vector<std::string>{"/user", "/user", "/note/s7", "/note/s7"}));
}

// What pages and typed tags hold that the service refuses a whole note for: control characters in the title or
// text, a title longer than the service takes or made of blanks, tag names with "," or too long. The note is made to
// fit (the service fake refuses as the service does), and the heading keeps the page's whole title.
TEST_F(NoteSharerTest, NotesAreMadeToFitTheServiceRules) {
    // 250 ASCII bytes plus ten three-byte characters: 260 characters in all. The expected title
    // keeps 250 + 5 = 255 characters and cuts between whole characters. The 300 two-byte accents
    // likewise keep 255 characters, which is 510 bytes.
    const std::string longTitle = std::string(250, 'x') + "日本語の長いタイトル";
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
    struct Case {
        const char* name;
        std::string title, text, tags;
        std::string noteTitle;
        std::optional<std::vector<std::string>> noteTags;
        // A noteTags of nullopt means the tag field is not sent at all.
        std::string body;  // the content between the header and the end
    };
    const std::string link = "<p><a href=\"http://example.com/\">http://example.com/</a></p>";
    auto heading = [](const std::string& escaped) {
        return "<h1><a href=\"http://example.com/\">" + escaped + "</a></h1>";
    };
    // Control characters: \x07 is dropped; \t and \r\n each become one space in the title, while
    // the heading keeps them as &#9; and &#10;. Blank-only titles become "Untitled" and lose their
    // heading. Edge blanks, including no-break and ideographic spaces, are trimmed from the title
    // only. Tags split on blanks and commas, the repeated "two" is sent once, 150 t's are cut to
    // 100, and commas alone send no tag field.
    const Case cases[] = {
        {"control characters", "Bell\x07 and\tTab\r\nLine", "a\x01" "b\x0B" "c\x1F" "d\x0C", "",
         "Bell and Tab Line", std::nullopt, heading("Bell and&#9;Tab&#10;Line") + link + "<p>abcd</p>"},
        {"a title cut on a character", longTitle, "", "", std::string(250, 'x') + "日本語の長", std::nullopt,
         heading(longTitle) + link},
        {"300 two-byte characters", accents, "", "", accents.substr(0, 510), std::nullopt, heading(accents) + link},
        {"blanks only", " \t \xC2\xA0", "", "", "Untitled", std::nullopt, link},
        {"blanks at the ends", "\xC2\xA0 Padded \xE3\x80\x80", "", "", "Padded", std::nullopt,
         heading("\xC2\xA0 Padded \xE3\x80\x80") + link},
        {"tags with commas", "T", "", "two,three  four, two", "T",
         std::vector<std::string>{"two", "three", "four"}, heading("T") + link},
        {"a long tag", "T", "", std::string(150, 't') + " ok", "T",
         std::vector<std::string>{std::string(100, 't'), "ok"}, heading("T") + link},
        {"commas only", "T", "", ",, ,", "T", std::nullopt, heading("T") + link},
    };
    storeLogin("alice", "s3cret");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShareItem item = ShareItem::URL("http://example.com/", c.title);
        // Text and tags are only set when the case has them, so empty cases test the item's
        // defaults.
        if (!c.text.empty()) item.setText(c.text);
        if (!c.tags.empty()) item.setTags(c.tags);
        EXPECT_EQ(save(item), (std::vector<std::string>{"start", "finish"})) << shownAlerts();
        clearAlerts();
        std::lock_guard lock(server_.service->mutex);
        ASSERT_FALSE(server_.service->created.empty());
        // The note is copied and the list cleared before the checks, so the next case's back() is
        // its own note.
        const NoteSvcNote note = server_.service->created.back();
        server_.service->created.clear();
        EXPECT_EQ(note.title(), c.noteTitle);
        EXPECT_EQ(note.tagNames(), c.noteTags);
        EXPECT_EQ(note.content(), header() + c.body + "</en-note>");
    }
}

// The shard id comes from the service's sign-in reply: whatever it holds, the note-store calls, which carry the
// token, go to one path segment below the configured address.
TEST_F(NoteSharerTest, TheShardIdIsOnePathSegmentOfTheNoteStoreAddress) {
    // "/", "?", "#" and the space are percent-encoded, and "." and ".." are encoded whole as %2E,
    // so no shard value can climb out of or leave the one segment under /note/.
    const struct {
        const char* shard;
        const char* path;
    } cases[] = {
        {"s7", "/note/s7"},
        {"../../x", "/note/..%2F..%2Fx"},
        {"..", "/note/%2E%2E"},
        {".", "/note/%2E"},
        {"a/b?c#d e", "/note/a%2Fb%3Fc%23d%20e"},
    };
    storeLogin("alice", "s3cret");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shard);
        server_.service->shardId = c.shard;
        // Clears the recorded requests, so the path list below holds only this save's calls.
        server_.forget();
        EXPECT_EQ(save(ShareItem::URL("http://example.com/", "T")), (std::vector<std::string>{"start", "finish"}))
            << shownAlerts();
        clearAlerts();
        std::vector<std::string> paths;
        for (auto& r : server_.requests()) paths.push_back(r.first);
        EXPECT_EQ(paths, (std::vector<std::string>{"/user", "/user", c.path, c.path}));
    }
}

TEST_F(NoteSharerTest, ImagesAndFilesTravelAsResourcesWithTheirHash) {
    storeLogin("alice", "s3cret");
    // Only a non-default notebook remains, so the notes below are saved without a notebook.
    server_.service->notebooks = {notebook("nb-other", false)};
    // A 4×3 solid image. The expected media tag carries height 3 and width 4 from these sizes.
    auto image = Image::imageWithPixels(4, 3, [](int, int) { return Color{1, 0, 0, 1}; }, false);
    ASSERT_TRUE(image);
    ShareItem picture = ShareItem::image(image, "Red");
    EXPECT_EQ(save(picture), (std::vector<std::string>{"start", "finish"})) << shownAlerts();
    const Data file = bytesOf("%PDF-1.4 tiny");
    ShareItem document = ShareItem::file(file, "a.pdf", "application/pdf", std::string("Doc"));
    EXPECT_EQ(save(document), (std::vector<std::string>{"start", "finish"})) << shownAlerts();

    std::lock_guard lock(server_.service->mutex);
    ASSERT_EQ(server_.service->created.size(), 2u);
    const NoteSvcNote& withImage = server_.service->created[0];
    // No notebook is marked default: the field is not sent.
    EXPECT_FALSE(withImage.notebookGuid());
    ASSERT_EQ(withImage.resources()->size(), 1u);
    const NoteSvcResource& jpeg = withImage.resources()->at(0);
    EXPECT_EQ(jpeg.mime(), "image/jpeg");
    // The image travels as JPEG, starting with FF D8. bodyHash holds the raw MD5 bytes of the
    // body, size counts its bytes, and recognition repeats the same body. The markup's hash is
    // md5() of those same bytes, which ties the media tag to its resource.
    const Data jpegBytes = *jpeg.data()->body();
    EXPECT_EQ(Data(jpegBytes.begin(), jpegBytes.begin() + 2), hex("FF D8"));
    const MD5Digest digest = md5Digest(jpegBytes);
    EXPECT_EQ(jpeg.data()->bodyHash(), Data(digest.begin(), digest.end()));
    EXPECT_EQ(jpeg.data()->size(), static_cast<std::int32_t>(jpegBytes.size()));
    EXPECT_EQ(jpeg.recognition()->body(), jpeg.data()->body());
    EXPECT_EQ(withImage.content(), header() + "<h1>Red</h1><p><en-media type=\"image/jpeg\" height=\"3\" width=\"4\" hash=\"" +
                                       md5(jpegBytes) + "\"/></p></en-note>");

    // The file is sent byte for byte with its own MIME type, and its media tag has no height or
    // width.
    const NoteSvcNote& withFile = server_.service->created[1];
    ASSERT_EQ(withFile.resources()->size(), 1u);
    EXPECT_EQ(withFile.resources()->at(0).mime(), "application/pdf");
    EXPECT_EQ(withFile.resources()->at(0).data()->body(), file);
    EXPECT_EQ(withFile.content(), header() + "<h1>Doc</h1><p><en-media type=\"application/pdf\" hash=\"" + md5(file) +
                                      "\"/></p></en-note>");
}

// loginAgain: after the report, the login form is either shown or waiting to be shown.
struct FailureCase {
    const char* name;
    const char* operation;                  // where it fails
    std::function<void()> failure;          // thrown there; none: status 500 for every call
    std::vector<std::string> reports;       // notifications
    std::string alert;                      // what the user reads
    bool loginAgain;
};

// Returns the exception rather than throwing it, so the case table can wrap it with throwing.
NoteSvcUserException userError(int code, const std::string& parameter) {
    NoteSvcUserException e;
    e.setErrorCode(code);
    e.setParameter(parameter);
    return e;
}

TEST_F(NoteSharerTest, EveryFailureEndsInOneReport) {
    const std::string generic = "Error: There was a problem sharing with Evernote";
    // The generic parameter lets one helper wrap any exception type. The value is copied into the
    // thrower, which throws it each time it is called.
    auto throwing = [](auto e) { return [e] { throw e; }; };
    // User error codes 2–5, 7 and 10 map to named messages, 6 and 11 to "Unknown error", and 8 and
    // 9 (auth token) to the relogin message. The system, not-found and any other exception, and a
    // status 500, all give the generic message.
    const FailureCase cases[] = {
        {"invalid format", "createNote", throwing(userError(2, "Note.title")), {"start", "fail"},
         "Error: Evernote Error on Note.title: Invalid format", false},
        {"permission", "createNote", throwing(userError(3, "Note")), {"start", "fail"},
         "Error: Evernote Error on Note: Permission Denied", false},
        {"internal", "createNote", throwing(userError(4, "x")), {"start", "fail"},
         "Error: Evernote Error on x: Internal Evernote Error", false},
        {"data required", "createNote", throwing(userError(5, "Note.content")), {"start", "fail"},
         "Error: Evernote Error on Note.content: Data Required", false},
        {"code 6 is unknown", "createNote", throwing(userError(6, "x")), {"start", "fail"},
         "Error: Evernote Error on x: Unknown error from Evernote", false},
        {"quota", "createNote", throwing(userError(7, "Accounting.uploadLimit")), {"start", "fail"},
         "Error: Evernote Error on Accounting.uploadLimit: Quota Reached", false},
        {"data conflict", "listNotebooks", throwing(userError(10, "Notebook")), {"start", "fail"},
         "Error: Evernote Error on Notebook: Data Conflict", false},
        {"code 11 is unknown", "createNote", throwing(userError(11, "x")), {"start", "fail"},
         "Error: Evernote Error on x: Unknown error from Evernote", false},
        {"invalid auth asks for the login", "createNote", throwing(userError(8, "authenticationToken")),
         {"start", "fail"}, "Error: Could not authenticate you. Please relogin.", true},
        {"expired auth asks for the login", "listNotebooks", throwing(userError(9, "authenticationToken")),
         {"start", "fail"}, "Error: Could not authenticate you. Please relogin.", true},
        {"system exception", "createNote", throwing(NoteSvcSystemException()), {"start", "fail"}, generic, false},
        {"not found", "createNote", throwing(NoteSvcNotFoundException()), {"start", "fail"}, generic, false},
        {"anything else thrown by the service", "listNotebooks", throwing(std::runtime_error("boom")),
         {"start", "fail"}, generic, false},
        {"status 500", "", nullptr, {"start", "fail"}, generic, false},
    };
    storeLogin("alice", "s3cret");
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        server_.service->failingOperation = c.operation;
        server_.service->failure = c.failure;
        // Status 500 is forced only for the case with nothing to throw; other cases get normal
        // replies apart from their one failing call.
        server_.forcedStatus = c.failure ? 0 : 500;
        EXPECT_EQ(save(ShareItem::URL("http://example.com/", "T")), c.reports);
        ASSERT_TRUE(waitFor([] { return !AlertView::visibleAlerts().empty(); }));
        EXPECT_EQ(AlertView::visibleAlerts().front()->title() + ": " + AlertView::visibleAlerts().front()->message(),
                  c.alert);
        // The progress display went away with the report.
        auto indicator = ShareActivityIndicator::existingIndicator();
        // After a report the progress indicator is either gone or fading to zero.
        EXPECT_TRUE(!indicator || indicator->targetAlpha() == 0);
        clock_.advance(2);
        // A relogin brings the login form back.
        auto current = Share::currentHelper().currentView();
        // A relogin case must leave a current or pending view behind, and every other case must
        // leave neither.
        EXPECT_EQ(current != nullptr || Share::currentHelper().pendingView() != nullptr, c.loginAgain);
        clearScreens();
    }
    // The forced status is cleared so the version case below fails only through the refused
    // version.
    server_.forcedStatus = 0;

    // A refused version during a save: its alert, then the save's own failure.
    server_.service->failure = nullptr;
    server_.service->versionAccepted = false;
    // The refused version still ends in one fail report. Two alerts then show, the version alert
    // first and the save's generic one second.
    EXPECT_EQ(save(ShareItem::URL("http://example.com/", "T")), (std::vector<std::string>{"start", "fail"}));
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 2; }));
    EXPECT_EQ(shownAlerts(), "NoteSvc Error: NoteSvc Version is too old. | " + generic);
}

TEST_F(NoteSharerTest, PreparedNotesKeepTheirContentAndFetchOnlyWebImages) {
    // A page with a picture on 127.0.0.1, and a local file that must never be read.
    LoopbackHttpServer pictures;
    auto image = Image::imageWithPixels(5, 2, [](int, int) { return Color{0, 0, 1, 1}; }, false);
    const Data jpeg = image->jpegData(0.9);
    pictures.serve("/p.jpg", std::string(jpeg.begin(), jpeg.end()), "image/jpeg");
    test::TempDir dir;
    test::writeFile(dir.path() / "secret.jpg", std::string(jpeg.begin(), jpeg.end()));
    const std::string web = pictures.url("/p.jpg"), local = "file://" + (dir.path() / "secret.jpg").string();

    auto resource = [](const std::string& url) {
        NoteSvcResource r;
        NoteSvcResourceAttributes a;
        a.setSourceURL(url);
        r.setAttributes(a);
        r.setMime("image/jpeg");
        return r;
    };
    NoteSvcNote prepared;
    prepared.setContent("<en-note><img src=\"" + web + "\" /><img src=\"" + local + "\" /></en-note>");
    prepared.setTagNames(std::vector<std::string>{"kept"});
    prepared.setTitle("Prepared");
    prepared.setResources(std::vector<NoteSvcResource>{resource(web), resource(local)});
    // The item carries a prepared note. Its own tags, "ignored", lose to the prepared note's tags.
    ShareEvernoteItem item(ShareItem::URL("http://example.com/page", ""), prepared);
    item.setTags("ignored");

    // composeNote is called directly: the title and tags come from the prepared note, and the
    // source URL comes from the item.
    const NoteSvcNote note = ShareEvernote::composeNote(item, item.note);
    EXPECT_EQ(note.title(), "Prepared");
    EXPECT_EQ(note.tagNames(), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(note.attributes()->sourceURL(), "http://example.com/page");
    ASSERT_EQ(note.resources()->size(), 2u);
    EXPECT_EQ(note.resources()->at(0).data()->body(), jpeg);
    // The file: resource is left without data, so the local file's bytes never reach the note.
    EXPECT_FALSE(note.resources()->at(1).dataIsSet()) << "a file: address is never read";
    // The web <img> becomes an en-media tag whose size and hash come from the fetched bytes, while
    // the local <img> stays exactly as written.
    EXPECT_EQ(note.content(), "<en-note><en-media type=\"image/jpeg\" height=\"2\" width=\"5\" hash=\"" + md5(jpeg) +
                                  "\"/><img src=\"" + local + "\" /></en-note>");
}

}  // namespace
