// Settings that change how pages are fetched, as a person uses them on a tablet: "Web Compression" sends plain http
// pages through the transcoder the settings name, a trusted site deleted in its viewer is asked about again on its
// next load, a certificate refused at the question leaves the tab on what it shows, and a form held while another
// port's certificate is asked about goes, is dropped or is said to be lost as its page and the person do. Each is
// checked where it matters: by the loopback servers, the screen and the database.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "FormPages.h"
#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "SelfSignedCertificate.h"
#include "SettingsSupport.h"
#include "TabletBar.h"
#include "TestSupport.h"

namespace settings_network_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

std::string page(const std::string& title, const std::string& colour, const std::string& body) {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body style=\"margin:0;background:" +
           colour + "\"><h1 style=\"font-size:48px\">" + body + "</h1></body></html>";
}

// Taps a row (or button) by its text and waits for a text of what it opens.
void tap(Journey& j, const std::string& text, const std::string& thenShows) {
    ASSERT_TRUE(eventually([&] { return j.clickText(text); })) << text << "\n" << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows(thenShows); })) << thenShows << "\n" << j.readText();
}

// Back buttons up to the settings root, then its "Close".
void backToTheBrowser(Journey& j) {
    for (int level = 0; level < 5 && !j.shows("General Settings"); ++level) {
        j.click(kBackX, kBackY);
        pause(700ms);
    }
    ASSERT_TRUE(eventually([&] { return j.shows("General Settings"); })) << j.readText();
    ASSERT_TRUE(j.clickText("Close", kNavigationBar)) << j.readText(kNavigationBar);
    ASSERT_TRUE(eventually([&] { return !j.shows("General Settings"); })) << j.readText();
}

// Removes the one trusted site (127.0.0.1, its port aside) in the viewer of trusted sites, from the browser.
void removeTheTrustedSite(Journey& j) {
    ASSERT_NO_FATAL_FAILURE(openSettings(j, 8s));
    ASSERT_NO_FATAL_FAILURE(tap(j, "Privacy Options", "Delete Private Data"));
    ASSERT_TRUE(scrollTo(j, "View Trusted SSL Certificates")) << j.readText();
    ASSERT_NO_FATAL_FAILURE(tap(j, "View Trusted SSL Certificates", "127.0.0.1"));
    auto row = j.find("127.0.0.1");
    ASSERT_TRUE(row) << j.readText();
    j.click(kDeleteX, row->y + row->height / 2);
    ASSERT_TRUE(eventually([&] { return j.shows("No trusted sites found"); })) << j.readText();
}

// Where the certificate question shows: an alert in the middle of the window.
const Box kAlert{300, 280, 424, 200};

// The certificate question's default button, "Continue", has the keyboard.
void answerContinue(Journey& j) { j.key("Return"); }

// Clicks the large field at the page's top left (the tests' forms put one there) and types into it once its focus
// ring shows: on a busy machine the keys could reach the page before the click did, and went into no field.
void typeIntoField(Journey& j, const std::string& text) {
    const Rgb ring{93, 157, 233};
    const Box leftEdge{14, 86, 40, 112};
    ASSERT_TRUE(j.press(300, 142, [&] { return j.window().share(ring, leftEdge, 30) > 0.03; })) << j.readText();
    j.type(text);
}

void typeAddress(Journey& j, const std::string& url) {
    j.click(kAddressX, kAddressY);
    pause(300ms);
    j.key("ctrl+a");
    j.type(url);
    j.key("Return");
}

// Types a secure address of the self-signed server until the certificate question shows. On a starved machine the
// engine now and then cancels a first load across sites (into a new page process) by itself, a moment after it
// starts, or drops the handshake (a request that could not be completed): the address is given again, as a person
// would. Each try waits the tests' whole limit for the question: on such a machine it can come after a shorter wait,
// and the keys of the next try would then answer it.
bool typeUntilAsked(Journey& j, const std::string& url) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (j.shows("Could Not Complete Request")) j.key("Return");
        typeAddress(j, url);
        if (eventually([&] { return j.shows("This Connection is Untrusted", kAlert); })) return true;
    }
    return false;
}

// A site whose certificate is its own ("/vault") and a plain start page, the browser started on the start page.
struct UntrustedSite {
    test::TempDir dir;
    test::SelfSignedCertificate certificate{dir.path()};
    test::LoopbackHttpServer secure{certificate.certificate.string(), certificate.key.string()};
    test::LoopbackHttpServer plain;

    UntrustedSite() {
        secure.serve("/vault", page("Vault", "#f0f0a0", "vault"));
        plain.serve("/start", page("Start", "#ffffff", "start"));
    }

    void start(Journey& j) {
        ASSERT_TRUE(j.start({plain.url("/start")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Start"; })) << j.windowTitle();
    }

    void visitUntilAsked(Journey& j) { ASSERT_TRUE(typeUntilAsked(j, secure.url("/vault"))) << j.readText(); }
};

}  // namespace

TEST(SettingsNetworkJourney, WebCompressionSendsPlainPagesThroughTheTranscoderTheSettingsName) {
    test::LoopbackHttpServer origin;
    origin.serve("/news", page("Original news", "#ffffff", "original"));
    test::LoopbackHttpServer transcoder;
    std::mutex mutex;
    std::vector<std::string> asked;
    transcoder.server().Get("/gwt/x", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex);
            asked.push_back(req.get_param_value("u"));
        }
        res.set_content(page("Transcoded news", "#20a040", "transcoded"), "text/html");
    });
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    options.settings["transcoderPrefix"] = transcoder.url("/gwt/x?u=");
    Journey j("settings-web-compression", options);
    ASSERT_TRUE(j.start({origin.url("/news")})) << j.failure() << "\n" << j.log();
    // Switched off, as it starts: the page comes from its own server.
    ASSERT_TRUE(eventually([&] { return origin.saw("/news"); })) << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Original news"; })) << j.windowTitle();

    ASSERT_NO_FATAL_FAILURE(openSettings(j, 8s));
    ASSERT_TRUE(scrollTo(j, "Web Compression")) << j.readText();
    auto row = j.find("Web Compression");
    ASSERT_TRUE(row);
    j.click(kSwitchX, row->y + row->height / 2);
    ASSERT_TRUE(eventually([&] { return test::readFile(j.defaultsFile()).find("<key>useCompression</key>\n\t<true/>") !=
                                        std::string::npos; }))
        << test::readFile(j.defaultsFile());
    j.screenshot("compression-on");
    ASSERT_TRUE(j.clickText("Close", kNavigationBar)) << j.readText(kNavigationBar);
    ASSERT_TRUE(eventually([&] { return !j.shows("Web Compression"); })) << j.readText();

    // The next plain http address goes to the transcoder, which is given the address itself. (Without a query: the
    // address goes in as it is, and the test server refuses a second "?".)
    const std::string next = origin.url("/news/today");
    typeAddress(j, next);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return !asked.empty();
    })) << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Transcoded news"; })) << j.windowTitle();
    EXPECT_TRUE(eventually([&] { return j.window().share({0x20, 0xa0, 0x40}, Box{100, 200, 800, 400}) > 0.5; }));
    j.screenshot("transcoded-page");
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(asked, std::vector<std::string>{next});
    }
    EXPECT_FALSE(origin.saw("/news/today")) << "the browser fetched the page itself";
    EXPECT_EQ(j.stop(), 0);
}

