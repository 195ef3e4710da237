// The web view on the real engine, against pages served on 127.0.0.1. One engine (context, window, view) serves the
// whole program: a page process costs seconds and hundreds of MiB.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "LoopbackHttpServer.h"
#include "ShownWebView.h"
#include "SelfSignedCertificate.h"
#include "TestSupport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/web/WebContext.h"

using namespace quiven;
using quiven::test::LoopbackHttpServer;

namespace {

constexpr double kTimeout = quiven::test::kWait;

// Records what the view tells the browser; the policy answer is chosen per test.
struct Recorder : WebViewDelegate {
    std::function<void(const NavigationAction&, std::shared_ptr<PolicyDecision>)> policy;
    std::vector<NavigationAction> navigations;
    std::vector<NavigationAction> newWindows;
    std::vector<RequestReport> reports;
    std::vector<Error> failures;
    // Whether the view was still loading when each failure came.
    std::vector<bool> loadingAtFailure;
    int started = 0, finished = 0;
    double lastProgress = 0;
    std::vector<std::string> urls;
    std::function<void(std::shared_ptr<AuthenticationChallenge>)> onChallenge;
    std::vector<AuthenticationChallenge::Info> challenges;
    std::vector<ContextMenuTarget> menus;
    bool replaceMenus = false;
    std::vector<std::string> pageEvents;

    void shouldStartLoadWithRequest(WebView&, const NavigationAction& a, std::shared_ptr<PolicyDecision> d) override {
        navigations.push_back(a);
        if (policy)
            policy(a, std::move(d));
        else
            d->allow();
    }
    void decidePolicyForNewWindowAction(WebView&, const NavigationAction& a) override { newWindows.push_back(a); }
    void webViewDidStartLoad(WebView&) override { ++started; }
    void urlDidChange(WebView& v) override { urls.push_back(v.url()); }
    void progressDidChange(WebView&, double p) override { lastProgress = p; }
    void webViewDidFinishLoad(WebView&) override { ++finished; }
    void didFailLoadWithError(WebView& v, const Error& e) override {
        failures.push_back(e);
        loadingAtFailure.push_back(v.isLoading());
    }
    void didReportRequest(WebView&, const RequestReport& r) override { reports.push_back(r); }
    void didReceiveAuthenticationChallenge(WebView&, std::shared_ptr<AuthenticationChallenge> c) override {
        challenges.push_back(c->info());
        if (onChallenge)
            onChallenge(std::move(c));
        else
            c->cancel();
    }
    bool contextMenuForTarget(WebView&, const ContextMenuTarget& t) override {
        menus.push_back(t);
        return replaceMenus;
    }
    void formFieldFocusChanged(WebView&, bool focused) override { pageEvents.push_back(focused ? "focus" : "blur"); }
    void pageDidEndScrolling(WebView&) override { pageEvents.push_back("scrolled"); }
    bool ended() const { return finished + static_cast<int>(failures.size()) > 0; }
    const RequestReport* report(const std::string& urlSuffix) const {
        for (const auto& r : reports)
            if (r.url.size() >= urlSuffix.size() && r.url.compare(r.url.size() - urlSuffix.size(), urlSuffix.size(), urlSuffix) == 0)
                return &r;
        return nullptr;
    }
};

class WebViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WebContext::Configuration configuration;
        configuration.ephemeral = true;
        context_ = new WebContext(configuration);
        shown_ = new test::ShownWebView(*context_, 800, 600);
        view_ = &shown_->view();
    }
    static void TearDownTestSuite() {
        delete shown_;
        delete context_;
    }
    void SetUp() override {
        context_->setFilterSnapshot({});
        view_->setDelegate(&recorder_);
        view_->setUserAgent({});
        view_->setTextZoom(1.0);
    }
    void TearDown() override {
        // Leave the view on a page of its own, so that the next test starts from a finished load. A late report of
        // this test's last load (a cancel, say) is not that: wait for the blank page itself.
        Recorder waiter;
        view_->setDelegate(&waiter);
        view_->loadRequest(URLRequest{"about:blank", {}});
        EXPECT_TRUE(MainQueue::runUntil([&] { return waiter.finished > 0 && view_->url() == "about:blank"; }, kTimeout));
        view_->setDelegate(nullptr);
    }

    // Loads and waits for the load to end (finished or failed).
    void load(const std::string& url) {
        Recorder waiter;
        WebViewDelegate* previous = view_->delegate();
        if (!previous) view_->setDelegate(&waiter);
        Recorder& r = previous ? *static_cast<Recorder*>(previous) : waiter;
        int finished = r.finished;
        size_t failed = r.failures.size();
        view_->loadRequest(URLRequest{url, {}});
        ASSERT_TRUE(MainQueue::runUntil([&] { return r.finished > finished || r.failures.size() > failed; }, kTimeout))
            << url;
        if (!previous) view_->setDelegate(nullptr);
    }

    // Loads into a view of the test's own (not the fixture's) and waits until the page ended and shows.
    static bool loadShown(WebView& view, const std::string& url) {
        Recorder waiter;
        WebViewDelegate* previous = view.delegate();
        view.setDelegate(&waiter);
        view.loadRequest(URLRequest{url, {}});
        const bool shown = MainQueue::runUntil(
            [&] { return waiter.ended() && gtk_widget_get_mapped(view.nativeWidget()); }, kTimeout);
        view.setDelegate(previous);
        return shown;
    }
    // The view a case takes away: the fixture's, taken out of sight and shown again after, or one of the case's own
    // that it closes.
    static WebView& caseView(bool closed, std::unique_ptr<test::ShownWebView>& own) {
        if (!closed) return *view_;
        own = std::make_unique<test::ShownWebView>(*context_, 400, 300);
        return own->view();
    }
    static void showAgain(WebView& view) {
        gtk_widget_set_visible(view.nativeWidget(), TRUE);
        EXPECT_TRUE(MainQueue::runUntil([&] { return gtk_widget_get_mapped(view.nativeWidget()); }, kTimeout));
    }

    std::string evaluate(const std::string& script) {
        std::optional<std::string> result;
        view_->evaluateJavaScript(script, [&](const std::string& r, const std::optional<Error>&) { result = r; });
        EXPECT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, kTimeout)) << script;
        return result.value_or("");
    }

    static WebContext* context_;
    static test::ShownWebView* shown_;
    static WebView* view_;
    Recorder recorder_;
    LoopbackHttpServer server_;
};

WebContext* WebViewTest::context_ = nullptr;
test::ShownWebView* WebViewTest::shown_ = nullptr;
WebView* WebViewTest::view_ = nullptr;

TEST_F(WebViewTest, LoadsAPageAndReadsItsTitleAndAddress) {
    server_.serve("/hello", "<html><head><title>Hello page</title></head><body>hi</body></html>");
    load(server_.url("/hello"));
    EXPECT_EQ(recorder_.started, 1);
    EXPECT_EQ(recorder_.finished, 1);
    EXPECT_TRUE(recorder_.failures.empty());
    EXPECT_EQ(view_->url(), server_.url("/hello"));
    ASSERT_FALSE(recorder_.urls.empty());
    EXPECT_EQ(recorder_.urls.back(), server_.url("/hello"));
    EXPECT_TRUE(MainQueue::runUntil([&] { return recorder_.lastProgress == 1.0; }, kTimeout));
    // The title may arrive after the end of the load.
    EXPECT_TRUE(MainQueue::runUntil([&] { return view_->title() == "Hello page"; }, kTimeout)) << view_->title();
}

TEST_F(WebViewTest, ExtraHeadersAndTheUserAgentReachTheServer) {
    server_.serve("/ua", "<title>ua</title>");
    view_->setUserAgent("QuivenTest/1.0 (X11)");
    EXPECT_EQ(view_->userAgent(), "QuivenTest/1.0 (X11)");
    URLRequest request{server_.url("/ua"), {}};
    request.setHeader("X-Quiven-Test", "yes");
    view_->loadRequest(request);
    ASSERT_TRUE(MainQueue::runUntil([&] { return recorder_.ended(); }, kTimeout));
    auto seen = server_.seen("/ua");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("User-Agent"), "QuivenTest/1.0 (X11)");
    EXPECT_EQ(seen[0].header("X-Quiven-Test"), "yes");
    EXPECT_EQ(evaluate("navigator.userAgent"), "QuivenTest/1.0 (X11)");
}

