// What a tab's page asks or tells shows only with its tab, and never keeps the person from the tab's close button:
// a hidden tab's print request opens no print dialog over the tab in view, a print dialog goes with its tab when
// another is shown or it closes, a certificate question goes with its tab when a link handed to the browser opens
// another one and comes back with it, a page failing over and over leaves its tab's cross in reach once its alert is
// answered, a posted page whose process ended says so with its tab and sends its form only when asked, and a page
// whose process ends again once started again says so on its page and starts no more unasked. The real program on a
// display of its own, driven through the X server, checked on the screen, in the servers and in the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "FormPages.h"
#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "SelfSignedCertificate.h"
#include "TabletBar.h"
#include "TestSupport.h"

namespace tab_questions_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

const Rgb kGreen{0x20, 0xa0, 0x40};

std::string colourPage(const std::string& title, const std::string& colour, const std::string& body = "") {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body style=\"margin:0;background:" + colour +
           ";font-size:40px\">" + body + "<div style=\"height:2000px\"></div></body></html>";
}

bool showsGreen(const Journey& j) {
    return eventually([&] { return j.window().share(kGreen) > 0.3; });
}

// The strip under the top bar (both layouts): 150-point tabs, each with its close button at its right end.
constexpr int kStripY = 57;
int tabX(int index) { return 150 * index + 60; }
int closeX(int index) { return 150 * index + 135; }

}  // namespace