TEST(SettingsNetworkJourney, ATrustedSiteDeletedInTheViewerIsAskedAboutAgain) {
    UntrustedSite site;
    auto& secure = site.secure;
    auto& plain = site.plain;
    Journey j("settings-trusted-site", JourneyOptions::tablet(1024, 768));
    ASSERT_NO_FATAL_FAILURE(site.start(j));

    // The first visit asks; Continue trusts the site and shows the page.
    ASSERT_NO_FATAL_FAILURE(site.visitUntilAsked(j));
    j.screenshot("first-question");
    answerContinue(j);
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Vault"; })) << j.windowTitle() << "\n" << j.log();
    EXPECT_EQ(j.sqlCount("SELECT COUNT(*) FROM AceptedDomains"), 1);

    // Deleted in the viewer of trusted sites.
    ASSERT_NO_FATAL_FAILURE(openSettings(j, 8s));
    ASSERT_NO_FATAL_FAILURE(tap(j, "Privacy Options", "Delete Private Data"));
    ASSERT_TRUE(scrollTo(j, "View Trusted SSL Certificates")) << j.readText();
    ASSERT_NO_FATAL_FAILURE(tap(j, "View Trusted SSL Certificates", "127.0.0.1"));
    j.screenshot("trusted-site-listed");
    auto row = j.find("127.0.0.1");
    ASSERT_TRUE(row) << j.readText();
    j.click(kDeleteX, row->y + row->height / 2);
    ASSERT_TRUE(eventually([&] { return j.shows("No trusted sites found"); })) << j.readText();
    j.screenshot("trusted-site-deleted");
    EXPECT_EQ(j.sqlCount("SELECT COUNT(*) FROM AceptedDomains"), 0);
    // The tab's page of the site is loaded again, so that what it opened under the old trust ends: back in the
    // browser, it asks, and nothing of it is fetched before the answer.
    const std::size_t shown = secure.seen("/vault").size();
    ASSERT_NO_FATAL_FAILURE(backToTheBrowser(j));
    ASSERT_TRUE(eventually([&] { return j.shows("This Connection is Untrusted"); })) << j.readText();
    j.screenshot("asked-with-its-tab");
    EXPECT_EQ(secure.seen("/vault").size(), shown);
    j.key("Escape");  // the alert's Cancel
    ASSERT_TRUE(eventually([&] { return !j.shows("This Connection is Untrusted"); })) << j.readText();

    // Another site's page fetches nothing from it either: its frame, picture and script are refused without a
    // question; the page's own load event says when they are done with.
    secure.serve("/frame", page("Frame", "#a0f0a0", "frame"));
    secure.serve("/pic.png", "png", "image/png");
    secure.serve("/script.js", "var x = 1;", "text/javascript");
    plain.serve("/embeds", "<!DOCTYPE html><html><head><title>Embeds</title></head><body><iframe src='" +
                               secure.url("/frame") + "'></iframe><img src='" + secure.url("/pic.png") +
                               "'><script src='" + secure.url("/script.js") +
                               "'></script><script>addEventListener('load', function () { document.title = "
                               "'Embeds done'; });</script></body></html>");
    typeAddress(j, plain.url("/embeds"));
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Embeds done"; })) << j.windowTitle();
    EXPECT_FALSE(j.shows("This Connection is Untrusted", kAlert));
    EXPECT_TRUE(secure.seen("/frame").empty());
    EXPECT_TRUE(secure.seen("/pic.png").empty());
    EXPECT_TRUE(secure.seen("/script.js").empty());

    // The next load of the site asks again, in the same run.
    const std::size_t served = secure.seen("/vault").size();
    ASSERT_NO_FATAL_FAILURE(site.visitUntilAsked(j));
    j.screenshot("asked-again");
    EXPECT_EQ(secure.seen("/vault").size(), served) << "nothing is fetched before the user answers";
    answerContinue(j);
    ASSERT_TRUE(eventually([&] { return secure.seen("/vault").size() > served; })) << j.log();
    EXPECT_TRUE(eventually([&] { return j.sqlCount("SELECT COUNT(*) FROM AceptedDomains") == 1; }));
    j.screenshot("trusted-again");
    EXPECT_EQ(j.stop(), 0);
}