TEST_F(WebViewTest, PolicyRefusesOneNavigationAndAllowsAnotherAnsweredLater) {
    server_.serve("/start", "<title>start</title><a id=bad href='/refused'>bad</a> <a id=good href='/allowed'>good</a>");
    server_.serve("/refused", "<title>refused</title>");
    server_.serve("/allowed", "<title>allowed</title>");
    load(server_.url("/start"));
    // Answer later, from the main loop, as a browser asking the user would.
    recorder_.policy = [](const NavigationAction& a, std::shared_ptr<PolicyDecision> d) {
        MainQueue::post([a, d] {
            if (a.request.url.find("/refused") != std::string::npos)
                d->refuse();
            else
                d->allow();
        });
    };
    recorder_.navigations.clear();
    evaluate("document.getElementById('bad').click()");
    ASSERT_TRUE(MainQueue::runUntil([&] { return !recorder_.navigations.empty(); }, kTimeout));
    const NavigationAction refused = recorder_.navigations.back();
    EXPECT_EQ(refused.request.url, server_.url("/refused"));
    EXPECT_EQ(refused.type, NavigationType::LinkClicked);
    EXPECT_TRUE(refused.mainFrame);
    EXPECT_EQ(refused.request.header("Referer"), server_.url("/start"));

    int finished = recorder_.finished;
    evaluate("document.getElementById('good').click()");
    ASSERT_TRUE(MainQueue::runUntil([&] { return recorder_.finished > finished; }, kTimeout));
    EXPECT_EQ(view_->url(), server_.url("/allowed"));
    EXPECT_FALSE(server_.saw("/refused"));
    EXPECT_TRUE(server_.saw("/allowed"));
    EXPECT_TRUE(view_->canGoBack());
    EXPECT_FALSE(view_->canGoForward());

    // Back and reload are navigations of their own kind.
    recorder_.navigations.clear();
    recorder_.policy = nullptr;
    finished = recorder_.finished;
    view_->goBack();
    ASSERT_TRUE(MainQueue::runUntil([&] { return recorder_.finished > finished; }, kTimeout));
    EXPECT_EQ(view_->url(), server_.url("/start"));
    EXPECT_TRUE(view_->canGoForward());
    ASSERT_FALSE(recorder_.navigations.empty());
    EXPECT_EQ(recorder_.navigations.back().type, NavigationType::BackForward);
    finished = recorder_.finished;
    view_->reload();
    ASSERT_TRUE(MainQueue::runUntil([&] { return recorder_.finished > finished; }, kTimeout));
    EXPECT_EQ(recorder_.navigations.back().type, NavigationType::Reload);
}

TEST_F(WebViewTest, FormSubmissionsAndFramesAreTold) {
    server_.serve("/frame", "frame");
    server_.serve("/form", "<form id=f action='/sent' method=get><input name=q value=x></form>"
                           "<iframe src='/frame'></iframe>");
    server_.serve("/sent", "<title>sent</title>");
    recorder_.navigations.clear();
    load(server_.url("/form"));
    // The page itself, then its frame's own load.
    ASSERT_TRUE(MainQueue::runUntil([&] { return recorder_.navigations.size() >= 2; }, kTimeout));
    EXPECT_TRUE(recorder_.navigations[0].mainFrame);
    EXPECT_EQ(recorder_.navigations[1].request.url, server_.url("/frame"));
    EXPECT_FALSE(recorder_.navigations[1].mainFrame);

    int finished = recorder_.finished;
    evaluate("document.getElementById('f').submit()");
    ASSERT_TRUE(MainQueue::runUntil([&] { return recorder_.finished > finished; }, kTimeout));
    EXPECT_EQ(recorder_.navigations.back().type, NavigationType::FormSubmitted);
    EXPECT_EQ(view_->url(), server_.url("/sent?q=x"));
}

// Back to a page a form brought, once the engine no longer keeps it, would post its form again: the browser is asked
// (FormResubmitted), and refused, nothing is sent and the page shown stays. sendFormAgain goes there again, and
// allowed, the form is posted once more. A reload of that page (it shows a posted page) asks too, and sendFormAgain
// then posts the same form; a page shown since forgets the entry.
TEST_F(WebViewTest, AFormIsSentAgainOnlyWhenTheBrowserAllowsIt) {
    server_.serve("/form", "<title>form</title><form method=post action='/posted'><input name=a value=b></form>");
    std::mutex bodiesLock;
    std::vector<std::string> bodies;
    server_.server().Post("/posted", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(bodiesLock);
        bodies.push_back(req.body);
        res.set_content("<title>posted " + req.body + "</title><a href='/l1'>next</a>", "text/html");
    });
    for (int i = 1; i <= 5; ++i)
        server_.serve("/l" + std::to_string(i),
                      "<title>l" + std::to_string(i) + "</title><a href='/l" + std::to_string(i + 1) + "'>next</a>");
    const auto shows = [&](const std::string& title) {
        return MainQueue::runUntil([&] { return view_->title() == title && !view_->isLoading(); }, kTimeout);
    };
    const auto resent = [&] {
        return std::count_if(recorder_.navigations.begin(), recorder_.navigations.end(), [](const NavigationAction& a) {
            return a.type == NavigationType::FormResubmitted;
        });
    };
    bool allowResend = false;
    recorder_.policy = [&](const NavigationAction& a, std::shared_ptr<PolicyDecision> d) {
        if (a.type != NavigationType::FormResubmitted || allowResend)
            d->allow();
        else
            d->refuse();
    };
    load(server_.url("/form"));
    EXPECT_FALSE(view_->showsPostedPage());
    evaluate("document.forms[0].submit(); 1");
    ASSERT_TRUE(shows("posted a=b")) << view_->title();
    EXPECT_TRUE(view_->showsPostedPage());
    for (int i = 1; i <= 5; ++i) {
        evaluate("document.querySelector('a').click(); 1");
        ASSERT_TRUE(shows("l" + std::to_string(i))) << view_->title();
    }
    EXPECT_FALSE(view_->showsPostedPage());
    EXPECT_FALSE(view_->sendFormAgain());
    for (int i = 4; i >= 1; --i) {
        view_->goBack();
        ASSERT_TRUE(shows("l" + std::to_string(i))) << view_->title();
    }
    EXPECT_EQ(resent(), 0);

    view_->goBack();
    ASSERT_TRUE(MainQueue::runUntil([&] { return resent() == 1; }, kTimeout));
    EXPECT_EQ(recorder_.navigations.back().request.url, server_.url("/posted"));
    EXPECT_TRUE(shows("l1"));
    EXPECT_EQ(view_->url(), server_.url("/l1"));
    EXPECT_EQ(server_.seen("/posted").size(), 1u);

    allowResend = true;
    ASSERT_TRUE(view_->sendFormAgain());
    ASSERT_TRUE(shows("posted a=b")) << view_->title();
    EXPECT_EQ(resent(), 2);
    ASSERT_EQ(server_.seen("/posted").size(), 2u);
    EXPECT_EQ(server_.seen("/posted")[1].method, "POST");
    EXPECT_FALSE(view_->sendFormAgain()) << "the page shows";

    EXPECT_TRUE(view_->showsPostedPage());

    allowResend = false;
    view_->reload();
    ASSERT_TRUE(MainQueue::runUntil([&] { return resent() == 3; }, kTimeout));
    EXPECT_TRUE(shows("posted a=b"));
    EXPECT_EQ(server_.seen("/posted").size(), 2u);
    allowResend = true;
    ASSERT_TRUE(view_->sendFormAgain());
    ASSERT_TRUE(MainQueue::runUntil([&] { return server_.seen("/posted").size() == 3; }, kTimeout));
    ASSERT_TRUE(shows("posted a=b")) << view_->title();
    EXPECT_EQ(resent(), 4);
    for (const auto& seen : server_.seen("/posted")) EXPECT_EQ(seen.method, "POST");
    {
        std::lock_guard lock(bodiesLock);
        EXPECT_EQ(bodies, std::vector<std::string>(3, "a=b"));
    }

    // Shown again by Back while the engine may still keep it: a posted page all the same.
    evaluate("document.querySelector('a').click(); 1");
    ASSERT_TRUE(shows("l1")) << view_->title();
    EXPECT_FALSE(view_->showsPostedPage());
    view_->goBack();
    ASSERT_TRUE(shows("posted a=b")) << view_->title();
    EXPECT_TRUE(view_->showsPostedPage());
}

