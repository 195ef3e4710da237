// Page tools on the real engine with pages served on 127.0.0.1: the login dialog for a page behind Basic
// authentication (filled from the saved login, saved again, answering one challenge), find in page with its bar,
// and the source viewer (the page's own markup, then the fetched one read by its charset).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "BrowserE2ETest.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "common/BaseURL.h"
#include "common/BrowserUserAgents.h"
#include "common/Device.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/web/WebContext.h"
#include "shell/BrowserPage.h"
#include "shell/ChallengeViewController.h"
#include "shell/LoginHandOver.h"
#include "shell/QuivenBrowserViewController.h"
#include "shell/ViewSourceViewController.h"
#include "shell/WebPageSearchController.h"
#include "store/FormFields.h"


namespace page_tools_e2e_test {
using namespace quiven;

namespace {

constexpr const char* kRealm = "Quiven Test";

std::string page(const std::string& title, const std::string& body = "") {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// A page behind Basic authentication with one login.
void guard(test::LoopbackHttpServer& server, const std::string& path, const std::string& title) {
    server.server().Get(path, [title](const httplib::Request& req, httplib::Response& res) {
        // "alice:wonder"
        if (req.get_header_value("Authorization") == "Basic YWxpY2U6d29uZGVy") {
            res.set_content(page(title, "<p>inside</p>"), "text/html");
            return;
        }
        res.status = 401;
        res.set_header("WWW-Authenticate", std::string("Basic realm=\"") + kRealm + "\"");
        res.set_content(page("Refused"), "text/html");
    });
}

class PageToolsE2E : public test::BrowserE2ETest {
protected:
    void SetUp() override {
        BrowserE2ETest::SetUp();
        FormFields::initialCreate();
        Device::setIsIpad(true);
        BrowserScreens screens;
        // As the application delegate installs them.
        screens.challenge = [this](const Dictionary& info) {
            std::int64_t tab = info["objID"].toInteger();
            return ChallengeViewController::makeScreen(info, [this, tab](const std::string& url) {
                if (BrowserPage* p = tabs_->pageWithID(tab)) p->launchURL(url);
            });
        };
        screens.viewSource = [](BrowserPage* p) -> std::shared_ptr<ViewController> {
            return std::make_shared<ViewSourceViewController>(context_->createWebView(), p);
        };
        openBrowser(Rect{0, 0, 1024, 768}, screens);
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(this);
        closeBrowser();
        LoginHandOver::clear();
        BrowserE2ETest::TearDown();
    }
    // The answer lands in state that outlives this call: a reply later than the wait must not write into a gone frame.
    std::string run(BrowserPage& p, const std::string& script) {
        auto answer = std::make_shared<std::optional<std::string>>();
        p.runScript(script, [answer](std::string r) { *answer = std::move(r); });
        EXPECT_TRUE(waitFor([&] { return answer->has_value(); }, test::kWait)) << script;
        return answer->value_or("");
    }
    static std::string run(WebView& view, const std::string& script) {
        auto answer = std::make_shared<std::optional<std::string>>();
        view.evaluateJavaScript(script, [answer](const std::string& r, const std::optional<Error>&) { *answer = r; });
        EXPECT_TRUE(waitFor([&] { return answer->has_value(); }, test::kWait)) << script;
        return answer->value_or("");
    }
    ChallengeViewController* dialog() {
        auto nav = std::dynamic_pointer_cast<NavigationController>(main_->modalViewController());
        return nav ? dynamic_cast<ChallengeViewController*>(nav->topViewController()) : nullptr;
    }
};

TEST_F(PageToolsE2E, LoginDialogFillsSavesAndAnswersOneChallengeOfItsOwnSite) {
    guard(server_, "/secret/page", "Secret");
    test::LoopbackHttpServer other;
    guard(other, "/secret/page", "Other secret");
    const std::string url = server_.url("/secret/page");
    const std::string key = "HTAUTH:" + BaseURL::getBase(url);
    ASSERT_TRUE(FormFields::addField(key, "alice{{CHUNK}}old"));

    main_->launchInCurrentTab(url);
    ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }, test::kWait));
    ChallengeViewController* login = dialog();
    EXPECT_EQ(login->title(), "Authentication");
    EXPECT_EQ(login->challenge().realm, kRealm);
    EXPECT_EQ(login->username()->text(), "alice");
    EXPECT_EQ(login->password()->text(), "old");

