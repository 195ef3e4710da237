// The request filter's decision and snapshot transport, the answer objects of the web view, and the test double.
#include <gtest/gtest.h>

#include "platform/web/FakeWebView.h"
#include "platform/web/RequestFilter.h"

using namespace quiven;

namespace {

using Kind = RequestDecision::Kind;

TEST(RequestFilter, DecidesByTheSnapshot) {
    FilterSnapshot s;
    s.blockFragments = {"/ads/", "tracker"};
    s.replacements = {{".gif", "blank"}, {"/ads/x.gif", "never"}, {"banner", "other"}};
    struct Case {
        const char* url;
        Kind kind;
        const char* substitute;
    } cases[] = {
        {"http://a.test/page.html", Kind::Pass, ""},
        {"http://a.test/ads/x.gif", Kind::Block, ""},          // blocking wins over replacing
        {"https://b.test/js/tracker.min.js", Kind::Block, ""},
        {"http://a.test/img/banner.gif", Kind::Replace, "quiven-substitute:blank"},  // first replacement wins
        {"http://a.test/banner.png", Kind::Replace, "quiven-substitute:other"},
        {"http://a.test/AdS/x.png", Kind::Pass, ""},           // fragments are case-sensitive
        {"quiven-substitute:tracker.gif", Kind::Pass, ""},     // a substitute is never filtered again
        {"", Kind::Pass, ""},
    };
    for (const auto& c : cases) {
        RequestDecision d = decideRequest(s, RequestInfo{c.url, "GET", "", false});
        EXPECT_EQ(d.kind, c.kind) << c.url;
        EXPECT_EQ(d.substituteURL, c.substitute) << c.url;
    }
    // An empty fragment matches nothing rather than everything.
    FilterSnapshot empty;
    empty.blockFragments = {""};
    EXPECT_EQ(decideRequest(empty, RequestInfo{"http://a.test/", "GET", "", true}).kind, Kind::Pass);
}

TEST(RequestFilter, SnapshotSurvivesTheTripAndDamageIsRefused) {
    FilterSnapshot s;
    s.blockFragments = {"/ads/", "", std::string("nul\0byte", 8), "ünïcode"};
    s.replacements = {{".gif", "blank"}, {"x", ""}};
    std::string bytes = s.encode();
    FilterSnapshot back;
    ASSERT_TRUE(FilterSnapshot::decode(bytes, back));
    EXPECT_EQ(back, s);

    ASSERT_TRUE(FilterSnapshot::decode(FilterSnapshot{}.encode(), back));
    EXPECT_EQ(back, FilterSnapshot{});

    std::string huge = bytes.substr(0, 4) + std::string("\xff\xff\xff\x7f", 4);
    for (const std::string& bad : {std::string(), std::string("QFS"), std::string("XXXX") + bytes.substr(4),
                                   bytes.substr(0, bytes.size() - 1), bytes + "x", huge}) {
        FilterSnapshot out;
        out.blockFragments = {"left over"};
        EXPECT_FALSE(FilterSnapshot::decode(bad, out)) << bad.size();
        EXPECT_EQ(out, FilterSnapshot{}) << "a refused snapshot leaves nothing half-read";
    }
}

TEST(PolicyDecision, AnswersOnceAndRefusesWhenDropped) {
    std::vector<bool> answers;
    {
        PolicyDecision d([&](bool allow) { answers.push_back(allow); });
        EXPECT_FALSE(d.answered());
        d.allow();
        d.refuse();
        EXPECT_EQ(d.allowed(), std::optional<bool>(true));
    }
    { PolicyDecision dropped([&](bool allow) { answers.push_back(allow); }); }
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));

    std::vector<std::optional<std::pair<std::string, std::string>>> credentials;
    auto record = [&](std::optional<std::pair<std::string, std::string>> c, CredentialPersistence) {
        credentials.push_back(c);
    };
    {
        AuthenticationChallenge c({}, record);
        c.useCredential("u", "p", CredentialPersistence::ForSession);
        c.cancel();
    }
    { AuthenticationChallenge dropped({}, record); }
    ASSERT_EQ(credentials.size(), 2u);
    EXPECT_EQ(credentials[0], std::make_optional(std::make_pair(std::string("u"), std::string("p"))));
    EXPECT_EQ(credentials[1], std::nullopt);
}

// A browser-side delegate as the shell will write one: it refuses one address, later, and asks the page for its
// title once a load ends.
struct Browser : WebViewDelegate {
    std::shared_ptr<PolicyDecision> held;
    std::vector<std::string> titles;
    std::vector<Error> failures;
    void shouldStartLoadWithRequest(WebView&, const NavigationAction& a, std::shared_ptr<PolicyDecision> d) override {
        if (a.request.url.find("blocked") != std::string::npos)
            held = std::move(d);
        else
            d->allow();
    }
    void webViewDidFinishLoad(WebView& v) override {
        v.evaluateJavaScript("document.title", [this](const std::string& t, const std::optional<Error>& e) {
            if (e)
                failures.push_back(*e);
            else
                titles.push_back(t);
        });
    }
    void didFailLoadWithError(WebView&, const Error& e) override { failures.push_back(e); }
};

TEST(FakeWebView, PlaysTheEngineForTheBrowsersLogic) {
    FakeWebView view;
    Browser browser;
    view.setDelegate(&browser);

    auto allowed = view.navigate({URLRequest{"http://a.test/", {}}, NavigationType::LinkClicked, true, true, ""});
    EXPECT_EQ(allowed->allowed(), std::optional<bool>(true));
    auto pending = view.navigate({URLRequest{"http://a.test/blocked", {}}, NavigationType::Other, true, false, ""});
    EXPECT_FALSE(pending->answered());
    browser.held->refuse();
    EXPECT_EQ(pending->allowed(), std::optional<bool>(false));

    view.loadRequest(URLRequest{"http://a.test/", {{"Referer", "http://r.test/"}}});
    ASSERT_EQ(view.loads().size(), 1u);
    EXPECT_EQ(view.loads()[0].request.header("referer"), "http://r.test/");

    view.setScriptResult("document.title", "A page");
    view.startLoad("http://a.test/");
    view.finishLoad();
    EXPECT_TRUE(browser.titles.empty()) << "script answers wait, as the engine's do";
    EXPECT_EQ(view.answerScripts(), 1u);
    EXPECT_EQ(browser.titles, std::vector<std::string>{"A page"});

    view.setScriptError("document.title", Error{"ScriptErrorDomain", 1, "no page", {}});
    view.finishLoad();
    view.answerScripts();
    ASSERT_EQ(browser.failures.size(), 1u);
    view.failLoad(Error{kURLErrorDomain, kWebErrorNotConnectedToInternet, "offline", {}});
    ASSERT_EQ(browser.failures.size(), 2u);
    EXPECT_EQ(browser.failures[1].code, -1009);
}

}  // namespace