// A form's reply that sends it on with its body (307, 308) is the same submission going on, not a form sent again.
TEST_F(WebViewTest, AFormRedirectedWithItsBodyIsNotAFormSentAgain) {
    server_.serve("/form", "<title>form</title><form method=post action='/moved'><input name=a value=b></form>");
    for (int status : {307, 308}) {
        SCOPED_TRACE(status);
        server_.server().Post("/moved", [status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_header("Location", "/posted");
        });
        server_.server().Post("/posted", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<title>posted " + req.body + "</title>", "text/html");
        });
        recorder_.navigations.clear();
        load(server_.url("/form"));
        evaluate("document.forms[0].submit(); 1");
        ASSERT_TRUE(MainQueue::runUntil([&] { return view_->title() == "posted a=b" && !view_->isLoading(); },
                                        kTimeout))
            << view_->title();
        for (const NavigationAction& a : recorder_.navigations)
            EXPECT_NE(a.type, NavigationType::FormResubmitted) << a.request.url;
    }
}

TEST_F(WebViewTest, NewWindowRequestsGoToTheBrowserAndOpenNoWindow) {
    server_.serve("/opener", "<a id=n target=_blank href='/popup'>new</a>");
    server_.serve("/popup", "<title>popup</title>");
    load(server_.url("/opener"));
    evaluate("document.getElementById('n').click()");
    ASSERT_TRUE(MainQueue::runUntil([&] { return !recorder_.newWindows.empty(); }, kTimeout));
    EXPECT_EQ(recorder_.newWindows[0].request.url, server_.url("/popup"));
    MainQueue::runFor(0.3);
    EXPECT_FALSE(server_.saw("/popup"));
    EXPECT_EQ(view_->url(), server_.url("/opener"));
}

TEST_F(WebViewTest, ScriptResultsComeBackAsText) {
    view_->loadHTMLString("<title>t</title><p id=p>para</p>", server_.url("/"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return recorder_.finished > 0; }, kTimeout));
    struct Case {
        const char* script;
        const char* result;
    } cases[] = {
        {"1 + 2", "3"},
        {"document.getElementById('p').textContent", "para"},
        {"true", "true"},
        {"undefined", ""},
        {"null", ""},
        {"({a: [1, 'x']})", "{\"a\":[1,\"x\"]}"},
        {"location.href", nullptr},
    };
    for (const auto& c : cases) {
        std::string expected = c.result ? c.result : server_.url("/");
        EXPECT_EQ(evaluate(c.script), expected) << c.script;
    }
    std::optional<Error> error;
    bool done = false;
    view_->evaluateJavaScript("throw new Error('boom')", [&](const std::string&, const std::optional<Error>& e) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(MainQueue::runUntil([&] { return done; }, kTimeout));
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->description.find("boom"), std::string::npos) << error->description;
}

TEST_F(WebViewTest, FindCountsMatches) {
    server_.serve("/find", "<p>apple pie, Apple tart</p><p>an apple a day</p><p>pear</p>");
    load(server_.url("/find"));
    struct Case {
        const char* text;
        bool caseInsensitive;
        unsigned matches;
    } cases[] = {{"apple", true, 3}, {"apple", false, 2}, {"plum", true, 0}};
    for (const auto& c : cases) {
        std::optional<unsigned> count;
        FindOptions options;
        options.caseInsensitive = c.caseInsensitive;
        view_->countMatches(c.text, options, [&](unsigned n) { count = n; });
        ASSERT_TRUE(MainQueue::runUntil([&] { return count.has_value(); }, kTimeout)) << c.text;
        EXPECT_EQ(*count, c.matches) << c.text;
    }
    std::optional<unsigned> found;
    view_->findString("apple", FindOptions{}, [&](unsigned n) { found = n; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return found.has_value(); }, kTimeout));
    EXPECT_EQ(*found, 3u);
    view_->finishFind();
}

// Counts the distinct colours in a PNG; a blank snapshot has one.
size_t distinctColours(const std::filesystem::path& png) {
    GError* error = nullptr;
    GdkTexture* texture = gdk_texture_new_from_filename(png.c_str(), &error);
    if (!texture) {
        ADD_FAILURE() << (error ? error->message : "no texture");
        if (error) g_error_free(error);
        return 0;
    }
    int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
    std::vector<guchar> pixels(static_cast<size_t>(w) * h * 4);
    gdk_texture_download(texture, pixels.data(), static_cast<gsize>(w) * 4);
    g_object_unref(texture);
    std::set<std::uint32_t> colours;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        colours.insert(pixels[i] | pixels[i + 1] << 8 | pixels[i + 2] << 16 | static_cast<std::uint32_t>(pixels[i + 3]) << 24);
    return colours.size();
}

TEST_F(WebViewTest, SnapshotIsWrittenAndShowsThePage) {
    server_.serve("/colours", "<body style='margin:0'><div style='background:#c00;height:200px'></div>"
                              "<div style='background:#00c;height:200px'></div><h1>Snapshot</h1></body>");
    load(server_.url("/colours"));
    test::TempDir dir;
    auto png = dir.path() / "shot.png";
    std::optional<std::optional<Error>> result;
    view_->snapshotToFile(png.string(), [&](const std::optional<Error>& e) { result = e; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, kTimeout));
    ASSERT_FALSE(result->has_value()) << (*result)->description;
    ASSERT_TRUE(std::filesystem::exists(png));
    EXPECT_GE(distinctColours(png), 3u);
}

TEST_F(WebViewTest, PrintsToAPdfFile) {
    server_.serve("/print", "<h1>Printed page</h1>");
    load(server_.url("/print"));
    test::TempDir dir;
    auto pdf = dir.path() / "page.pdf";
    std::optional<std::pair<bool, std::optional<Error>>> result;
    view_->print(PrintJob{"Job", pdf.string()},
                 [&](bool completed, const std::optional<Error>& e) { result.emplace(completed, e); });
    ASSERT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, kTimeout));
    ASSERT_FALSE(result->second.has_value()) << result->second->description;
    EXPECT_TRUE(result->first);
    EXPECT_EQ(test::readFile(pdf).substr(0, 5), "%PDF-");
}

// The program's windows that show and pass the test: the dialogs the engine or the view opened.
std::vector<GtkWindow*> shownWindows(const std::function<bool(GtkWindow*)>& test) {
    std::vector<GtkWindow*> found;
    GListModel* windows = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
        auto* window = GTK_WINDOW(g_list_model_get_item(windows, i));
        if (gtk_widget_get_visible(GTK_WIDGET(window)) && test(window)) found.push_back(window);
        g_object_unref(window);
    }
    return found;
}
std::vector<GtkWindow*> printDialogs() {
    return shownWindows([](GtkWindow* w) { return g_strcmp0(gtk_window_get_title(w), "Print") == 0; });
}
std::vector<GtkWindow*> fileChoosers() {
    return shownWindows([](GtkWindow* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
}

// A page whose go() prints and then tells the server at `told`.
std::string printingPage(const std::string& told = "/printed") {
    return "<!DOCTYPE html><title>Printing</title><script>function go() { print(); fetch('" + told +
           "'); }</script><p>Printing</p>";
}

// A page's print(): refused at once while its view is out of sight (unmapped, as a tab not shown), and while a print
// dialog is up, as is the browser's own print then: one dialog at a time (each runs a loop of its own, so a second
// one stacks over the first). A watch that runs in every loop records the most dialogs up and cancels what it is told
// to: a second dialog, or any.
TEST_F(WebViewTest, APagesPrintOpensADialogOnlyInSightAndOneAtATime) {
    server_.serve("/printing", printingPage());
    server_.serve("/printed", "", "text/plain");
    load(server_.url("/printing"));
    struct Watch {
        int most = 0;
        std::size_t allowed = 0;  // dialogs left up
    } watch;
    const guint source = g_timeout_add(20, [](gpointer data) -> gboolean {
        auto& w = *static_cast<Watch*>(data);
        const auto dialogs = printDialogs();
        w.most = std::max(w.most, static_cast<int>(dialogs.size()));
        if (dialogs.size() > w.allowed) gtk_dialog_response(GTK_DIALOG(dialogs.back()), GTK_RESPONSE_CANCEL);
        return G_SOURCE_CONTINUE;
    }, &watch);
    auto printed = [&] { return server_.seen("/printed").size(); };

    gtk_widget_set_visible(view_->nativeWidget(), FALSE);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !gtk_widget_get_mapped(view_->nativeWidget()); }, kTimeout));
    view_->evaluateJavaScript("go()", {});
    EXPECT_TRUE(MainQueue::runUntil([&] { return printed() == 1; }, kTimeout));
    EXPECT_EQ(watch.most, 0) << "out of sight";
    gtk_widget_set_visible(view_->nativeWidget(), TRUE);
    ASSERT_TRUE(MainQueue::runUntil([&] { return gtk_widget_get_mapped(view_->nativeWidget()); }, kTimeout));

    // The browser's own dialog up: what asks for another meanwhile is refused (this runs inside the dialog's loop).
    watch.allowed = 1;
    std::optional<bool> second;
    MainQueue::after(0, [&] {
        EXPECT_EQ(printDialogs().size(), 1u);
        view_->evaluateJavaScript("go()", {});
        EXPECT_TRUE(MainQueue::runUntil([&] { return printed() == 2; }, kTimeout));
        view_->print(PrintJob{"Second", ""}, [&](bool completed, const std::optional<Error>&) { second = completed; });
        EXPECT_EQ(second, false);
        watch.allowed = 0;
    });
    std::optional<bool> first;
    view_->print(PrintJob{"First", ""}, [&](bool completed, const std::optional<Error>&) { first = completed; });
    EXPECT_EQ(first, false) << "cancelled";
    EXPECT_EQ(watch.most, 1);

    // None up: the page's print() has its dialog; and once that has closed, the next print has its own, the
    // browser's and the page's alike.
    watch.most = 0;
    view_->evaluateJavaScript("go()", {});
    EXPECT_TRUE(MainQueue::runUntil([&] { return printed() == 3; }, kTimeout));
    EXPECT_EQ(watch.most, 1);
    watch.most = 0;
    std::optional<bool> again;
    view_->print(PrintJob{"Again", ""}, [&](bool completed, const std::optional<Error>&) { again = completed; });
    EXPECT_EQ(again, false);
    EXPECT_EQ(watch.most, 1) << "the browser's print after the page's dialog closed";
    watch.most = 0;
    view_->evaluateJavaScript("go()", {});
    EXPECT_TRUE(MainQueue::runUntil([&] { return printed() == 4; }, kTimeout));
    EXPECT_EQ(watch.most, 1) << "the page's print after the browser's dialog closed";
    g_source_remove(source);
}