    login->password()->setText("");
    login->password()->typeText("wonder");
    login->didPressSaveButton();
    EXPECT_EQ(FormFields::fieldsForPath(key).value_or(""), "alice{{CHUNK}}wonder");
    EXPECT_EQ(FormFields::getInitialDataToDisplay(true), std::vector<std::string>{key});

    login->didPressSubmitButton();
    EXPECT_FALSE(main_->modalViewController());
    ASSERT_TRUE(showing("Secret"));
    EXPECT_FALSE(LoginHandOver::pending());
    EXPECT_EQ(run(*current(), "document.body.textContent"), "inside");

    // Another port of the same host, with the same realm, gets neither the engine's remembered login nor the
    // saved one: it asks, with empty fields.
    main_->launchInCurrentTab(other.url("/secret/page"));
    ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }, test::kWait));
    EXPECT_EQ(dialog()->username()->text(), "");
    EXPECT_EQ(dialog()->password()->text(), "");
    for (const auto& seen : other.seen()) EXPECT_EQ(seen.header("Authorization"), "") << seen.path;
    dialog()->didPressCloseButton();
    EXPECT_FALSE(main_->modalViewController());
}

TEST_F(PageToolsE2E, FindCountsTheMatchesStepsThroughThemAndNeverWritesTheWordIntoThePage) {
    server_.serve("/find", page("Find", "<p>Apple pie</p><p>an <b>apple</b> a day</p><script>var apple = 1;</script>"
                                        "<p>APPLE &lt;b&gt;x</p>"));
    main_->launchInCurrentTab(server_.url("/find"));
    ASSERT_TRUE(showing("Find"));
    auto bar = main_->topBarViewController();
    bar->webViewWordSearch("apple");
    ASSERT_TRUE(waitFor([&] { return bar->searchController() != nullptr; }, test::kWait));
    auto find = std::dynamic_pointer_cast<WebPageSearchController>(bar->searchController());
    ASSERT_TRUE(find);
    EXPECT_EQ(find->count(), 3);
    // The match the bar names is the one the page shows: the first, marked apart from the others.
    EXPECT_EQ(find->textLabel()->text(), "Match: 1 of 3");
    EXPECT_EQ(run(*current(), "quivenFind_i"), "0");
    EXPECT_EQ(run(*current(), "quivenFind_a[0].style.backgroundColor + ' ' + quivenFind_a[1].style.backgroundColor"),
              "orange yellow");
    find->didPressNext();
    ASSERT_TRUE(waitFor([&] { return find->textLabel()->text() == "Match: 2 of 3"; }, test::kWait));
    EXPECT_EQ(run(*current(), "quivenFind_i"), "1");
    find->didPressPrev();
    ASSERT_TRUE(waitFor([&] { return find->textLabel()->text() == "Match: 1 of 3"; }, test::kWait));
    find->didPressPrev();
    ASSERT_TRUE(waitFor([&] { return find->textLabel()->text() == "Match: 3 of 3"; }, test::kWait));

    // A word that looks like markup is found as text and adds no element.
    bar->webViewWordSearch("<b>x");
    ASSERT_TRUE(waitFor([&] {
        auto f = std::dynamic_pointer_cast<WebPageSearchController>(bar->searchController());
        return f && f->count() == 1;
    }, test::kWait));
    EXPECT_EQ(run(*current(), "document.getElementsByTagName('b').length"), "1");
    EXPECT_EQ(run(*current(), "document.body.textContent.indexOf('APPLE <b>x') >= 0"), "true");

    bar->searchClose();
    EXPECT_FALSE(bar->searchController());
    EXPECT_EQ(run(*current(), "document.querySelectorAll('.quivenFindMark').length"), "0");
    EXPECT_EQ(run(*current(), "document.body.innerHTML.indexOf('an <b>apple</b> a day') >= 0"), "true");
}