// A page in a tab out of sight calls print() four times a second: no print dialog opens over the tab in view (it
// would show, and print, the hidden page), and each print() returns at once. Shown again, the tab's page has its
// dialog, one.
TEST(TabQuestionsJourney, AHiddenTabsPrintNeverShowsOverTheTabInView) {
    test::LoopbackHttpServer server;
    std::atomic<bool> printing{false};
    server.server().Get("/printing", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(printing ? "yes" : "no", "text/plain");
    });
    server.serve("/printed", "", "text/plain");
    server.serve("/receipt", colourPage("Secret receipt", "#ffffff",
                                        "<p>Secret receipt</p><script>setInterval(function () {"
                                        " fetch('/printing').then(function (r) { return r.text(); })"
                                        " .then(function (t) { if (t == 'yes') { print(); fetch('/printed'); } });"
                                        "}, 250);</script>"));
    server.serve("/other", colourPage("Other page", "#20a040"));
    Journey j("hidden-tab-print", JourneyOptions::tablet(1024, 768));
    auto printDialogs = [&] {
        auto titles = j.windowTitles();
        return static_cast<int>(std::count(titles.begin(), titles.end(), "Print"));
    };
    ASSERT_TRUE(j.start({server.url("/receipt")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Secret receipt"; })) << j.windowTitle();
    // A link handed to the browser opens in a new tab, in front of the receipt's.
    ASSERT_EQ(j.startAgain({server.url("/other")}), 0);
    ASSERT_TRUE(showsGreen(j)) << j.log();

    printing = true;
    int most = 0;
    EXPECT_TRUE(eventually([&] {
        most = std::max(most, printDialogs());
        return server.seen("/printed").size() >= 3;
    })) << "print() did not return\n" << j.log();
    EXPECT_EQ(most, 0);
    EXPECT_EQ(printDialogs(), 0);
    EXPECT_EQ(j.windowTitle(), "Other page");
    EXPECT_FALSE(j.shows("Secret receipt")) << j.readText();
    j.screenshot("other-tab-in-view");

    // The receipt's tab in view: its page's print() has the dialog, one.
    ASSERT_TRUE(j.press(tabX(0), kStripY, [&] { return printDialogs() == 1; })) << j.log();
    EXPECT_FALSE(eventually([&] { return printDialogs() > 1; }, 2s));
    j.screenshot("receipt-print-dialog");
    EXPECT_EQ(j.stop(), 0);
}

// A page in view calls print(): its dialog opens over its tab. The person chooses another tab: the dialog goes (its
// "Print to File" wrote the page out of sight), and nothing comes back with the page's tab. A link handed to the
// browser, opening a tab in front, puts it away the same way. The person closes the page's tab with its dialog up:
// the dialog goes with it (its Print acted on the view gone and ended the browser), and the browser's own Print, from
// the action menu, has its dialog after all that.
TEST(TabQuestionsJourney, APrintDialogGoesWithItsTab) {
    test::LoopbackHttpServer server;
    // Each print() the page is to make, one at a time: asked for by the journey, taken by the page's next look.
    std::atomic<int> prints{0};
    server.server().Get("/printing", [&](const httplib::Request&, httplib::Response& res) {
        int left = prints.load();
        const bool take = left > 0 && prints.compare_exchange_strong(left, left - 1);
        res.set_content(take ? "yes" : "no", "text/plain");
    });
    server.serve("/receipt", colourPage("Secret receipt", "#ffffff",
                                        "<p>Secret receipt</p><script>setInterval(function () {"
                                        " fetch('/printing').then(function (r) { return r.text(); })"
                                        " .then(function (t) { if (t == 'yes') print(); });"
                                        "}, 250);</script>"));
    server.serve("/other", colourPage("Other page", "#20a040"));
    server.serve("/third", colourPage("Third page", "#20a040"));
    // A window manager puts the dialog over the middle of the window (without one it covers the tab strip).
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    options.windowManager = true;
    Journey j("print-dialog-goes-with-its-tab", options);
    auto printDialogs = [&] {
        auto titles = j.windowTitles();
        return static_cast<int>(std::count(titles.begin(), titles.end(), "Print"));
    };
    auto printAsked = [&] {
        prints = 1;
        return eventually([&] { return printDialogs() == 1; });
    };
    ASSERT_TRUE(j.start({server.url("/receipt")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Secret receipt"; })) << j.windowTitle();
    ASSERT_EQ(j.startAgain({server.url("/other")}), 0);
    ASSERT_TRUE(showsGreen(j)) << j.log();
    ASSERT_TRUE(j.press(tabX(0), kStripY, [&] { return j.windowTitle() == "Secret receipt"; })) << j.windowTitle();

    ASSERT_TRUE(printAsked()) << j.log();
    j.screenshot("receipt-print-dialog");
    ASSERT_TRUE(j.press(tabX(1), kStripY, [&] { return j.windowTitle() == "Other page"; })) << j.windowTitle();
    EXPECT_TRUE(eventually([&] { return printDialogs() == 0; })) << "the dialog stayed over the other tab";
    EXPECT_TRUE(showsGreen(j));
    EXPECT_FALSE(j.shows("Secret receipt")) << j.readText();
    j.screenshot("other-tab-no-dialog");
    ASSERT_TRUE(j.press(tabX(0), kStripY, [&] { return j.windowTitle() == "Secret receipt"; })) << j.windowTitle();
    EXPECT_FALSE(eventually([&] { return printDialogs() > 0; }, 2s)) << "the dialog came back with its tab";

    ASSERT_TRUE(printAsked()) << j.log();
    ASSERT_EQ(j.startAgain({server.url("/third")}), 0);
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Third page"; })) << j.windowTitle();
    EXPECT_TRUE(eventually([&] { return printDialogs() == 0; })) << "the dialog stayed over the new tab";
    j.screenshot("new-tab-no-dialog");

    ASSERT_TRUE(j.press(tabX(0), kStripY, [&] { return j.windowTitle() == "Secret receipt"; })) << j.windowTitle();
    ASSERT_TRUE(printAsked()) << j.log();
    ASSERT_TRUE(j.press(closeX(0), kStripY, [&] { return j.windowTitle() != "Secret receipt"; })) << j.windowTitle();
    EXPECT_TRUE(eventually([&] { return printDialogs() == 0; })) << "the dialog outlived its tab";
    EXPECT_TRUE(j.running());
    j.screenshot("tab-closed-no-dialog");

    j.click(kActionX, kActionY);
    const Box menu{0, 20, 320, 480};
    ASSERT_TRUE(eventually([&] { return j.clickText("Print", menu); })) << j.readText(menu);
    EXPECT_TRUE(eventually([&] { return printDialogs() == 1; })) << "the browser's own Print was refused";
    EXPECT_FALSE(eventually([&] { return printDialogs() > 1; }, 2s));
    j.screenshot("own-print-dialog");
    EXPECT_EQ(j.stop(), 0);
}

// The person follows a page's link to a site whose certificate no one vouches for: the question shows over its tab.
// A link handed to the browser then opens another tab in front: the question goes with its tab (its "Continue" would
// trust the site for a tab out of sight), and comes back when its tab is chosen again, where Continue opens the
// site's page in that tab.
TEST(TabQuestionsJourney, ACertificateQuestionGoesWithItsTabAndComesBackWithIt) {
    test::TempDir dir;
    test::SelfSignedCertificate certificate{dir.path()};
    test::LoopbackHttpServer secure{certificate.certificate.string(), certificate.key.string()};
    test::LoopbackHttpServer plain;
    secure.serve("/vault", colourPage("Vault", "#f0f0a0", "<p>vault</p>"));
    plain.serve("/start", colourPage("Start page", "#ffffff",
                                     "<p><a href=\"" + secure.url("/vault") + "\">Open the vault</a></p>"));
    plain.serve("/other", colourPage("Other page", "#20a040"));
    Journey j("tab-certificate-question", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({plain.url("/start")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Start page"; })) << j.windowTitle();
    // On a starved machine the engine now and then drops the handshake (a request that could not be completed): the
    // person follows the link again. Each try waits the tests' whole limit: a question that comes late would be under
    // the next try's click.
    bool asked = false;
    for (int attempt = 0; attempt < 3 && !asked; ++attempt) {
        if (j.shows("Could Not Complete Request")) j.key("Return");
        ASSERT_TRUE(eventually([&] { return j.clickText("Open the vault"); })) << j.readText();
        asked = eventually([&] { return j.shows("This Connection is Untrusted"); });
    }
    ASSERT_TRUE(asked) << j.readText() << "\n" << j.log();
    j.screenshot("asked");

    ASSERT_EQ(j.startAgain({plain.url("/other")}), 0);
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Other page"; })) << j.windowTitle();
    EXPECT_FALSE(eventually([&] { return j.shows("This Connection is Untrusted"); }, 2s)) << j.readText();
    EXPECT_TRUE(showsGreen(j));
    j.screenshot("other-tab-in-view");
    EXPECT_EQ(j.sqlCount("SELECT COUNT(*) FROM AceptedDomains"), 0);

    ASSERT_TRUE(j.press(tabX(0), kStripY, [&] { return j.shows("This Connection is Untrusted"); })) << j.readText();
    EXPECT_TRUE(j.shows(secure.url(""))) << j.readText();
    j.screenshot("asked-again-with-its-tab");
    j.key("Return");  // Continue, the question's default button
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Vault"; })) << j.windowTitle() << "\n" << j.log();
    EXPECT_EQ(j.sqlCount("SELECT COUNT(*) FROM AceptedDomains"), 1);
    ASSERT_TRUE(j.press(tabX(1), kStripY, [&] { return j.windowTitle() == "Other page"; })) << j.windowTitle();
    EXPECT_TRUE(showsGreen(j));
    EXPECT_EQ(j.stop(), 0);
}

// A page that goes to a port where nothing listens four times a second: its failure shows once, Return answers it,
// and it does not come back while the page goes on failing, so the tab's cross in the strip closes the tab; in both
// layouts.
TEST(TabQuestionsJourney, APageFailingOverAndOverLeavesItsTabsCloseButtonInReach) {
    const int refusing = test::LoopbackHttpServer::unusedPort();
    test::LoopbackHttpServer server;
    server.serve("/tick", "", "text/plain");
    server.serve("/first", colourPage("First page", "#20a040"));
    server.serve("/failing", colourPage("Failing page", "#2040d0",
                                        "<script>setInterval(function () { fetch('/tick');"
                                        " location.href = 'http://127.0.0.1:" + std::to_string(refusing) +
                                            "/'; }, 250);</script>"));
    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        SCOPED_TRACE(options.formFactor);
        server.forget();
        Journey j("failing-loop-" + options.formFactor, options);
        ASSERT_TRUE(j.start({server.url("/first")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(showsGreen(j)) << j.log();
        ASSERT_EQ(j.startAgain({server.url("/failing")}), 0);
        ASSERT_TRUE(eventually([&] { return j.shows("Could Not Complete Request"); })) << j.readText();
        j.screenshot("failing");
        // The alert has the keyboard.
        bool answered = false;
        for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
            j.key("Return");
            answered = eventually([&] { return !j.shows("Could Not Complete Request"); }, 10s);
        }
        ASSERT_TRUE(answered) << j.readText();
        const std::size_t ticks = server.seen("/tick").size();
        EXPECT_FALSE(eventually([&] { return j.shows("Could Not Complete Request"); }, 3s)) << j.readText();
        ASSERT_TRUE(eventually([&] { return server.seen("/tick").size() >= ticks + 4; }))
            << "the page went on failing";
        EXPECT_FALSE(j.shows("Could Not Complete Request")) << j.readText();
        j.screenshot("answered");

        j.click(closeX(1), kStripY);
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == "First page"; })) << j.windowTitle();
        EXPECT_TRUE(showsGreen(j));
        j.screenshot("tab-closed");
        EXPECT_EQ(j.stop(), 0);
    }
}

// The page a form brought loses its page process (ended for memory, or a crash): loaded again, it would send its
// form again, asked out of the blue over an empty tab. The tab keeps its title and says, in view at once and out of
// sight when it is shown again, that the page stopped and that a reload sends the form again: in an alert, and on
// the page, in place of the dead page (drawn as it was, or blank), until the person reloads; nothing is posted until
// the person reloads and agrees. A page no form brought, in view, comes again by itself.
TEST(TabQuestionsJourney, APostedPageWhoseProcessEndedSaysSoAndSendsNothingUnasked) {
    test::LoopbackHttpServer server;
    const auto bodies = serveForm(server, "Form", "");
    // Each time it shows, the other page says so (its own fetch, which the engine's cache does not answer).
    server.serve("/other", colourPage("Other page", "#20a040",
                                      "<script>fetch('/shown?' + Math.random());</script>"));
    server.serve("/shown", "", "text/plain");
    const auto posts = [&] { return server.seen("/posted").size(); };
    const Box page{0, 72, 1024, 696};
    Journey j("posted-page-process-ended", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/form")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Form"; })) << j.windowTitle();
    ASSERT_NO_FATAL_FAILURE(postForm(j, "once"));

    // In view: told at once, nothing sent.
    ASSERT_GT(j.endPageProcesses(), 0);
    const bool told = eventually([&] { return j.shows("stopped unexpectedly"); });
    j.screenshot("ended-in-view");
    ASSERT_TRUE(told) << j.readText() << "\n" << j.log();
    EXPECT_TRUE(j.shows("reload it to send the form again")) << j.readText();
    EXPECT_FALSE(j.shows("Send Form Again")) << j.readText();
    EXPECT_EQ(j.windowTitle(), "Posted");
    const auto saysItStopped = [&](const std::string& screenshot) {
        j.key("Return");
        ASSERT_TRUE(eventually([&] { return !j.shows("Could Not Complete Request"); })) << j.readText();
        j.screenshot(screenshot);
        EXPECT_TRUE(j.shows("This page stopped unexpectedly", page)) << j.readText(page);
        EXPECT_TRUE(j.shows("reload it to send the form again", page)) << j.readText(page);
        EXPECT_FALSE(j.shows("got once", page)) << "the dead page shows";
    };
    ASSERT_NO_FATAL_FAILURE(saysItStopped("answered-in-view"));
    EXPECT_FALSE(eventually([&] { return j.shows("Send Form Again"); }, 2s)) << j.readText();
    EXPECT_EQ(j.windowTitle(), "Posted");
    EXPECT_EQ(posts(), 1u);
    // Its reload asks; agreed, the same form goes again and its reply shows.
    ASSERT_TRUE(reloadUntil(j, [&] { return j.shows("Send Form Again"); })) << j.readText();
    EXPECT_EQ(posts(), 1u);
    j.key("Return");  // "Send Again", the question's default
    ASSERT_TRUE(eventually([&] { return posts() == 2u && j.shows("got once", page); })) << j.readText(page);
    EXPECT_FALSE(j.shows("stopped unexpectedly", page)) << j.readText(page);
    j.screenshot("sent-again");

    // Out of sight, behind a tab a link handed to the browser opened.
    ASSERT_EQ(j.startAgain({server.url("/other")}), 0);
    ASSERT_TRUE(showsGreen(j)) << j.log();
    ASSERT_TRUE(eventually([&] { return server.saw("/shown"); })) << j.log();
    const std::size_t shown = server.seen("/shown").size();
    ASSERT_GT(j.endPageProcesses(), 0);
    ASSERT_TRUE(eventually([&] { return server.seen("/shown").size() > shown; })) << j.log();
    EXPECT_TRUE(showsGreen(j));
    EXPECT_FALSE(eventually([&] { return j.shows("stopped unexpectedly"); }, 2s)) << j.readText();
    j.screenshot("other-tab-came-again");
    ASSERT_TRUE(j.press(tabX(0), kStripY, [&] { return j.shows("stopped unexpectedly"); })) << j.readText();
    j.screenshot("ended-out-of-sight");
    EXPECT_TRUE(j.shows("reload it to send the form again")) << j.readText();
    EXPECT_FALSE(j.shows("Send Form Again")) << j.readText();
    EXPECT_EQ(j.windowTitle(), "Posted");
    ASSERT_NO_FATAL_FAILURE(saysItStopped("answered-out-of-sight"));
    EXPECT_FALSE(eventually([&] { return j.shows("Send Form Again"); }, 2s)) << j.readText();
    EXPECT_EQ(posts(), 2u);
    for (const auto& seen : server.seen("/posted")) EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(bodies->all(), std::vector<std::string>(2, "note=once"));
    EXPECT_EQ(j.stop(), 0);
}

// A page whose process ends each time it shows (as one that brings its process down would): it comes again once by
// itself; ended again, it is not started a third time unasked, and the tab says on the page that it stopped, in place
// of the dead page, until the person reloads it. Reloaded, it comes again, and may come again once more by itself.
TEST(TabQuestionsJourney, APageWhoseProcessEndsAgainOnceStartedAgainSaysSoOnThePage) {
    test::LoopbackHttpServer server;
    // Each time it shows, the page says so (its own fetch, which the engine's cache does not answer).
    server.serve("/crashing", colourPage("Crashing", "#20a040", "<p>Crashing page</p>"
                                         "<script>fetch('/shown?' + Math.random());</script>"));
    server.serve("/shown", "", "text/plain");
    const auto shown = [&] { return server.seen("/shown").size(); };
    const Box page{0, 72, 1024, 696};
    Journey j("process-ends-again", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/crashing")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return shown() == 1u && showsGreen(j); })) << j.log();

    // Ended: it comes again by itself.
    ASSERT_GT(j.endPageProcesses(), 0);
    ASSERT_TRUE(eventually([&] { return shown() == 2u; })) << j.log();
    EXPECT_TRUE(showsGreen(j));
    // Ended again: the tab says so, and the page does not come a third time.
    ASSERT_GT(j.endPageProcesses(), 0);
    const bool told = eventually([&] { return j.shows("Could Not Complete Request"); });
    j.screenshot("ended-again");
    ASSERT_TRUE(told) << j.readText() << "\n" << shown() << " times shown\n" << j.log();
    EXPECT_TRUE(j.shows("Reload it to load it again")) << j.readText();
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return !j.shows("Could Not Complete Request"); })) << j.readText();
    EXPECT_TRUE(j.shows("This page stopped unexpectedly", page)) << j.readText(page);
    EXPECT_TRUE(j.shows("Reload it to load it again", page)) << j.readText(page);
    EXPECT_FALSE(j.shows("Crashing page", page)) << "the dead page shows";
    EXPECT_LT(j.window().share(kGreen, page), 0.1) << "the dead page shows";
    EXPECT_EQ(j.windowTitle(), "Crashing");
    j.screenshot("said-on-the-page");
    EXPECT_FALSE(eventually([&] { return shown() > 2u; }, 2s)) << "started a third time";

    // Reloaded by the person, it shows again; ended then, it comes again once more by itself.
    ASSERT_TRUE(reloadUntil(j, [&] { return shown() == 3u; })) << j.log();
    EXPECT_TRUE(eventually([&] { return showsGreen(j) && !j.shows("stopped unexpectedly", page); }))
        << j.readText(page);
    ASSERT_GT(j.endPageProcesses(), 0);
    ASSERT_TRUE(eventually([&] { return shown() == 4u; })) << j.log();
    EXPECT_TRUE(showsGreen(j));
    j.screenshot("reloaded");
    EXPECT_EQ(j.stop(), 0);
}

}  // namespace tab_questions_journey_test