// A print dialog goes with its view, the page's own and the browser's: when the view leaves sight (unmapped, as a
// tab not shown) or goes (its tab closed) the dialog closes unanswered, so that nothing in it acts on a page not
// shown or gone; and the next print has its dialog. A watch that runs in every loop, the dialog's own too, takes the
// view away once the dialog shows and tells whether the dialog was still up at its next look.
TEST_F(WebViewTest, APrintDialogGoesWithItsView) {
    server_.serve("/printing", printingPage());
    server_.serve("/printing-here", printingPage("/printed-here"));
    auto printed = [&] { return server_.seen("/printed").size(); };
    auto printedHere = [&] { return server_.seen("/printed-here").size(); };
    struct Watch {
        std::function<void()> takeAway;
        bool tookAway = false, outlived = false;
        int most = 0;
    } watch;
    const guint source = g_timeout_add(20, [](gpointer data) -> gboolean {
        auto& w = *static_cast<Watch*>(data);
        const auto dialogs = printDialogs();
        w.most = std::max(w.most, static_cast<int>(dialogs.size()));
        if (dialogs.empty()) return G_SOURCE_CONTINUE;
        if (auto takeAway = std::exchange(w.takeAway, nullptr)) {
            w.tookAway = true;
            takeAway();
            return G_SOURCE_CONTINUE;
        }
        // Up with nothing left to take away: cancelled as the person would.
        w.outlived = w.outlived || w.tookAway;
        gtk_dialog_response(GTK_DIALOG(dialogs.back()), GTK_RESPONSE_CANCEL);
        return G_SOURCE_CONTINUE;
    }, &watch);

    struct Case {
        const char* name;
        bool pagePrints, viewGoes;
    };
    for (const Case& c : {Case{"the page's, out of sight", true, false}, Case{"the page's, view gone", true, true},
                          Case{"the browser's, out of sight", false, false},
                          Case{"the browser's, view gone", false, true}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<test::ShownWebView> own;
        WebView& view = caseView(c.viewGoes, own);
        ASSERT_TRUE(loadShown(view, server_.url("/printing")));
        watch = {};
        watch.takeAway = [&] {
            if (c.viewGoes)
                own.reset();
            else
                gtk_widget_set_visible(view.nativeWidget(), FALSE);
        };
        const std::size_t before = printed();
        if (c.pagePrints) {
            view.evaluateJavaScript("go()", {});
            EXPECT_TRUE(MainQueue::runUntil([&] { return watch.tookAway && (c.viewGoes || printed() > before); },
                                            kTimeout));
        } else {
            std::optional<bool> completed;
            view.print(PrintJob{"Own", ""}, [&](bool done, const std::optional<Error>&) { completed = done; });
            EXPECT_TRUE(watch.tookAway);
            // A view gone tells nothing.
            EXPECT_EQ(completed, c.viewGoes ? std::nullopt : std::optional<bool>(false));
        }
        EXPECT_FALSE(watch.outlived);
        EXPECT_EQ(watch.most, 1);
        EXPECT_TRUE(printDialogs().empty());
        if (!c.viewGoes) showAgain(view);

        // A page of its own, so that a late word from the page closed is not taken for it.
        ASSERT_TRUE(loadShown(*view_, server_.url("/printing-here")));
        watch = {};
        const std::size_t here = printedHere();
        view_->evaluateJavaScript("go()", {});
        EXPECT_TRUE(MainQueue::runUntil([&] { return printedHere() > here; }, kTimeout));
        EXPECT_EQ(watch.most, 1) << "the next print";
    }
    g_source_remove(source);
}

// A print dialog closed by its window (the title bar's close, Alt+F4) ends as its Cancel does, the browser's and the
// page's: the engine destroys its dialog itself once answered, and a window destroyed under it before that was used
// after it was gone (GTK says so as a critical). The next print has its dialog.
TEST_F(WebViewTest, APrintDialogClosedByItsWindowEndsAsCancel) {
    server_.serve("/printing", printingPage());
    load(server_.url("/printing"));
    int criticals = 0;
    const guint handler = g_log_set_handler(
        "Gtk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
            ++*static_cast<int*>(data);
            ADD_FAILURE() << message;
        },
        &criticals);
    int shown = 0;
    const guint source = g_timeout_add(20, [](gpointer data) -> gboolean {
        for (GtkWindow* dialog : printDialogs()) {
            ++*static_cast<int*>(data);
            gtk_window_close(dialog);
        }
        return G_SOURCE_CONTINUE;
    }, &shown);

    std::optional<bool> completed;
    view_->print(PrintJob{"Closed", ""}, [&](bool done, const std::optional<Error>&) { completed = done; });
    EXPECT_EQ(completed, false);
    EXPECT_EQ(shown, 1);
    view_->evaluateJavaScript("go()", {});
    EXPECT_TRUE(MainQueue::runUntil([&] { return server_.seen("/printed").size() == 1; }, kTimeout));
    EXPECT_EQ(shown, 2) << "the page's print after the browser's dialog was closed";
    completed.reset();
    view_->print(PrintJob{"Again", ""}, [&](bool done, const std::optional<Error>&) { completed = done; });
    EXPECT_EQ(completed, false);
    EXPECT_EQ(shown, 3) << "the browser's print after the page's dialog was closed";
    EXPECT_EQ(criticals, 0);
    g_source_remove(source);
    g_log_remove_handler("Gtk", handler);
}

