// The request filter's decision and rules transport, the answer objects of the web view, and the test double.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/web/EngineAddress.h"
#include "platform/web/FakeWebView.h"
#include "platform/web/RequestFilter.h"

namespace web_filter_test {
using namespace quiven;

namespace {

using Kind = RequestDecision::Kind;

// Rules as the UI process sends them, with the switches set per case.
FilterSnapshot rules(bool adBlock, bool images) {
    FilterSnapshot s;
    s.adFilters = {"*/ads/*", "*tracker*", "http://exact.test/page", "*.gif"};
    s.adBlockEnabled = adBlock;
    s.displayImages = images;
    s.replacements = {{"http://read.test/css/reading.css", "reading"}};
    s.imageExemption = "img.test/m/images";
    return s;
}

TEST(RequestFilter, DecidesByTheRules) {
    const std::string blank = substituteURL(kBlankImageSubstitute);
    const std::string blocked = substituteURL(kBlockedSubstitute);
    const std::string form = "application/x-www-form-urlencoded; charset=UTF-8";
    struct Case {
        bool adBlock, images;
        std::string url, contentType;
        Kind kind;
        std::string substitute;
        bool report;
    } cases[] = {
        {true, true, "http://a.test/page.html", "", Kind::Pass, "", true},
        {true, true, "http://a.test/ads/x.js", "", Kind::Block, blocked, true},
        {true, true, "https://b.test/js/tracker.min.js", "", Kind::Block, blocked, true},
        {true, true, "http://a.test/ads/x.png", "", Kind::Block, blank, true},
        {true, true, "http://a.test/ads/x?img=1.png", "", Kind::Block, blank, true},  // an image by its query
        {true, true, "http://exact.test/page", "", Kind::Block, blocked, true},
        {true, true, "http://exact.test/page2", "", Kind::Pass, "", true},           // anchored at the end
        {true, true, "http://a.test/AdS/x.js", "", Kind::Pass, "", true},            // case-sensitive
        {true, true, "http://a.test/ajax/ads/impression?id=1", "", Kind::Pass, "", true},
        {true, true, "http://img.test/m/images/ads/1.gif", "", Kind::Pass, "", true},  // exempt image
        {true, true, "http://a.test/ads/post", form, Kind::Pass, "", false},         // a form post goes out, untold
        {true, true, "http://a.test/ads/post", "text/plain", Kind::Block, blocked, true},
        {true, true, "http://a.test/ads/x.png", form, Kind::Block, blank, true},     // an image is still an image
        {true, true, "http://read.test/css/reading.css", "", Kind::Replace, "quiven-substitute:reading", true},
        {true, true, "http://read.test/css/reading.css?x", "", Kind::Pass, "", true},  // only the exact address
        {false, true, "http://a.test/ads/x.js", "", Kind::Pass, "", true},
        {false, true, "http://a.test/ads/post", form, Kind::Pass, "", true},
        {false, false, "http://a.test/photo.jpg", "", Kind::Replace, blank, true},   // images off
        {false, false, "http://a.test/page.html", "", Kind::Pass, "", true},
        {false, false, "http://img.test/m/images/a.jpg", "", Kind::Pass, "", true},
        {true, false, "http://a.test/ads/x.js", "", Kind::Block, blocked, true},
        {true, true, "quiven-substitute:tracker.gif", "", Kind::Pass, "", true},    // never filtered again
        {true, true, "", "", Kind::Pass, "", true},
    };
    for (const auto& c : cases) {
        RequestFilter filter;
        filter.setRules(rules(c.adBlock, c.images));
        RequestDecision d = filter.decide(RequestInfo{c.url, "POST", c.contentType, false});
        std::string what = c.url + " adBlock=" + std::to_string(c.adBlock) + " images=" + std::to_string(c.images);
        EXPECT_EQ(d.kind, c.kind) << what;
        EXPECT_EQ(d.substituteURL, c.substitute) << what;
        EXPECT_EQ(d.report, c.report) << what;
    }
}

// A site (host and port) whose accepted certificate was withdrawn: its secure sub-requests are cancelled (no
// substitute), whatever else the rules say; the page's own document is left to the view, plain addresses, other
// hosts and the host's other ports pass.
TEST(RequestFilter, RefusesSecureSubRequestsOfWithdrawnSites) {
    struct Case {
        std::string url;
        bool mainResource;
        Kind kind;
    } cases[] = {
        {"https://withdrawn.test/pic.png", false, Kind::Block},
        {"HTTPS://Withdrawn.TEST:443/frame.html?x#y", false, Kind::Block},
        {"https://user:pw@withdrawn.test/script.js", false, Kind::Block},
        {"wss://withdrawn.test/socket", false, Kind::Block},
        {"https://[::1]:4433/v6.png", false, Kind::Block},
        {"https://withdrawn.test/", true, Kind::Pass},
        {"http://withdrawn.test/pic.png", false, Kind::Pass},
        {"https://other.test/withdrawn.test/pic.png", false, Kind::Pass},
        {"https://sub.withdrawn.test/pic.png", false, Kind::Pass},
        {"https://withdrawn.test.evil/pic.png", false, Kind::Pass},
        {"https://evil@other.test/pic.png", false, Kind::Pass},
        {"https:withdrawn.test", false, Kind::Pass},
        {"https://withdrawn.test:8443/pic.png", false, Kind::Pass},
        {"https://[::1]/v6.png", false, Kind::Pass},
        {"https://withdrawn.test;evil.test/pic.png", false, Kind::Pass},
        // A name with a final "." is another site to the engine, whose certificate it checks apart.
        {"https://withdrawn.test./pic.png", false, Kind::Pass},
        {"https://withdrawn.test:443x/pic.png", false, Kind::Pass},
    };
    FilterSnapshot s = rules(false, true);
    s.refusedSecureSites = {"withdrawn.test:443", "[::1]:4433"};
    RequestFilter filter;
    filter.setRules(s);
    for (const auto& c : cases) {
        RequestDecision d = filter.decide(RequestInfo{c.url, "GET", "", c.mainResource});
        EXPECT_EQ(d.kind, c.kind) << c.url;
        EXPECT_EQ(d.substituteURL, "") << c.url;
        EXPECT_TRUE(d.report) << c.url;
    }
}

TEST(RequestFilter, SnapshotSurvivesTheTripAndDamageIsRefused) {
    FilterSnapshot s = rules(true, false);
    s.refusedSecureSites = {"withdrawn.test:443", "127.0.0.1:8443"};
    s.adFilters.push_back("");
    s.adFilters.push_back(std::string("nul\0byte", 8));
    s.adFilters.push_back("*ünïcode*");
    std::string bytes = s.encode();
    FilterSnapshot back;
    ASSERT_TRUE(FilterSnapshot::decode(bytes, back));
    EXPECT_EQ(back, s);

    ASSERT_TRUE(FilterSnapshot::decode(FilterSnapshot{}.encode(), back));
    EXPECT_EQ(back, FilterSnapshot{});

    std::string huge = bytes.substr(0, 5) + std::string("\xff\xff\xff\x7f", 4);
    std::string badFlags = bytes;
    badFlags[4] = 9;
    for (const std::string& bad : {std::string(), std::string("QFS1"), std::string("XXXX") + bytes.substr(4),
                                   bytes.substr(0, bytes.size() - 1), bytes + "x", huge, badFlags}) {
        FilterSnapshot out;
        out.adFilters = {"left over"};
        EXPECT_FALSE(FilterSnapshot::decode(bad, out)) << bad.size();
        EXPECT_EQ(out, FilterSnapshot{}) << "a refused snapshot leaves nothing half-read";
    }
}

// Loading threads decide while the main thread replaces the rules: each decision is taken on one whole set of
// rules, never on a list being replaced. Both sets block the address, by different filters.
TEST(RequestFilter, DecidesOnWholeRulesWhileTheyAreReplaced) {
    FilterSnapshot a = rules(true, true), b = rules(true, true);
    a.adFilters = {"*/ads/*"};
    b.adFilters.clear();
    for (int i = 0; i < 2000; ++i) b.adFilters.push_back("*/filler-" + std::to_string(i) + "/*");
    b.adFilters.push_back("*x.js");
    RequestFilter filter;
    filter.setRules(a);
    std::atomic<bool> stop = false;
    std::atomic<int> wrong = 0, decided = 0;
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            RequestInfo r{"http://a.test/ads/x.js", "GET", "", false};
            while (!stop) {
                if (filter.decide(r).kind != Kind::Block) ++wrong;
                ++decided;
            }
        });
    for (int i = 0; i < 100; ++i) filter.setRules(i % 2 ? a : b);
    while (decided < 1000) std::this_thread::yield();
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong, 0);
}