// A site removed from the trusted sites ends only its own pages. Another tab's page, reached by posting a form and
// typed into since, keeps its typed text and is neither posted again nor fetched as an address; the site's tab is
// ended (its socket with it) and loaded again, and its question waits for the settings to close, then names the site.
TEST(SettingsNetworkJourney, RemovingATrustedSiteEndsOnlyItsPagesAndAsksAboutItWithItsTab) {
    UntrustedSite site;
    auto& secure = site.secure;
    auto& plain = site.plain;
    test::LiveSockets sockets;
    sockets.serve(secure.server(), "/live");
    secure.serve("/vault-live", "<!DOCTYPE html><html><head><title>Vault</title></head><body><h1>vault</h1><script>"
                                "new WebSocket('" + secure.url("/live").replace(0, 5, "wss") + "');</script></body></html>");
    // The posted page has a text area in the field's place.
    serveForm(plain, "Form", "<textarea style='" + kTopLeftControl + "'></textarea>");
    Journey j("settings-trusted-site-removed", JourneyOptions::tablet(1024, 768));
    ASSERT_NO_FATAL_FAILURE(site.start(j));
    const Box page{0, 72, 1024, 696}, fieldBox{0, 72, 780, 160};

    // The first tab: a form posted, then text typed into the page it brought.
    typeAddress(j, plain.url("/form"));
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Form"; })) << j.windowTitle();
    ASSERT_NO_FATAL_FAILURE(typeIntoField(j, "first words"));
    const bool typed = eventually([&] { return j.shows("first words", fieldBox); });
    j.screenshot("typed");
    ASSERT_TRUE(typed) << j.readText(fieldBox);
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Posted"; })) << j.windowTitle();
    ASSERT_TRUE(eventually([&] { return j.shows("got first words", page); })) << j.readText(page);
    ASSERT_NO_FATAL_FAILURE(typeIntoField(j, "typed after posting"));
    ASSERT_TRUE(eventually([&] { return j.shows("typed after posting", fieldBox); })) << j.readText(fieldBox);
    j.screenshot("posted-and-typed");

    // The second tab: the site, trusted at its question; its page holds a socket to it.
    const std::optional<Box> add = j.control("tab.add");
    ASSERT_TRUE(add);
    ASSERT_TRUE(j.press(add->x + add->width / 2, add->y + add->height / 2, [&] { return j.windowTitle() != "Posted"; }))
        << j.windowTitle();
    ASSERT_TRUE(typeUntilAsked(j, secure.url("/vault-live"))) << j.readText();
    answerContinue(j);
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Vault"; })) << j.windowTitle() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return sockets.open() == 1; }));

    // Removed in the viewer of trusted sites, with the site's tab current.
    ASSERT_NO_FATAL_FAILURE(removeTheTrustedSite(j));
    // The site's page ends with its socket and is loaded again, refused; its question does not cover the settings.
    ASSERT_TRUE(eventually([&] { return sockets.open() == 0; }));
    ASSERT_TRUE(eventually([&] { return j.windowTitle() != "Vault"; })) << j.windowTitle();
    j.screenshot("removed");
    EXPECT_FALSE(j.shows("This Connection is Untrusted")) << j.readText();
    EXPECT_TRUE(j.shows("No trusted sites found")) << j.readText();
    ASSERT_NO_FATAL_FAILURE(backToTheBrowser(j));

    // Back in the browser, with its tab, the question names the site.
    ASSERT_TRUE(eventually([&] { return j.shows("This Connection is Untrusted", kAlert); })) << j.readText();
    EXPECT_TRUE(j.shows("127.0.0.1:" + std::to_string(secure.port()), kAlert)) << j.readText(kAlert);
    j.screenshot("asked-with-its-tab");
    j.key("Escape");
    ASSERT_TRUE(eventually([&] { return !j.shows("This Connection is Untrusted"); })) << j.readText();
    EXPECT_EQ(sockets.opened(), 1) << "nothing of the site was fetched again";

    // The first tab kept its page and what was typed into it; its form was posted once.
    ASSERT_TRUE(j.press(75, 57, [&] { return j.windowTitle() == "Posted"; })) << j.windowTitle();
    EXPECT_TRUE(eventually([&] { return j.shows("typed after posting", fieldBox); })) << j.readText(fieldBox);
    EXPECT_TRUE(j.shows("got first words", page)) << j.readText(page);
    j.screenshot("kept");
    EXPECT_EQ(plain.seen("/posted").size(), 1u);
    for (const auto& seen : plain.seen("/posted")) EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(j.stop(), 0);
}

// A site removed from the trusted sites: a page shown again by Back holds only what it reached itself, so the tab
// that came back from the site's page keeps it as it was, typed text and all. The site's own page a form brought ends
// and says so; its reload asks before the form is sent again, and once the person agrees and trusts the site again,
// sends that form (not a fetch of its address) and shows what came.
TEST(SettingsNetworkJourney, RemovingATrustedSiteSparesAPageShownByBackAndSendsAnEndedFormOnlyWhenAsked) {
    UntrustedSite site;
    auto& secure = site.secure;
    auto& plain = site.plain;
    // A number drawn as the page loads: the same one again means the page came back as it was, not loaded again
    // (which the engine may do from its cache, its fields filled in as they were).
    plain.serve("/typed", "<!DOCTYPE html><html><head><title>Typed</title></head><body><input style='" +
                              kTopLeftControl + "'><h1 id=stamp style='margin-top:160px;font-size:40px'></h1><script>"
                              "stamp.textContent = 'stamp ' + (100000 + Math.floor(Math.random() * 900000));</script>"
                              "</body></html>");
    serveForm(secure, "Secure form", "");
    Journey j("settings-trusted-site-back-and-form", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({plain.url("/typed")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Typed"; })) << j.windowTitle();
    const Box page{0, 72, 1024, 696}, fieldBox{0, 72, 780, 160}, stampBox{0, 232, 780, 100};
    const std::optional<Box> back = j.control("back");
    ASSERT_TRUE(back);
    const auto stamp = [&] {
        const std::string text = j.readText(stampBox);
        const auto digits = text.find_first_of("0123456789");
        return digits == std::string::npos ? std::string() : text.substr(digits, 6);
    };

    // The first tab: words typed, then the site's page (trusted at its question), then Back: the page comes back
    // whole.
    ASSERT_NO_FATAL_FAILURE(typeIntoField(j, "typed words"));
    ASSERT_TRUE(eventually([&] { return j.shows("typed words", fieldBox); })) << j.readText(fieldBox);
    ASSERT_NO_FATAL_FAILURE(site.visitUntilAsked(j));
    answerContinue(j);
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Vault"; })) << j.windowTitle() << "\n" << j.log();
    ASSERT_TRUE(j.press(back->x + back->width / 2, back->y + back->height / 2,
                        [&] { return j.windowTitle() == "Typed"; }))
        << j.windowTitle();
    ASSERT_TRUE(eventually([&] { return j.shows("typed words", fieldBox); })) << j.readText(fieldBox);
    std::string drawn;
    ASSERT_TRUE(eventually([&] { return (drawn = stamp()).size() == 6; })) << j.readText(stampBox);
    j.screenshot("back-with-typed-words");
    const std::size_t typed = plain.seen("/typed").size();

    // The second tab: the site's form, posted.
    const std::optional<Box> add = j.control("tab.add");
    ASSERT_TRUE(add);
    ASSERT_TRUE(j.press(add->x + add->width / 2, add->y + add->height / 2, [&] { return j.windowTitle() != "Typed"; }))
        << j.windowTitle();
    typeAddress(j, secure.url("/form"));
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Secure form"; })) << j.windowTitle();
    ASSERT_NO_FATAL_FAILURE(postForm(j, "first"));

    // Removed in the viewer of trusted sites.
    ASSERT_NO_FATAL_FAILURE(removeTheTrustedSite(j));
    ASSERT_NO_FATAL_FAILURE(backToTheBrowser(j));

    // The posted page ended, and says that a reload sends its form again, in an alert and on the page until it is
    // reloaded; nothing was sent yet.
    ASSERT_TRUE(eventually([&] { return j.shows("reload it to send the form again"); })) << j.readText();
    j.screenshot("posted-page-ended");
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return !j.shows("Could Not Complete Request"); })) << j.readText();
    EXPECT_TRUE(j.shows("no longer trusted", page)) << j.readText(page);
    EXPECT_TRUE(j.shows("reload it to send the form again", page)) << j.readText(page);
    EXPECT_EQ(secure.seen("/posted").size(), 1u);

    // Its reload asks first, then the site's question comes; agreed to both, the form goes once more.
    j.click(kReloadX, kReloadY);
    ASSERT_TRUE(eventually([&] { return j.shows("Send Form Again"); })) << j.readText();
    j.screenshot("reload-asks");
    EXPECT_EQ(secure.seen("/posted").size(), 1u);
    j.key("Return");  // "Send Again", the question's default
    ASSERT_TRUE(eventually([&] { return j.shows("This Connection is Untrusted", kAlert); })) << j.readText();
    EXPECT_EQ(secure.seen("/posted").size(), 1u);
    answerContinue(j);
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Posted" && j.shows("got first", page); }))
        << j.windowTitle() << "\n" << j.readText(page);
    j.screenshot("sent-again");
    const auto posted = secure.seen("/posted");
    ASSERT_EQ(posted.size(), 2u);
    for (const auto& seen : posted) EXPECT_EQ(seen.method, "POST");

    // The first tab kept its page and its words, and was not loaded again.
    ASSERT_TRUE(j.press(75, 57, [&] { return j.windowTitle() == "Typed"; })) << j.windowTitle();
    EXPECT_TRUE(eventually([&] { return j.shows("typed words", fieldBox); })) << j.readText(fieldBox);
    EXPECT_TRUE(eventually([&] { return stamp() == drawn; })) << drawn << " before, now " << j.readText(stampBox);
    j.screenshot("kept");
    EXPECT_EQ(plain.seen("/typed").size(), typed);
    EXPECT_EQ(j.stop(), 0);
}