// A page's file chooser is its view's own: what is chosen in it goes to the page, and when the view leaves sight or
// goes the chooser closes, the page told that nothing was chosen.
TEST_F(WebViewTest, APagesFileChooserGoesWithItsView) {
    server_.serve("/upload", "<!DOCTYPE html><title>Upload</title><input type=file id=f><script>"
                             "f.onchange = function () { fetch('/chosen/' + f.files[0].name); };"
                             "f.oncancel = function () { fetch('/cancelled'); };</script>");
    test::TempDir dir;
    const auto file = dir.path() / "picked.txt";
    test::writeFile(file, "picked");
    enum class Then { Choose, LeaveSight, Go };
    for (auto [name, then] : {std::pair{"chosen", Then::Choose}, std::pair{"out of sight", Then::LeaveSight},
                              std::pair{"view gone", Then::Go}}) {
        SCOPED_TRACE(name);
        server_.forget();
        std::unique_ptr<test::ShownWebView> own;
        WebView& view = caseView(then == Then::Go, own);
        ASSERT_TRUE(loadShown(view, server_.url("/upload")));
        auto choose = [&] {
            view.evaluateJavaScript("document.getElementById('f').click()", {});
            return MainQueue::runUntil([&] { return fileChoosers().size() == 1; }, kTimeout);
        };
        ASSERT_TRUE(choose());
        switch (then) {
            case Then::Choose: {
                auto* chooser = GTK_FILE_CHOOSER(fileChoosers().front());
                GFile* picked = g_file_new_for_path(file.c_str());
                gtk_file_chooser_set_file(chooser, picked, nullptr);
                g_object_unref(picked);
                // The chooser selects the file once it has read its folder.
                auto selected = [&] {
                    GListModel* files = gtk_file_chooser_get_files(chooser);
                    const guint n = g_list_model_get_n_items(files);
                    g_object_unref(files);
                    return n == 1;
                };
                ASSERT_TRUE(MainQueue::runUntil(selected, kTimeout));
                gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
                EXPECT_TRUE(MainQueue::runUntil([&] { return server_.saw("/chosen/picked.txt"); }, kTimeout));
                break;
            }
            case Then::LeaveSight:
                gtk_widget_set_visible(view.nativeWidget(), FALSE);
                EXPECT_TRUE(fileChoosers().empty());
                EXPECT_TRUE(MainQueue::runUntil([&] { return server_.saw("/cancelled"); }, kTimeout));
                // Answered: in sight again, the page has its chooser again.
                showAgain(view);
                EXPECT_TRUE(choose());
                if (!fileChoosers().empty())
                    gtk_dialog_response(GTK_DIALOG(fileChoosers().front()), GTK_RESPONSE_CANCEL);
                EXPECT_TRUE(MainQueue::runUntil([&] { return server_.seen("/cancelled").size() == 2; }, kTimeout));
                break;
            case Then::Go:
                own.reset();
                break;
        }
        EXPECT_TRUE(fileChoosers().empty());
    }
}

// Our own script tells when a typing field takes and gives up the focus (buttons and boxes to tick do not count)
// and when the page comes to rest after it shows and after a scroll; the page's scripts cannot speak on its channel.
TEST_F(WebViewTest, ThePageTellsFieldFocusAndTheEndOfScrolling) {
    server_.serve("/form", "<body style='margin:0'><input id=t><input id=c type=checkbox><textarea id=a></textarea>"
                           "<div style='height:5000px'></div></body>");
    load(server_.url("/form"));
    auto events = [&] { return recorder_.pageEvents; };
    using Events = std::vector<std::string>;
    ASSERT_TRUE(MainQueue::runUntil([&] { return !events().empty(); }, kTimeout));
    EXPECT_EQ(events(), Events{"scrolled"});
    recorder_.pageEvents.clear();
    // A busy machine can let the page come to rest once more while the fields take the focus.
    auto focusEvents = [&] {
        Events out;
        for (const auto& e : events())
            if (e != "scrolled") out.push_back(e);
        return out;
    };
    evaluate("document.getElementById('t').focus()");
    ASSERT_TRUE(MainQueue::runUntil([&] { return !focusEvents().empty(); }, kTimeout));
    EXPECT_EQ(focusEvents(), Events{"focus"});
    evaluate("document.getElementById('a').focus()");  // from one field to another: still typing
    evaluate("document.getElementById('c').focus()");
    ASSERT_TRUE(MainQueue::runUntil([&] { return focusEvents().size() >= 2; }, kTimeout));
    EXPECT_EQ(focusEvents(), (Events{"focus", "blur"}));
    recorder_.pageEvents.clear();
    // The page cannot pretend: our channel lives in a script world of its own.
    evaluate("try { window.webkit.messageHandlers.quivenPage.postMessage('focus'); } catch (e) {}");
    evaluate("window.scrollTo(0, 1000)");
    ASSERT_TRUE(MainQueue::runUntil([&] { return !events().empty(); }, kTimeout));
    MainQueue::runFor(0.3);
    EXPECT_EQ(focusEvents(), Events{});
    EXPECT_EQ(events().front(), "scrolled");
}

// Room below the page's end lengthens what the page scrolls, the page shown and those after it, until it is taken
// away; a page's own rule for the same box wins.
TEST_F(WebViewTest, RoomBelowThePagesEndLengthensWhatItScrolls) {
    server_.serve("/tall", "<body style='margin:0'><div style='height:3000px'></div></body>");
    server_.serve("/own", "<style>html::after{content:none}</style><body style='margin:0'>"
                          "<div style='height:3000px'></div></body>");
    auto scrollHeight = [&] { return evaluate("document.documentElement.scrollHeight"); };
    load(server_.url("/tall"));
    EXPECT_EQ(scrollHeight(), "3000");
    view_->setEndRoom(40);
    EXPECT_EQ(view_->endRoom(), 40);
    EXPECT_TRUE(MainQueue::runUntil([&] { return scrollHeight() == "3040"; }, kTimeout)) << scrollHeight();
    load(server_.url("/tall"));
    EXPECT_EQ(scrollHeight(), "3040");
    load(server_.url("/own"));
    EXPECT_EQ(scrollHeight(), "3000");
    load(server_.url("/tall"));
    view_->setEndRoom(0);
    EXPECT_TRUE(MainQueue::runUntil([&] { return scrollHeight() == "3000"; }, kTimeout)) << scrollHeight();
}

TEST_F(WebViewTest, TextZoomEnlargesTextOnly) {
    server_.serve("/zoom", "<span id=s style='font-size:20px'>text</span>"
                           "<div id=d style='width:100px;height:10px'></div>");
    load(server_.url("/zoom"));
    auto width = [&](const char* id) {
        return std::stod(evaluate(std::string("document.getElementById('") + id + "').getBoundingClientRect().width"));
    };
    double text = width("s"), box = width("d");
    view_->setTextZoom(2.0);
    EXPECT_DOUBLE_EQ(view_->textZoom(), 2.0);
    ASSERT_TRUE(MainQueue::runUntil([&] { return width("s") > text * 1.5; }, kTimeout));
    EXPECT_DOUBLE_EQ(width("d"), box);
}

TEST_F(WebViewTest, FailedLoadsCarryTheBrowsersCodes) {
    const int port = LoopbackHttpServer::unusedPort();
    load("http://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_EQ(recorder_.failures.size(), 1u);
    EXPECT_EQ(recorder_.failures[0].code, kWebErrorCannotConnectToHost);
    EXPECT_EQ(recorder_.finished, 0) << "a failed load never reports success";

    // What the engine cannot show is not saved behind the browser's back: the load is interrupted.
    server_.serve("/file.bin", std::string(4096, 'x'), "application/octet-stream");
    recorder_.failures.clear();
    load(server_.url("/file.bin"));
    ASSERT_EQ(recorder_.failures.size(), 1u);
    EXPECT_EQ(recorder_.failures[0].code, kWebErrorFrameLoadInterrupted);
    EXPECT_EQ(recorder_.failures[0].domain, kWebKitErrorDomain);

    // Stopping a load that is under way cancels it, and the view is at rest on the page it showed. A load that one
    // asked for replaces is cancelled too, while the view still loads (the browser tells the two apart so).
    // Shared with the server's thread, which may finish the answer after this test's body.
    auto release = std::make_shared<std::atomic<bool>>(false);
    server_.server().Get("/slow", [release](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 2000 && !*release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        res.set_content("late", "text/html");
    });
    server_.serve("/shown", "<title>Shown</title>shown");
    server_.serve("/next", "<title>Next</title>next");
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "stopped");
        load(server_.url("/shown"));
        recorder_.failures.clear();
        recorder_.loadingAtFailure.clear();
        const size_t asked = server_.seen("/slow").size();
        view_->loadRequest(URLRequest{server_.url("/slow"), {}});
        ASSERT_TRUE(MainQueue::runUntil([&] { return server_.seen("/slow").size() > asked; }, kTimeout));
        if (replaced)
            view_->loadRequest(URLRequest{server_.url("/next"), {}});
        else
            view_->stopLoading();
        ASSERT_TRUE(MainQueue::runUntil([&] { return !recorder_.failures.empty(); }, kTimeout));
        EXPECT_EQ(recorder_.failures[0].code, kWebErrorCancelled);
        EXPECT_EQ(recorder_.failures[0].domain, kURLErrorDomain);
        // A replaced load is told while the view still loads, as a rule; on a busy machine the engine may tell the
        // cancel first, and the browser's navigation question then sets the tab's address all the same. A stopped
        // one is always told at rest.
        if (!replaced) {
            EXPECT_FALSE(recorder_.loadingAtFailure[0]);
            EXPECT_EQ(view_->url(), server_.url("/shown"));
        }
        ASSERT_TRUE(MainQueue::runUntil([&] { return view_->url() == server_.url(replaced ? "/next" : "/shown") &&
                                                     !view_->isLoading(); }, kTimeout));
    }
    *release = true;
}

