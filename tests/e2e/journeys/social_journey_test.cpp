// Sharing a page with the social network as a person does it, against a loopback network whose dialog pages show in
// the browser's own floating panel: the action menu's way to the network, the sign-in dialog (the desktop
// has no program for the network's or the web's addresses, so the panel comes up), "Allow" on its page, then the
// post dialog and its "Share". The panel is sized to the window; its close button cancels. In both layouts, in a
// narrow and a wide window.
//
// The journey's desktop is its own (a stand-in data and settings folder with no handlers), so the sign-in never
// leaves for a browser of the machine.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "PrivateKeyring.h"
#include "TestSupport.h"

namespace social_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const Rgb kTitleBarBlue{0x6d, 0x84, 0xb4};

std::string dialogPage(const std::string& title, const std::string& link, const std::string& words) {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body style=\"margin:0;background:#ffffff\">"
           "<a href=\"" + link + "\" style=\"display:block;font-size:40px;padding:30px;color:#203060\">" + words +
           "</a></body></html>";
}

// The action button (the "+" of the tablet's top bar, or the fourth of the phone tool bar's five buttons), then the
// menu's way to FaceBook: a tablet's menu has "Share Link - Facebook", a phone's "Share Webpage" with its sheet.
void shareWithFaceBook(Journey& j) {
    const Box window = j.windowBox();
    if (j.isTablet()) {
        j.click(163, 20);
        ASSERT_TRUE(eventually([&] { return j.clickText("Share Link - Facebook"); })) << j.readText();
        return;
    }
    j.click(24 + 3 * (window.width - 48) / 4, window.height - 22);
    ASSERT_TRUE(eventually([&] { return j.clickText("Share Webpage"); })) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows("Share webpage by"); })) << j.readText();
    ASSERT_TRUE(j.clickText("FaceBook")) << j.readText();
}

// The panel: the whole window less 10 points on a phone, six tenths of it in the middle on a tablet.
Box panelOf(const Journey& j) {
    const Box window = j.windowBox();
    if (!j.isTablet()) return {10, 10, window.width - 20, window.height - 20};
    const int width = static_cast<int>(std::floor(0.6 * window.width)) - 20;
    const int height = static_cast<int>(std::floor(0.6 * window.height)) - 20;
    return {static_cast<int>(std::ceil(window.width / 2.0)) - width / 2,
            static_cast<int>(std::ceil(window.height / 2.0)) - height / 2, width, height};
}

struct Case {
    const char* name;
    JourneyOptions options;
    bool share;  // sign in and share; else close the sign-in panel
};

void signInAndShare(const Case& c) {
    // What each dialog was asked, by its query's names (kept longer than the server that fills them).
    std::mutex asked;
    std::vector<std::map<std::string, std::string>> signIns, posts;
    test::LoopbackHttpServer server;
    server.serve("/news", "<!DOCTYPE html><html><head><title>Garden news</title></head>"
                          "<body style=\"background:#f0e0d0\"></body></html>");
    auto dialog = [&](std::vector<std::map<std::string, std::string>>& log, std::string page) {
        return [&log, &asked, page](const httplib::Request& req, httplib::Response& res) {
            std::map<std::string, std::string> query;
            for (const auto& [name, value] : req.params) query[name] = value;
            {
                std::lock_guard lock(asked);
                log.push_back(std::move(query));
            }
            res.set_content(page, "text/html");
        };
    };
    auto askedOf = [&](const std::vector<std::map<std::string, std::string>>& log) {
        std::lock_guard lock(asked);
        return log;
    };
    server.server().Get("/dialog/oauth", dialog(signIns, dialogPage("Log In", "fbconnect://success#access_token=journey-"
                                                                              "token&expires_in=0", "Allow")));
    server.server().Get("/dialog/feed", dialog(posts, dialogPage("Post to Wall", "fbconnect://success?post_id=42", "Share")));
    test::TempDir keyringDir, desktop;
    PrivateKeyring keyring(keyringDir.path());
    ASSERT_TRUE(keyring.ok()) << test::readFile(keyringDir.path() / "gnome-keyring-daemon.log");
    JourneyOptions options = c.options;
    options.environment = keyring.environment();
    fs::create_directories(desktop.path() / "data" / "applications");
    fs::create_directories(desktop.path() / "config");
    options.environment["XDG_DATA_HOME"] = (desktop.path() / "data").string();
    options.environment["XDG_CONFIG_HOME"] = (desktop.path() / "config").string();
    const std::string host = server.url("").substr(std::string("http://").size());
    options.settings["ShareFacebookDialogHost"] = host.substr(0, host.find('/'));
    options.settings["ShareFacebookGraphHost"] = host.substr(0, host.find('/'));
    options.settings["ShareFacebookRESTHost"] = host.substr(0, host.find('/'));
    options.settings["ShareFacebookLoginHost"] = host.substr(0, host.find('/'));
    Journey j(c.name, options);
    ASSERT_TRUE(j.start({server.url("/news")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share({0xf0, 0xe0, 0xd0}) > 0.3; })) << j.log();

    shareWithFaceBook(j);
    // The sign-in panel: the network's blue title bar with the page's title, the page below it.
    const Box panel = panelOf(j);
    const Box titleBar{panel.x + 12, panel.y + 12, panel.width - 24, 14};
    ASSERT_TRUE(eventually([&] { return j.shows("Allow") && j.shows("Log In"); })) << j.readText() << "\n" << j.log();
    EXPECT_TRUE(eventually([&] { return j.window().share(kTitleBarBlue, titleBar, 16) > 0.5; }))
        << describe(j.window().at(titleBar.x + titleBar.width / 2, titleBar.y + 4));
    ASSERT_FALSE(askedOf(signIns).empty());
    EXPECT_EQ(askedOf(signIns).front().at("redirect_uri"), "fbconnect://success");
    // Outside the panel, the page shows dimmed; inside, the dialog's white page.
    EXPECT_GT(j.window().share({0xff, 0xff, 0xff}, Box{panel.x + 20, panel.y + panel.height / 2, panel.width - 40, 20}), 0.5);
    pause(500ms);
    j.screenshot("sign-in-panel");

    if (!c.share) {
        // The close button at the title bar's right end: the panel fades away and nothing is posted.
        j.click(panel.x + panel.width - 10 - 13, panel.y + 10 + 13);
        ASSERT_TRUE(eventually([&] { return !j.shows("Allow"); })) << j.readText();
        EXPECT_LT(j.window().share(kTitleBarBlue, titleBar, 16), 0.1);
        j.screenshot("closed");
        EXPECT_TRUE(askedOf(posts).empty());
        EXPECT_EQ(j.stop(), 0);
        return;
    }

    ASSERT_TRUE(j.clickText("Allow")) << j.readText();
    // Signed in: the post dialog for the page follows in a panel of its own.
    ASSERT_TRUE(eventually([&] { return j.shows("Share") && j.shows("Post to Wall"); })) << j.readText() << "\n" << j.log();
    ASSERT_EQ(askedOf(posts).size(), 1u);
    const auto feed = askedOf(posts).front();
    EXPECT_EQ(feed.at("link"), server.url("/news"));
    EXPECT_EQ(feed.at("name"), "Garden news");
    pause(500ms);
    j.screenshot("post-panel");
    ASSERT_TRUE(j.clickText("Share", Box{panel.x, panel.y + 40, panel.width, panel.height - 40})) << j.readText();
    ASSERT_TRUE(eventually([&] { return !j.shows("Post to Wall"); })) << j.readText();
    j.screenshot("shared");
    EXPECT_EQ(j.stop(), 0);
}

}  // namespace