// Two trusted sites of one host, on two ports: removing one from the viewer leaves the other alone. Its tab keeps
// its page and what was typed into it, and asks nothing; the removed port's tab asks about its certificate again.
TEST(SettingsNetworkJourney, RemovingOnePortOfAHostKeepsTheOtherPortTrusted) {
    UntrustedSite site;
    auto& kept = site.secure;
    test::TempDir dir;
    test::SelfSignedCertificate certificate{dir.path()};
    test::LoopbackHttpServer removed{certificate.certificate.string(), certificate.key.string()};
    const std::string field = "position:absolute;left:20px;top:20px;width:700px;height:100px;font-size:40px;"
                              "padding-left:10px";
    kept.serve("/form", "<!DOCTYPE html><html><head><title>Kept form</title></head><body><input style='" + field +
                            "'></body></html>");
    removed.serve("/vault", page("Other vault", "#a0c0f0", "other"));
    const std::string keptSite = "127.0.0.1:" + std::to_string(kept.port()),
                      removedSite = "127.0.0.1:" + std::to_string(removed.port());
    Journey j("settings-trusted-site-one-port", JourneyOptions::tablet(1024, 768));
    ASSERT_NO_FATAL_FAILURE(site.start(j));
    const Box fieldBox{0, 72, 780, 160};

    // The first tab: the kept port's form, trusted at its question, with words typed into it.
    ASSERT_TRUE(typeUntilAsked(j, kept.url("/form"))) << j.readText();
    answerContinue(j);
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Kept form"; })) << j.windowTitle() << "\n" << j.log();
    ASSERT_NO_FATAL_FAILURE(typeIntoField(j, "typed words"));
    ASSERT_TRUE(eventually([&] { return j.shows("typed words", fieldBox); })) << j.readText(fieldBox);

    // The second tab: the other port, trusted too.
    const std::optional<Box> add = j.control("tab.add");
    ASSERT_TRUE(add);
    ASSERT_TRUE(j.press(add->x + add->width / 2, add->y + add->height / 2,
                        [&] { return j.windowTitle() != "Kept form"; }))
        << j.windowTitle();
    ASSERT_TRUE(typeUntilAsked(j, removed.url("/vault"))) << j.readText();
    answerContinue(j);
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Other vault"; })) << j.windowTitle();
    ASSERT_EQ(j.sqlCount("SELECT COUNT(*) FROM AceptedDomains"), 2);

    // The second port removed in the viewer, which lists both.
    ASSERT_NO_FATAL_FAILURE(openSettings(j, 8s));
    ASSERT_NO_FATAL_FAILURE(tap(j, "Privacy Options", "Delete Private Data"));
    ASSERT_TRUE(scrollTo(j, "View Trusted SSL Certificates")) << j.readText();
    ASSERT_NO_FATAL_FAILURE(tap(j, "View Trusted SSL Certificates", removedSite));
    ASSERT_TRUE(j.shows(keptSite)) << j.readText();
    j.screenshot("both-listed");
    auto row = j.find(removedSite);
    ASSERT_TRUE(row) << j.readText();
    j.click(kDeleteX, row->y + row->height / 2);
    ASSERT_TRUE(eventually([&] { return !j.shows(removedSite); })) << j.readText();
    EXPECT_TRUE(j.shows(keptSite)) << j.readText();
    j.screenshot("one-removed");
    EXPECT_EQ(j.sqlCount("SELECT COUNT(*) FROM AceptedDomains"), 1);
    ASSERT_NO_FATAL_FAILURE(backToTheBrowser(j));

    // The removed port's tab asks about it again, naming it.
    ASSERT_TRUE(eventually([&] { return j.shows("This Connection is Untrusted", kAlert); })) << j.readText();
    EXPECT_TRUE(j.shows(removedSite, kAlert)) << j.readText(kAlert);
    j.key("Escape");
    ASSERT_TRUE(eventually([&] { return !j.shows("This Connection is Untrusted"); })) << j.readText();

    // The kept port's tab: its page and typed words are there, and nothing asks.
    const std::size_t forms = kept.seen("/form").size();
    ASSERT_TRUE(j.press(75, 57, [&] { return j.windowTitle() == "Kept form"; })) << j.windowTitle();
    EXPECT_TRUE(eventually([&] { return j.shows("typed words", fieldBox); })) << j.readText(fieldBox);
    j.screenshot("kept-port");
    EXPECT_FALSE(j.shows("This Connection is Untrusted")) << j.readText();
    EXPECT_EQ(kept.seen("/form").size(), forms);
    EXPECT_EQ(j.stop(), 0);
}