// A port the engine will not use (another service's) is refused before anything is sent, naming the address and
// why, and the view keeps the page it shows: let through, the engine would put an empty page in its place for good.
// A redirect to one is refused as well.
TEST_F(WebViewTest, ARestrictedPortIsRefusedAndThePageShownStays) {
    const int unused = LoopbackHttpServer::unusedPort();
    server_.serve("/shown", "<title>Shown page</title>shown");
    server_.server().Get("/to-x11", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://127.0.0.1:6000/");
    });
    server_.server().Get("/to-x11-percent", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://127.0.0.1:6000/?q=50%");
    });
    load(server_.url("/shown"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return view_->title() == "Shown page"; }, kTimeout));
    const bool couldGoBack = view_->canGoBack();
    struct Case {
        std::string address;
        int code;
        std::string said;  // held by the failure's description
    };
    const Case cases[] = {
        {"http://127.0.0.1:1/", kWebErrorCannotUseRestrictedPort, "port 1: http://127.0.0.1:1/ was not loaded"},
        {"http://127.0.0.1:6000/x?y", kWebErrorCannotUseRestrictedPort,
         "port 6000: http://127.0.0.1:6000/x?y was not loaded"},
        {"https://127.0.0.1:6697/", kWebErrorCannotUseRestrictedPort, "port 6697"},
        {"http://127.0.0.1:0/", kWebErrorCannotUseRestrictedPort, "port 0"},
        {server_.url("/to-x11"), kWebErrorCannotUseRestrictedPort, "port 6000: http://127.0.0.1:6000/ was not loaded"},
        // A "%" that is no escape, or one that spells no UTF-8, is a letter of the address, as the engine reads it.
        {"http://127.0.0.1:6000/?q=50%", kWebErrorCannotUseRestrictedPort,
         "port 6000: http://127.0.0.1:6000/?q=50% was not loaded"},
        {"http://127.0.0.1:6000/%zz", kWebErrorCannotUseRestrictedPort, "port 6000: http://127.0.0.1:6000/%zz was"},
        {"http://127.0.0.1:6000/?name=M%FCller", kWebErrorCannotUseRestrictedPort, "6000/?name=M%FCller was"},
        {"http://127.0.0.1:6000/#100%", kWebErrorCannotUseRestrictedPort, "port 6000: http://127.0.0.1:6000/#100% was"},
        {"http://u%zz@127.0.0.1:1/", kWebErrorCannotUseRestrictedPort, "port 1: http://u%zz@127.0.0.1:1/ was"},
        // The host the engine reaches ends at the port, not at a ";".
        {"http://a;b:6000/x", kWebErrorCannotUseRestrictedPort, "port 6000: http://a;b:6000/x was not loaded"},
        {server_.url("/to-x11-percent"), kWebErrorCannotUseRestrictedPort,
         "port 6000: http://127.0.0.1:6000/?q=50% was not loaded"},
        // Any other port: the load goes out (and nothing answers there).
        {"http://127.0.0.1:" + std::to_string(unused) + "/", kWebErrorCannotConnectToHost, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        recorder_.failures.clear();
        recorder_.finished = 0;
        load(c.address);
        ASSERT_EQ(recorder_.failures.size(), 1u);
        EXPECT_EQ(recorder_.failures[0].code, c.code) << recorder_.failures[0].description;
        EXPECT_NE(recorder_.failures[0].description.find(c.said), std::string::npos) << recorder_.failures[0].description;
        EXPECT_EQ(recorder_.finished, 0);
        ASSERT_TRUE(MainQueue::runUntil([&] { return !view_->isLoading(); }, kTimeout));
        EXPECT_EQ(view_->url(), server_.url("/shown"));
        EXPECT_EQ(view_->title(), "Shown page");
        EXPECT_EQ(view_->canGoBack(), couldGoBack) << "no empty page took the page's place";
        EXPECT_EQ(evaluate("document.body.textContent"), "shown");
    }
}

TEST_F(WebViewTest, UntrustedCertificateFailsUntilTheBrowserAcceptsIt) {
    test::TempDir dir;
    test::SelfSignedCertificate certificate(dir.path());
    LoopbackHttpServer secure(certificate.certificate.string(), certificate.key.string());
    secure.serve("/secure", "<title>secure</title>");
    EXPECT_FALSE(view_->allowCertificateForSite(secure.url("/"))) << "nothing was refused yet";

    // On a busy machine the loopback server can drop the engine's handshake before the certificate is judged (its
    // read time-out is short so that it stops quickly): that failure names no host, and the load is made again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        recorder_.failures.clear();
        load(secure.url("/secure"));
        if (!recorder_.failures.empty() && recorder_.failures[0].userInfo.contains("host")) break;
    }
    ASSERT_EQ(recorder_.failures.size(), 1u);
    EXPECT_EQ(recorder_.failures[0].code, kWebErrorServerCertificateUntrusted);
    EXPECT_EQ(recorder_.failures[0].userInfo["host"], Value("127.0.0.1"));
    EXPECT_EQ(recorder_.finished, 0);
    EXPECT_FALSE(secure.saw("/secure"));

    EXPECT_FALSE(view_->allowCertificateForSite(secure.url("/").replace(8, 9, "localhost")));
    EXPECT_TRUE(view_->allowCertificateForSite(secure.url("/")));
    load(secure.url("/secure"));
    EXPECT_EQ(recorder_.finished, 1);
    EXPECT_TRUE(secure.saw("/secure"));
    EXPECT_TRUE(MainQueue::runUntil([&] { return view_->title() == "secure"; }, kTimeout));

    // Taken back (the engine itself would go on taking it): the page shown is ended (what it holds open with it)
    // and refused as it loads again; the next load fails as the first did, with the same certificate, before
    // anything is fetched; a host never accepted is not touched. Accepted again, it loads.
    const Error refused = recorder_.failures[0];
    secure.serve("/again", "<title>again</title>");
    context_->withdrawCertificate(secure.url("/").replace(8, 9, "localhost"));
    recorder_.failures.clear();
    context_->withdrawCertificate(secure.url("/"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return !recorder_.failures.empty(); }, kTimeout));
    EXPECT_EQ(recorder_.failures[0].code, kWebErrorServerCertificateUntrusted);
    EXPECT_NE(view_->title(), "secure");
    recorder_.failures.clear();
    const int started = recorder_.started;
    load(secure.url("/again"));
    EXPECT_EQ(recorder_.started, started + 1);
    ASSERT_EQ(recorder_.failures.size(), 1u);
    EXPECT_EQ(recorder_.failures[0].code, kWebErrorServerCertificateUntrusted);
    EXPECT_EQ(recorder_.failures[0].userInfo["host"].toString(), "127.0.0.1");
    EXPECT_EQ(recorder_.failures[0].userInfo["certificateFingerprint"], refused.userInfo["certificateFingerprint"]);
    MainQueue::runFor(0.5);  // a refused load must not finish after all
    EXPECT_EQ(recorder_.finished, 1);
    EXPECT_EQ(recorder_.failures.size(), 1u);
    EXPECT_FALSE(secure.saw("/again"));

    // Nor does another site's page fetch from it: a frame, a picture, a script, until it is accepted again.
    auto embedding = [&](const std::string& tag) {
        return "<title>" + tag + "</title><iframe src='" + secure.url("/frame-" + tag) + "'></iframe><img src='" +
               secure.url("/pic-" + tag + ".png") + "'><script src='" + secure.url("/script-" + tag + ".js") +
               "'></script>";
    };
    auto fetchedAny = [&](const std::string& tag) {
        return secure.saw("/frame-" + tag) || secure.saw("/pic-" + tag + ".png") || secure.saw("/script-" + tag + ".js");
    };
    for (const std::string tag : {"withdrawn", "accepted"}) {
        secure.serve("/frame-" + tag, "frame");
        secure.serve("/pic-" + tag + ".png", "png", "image/png");
        secure.serve("/script-" + tag + ".js", "var x = 1;", "text/javascript");
        server_.serve("/embeds-" + tag, embedding(tag));
    }
    recorder_.reports.clear();
    load(server_.url("/embeds-withdrawn"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return recorder_.report("/pic-withdrawn.png"); }, kTimeout));
    EXPECT_EQ(recorder_.report("/pic-withdrawn.png")->outcome, RequestOutcome::Blocked);
    MainQueue::runFor(0.5);
    EXPECT_FALSE(fetchedAny("withdrawn"));

    EXPECT_TRUE(view_->allowCertificateForSite(secure.url("/")));
    load(secure.url("/again"));
    EXPECT_EQ(recorder_.finished, 3);
    EXPECT_TRUE(secure.saw("/again"));
    load(server_.url("/embeds-accepted"));
    EXPECT_TRUE(MainQueue::runUntil(
        [&] { return secure.saw("/frame-accepted") && secure.saw("/pic-accepted.png") && secure.saw("/script-accepted.js"); },
        kTimeout));
}