// One case per test: each journey has a keyring of its own, which the test program keeps asking once it started one.
TEST(SocialJourney, APhoneSignsInAndSharesInANarrowWindow) {
    signInAndShare({"social-phone-narrow", JourneyOptions::phone(360, 640), true});
}

TEST(SocialJourney, APhonesSignInPanelClosesInAWideWindow) {
    signInAndShare({"social-phone-wide", JourneyOptions::phone(800, 480), false});
}

TEST(SocialJourney, ATabletSignsInAndSharesInAWideWindow) {
    signInAndShare({"social-tablet-wide", JourneyOptions::tablet(1024, 768), true});
}

TEST(SocialJourney, ATabletsSignInPanelClosesInANarrowWindow) {
    signInAndShare({"social-tablet-narrow", JourneyOptions::tablet(600, 800), false});
}

// A sign-in page the network fails is said as what it is, and the panel goes: a server error (its body never
// shows), then a line dropped without a reply. Nothing is posted.
TEST(SocialJourney, ASignInPageTheNetworkFailsIsToldAsWhatItIs) {
    test::LoopbackHttpServer server;
    server.serve("/news", "<!DOCTYPE html><html><head><title>Garden news</title></head>"
                          "<body style=\"background:#f0e0d0\"></body></html>");
    std::atomic<int> asked{0}, posts{0};
    server.server().Get("/dialog/oauth", [&](const httplib::Request& req, httplib::Response& res) {
        if (++asked == 1) {
            res.status = 500;
            return res.set_content("<html><body style=\"font-size:40px\">server trouble</body></html>", "text/html");
        }
        server.hangUp(req);
    });
    server.server().Get("/dialog/feed", [&](const httplib::Request&, httplib::Response& res) {
        ++posts;
        res.set_content("<html><body>Share</body></html>", "text/html");
    });
    test::TempDir keyringDir, desktop;
    PrivateKeyring keyring(keyringDir.path());
    ASSERT_TRUE(keyring.ok()) << test::readFile(keyringDir.path() / "gnome-keyring-daemon.log");
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    options.environment = keyring.environment();
    fs::create_directories(desktop.path() / "data" / "applications");
    fs::create_directories(desktop.path() / "config");
    options.environment["XDG_DATA_HOME"] = (desktop.path() / "data").string();
    options.environment["XDG_CONFIG_HOME"] = (desktop.path() / "config").string();
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    for (const char* key : {"ShareFacebookDialogHost", "ShareFacebookGraphHost", "ShareFacebookRESTHost",
                            "ShareFacebookLoginHost"})
        options.settings[key] = host;
    Journey j("social-sign-in-failures", options);
    ASSERT_TRUE(j.start({server.url("/news")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share({0xf0, 0xe0, 0xd0}) > 0.3; })) << j.log();

    const Box panel = panelOf(j);
    const Box titleBar{panel.x + 12, panel.y + 12, panel.width - 24, 14};
    for (const char* said : {"reported an error", "could not be reached"}) {
        SCOPED_TRACE(said);
        shareWithFaceBook(j);
        ASSERT_TRUE(eventually([&] { return j.shows(said); })) << j.readText() << "\n" << j.log();
        EXPECT_TRUE(j.shows("Facebook")) << j.readText();
        EXPECT_FALSE(j.shows("server trouble")) << j.readText();
        j.screenshot(std::string("sign-in-") + (said[0] == 'r' ? "server-error" : "no-reply"));
        j.key("Return");  // the alert's one button has the keyboard
        ASSERT_TRUE(eventually([&] { return !j.shows(said); })) << j.readText();
        EXPECT_TRUE(eventually([&] { return j.window().share(kTitleBarBlue, titleBar, 16) < 0.1; }));
    }
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(j.stop(), 0);
}

}  // namespace social_journey_test