// Another port of a trusted host, with the same certificate, is no trusted site: the engine would take the certificate
// there too, unasked. Its page asks, naming it, and shows nothing of it when refused; the trusted sites list only the
// port trusted. Once that port is removed, the other still asks (the engine keeps the certificate for the host until
// it ends); trusted at its question, it is the one listed. Both trusted, both load without a question after a
// restart, the second too, though the engine then takes its certificate through the first.
TEST(SettingsNetworkJourney, AnotherPortOfATrustedHostAsksUntilItIsTrustedItself) {
    UntrustedSite site;
    test::LoopbackHttpServer other{site.certificate.certificate.string(), site.certificate.key.string()};
    const Rgb otherColour{0xa0, 0xc0, 0xf0};
    other.serve("/vault", page("Other vault", "#a0c0f0", "other"));
    const std::string otherSite = "127.0.0.1:" + std::to_string(other.port());
    Journey j("settings-trusted-site-other-port", JourneyOptions::tablet(1024, 768));
    ASSERT_NO_FATAL_FAILURE(site.start(j));
    const Box pageBox{0, 72, 1024, 696};

    ASSERT_NO_FATAL_FAILURE(site.visitUntilAsked(j));
    answerContinue(j);
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Vault"; })) << j.windowTitle() << "\n" << j.log();

    // The other port asks about its certificate; refused, its page does not show and nothing more is trusted.
    const auto askedAboutTheOtherPort = [&](const std::string& step) {
        ASSERT_TRUE(typeUntilAsked(j, other.url("/vault"))) << j.windowTitle() << "\n" << j.readText();
        j.screenshot(step);
        EXPECT_TRUE(j.shows(otherSite, kAlert)) << j.readText(kAlert);
        j.key("Escape");
        ASSERT_TRUE(eventually([&] { return !j.shows("This Connection is Untrusted", kAlert); })) << j.readText();
        EXPECT_NE(j.windowTitle(), "Other vault");
        EXPECT_LT(j.window().share(otherColour, pageBox), 0.1);
    };
    ASSERT_NO_FATAL_FAILURE(askedAboutTheOtherPort("other-port-asked"));
    EXPECT_EQ(j.sqlRows("SELECT domain FROM AceptedDomains"),
              (std::vector<std::vector<std::string>>{{"https://127.0.0.1:" + std::to_string(site.secure.port())}}));

    ASSERT_NO_FATAL_FAILURE(removeTheTrustedSite(j));
    ASSERT_NO_FATAL_FAILURE(backToTheBrowser(j));
    ASSERT_NO_FATAL_FAILURE(askedAboutTheOtherPort("other-port-asked-after-removal"));
    EXPECT_EQ(j.sqlCount("SELECT COUNT(*) FROM AceptedDomains"), 0);

    ASSERT_TRUE(typeUntilAsked(j, other.url("/vault"))) << j.readText();
    answerContinue(j);
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Other vault"; })) << j.windowTitle() << "\n" << j.log();
    EXPECT_TRUE(eventually([&] { return j.window().share(otherColour, pageBox) > 0.5; }));
    j.screenshot("other-port-trusted");
    EXPECT_EQ(j.sqlRows("SELECT domain FROM AceptedDomains"),
              (std::vector<std::vector<std::string>>{{"https://" + otherSite}}));

    ASSERT_NO_FATAL_FAILURE(site.visitUntilAsked(j));
    answerContinue(j);
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Vault"; })) << j.windowTitle() << "\n" << j.log();
    ASSERT_EQ(j.sqlCount("SELECT COUNT(*) FROM AceptedDomains"), 2);
    ASSERT_EQ(j.stop(), 0);
    ASSERT_TRUE(j.start()) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Vault"; })) << j.windowTitle() << "\n" << j.log();
    // Typed again should the first keys reach a window not yet ready for them.
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        typeAddress(j, other.url("/vault"));
        shown = eventually([&] { return j.windowTitle() == "Other vault"; }, 20s);
    }
    j.screenshot("both-trusted-after-restart");
    EXPECT_TRUE(shown) << j.windowTitle() << "\n" << j.log();
    EXPECT_FALSE(j.shows("This Connection is Untrusted")) << j.readText();
    EXPECT_EQ(j.stop(), 0);
}