// A name with a final "." is a host of its own to the engine, whose certificates it checks apart: the certificate
// accepted for "localhost." is taken for it and not for "localhost", nor the other way round, and withdrawing one
// leaves the other.
TEST_F(WebViewTest, ANameWithAFinalDotIsASiteOfItsOwn) {
    test::TempDir dir;
    test::SelfSignedCertificate certificate(dir.path());
    LoopbackHttpServer secure(certificate.certificate.string(), certificate.key.string());
    secure.serve("/page", "<title>page</title>");
    const std::string dotted = secure.url("/page").replace(8, 9, "localhost."),
                      plain = secure.url("/page").replace(8, 9, "localhost");
    // A dropped handshake names no host: the load is made again.
    auto refusedFor = [&](const std::string& url) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            recorder_.failures.clear();
            load(url);
            if (!recorder_.failures.empty() && recorder_.failures[0].userInfo.contains("host")) break;
        }
        if (recorder_.failures.empty()) return std::string("loaded");
        EXPECT_EQ(recorder_.failures[0].code, kWebErrorServerCertificateUntrusted);
        return recorder_.failures[0].userInfo["host"].toString();
    };
    auto loads = [&](const std::string& url) {
        const int finished = recorder_.finished;
        recorder_.failures.clear();
        load(url);
        return recorder_.finished > finished && recorder_.failures.empty();
    };

    EXPECT_EQ(refusedFor(dotted), "localhost.");
    ASSERT_TRUE(view_->allowCertificateForSite(dotted));
    EXPECT_TRUE(loads(dotted));
    EXPECT_EQ(refusedFor(plain), "localhost");
    ASSERT_TRUE(view_->allowCertificateForSite(plain));
    EXPECT_TRUE(loads(plain));
    EXPECT_EQ(secure.seen("/page").size(), 2u);

    std::optional<bool> withdrawn;
    context_->withdrawCertificate(dotted, [&](bool ok) { withdrawn = ok; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return withdrawn.has_value(); }, kTimeout));
    EXPECT_EQ(refusedFor(dotted), "localhost.");
    EXPECT_TRUE(loads(plain));
    EXPECT_EQ(secure.seen("/page").size(), 3u);
}

// A page's socket and its worker's reach a host whose certificate is trusted, and neither reaches it once that trust
// is withdrawn (the engine itself would go on taking the certificate without a question), until it is given again.
TEST_F(WebViewTest, SocketsOfAPageAndItsWorkerNeverReachAHostWhoseCertificateWasWithdrawn) {
    test::TempDir dir;
    test::SelfSignedCertificate certificate(dir.path());
    LoopbackHttpServer secure(certificate.certificate.string(), certificate.key.string());
    secure.serve("/secure", "<title>secure</title>");
    test::answerWebSocketHandshakes(secure.server(), R"(/socket-.*)");
    for (int attempt = 0; attempt < 5; ++attempt) {
        recorder_.failures.clear();
        load(secure.url("/secure"));
        if (!recorder_.failures.empty() && recorder_.failures[0].userInfo.contains("host")) break;
    }
    ASSERT_TRUE(view_->allowCertificateForSite(secure.url("/")));

    // The page is another site's (plain HTTP); its sockets (one naming a user) and its worker's go to the secure
    // host.
    const std::string sockets = secure.url("/socket-").replace(0, 5, "wss");
    const std::string named = "wss://someone@" + sockets.substr(6);
    server_.serve("/socket-worker.js",
                  "onmessage = e => { const s = new WebSocket(e.data);"
                  " for (const what of ['open', 'error', 'close']) s.addEventListener(what, () => postMessage(what)); };",
                  "text/javascript");
    for (const std::string tag : {"trusted", "withdrawn", "again"}) {
        server_.serve("/sockets-" + tag,
                      "<title>" + tag + "</title><script>window.events = [];"
                      "function watch(who, s) { for (const what of ['open', 'error', 'close'])"
                      " s.addEventListener(what, () => events.push(who + ' ' + what)); }"
                      "watch('page', new WebSocket('" + sockets + "page-" + tag + "'));"
                      "watch('named', new WebSocket('" + named + "named-" + tag + "'));"
                      "const w = new Worker('/socket-worker.js'); w.onmessage = e => events.push('worker ' + e.data);"
                      "w.postMessage('" + sockets + "worker-" + tag + "');</script>");
    }
    // The sockets' events once both have ended (a refused socket ends with its error, an opened one with its close).
    auto endedSockets = [&] {
        std::string events;
        auto ended = [&](const std::string& who) {
            return events.find(who + " close") != std::string::npos || events.find(who + " error") != std::string::npos;
        };
        EXPECT_TRUE(MainQueue::runUntil([&] {
            events = evaluate("events.slice().sort().join(',')");
            return ended("page") && ended("named") && ended("worker");
        }, kTimeout)) << events;
        return events;
    };

    load(server_.url("/sockets-trusted"));
    EXPECT_EQ(endedSockets(), "named close,named open,page close,page open,worker close,worker open");
    EXPECT_TRUE(secure.saw("/socket-page-trusted"));
    EXPECT_TRUE(secure.saw("/socket-worker-trusted"));
    EXPECT_TRUE(secure.saw("/socket-named-trusted"));

    // The page is loaded again with the withdrawal: that ends before the next load, whose end it would be taken for.
    bool refused = false;
    const int finished = recorder_.finished;
    context_->withdrawCertificate(secure.url("/"), [&](bool ok) { refused = ok; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return refused && recorder_.finished > finished; }, kTimeout));
    load(server_.url("/sockets-withdrawn"));
    EXPECT_EQ(endedSockets(), "named error,page error,worker error");
    EXPECT_FALSE(secure.saw("/socket-page-withdrawn"));
    EXPECT_FALSE(secure.saw("/socket-worker-withdrawn"));
    EXPECT_FALSE(secure.saw("/socket-named-withdrawn"));

    ASSERT_TRUE(view_->allowCertificateForSite(secure.url("/")));
    load(server_.url("/sockets-again"));
    EXPECT_EQ(endedSockets(), "named close,named open,page close,page open,worker close,worker open");
    EXPECT_TRUE(secure.saw("/socket-page-again"));
    EXPECT_TRUE(secure.saw("/socket-worker-again"));
    EXPECT_TRUE(secure.saw("/socket-named-again"));
}

TEST_F(WebViewTest, AuthenticationChallengeIsAnsweredByTheBrowser) {
    server_.server().Get("/private", [](const httplib::Request& req, httplib::Response& res) {
        // "user:secret"
        if (req.get_header_value("Authorization") == "Basic dXNlcjpzZWNyZXQ=") {
            res.set_content("<title>inside</title>", "text/html");
            return;
        }
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"Quiven test\"");
        res.set_content("no", "text/plain");
    });
    recorder_.onChallenge = [](std::shared_ptr<AuthenticationChallenge> c) {
        // Answered later, as after a login dialog.
        MainQueue::post([c] { c->useCredential("user", "secret", CredentialPersistence::None); });
    };
    load(server_.url("/private"));
    ASSERT_EQ(recorder_.challenges.size(), 1u);
    EXPECT_EQ(recorder_.challenges[0].realm, "Quiven test");
    EXPECT_EQ(recorder_.challenges[0].host, "127.0.0.1");
    EXPECT_EQ(recorder_.challenges[0].scheme, "Basic");
    EXPECT_TRUE(MainQueue::runUntil([&] { return view_->title() == "inside"; }, kTimeout)) << view_->title();
}

