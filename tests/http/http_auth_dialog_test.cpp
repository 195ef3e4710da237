// The login sheet under a virtual display, driven through its objects: one sheet for two waiting requests to the
// same realm, Login answering both, a request of another realm getting its own sheet afterwards, and Cancel or Escape.
#include <gtest/gtest.h>

#include "HttpTestSupport.h"
#include "../platform/ui/UiTestSupport.h"
#include "http/HttpAuthentication.h"
#include "http/ui/HttpAuthenticationDialog.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

using namespace quiven;
using namespace quiven::test;

namespace {

// Each test starts from an empty session, has the dialog installed and gets a loopback server with
// two realms and a visible key window. TearDown undoes the install by dismissing any sheet and
// clearing the presenter.
class HttpAuthDialogTest : public UiTest {
protected:
    void SetUp() override {
        // A pair remembered by an earlier test would let a request succeed without a challenge,
        // and then no sheet would ever open.
        HttpRequest::clearSession();
        HttpAuthenticationDialog::install();
        // Builds one handler per realm. It accepts only the Basic pair ada:pw, and the body it
        // sends back is the realm name. Any other request gets a 401 challenge naming that realm,
        // so "/two" challenges with realm "Two".
        auto realmRoute = [](const char* realm) {
            // The captured pointer refers to a string literal, so it stays valid for as long as
            // the server runs.
            return [realm](const httplib::Request& req, httplib::Response& res) {
                if (req.get_header_value("Authorization") == HttpAuthentication::basicAuthorization("ada", "pw")) {
                    res.set_content(realm, "text/plain");
                    return;
                }
                res.status = 401;
                res.set_header("WWW-Authenticate", std::string("Basic realm=\"") + realm + "\"");
            };
        };
        // The regex route turns /one/1 and /one/2 into two distinct requests that share realm
        // "One", which lets one sheet answer both.
        server.server.Get(R"(/one/\d)", realmRoute("One"));
        server.server.Get("/two", realmRoute("Two"));
        server.start();
        // Sheets are presented modally in this window, so it must be key and visible before any
        // request is challenged.
        window = std::make_unique<Window>();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Closes a sheet that a failed assertion left open, so it does not outlive the test.
        HttpAuthenticationDialog::dismiss();
        HttpRequest::setAuthenticationDialogPresenter(nullptr);
    }

    // Running asynchronously keeps the test thread free to drive the sheet while the request
    // waits. The delegate is held by pointer, so it must outlive the request's run.
    std::shared_ptr<HttpRequest> start(const std::string& path, RecordingDelegate& d) {
        auto r = HttpRequest::requestWithURL(server.url(path));
        r->setShouldPresentAuthenticationDialog(true);
        r->setDelegate(&d);
        r->startAsynchronous();
        return r;
    }

    std::unique_ptr<Window> window;
    LoopbackServer server;
};

TEST_F(HttpAuthDialogTest, LoginAnswersEveryRequestOfTheSameRealm) {
    RecordingDelegate d1, d2, d3;
    auto first = start("/one/1", d1);
    // The sheet must already be showing before the other requests start, so that they queue behind
    // it instead of opening it themselves.
    ASSERT_TRUE(waitFor([] { return HttpAuthenticationDialog::sharedDialog() != nullptr; }));
    auto second = start("/one/2", d2);
    auto other = start("/two", d3);
    // Both the same-realm request and the other-realm request wait in the queue while the first
    // sheet is up.
    ASSERT_TRUE(waitFor([] { return HttpAuthenticationDialog::queuedRequests().size() == 2; }));

    auto sheet = HttpAuthenticationDialog::sharedDialog();
    EXPECT_EQ(sheet->type(), HttpAuthenticationDialog::ServerAuthentication);
    EXPECT_EQ(sheet->navigationBar()->titleText(), "127.0.0.1");
    EXPECT_EQ(sheet->navigationBar()->rightItem()->title(), "Login");
    EXPECT_EQ(sheet->prompt(), "Login to this secure server.");
    ASSERT_EQ(sheet->tableView()->numberOfSections(), 1u);  // no Domain row without NTLM
    EXPECT_EQ(sheet->tableView()->headerTitleForSection(0), "One");
    EXPECT_EQ(sheet->tableView()->footerTitleForSection(0), "Password will be sent in the clear.");
    EXPECT_EQ(sheet->usernameField()->placeholder(), "User");
    EXPECT_TRUE(sheet->passwordField()->isSecureTextEntry());
    EXPECT_FALSE(sheet->domainField());

    sheet->usernameField()->setText("ada");
    sheet->passwordField()->setText("pw");
    // Tapping Login applies the pair to first and to the queued same-realm request, so both d1 and
    // d2 end.
    sheet->navigationBar()->rightItem()->tap();
    ASSERT_TRUE(d1.waitForEnd());
    ASSERT_TRUE(d2.waitForEnd());
    EXPECT_EQ(bodyOf(*first), "One");
    EXPECT_EQ(bodyOf(*second), "One");

    // The other realm's request gets its own sheet once the first is gone; Cancel fails it with code 3.
    ASSERT_TRUE(waitFor([&] {
        // Comparing against the old sheet tells a fresh sheet for "Two" apart from the first one
        // while that is still going away.
        auto s = HttpAuthenticationDialog::sharedDialog();
        return s && s != sheet;
    }));
    auto next = HttpAuthenticationDialog::sharedDialog();
    EXPECT_EQ(next->request(), other);
    EXPECT_EQ(next->tableView()->headerTitleForSection(0), "Two");
    // The left bar item acts as Cancel.
    next->navigationBar()->leftItem()->tap();
    ASSERT_TRUE(d3.waitForEnd());
    ASSERT_TRUE(other->error());
    EXPECT_EQ(other->error()->code, AuthenticationErrorType);
    EXPECT_TRUE(waitFor([] { return HttpAuthenticationDialog::sharedDialog() == nullptr; }));
}

// Escape on the sheet (the window hands it to the modal screen on top) is its Cancel: the request fails, the sheet
// goes.
TEST_F(HttpAuthDialogTest, EscapeIsTheSheetsCancel) {
    RecordingDelegate d;
    auto request = start("/two", d);
    ASSERT_TRUE(waitFor([] { return HttpAuthenticationDialog::sharedDialog() != nullptr; }));
    auto sheet = HttpAuthenticationDialog::sharedDialog();
    // Escape reaches the sheet only because it is the top modal controller of this window.
    EXPECT_EQ(ViewController::topModalViewControllerIn(window.get()), sheet.get());
    // pressEscape reports whether the sheet handled the key.
    EXPECT_TRUE(sheet->pressEscape());
    ASSERT_TRUE(d.waitForEnd());
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, AuthenticationErrorType);
    EXPECT_TRUE(waitFor([] { return HttpAuthenticationDialog::sharedDialog() == nullptr; }));
}

}  // namespace