// A server may show the browser's own look at its certificate another certificate than the engine's handshake: the
// engine then takes the certificate of the host's trusted port, and tells it only as the page shows, its request sent.
// The page is stopped there and asked about; refused, its tab says on the page why it stopped, and keeps the page's
// address (the address field, the saved tabs), whose reload asks again.
TEST(SettingsNetworkJourney, AnotherPortShowingTheLookAnotherCertificateSaysOnItsTabWhyItStopped) {
    UntrustedSite site;
    test::TempDir lookDir;
    test::SelfSignedCertificate lookCertificate{lookDir.path()};
    test::LoopbackHttpServer other{site.certificate.certificate.string(), site.certificate.key.string()};
    other.showToALook(lookCertificate.certificate.string(), lookCertificate.key.string());
    const Rgb otherColour{0xa0, 0xc0, 0xf0};
    other.serve("/vault", page("Other vault", "#a0c0f0", "other"));
    const std::string otherSite = "127.0.0.1:" + std::to_string(other.port());
    Journey j("settings-other-port-stopped-as-it-showed", JourneyOptions::tablet(1024, 768));
    ASSERT_NO_FATAL_FAILURE(site.start(j));
    const Box pageBox{0, 72, 1024, 696};
    const std::optional<Box> field = j.control("address");
    ASSERT_TRUE(field);
    ASSERT_NO_FATAL_FAILURE(site.visitUntilAsked(j));
    answerContinue(j);
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Vault"; })) << j.windowTitle() << "\n" << j.log();

    const auto saysWhyItStopped = [&](const std::string& step) {
        j.key("Escape");
        ASSERT_TRUE(eventually([&] { return !j.shows("This Connection is Untrusted", kAlert); })) << j.readText();
        EXPECT_TRUE(eventually([&] { return j.shows("This page was stopped", pageBox); })) << j.readText(pageBox);
        EXPECT_TRUE(j.shows("the certificate for https://" + otherSite + " is untrusted", pageBox))
            << j.readText(pageBox);
        EXPECT_TRUE(j.shows(otherSite + "/vault", *field)) << j.readText(*field);
        // Nothing of the page shows, its title neither, nor that of the page before.
        EXPECT_LT(j.window().share(otherColour, pageBox), 0.1);
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Quiven"; })) << j.windowTitle();
        j.screenshot(step);
    };
    // The look lets the page go: it is asked about only once its request was sent.
    ASSERT_TRUE(typeUntilAsked(j, other.url("/vault"))) << j.readText();
    EXPECT_TRUE(j.shows(otherSite, kAlert)) << j.readText(kAlert);
    EXPECT_GE(other.looksShown(), 1);
    const std::size_t sent = other.seen("/vault").size();
    EXPECT_GE(sent, 1u);
    j.screenshot("asked-as-it-showed");
    ASSERT_NO_FATAL_FAILURE(saysWhyItStopped("stopped"));

    // Its reload goes to the page again, and asks again.
    ASSERT_TRUE(reloadUntil(j, [&] { return j.shows("This Connection is Untrusted", kAlert); })) << j.readText();
    EXPECT_GT(other.seen("/vault").size(), sent);
    ASSERT_NO_FATAL_FAILURE(saysWhyItStopped("stopped-again"));
    EXPECT_EQ(j.stop(), 0);
    const auto list = PropertyList::readFile(j.defaultsFile().parent_path() / "savedTabs.plist");
    ASSERT_TRUE(list && list->isDictionary());
    EXPECT_EQ((*list)["savedTabs"]["tabs"], Value(Array{other.url("/vault")}));
}

// From a page of a trusted port, a link and a form lead to another port of the host, which shows the same certificate:
// each asks about it before anything is sent there (not the page, its script's fetch or its cookie). Cancel leaves
// the tab on the page it came from, as it was; Continue sends the form once, as it was submitted, and shows its reply.
TEST(SettingsNetworkJourney, AnotherPortOfATrustedHostIsAskedAboutBeforeAnythingIsSentThere) {
    UntrustedSite site;
    auto& trusted = site.secure;
    test::LoopbackHttpServer other{site.certificate.certificate.string(), site.certificate.key.string()};
    const std::string otherSite = "127.0.0.1:" + std::to_string(other.port());
    other.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "other=set; Path=/");
        res.set_content(page("Other page", "#a0c0f0", "other") + "<script>fetch('/fetched');</script>", "text/html");
    });
    other.serve("/fetched", "", "text/plain");
    const auto bodies = serveForm(other, "Other form", "");
    const Rgb linksColour{0xf0, 0xf0, 0xa0};
    trusted.serve("/links", "<!DOCTYPE html><html><head><title>Links</title></head><body style='margin:0;"
                            "background:#f0f0a0'><a href='" + other.url("/page") + "' style='" + kTopLeftControl +
                            "'>other port</a></body></html>");
    trusted.serve("/form", "<!DOCTYPE html><html><head><title>Trusted form</title></head><body><form method=post "
                           "action='" + other.url("/posted") + "'><input name=note style='" + kTopLeftControl +
                           "'></form></body></html>");
    Journey j("settings-other-port-asked-first", JourneyOptions::tablet(1024, 768));
    ASSERT_NO_FATAL_FAILURE(site.start(j));
    const Box pageBox{0, 72, 1024, 696};
    const std::optional<Box> field = j.control("address");
    ASSERT_TRUE(field);

    ASSERT_TRUE(typeUntilAsked(j, trusted.url("/links"))) << j.readText();
    answerContinue(j);
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Links"; })) << j.windowTitle() << "\n" << j.log();

    // The link asks, naming the other port; Cancel leaves the page it came from.
    ASSERT_TRUE(j.press(300, 142, [&] { return j.shows("This Connection is Untrusted", kAlert); })) << j.readText();
    EXPECT_TRUE(j.shows(otherSite, kAlert)) << j.readText(kAlert);
    j.screenshot("link-asks");
    j.key("Escape");
    ASSERT_TRUE(eventually([&] { return !j.shows("This Connection is Untrusted", kAlert); })) << j.readText();
    EXPECT_TRUE(eventually([&] { return j.window().share(linksColour, pageBox) > 0.5; }));
    EXPECT_TRUE(j.shows("other port", pageBox)) << j.readText(pageBox);
    EXPECT_TRUE(eventually([&] { return j.shows("links", *field); })) << j.readText(*field);
    EXPECT_EQ(j.windowTitle(), "Links");
    j.screenshot("link-cancelled");
    EXPECT_TRUE(other.seen().empty());

    // The form asks before it is sent; Continue sends it once and shows what came.
    typeAddress(j, trusted.url("/form"));
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Trusted form"; })) << j.windowTitle();
    ASSERT_NO_FATAL_FAILURE(typeIntoField(j, "sent once"));
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return j.shows("This Connection is Untrusted", kAlert); })) << j.readText();
    EXPECT_TRUE(j.shows(otherSite, kAlert)) << j.readText(kAlert);
    j.screenshot("form-asks");
    EXPECT_TRUE(other.seen().empty());
    answerContinue(j);
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Posted" && j.shows("got sent once", pageBox); }))
        << j.windowTitle() << "\n" << j.readText(pageBox);
    j.screenshot("form-sent");
    const auto posted = other.seen("/posted");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].method, "POST");
    EXPECT_EQ(bodies->all(), std::vector<std::string>{"note=sent+once"});
    EXPECT_TRUE(other.seen("/page").empty());
    EXPECT_TRUE(other.seen("/fetched").empty());
    // The refused page's cookie, the host's on every port, was never set: the trusted port is sent none.
    for (const auto& seen : trusted.seen()) EXPECT_EQ(seen.headers.count("Cookie"), 0u);
    EXPECT_EQ(j.stop(), 0);
}