// The engine asks before it shows its menu; the browser's answer decides whether the engine's menu shows at all.
TEST_F(WebViewTest, ContextMenusGoToTheBrowser) {
    auto ask = [&](bool replace) {
        recorder_.replaceMenus = replace;
        WebKitContextMenu* menu = webkit_context_menu_new();
        auto* hit = WEBKIT_HIT_TEST_RESULT(g_object_new(
            WEBKIT_TYPE_HIT_TEST_RESULT, "context",
            WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT | WEBKIT_HIT_TEST_RESULT_CONTEXT_LINK |
                WEBKIT_HIT_TEST_RESULT_CONTEXT_IMAGE,
            "link-uri", "http://127.0.0.1/link", "image-uri", "http://127.0.0.1/image.png", nullptr));
        gboolean handled = FALSE;
        g_signal_emit_by_name(view_->nativeWidget(), "context-menu", menu, hit, &handled);
        g_object_unref(hit);
        g_object_unref(menu);
        return handled != FALSE;
    };
    EXPECT_TRUE(ask(true));
    EXPECT_FALSE(ask(false));
    ASSERT_EQ(recorder_.menus.size(), 2u);
    EXPECT_EQ(recorder_.menus[0].linkURL, "http://127.0.0.1/link");
    EXPECT_EQ(recorder_.menus[0].imageURL, "http://127.0.0.1/image.png");
    EXPECT_TRUE(recorder_.menus[0].mediaURL.empty());
    EXPECT_FALSE(recorder_.menus[0].editable);
}

// The page-process extension filters every sub-request by the rules and reports each one.
TEST_F(WebViewTest, ExtensionBlocksReplacesAndReportsSubRequests) {
    ASSERT_FALSE(context_->extensionDirectory().empty()) << "the extension was not built next to the tests";
    // A 1x1 PNG served as the substitute.
    static const unsigned char pixel[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
        0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
        0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    context_->setSubstitute("pixel", "image/png", std::string(reinterpret_cast<const char*>(pixel), sizeof pixel));
    context_->setSubstitute(kBlankImageSubstitute, "image/png",
                            std::string(reinterpret_cast<const char*>(pixel), sizeof pixel));
    context_->setSubstitute(kBlockedSubstitute, "text/plain", " ");
    FilterSnapshot snapshot;
    snapshot.adBlockEnabled = true;
    snapshot.adFilters = {"*/ads/*"};
    snapshot.replacements = {{server_.url("/banner.png"), "pixel"}};
    context_->setFilterSnapshot(snapshot);

    const std::string page =
        "<title>filtered</title><script src='/ads/tracker.js'></script>"
        "<img id=a src='/a.png'><img id=banner src='/banner.png'><img id=b src='/b.png'>";
    server_.serve("/filtered", page);
    server_.serve("/a.png", std::string(reinterpret_cast<const char*>(pixel), sizeof pixel), "image/png");
    server_.serve("/b.png", std::string(reinterpret_cast<const char*>(pixel), sizeof pixel), "image/png");
    server_.serve("/ads/tracker.js", "document.title = 'tracked';", "text/javascript");
    server_.serve("/banner.png", "never", "image/png");
    load(server_.url("/filtered"));
    ASSERT_TRUE(recorder_.failures.empty());

    EXPECT_TRUE(server_.saw("/a.png"));
    EXPECT_TRUE(server_.saw("/b.png"));
    EXPECT_FALSE(server_.saw("/ads/tracker.js"));
    EXPECT_FALSE(server_.saw("/banner.png"));
    EXPECT_EQ(evaluate("document.title"), "filtered");
    // The substitute arrived as an image.
    EXPECT_EQ(evaluate("document.getElementById('banner').naturalWidth"), "1");

    // The UI process hears of every request, with its outcome. Reports travel on their own; wait for the last.
    ASSERT_TRUE(MainQueue::runUntil([&] { return recorder_.reports.size() >= 5; }, kTimeout)) << recorder_.reports.size();
    struct Expect {
        const char* suffix;
        RequestOutcome outcome;
        bool mainResource;
    } expected[] = {{"/filtered", RequestOutcome::Passed, true},
                    {"/ads/tracker.js", RequestOutcome::Blocked, false},
                    {"/a.png", RequestOutcome::Passed, false},
                    {"/banner.png", RequestOutcome::Replaced, false},
                    {"/b.png", RequestOutcome::Passed, false}};
    for (const auto& e : expected) {
        const RequestReport* r = recorder_.report(e.suffix);
        ASSERT_NE(r, nullptr) << e.suffix;
        EXPECT_EQ(r->outcome, e.outcome) << e.suffix;
        EXPECT_EQ(r->mainResource, e.mainResource) << e.suffix;
    }

    // A new snapshot reaches the running page process: the tracker passes, the first image is blocked. New
    // addresses, so that nothing comes from the memory cache.
    snapshot.adFilters = {"*/a.png*"};
    snapshot.replacements.clear();
    context_->setFilterSnapshot(snapshot);
    server_.serve("/again", "<title>again</title><script src='/ads/tracker.js?2'></script><img src='/a.png?2'>"
                            "<img src='/b.png?2'>");
    server_.forget();
    recorder_.reports.clear();
    load(server_.url("/again"));
    EXPECT_TRUE(server_.saw("/ads/tracker.js"));
    EXPECT_TRUE(server_.saw("/b.png"));
    EXPECT_FALSE(server_.saw("/a.png"));
    EXPECT_EQ(evaluate("document.title"), "tracked");
    ASSERT_TRUE(MainQueue::runUntil([&] { return recorder_.report("/b.png?2") && recorder_.report("/a.png?2"); },
                                    kTimeout));
    EXPECT_EQ(recorder_.report("/a.png?2")->outcome, RequestOutcome::Blocked);
    EXPECT_EQ(recorder_.report("/ads/tracker.js?2")->outcome, RequestOutcome::Passed);
}

// Every view of a context hears of its own page's requests only.
TEST_F(WebViewTest, RequestReportsReachTheirOwnView) {
    server_.serve("/one", "<img src='/one.png'>");
    server_.serve("/two", "<img src='/two.png'>");
    std::unique_ptr<WebView> other = context_->createWebView();
    Recorder otherRecorder;
    other->setDelegate(&otherRecorder);
    other->loadRequest(URLRequest{server_.url("/two"), {}});
    load(server_.url("/one"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return otherRecorder.ended(); }, kTimeout));
    ASSERT_TRUE(MainQueue::runUntil([&] { return recorder_.report("/one.png") && otherRecorder.report("/two.png"); },
                                    kTimeout));
    EXPECT_EQ(recorder_.report("/two"), nullptr);
    EXPECT_EQ(recorder_.report("/two.png"), nullptr);
    EXPECT_EQ(otherRecorder.report("/one"), nullptr);
    EXPECT_EQ(otherRecorder.report("/one.png"), nullptr);
    other->setDelegate(nullptr);
}

// The engine's copy of what the page loaded is the resource as it came, or none. Of a frame's document, a picture
// it could not decode and an empty reply it keeps no bytes and hands out one zero byte instead: that is no copy.
// A reply of one zero byte is one, and so is a reply of unknown length.
TEST_F(WebViewTest, TheEnginesCopyOfAResourceIsWhatCameOrNone) {
    struct Case {
        std::string path, body, type, markup;
        bool chunked;
        std::optional<std::string> copy;
    };
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='2' height='2'/>";
    const std::string zero(1, '\0');
    const std::vector<Case> cases = {
        {"/picture.svg", svg, "image/svg+xml", "<img src='/picture.svg'>", false, svg},
        {"/zero.bin", zero, "application/octet-stream", "<script src='/zero.bin'></script>", false, zero},
        {"/sent-in-chunks.css", "p {}", "text/css", "<link rel=stylesheet href='/sent-in-chunks.css'>", true,
         "p {}"},
        {"/frame.html", "<p>In the frame</p>", "text/html", "<iframe src='/frame.html'></iframe>", false, {}},
        {"/empty.html", "", "text/html", "<iframe src='/empty.html'></iframe>", false, {}},
        {"/broken.png", "not a picture", "image/png", "<img src='/broken.png'>", false, {}},
    };
    std::string page;
    for (const Case& c : cases) {
        page += c.markup;
        if (!c.chunked) {
            server_.serve(c.path, c.body, c.type);
            continue;
        }
        server_.server().Get(c.path, [c](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(c.type, [c](size_t, httplib::DataSink& sink) {
                sink.write(c.body.data(), c.body.size());
                sink.done();
                return true;
            });
        });
    }
    server_.serve("/page", page);
    load(server_.url("/page"));
    ASSERT_TRUE(recorder_.failures.empty());
    ASSERT_EQ(evaluate("document.readyState"), "complete");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(server_.seen(c.path).size(), 1u);
        std::optional<std::optional<PageResource>> copy;
        view_->pageResource(server_.url(c.path), 1 << 20, [&](std::optional<PageResource> r) { copy = std::move(r); });
        ASSERT_TRUE(MainQueue::runUntil([&] { return copy.has_value(); }, kTimeout));
        EXPECT_EQ(copy->has_value() ? std::optional((*copy)->bytes) : std::nullopt, c.copy);
    }
}

}  // namespace