TEST_F(PageToolsE2E, SourceViewerShowsThePageAsWrittenAndRefetchesByItsCharset) {
    // Latin-1 bytes, an entity and markup inside a script.
    const std::string body = page("Latin", "<p>caf\xE9 &lt;tag&gt;</p><script>if (1 < 2) {}</script>");
    server_.server().Get("/latin", [body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "text/html; charset=ISO-8859-1");
    });
    main_->launchInCurrentTab(server_.url("/latin"));
    ASSERT_TRUE(showing("Latin"));
    main_->viewSource();
    auto viewer = std::dynamic_pointer_cast<ViewSourceViewController>(main_->modalViewController());
    ASSERT_TRUE(viewer);
    WebView& view = viewer->webView().webView();
    auto code = [&] { return run(view, "(function(){var c=document.getElementsByTagName('code')[0];return c?c.textContent:'';})()"); };

    // The page's own markup, as the engine holds it.
    ASSERT_TRUE(waitFor([&] { return code().rfind("<html>", 0) == 0; }, test::kWait)) << code();
    EXPECT_NE(code().find("caf\xC3\xA9 &lt;tag&gt;"), std::string::npos) << code();
    EXPECT_EQ(viewer->originalSource(), code());
    EXPECT_EQ(run(view, "document.querySelector('a').textContent"), "Get Full Source");

    // "Get Full Source": what the server sent, decoded by its charset, entities as written.
    run(view, "document.querySelector('a').click()");
    ASSERT_TRUE(waitFor([&] { return code().rfind("<!DOCTYPE html>", 0) == 0; }, test::kWait)) << code();
    EXPECT_NE(code().find("caf\xC3\xA9 &lt;tag&gt;"), std::string::npos) << code();
    EXPECT_NE(code().find("if (1 < 2)"), std::string::npos);
    EXPECT_EQ(run(view, "document.getElementsByTagName('a').length"), "0");
    std::vector<std::string> agents;
    for (const auto& seen : server_.seen())
        if (seen.path == "/latin") agents.push_back(seen.header("User-Agent"));
    ASSERT_EQ(agents.size(), 2u);
    // The refetch identifies itself as the chosen agent (the device's by default).
    EXPECT_EQ(agents.back(), BrowserUserAgents::getBrowserUserAgent().value_or("?"));

    // Search in the source marks the word without changing the source.
    viewer->searchPressed("tag");
    ASSERT_TRUE(waitFor([&] { return run(view, "document.querySelectorAll('.quivenFindMark').length") == "1"; },
                        test::kWait));
    EXPECT_NE(code().find("caf\xC3\xA9 &lt;tag&gt;"), std::string::npos);

    viewer->didPressWordWrap();
    EXPECT_EQ(viewer->wordWrap()->title(), "Remove Word Wrap");
    EXPECT_EQ(run(view, "document.getElementsByTagName('pre')[0].style.wordWrap"), "break-word");

    viewer->didPressSyntaxhighlight();
    ASSERT_TRUE(waitFor([&] { return run(view, "document.querySelectorAll('.hljs-tag').length") != "0"; },
                        test::kWait));
    EXPECT_EQ(viewer->wordWrap()->title(), "Word Wrap");

    // A fetch that fails says so.
    viewer->getSource(URLRequest{"http://127.0.0.1:1/nothing", {}});
    ASSERT_TRUE(waitFor([&] { return code() == ViewSourceViewController::kFetchError; }, test::kWait)) << code();
    viewer->didPressCloseButton();
    EXPECT_FALSE(main_->modalViewController());
}

}  // namespace

}  // namespace page_tools_e2e_test