// A form of a trusted port posting to another port of the host is held, nothing sent, while the person is asked about
// that port's certificate; what its page does meanwhile (told when, by its own fetch the journey answers) decides
// what becomes of it. Cancel drops it: the reload of its posted page, once that page has ended with its process,
// sends that page's own form again, asked, not the one held. The page going on to another page drops it: Continue
// says the form was not sent and trusts nothing, the address field on the page shown. The page moving within itself
// (location.hash) keeps it: Continue sends it once, as it was submitted, and its reply shows.
TEST(SettingsNetworkJourney, AHeldFormIsKeptWithinItsPageDroppedByCancelAndToldWhenLost) {
    // What the form's page does once the person is asked: "" waits, "stay", "hash" or "leave". Its fetch, made as
    // the form is submitted, is made again if the engine cancels it.
    std::mutex lock;
    std::condition_variable changed;
    std::string next;
    const auto act = [&](const std::string& what) {
        std::lock_guard held(lock);
        next = what;
        changed.notify_all();
    };
    UntrustedSite site;
    auto& trusted = site.secure;
    test::LoopbackHttpServer other{site.certificate.certificate.string(), site.certificate.key.string()};
    const auto bodies = serveForm(other, "Other form", "");
    trusted.server().Get("/next", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock held(lock);
        changed.wait_for(held, kWait, [&] { return !next.empty(); });
        res.set_content(next, "text/plain");
    });
    trusted.serve("/hashed", "", "text/plain");
    const auto formPage = [&](const std::string& title) {
        return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body><form method=post action='" +
               other.url("/posted") + "'><input name=note style='" + kTopLeftControl + "'></form><script>"
               "function ask() { fetch('/next').then(function (r) { return r.text(); }).then(function (t) {"
               " if (t == 'hash') { location.hash = 'moved'; fetch('/hashed'); }"
               " else if (t == 'leave') location.href = '/left'; }, ask); }"
               "document.forms[0].addEventListener('submit', ask);</script></body></html>";
    };
    trusted.serve("/start", "<!DOCTYPE html><html><head><title>Trusted start</title></head><body><form method=post "
                            "action=/entry><input name=note style='" + kTopLeftControl + "'></form></body></html>");
    trusted.server().Post("/entry", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(formPage("Entry"), "text/html");
    });
    trusted.serve("/form", formPage("Form page"));
    trusted.serve("/left", page("Left", "#ffffff", "left"));
    const auto entries = [&] { return trusted.seen("/entry").size(); };
    Journey j("settings-held-form", JourneyOptions::tablet(1024, 768));
    const auto accepted = [&] { return j.sqlCount("SELECT COUNT(*) FROM AceptedDomains"); };
    ASSERT_NO_FATAL_FAILURE(site.start(j));
    const Box pageBox{0, 72, 1024, 696};
    const std::optional<Box> field = j.control("address");
    ASSERT_TRUE(field);
    ASSERT_TRUE(typeUntilAsked(j, trusted.url("/start"))) << j.readText();
    answerContinue(j);
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Trusted start"; })) << j.windowTitle() << "\n" << j.log();
    ASSERT_NO_FATAL_FAILURE(typeIntoField(j, "first"));
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Entry"; })) << j.windowTitle();
    ASSERT_EQ(entries(), 1u);
    ASSERT_EQ(accepted(), 1);
    const auto heldAsked = [&](const std::string& note) {
        act("");
        ASSERT_NO_FATAL_FAILURE(typeIntoField(j, note));
        j.key("Return");
        ASSERT_TRUE(eventually([&] { return j.shows("This Connection is Untrusted", kAlert); })) << j.readText();
        EXPECT_TRUE(other.seen().empty());
    };

    // Cancelled, then the posted page the form is on ends with its process: its reload, agreed, sends that page's own
    // form again.
    ASSERT_NO_FATAL_FAILURE(heldAsked("cancelled"));
    act("stay");
    j.key("Escape");
    ASSERT_TRUE(eventually([&] { return !j.shows("This Connection is Untrusted", kAlert); })) << j.readText();
    ASSERT_GT(j.endPageProcesses(), 0);
    ASSERT_TRUE(eventually([&] { return j.shows("This page stopped unexpectedly", pageBox); })) << j.readText();
    ASSERT_TRUE(reloadUntil(j, [&] { return j.shows("Send Form Again"); })) << j.readText();
    j.key("Return");  // "Send Again"
    ASSERT_TRUE(eventually([&] { return entries() == 2u; })) << j.readText() << "\n" << j.log();
    EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Entry"; })) << j.windowTitle();
    EXPECT_FALSE(eventually([&] { return j.shows("This Connection is Untrusted", kAlert); }, 2s)) << j.readText();
    j.screenshot("cancelled-form-dropped");

    // Its page goes on to another: Continue says the form was not sent, and trusts nothing.
    ASSERT_NO_FATAL_FAILURE(heldAsked("lost"));
    act("leave");
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Left"; })) << j.windowTitle();
    ASSERT_TRUE(j.shows("This Connection is Untrusted", kAlert)) << j.readText();
    answerContinue(j);
    const bool told = eventually([&] { return j.shows("The form was not sent"); });
    j.screenshot("lost-form-told");
    ASSERT_TRUE(told) << j.readText() << "\n" << j.log();
    EXPECT_TRUE(j.shows("went on to another while you were asked")) << j.readText();
    EXPECT_EQ(accepted(), 1);
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return !j.shows("The form was not sent"); })) << j.readText();
    EXPECT_TRUE(eventually([&] { return j.shows("left", *field) && !j.shows("posted", *field); }))
        << j.readText(*field);
    EXPECT_TRUE(other.seen().empty());

    // Its page moves within itself: the form is kept, and Continue sends it once, as it was submitted.
    typeAddress(j, trusted.url("/form"));
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Form page"; })) << j.windowTitle();
    ASSERT_NO_FATAL_FAILURE(heldAsked("kept"));
    act("hash");
    ASSERT_TRUE(eventually([&] { return trusted.saw("/hashed"); })) << j.log();
    answerContinue(j);
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Posted" && j.shows("got kept", pageBox); }))
        << j.windowTitle() << "\n" << j.readText(pageBox);
    j.screenshot("kept-form-sent");
    EXPECT_TRUE(eventually([&] { return j.shows("posted", *field); })) << j.readText(*field);
    const auto posted = other.seen("/posted");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].method, "POST");
    EXPECT_EQ(bodies->all(), std::vector<std::string>{"note=kept"});
    EXPECT_EQ(accepted(), 2);
    EXPECT_EQ(j.stop(), 0);
}