// The checks read an address's host and port as the engine reaches them (its own URL parser first): GLib's reading
// ends a host at ";", and the checks would then look at another host, or at no port.
TEST(EngineAddress, ReadsTheHostAndPortTheEngineReaches) {
    struct Case {
        std::string address;
        std::optional<WebAddress> read;  // scheme, host, port
        std::string site;                // engineSecureSite()
    } cases[] = {
        {"http://a;b:6000/x", WebAddress{"http", "a;b", 6000}, ""},
        {"https://good.example;evil.example/", WebAddress{"https", "good.example;evil.example", -1},
         "good.example;evil.example:443"},
        {"HTTPS://GOOD%2Eexample:443/a", WebAddress{"https", "good.example", -1}, "good.example:443"},
        {"https://u:p@h:8443/x", WebAddress{"https", "h", 8443}, "h:8443"},
        {"http://a\\b.example@c/", WebAddress{"http", "a", -1}, ""},
        {"http://[::1]:80/", WebAddress{"http", "::1", -1}, ""},
        {"wss://[::1]:4433/s", WebAddress{"wss", "::1", 4433}, "[::1]:4433"},
        {"http://0x7f.1:81/", WebAddress{"http", "127.0.0.1", 81}, ""},
        {"http://x\n:6000/a\tb", WebAddress{"http", "x", 6000}, ""},
        {"http://127.0.0.1:6000/?q=50%", WebAddress{"http", "127.0.0.1", 6000}, ""},
        // A final "." is kept: the engine keeps "h." and "h" apart, a certificate accepted for one is not for the other.
        {"https://h.example./", WebAddress{"https", "h.example.", -1}, "h.example.:443"},
        {"HTTPS://H.Example.:8443/x", WebAddress{"https", "h.example.", 8443}, "h.example.:8443"},
        {std::string("http://good.example\0.evil:6000/", 31), std::nullopt, ""},
        {"ftp://h/", std::nullopt, ""},
        {"http://h:99999/", std::nullopt, ""},
        {"not an address", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto read = engineAddress(c.address);
        ASSERT_EQ(read.has_value(), c.read.has_value());
        if (read) {
            EXPECT_EQ(read->scheme, c.read->scheme);
            EXPECT_EQ(read->host, c.read->host);
            EXPECT_EQ(read->port, c.read->port);
        }
        EXPECT_EQ(engineSecureSite(c.address), c.site);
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

}  // namespace web_filter_test