// A name ending in a "." is a site of its own to the engine: the question names it so, "Continue" shows its page (the
// engine takes the certificate for that name, so the tab does not load it again and again), and the trusted sites
// list it under that name and withdraw it: its tab asks again.
TEST(SettingsNetworkJourney, ANameEndingInADotIsTrustedListedAndWithdrawnUnderItsOwnName) {
    UntrustedSite site;
    auto& secure = site.secure;
    const std::string port = std::to_string(secure.port());
    const std::string address = "https://localhost.:" + port + "/vault", named = "localhost.:" + port;
    Journey j("settings-trusted-site-final-dot", JourneyOptions::tablet(1024, 768));
    ASSERT_NO_FATAL_FAILURE(site.start(j));

    ASSERT_TRUE(typeUntilAsked(j, address)) << j.readText();
    EXPECT_TRUE(j.shows(named, kAlert)) << j.readText(kAlert);
    j.screenshot("asked");
    answerContinue(j);
    const bool shown = eventually([&] { return j.windowTitle() == "Vault"; });
    j.screenshot("continued");
    ASSERT_TRUE(shown) << j.windowTitle() << "\n" << j.readText() << "\n" << j.log();
    EXPECT_EQ(j.sqlRows("SELECT domain FROM AceptedDomains"), (std::vector<std::vector<std::string>>{{"https://" + named}}));
    EXPECT_EQ(secure.seen("/vault").size(), 1u);

    ASSERT_NO_FATAL_FAILURE(openSettings(j, 8s));
    ASSERT_NO_FATAL_FAILURE(tap(j, "Privacy Options", "Delete Private Data"));
    ASSERT_TRUE(scrollTo(j, "View Trusted SSL Certificates")) << j.readText();
    ASSERT_NO_FATAL_FAILURE(tap(j, "View Trusted SSL Certificates", named));
    j.screenshot("listed");
    auto row = j.find(named);
    ASSERT_TRUE(row) << j.readText();
    j.click(kDeleteX, row->y + row->height / 2);
    ASSERT_TRUE(eventually([&] { return j.shows("No trusted sites found"); })) << j.readText();
    EXPECT_EQ(j.sqlCount("SELECT COUNT(*) FROM AceptedDomains"), 0);
    ASSERT_NO_FATAL_FAILURE(backToTheBrowser(j));

    // Withdrawn: its tab is refused as it loads again, and asks, naming it; nothing of it was fetched again.
    ASSERT_TRUE(eventually([&] { return j.shows("This Connection is Untrusted", kAlert); })) << j.readText();
    EXPECT_TRUE(j.shows(named, kAlert)) << j.readText(kAlert);
    j.screenshot("asked-again");
    EXPECT_EQ(secure.seen("/vault").size(), 1u);
    j.key("Escape");
    ASSERT_TRUE(eventually([&] { return !j.shows("This Connection is Untrusted"); })) << j.readText();
    EXPECT_EQ(j.stop(), 0);
}

// Cancel on the certificate question leaves the tab on the page it shows: the address field shows that page's
// address again, not the refused one, and a reload loads that page.
TEST(SettingsNetworkJourney, CancelOnTheCertificateQuestionLeavesTheShownPageInTheAddressField) {
    UntrustedSite site;
    Journey j("settings-refused-certificate", JourneyOptions::tablet(1024, 768));
    ASSERT_NO_FATAL_FAILURE(site.start(j));
    ASSERT_NO_FATAL_FAILURE(site.visitUntilAsked(j));
    j.screenshot("question");
    // Escape is the alert's Cancel.
    j.key("Escape");
    ASSERT_TRUE(eventually([&] { return !j.shows("This Connection is Untrusted", kAlert); })) << j.readText();

    const std::optional<Box> field = j.control("address");
    ASSERT_TRUE(field);
    EXPECT_TRUE(eventually([&] { return j.shows("start", *field) && !j.shows("vault", *field); }))
        << j.readText(*field);
    j.screenshot("refused");
    EXPECT_EQ(j.windowTitle(), "Start");

    // A reload loads the page that shows, not the refused address.
    const std::size_t served = site.plain.seen("/start").size();
    j.click(kReloadX, kReloadY);
    EXPECT_TRUE(eventually([&] { return site.plain.seen("/start").size() > served; })) << j.log();
    EXPECT_FALSE(j.shows("This Connection is Untrusted", kAlert)) << j.readText();
    EXPECT_EQ(j.stop(), 0);
}

// Cancel on the certificate question of a new tab's first load leaves a blank tab: nothing of the refused address
// stays in the address field or in the saved tab list.
TEST(SettingsNetworkJourney, CancelOnTheCertificateQuestionOfANewTabLeavesABlankTab) {
    UntrustedSite site;
    Journey j("settings-refused-certificate-new-tab", JourneyOptions::tablet(1024, 768));
    ASSERT_NO_FATAL_FAILURE(site.start(j));
    const std::optional<Box> field = j.control("address");
    ASSERT_TRUE(field);
    ASSERT_TRUE(eventually([&] { return j.shows("start", *field); })) << j.readText(*field);

    // The strip's "+" opens a blank tab.
    const std::optional<Box> add = j.control("tab.add");
    ASSERT_TRUE(add);
    ASSERT_TRUE(j.press(add->x + add->width / 2, add->y + add->height / 2, [&] { return !j.shows("start", *field); }))
        << j.readText(*field);
    ASSERT_NO_FATAL_FAILURE(site.visitUntilAsked(j));
    j.screenshot("question");
    j.key("Escape");
    ASSERT_TRUE(eventually([&] { return !j.shows("This Connection is Untrusted", kAlert); })) << j.readText();
    EXPECT_TRUE(eventually([&] { return !j.shows("vault", *field) && !j.shows("127.0.0.1", *field); }))
        << j.readText(*field);
    j.screenshot("refused");
    EXPECT_TRUE(site.secure.seen("/vault").empty());
    EXPECT_EQ(j.stop(), 0);
    const auto list = PropertyList::readFile(j.defaultsFile().parent_path() / "savedTabs.plist");
    ASSERT_TRUE(list && list->isDictionary());
    EXPECT_EQ((*list)["savedTabs"]["tabs"], Value(Array{site.plain.url("/start"), "about:blank"}));
}

}  // namespace settings_network_journey_test
