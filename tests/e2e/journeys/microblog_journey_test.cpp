// Posting a page to the microblog as a person does it, against a loopback microblog (MicroblogFake): the action
// menu's way to Twitter, the composer with the page's title and shortened address, "Post", the PIN
// sign-in sheet, "Get PIN" and the service's page showing the PIN in the real engine, back to "Enter PIN", the PIN
// typed, and the post the service received. In both layouts, in a narrow and a wide window.
#include <gtest/gtest.h>

#include <atomic>

#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "MicroblogFake.h"
#include "PrivateKeyring.h"
#include "TestSupport.h"

using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

// The action button: the "+" of the tablet's top bar, or the fourth of the phone tool bar's five buttons.
// The action button (the "+" of the tablet's top bar, or the fourth of the phone tool bar's five buttons), then the
// menu's way to Twitter: a tablet's menu has "Share Link - Twitter", a phone's "Share Webpage" with its sheet.
void shareWithTwitter(Journey& j) {
    const Box window = j.windowBox();
    if (j.isTablet()) {
        j.click(163, 20);
        ASSERT_TRUE(eventually([&] { return j.clickText("Share Link - Twitter"); })) << j.readText();
        return;
    }
    j.click(24 + 3 * (window.width - 48) / 4, window.height - 22);
    ASSERT_TRUE(eventually([&] { return j.clickText("Share Webpage"); })) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows("Share webpage by"); })) << j.readText();
    ASSERT_TRUE(j.clickText("Twitter")) << j.readText();
}

// The navigation bar of the composer (it fills the window) or of the PIN sign-in (a sheet in the middle of a
// tablet's window, over the composer; the whole window on a phone).
Box barOf(const Journey& j, bool pinSheet) {
    const Box window = j.windowBox();
    if (!pinSheet || !j.isTablet()) return {0, 0, window.width, 44};
    const int width = std::min(540, window.width), height = std::min(620, window.height);
    return {(window.width - width) / 2, (window.height - height) / 2, width, 44};
}

struct Case {
    const char* name;
    JourneyOptions options;
    bool post;  // the whole way to the post; else the screens only
};

void composeAndPost(const Case& c) {
    test::MicroblogFake microblog;
    test::LoopbackHttpServer server;
    server.serve("/birds/and/bees", "<!DOCTYPE html><html><head><title>Birds &amp; Bees</title></head>"
                                    "<body style=\"background:#e8f0d8\"></body></html>");
    test::TempDir keyringDir;
    PrivateKeyring keyring(keyringDir.path());
    ASSERT_TRUE(keyring.ok()) << test::readFile(keyringDir.path() / "gnome-keyring-daemon.log");
    JourneyOptions options = c.options;
    options.environment = keyring.environment();
    for (const char* key : {"ShareTwitterHost", "ShareTwitterAPIHost", "ShareTwitterShortenerHost"})
        options.settings[key] = microblog.host();
    options.settings["ShareTwitterConsumerKey"] = std::string(test::kMicroblogKey);
    options.settings["ShareTwitterConsumerSecret"] = std::string(test::kMicroblogSecret);
    Journey j(c.name, options);
    ASSERT_TRUE(j.start({server.url("/birds/and/bees")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share({0xe8, 0xf0, 0xd8}) > 0.3; })) << j.log();

    shareWithTwitter(j);
    // The composer: the page's title and its shortened address, and what is left of 140 characters.
    ASSERT_TRUE(eventually([&] { return j.shows("s.example/abc"); })) << j.readText() << "\n" << j.log();
    EXPECT_TRUE(j.shows("Birds & Bees -")) << j.readText();
    const int left = 140 - static_cast<int>(std::string("Birds & Bees - https://s.example/abc").size());
    EXPECT_TRUE(j.shows(std::to_string(left) + " characters left")) << j.readText();
    EXPECT_EQ(microblog.shortened(), std::vector<std::string>{server.url("/birds/and/bees")});
    pause(500ms);
    j.screenshot("composer");

    // "Post" without a sign-in: the PIN sheet over the composer.
    const Box bar = barOf(j, false);
    ASSERT_TRUE(j.clickText("Post", bar)) << j.readText(bar);
    // (Step 2 stays dimmed until the service's page has been shown.)
    ASSERT_TRUE(eventually([&] { return j.shows("Sign in to Twitter") && j.shows("Get PIN"); })) << j.readText();
    pause(500ms);
    j.screenshot("pin-sheet");
    if (!c.post) {
        // Cancel leaves the composer; its own Cancel closes it.
        ASSERT_TRUE(j.clickText("Cancel", barOf(j, true))) << j.readText(barOf(j, true));
        ASSERT_TRUE(eventually([&] { return !j.shows("Get PIN"); })) << j.readText();
        // A click while the sheet is still leaving does not reach the composer's bar: it is given again.
        bool closed = false;
        for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
            j.clickText("Cancel", barOf(j, false));
            closed = eventually([&] { return !j.shows("characters left"); }, 10s);
        }
        ASSERT_TRUE(closed) << j.readText(barOf(j, false)) << "\n" << j.readText();
        EXPECT_TRUE(microblog.statuses().empty());
        EXPECT_EQ(j.stop(), 0);
        return;
    }

    ASSERT_TRUE(j.clickText("Get PIN")) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows("Your PIN: 4711"); })) << j.readText() << "\n" << j.log();
    j.screenshot("authorize-page");
    ASSERT_TRUE(j.clickText("Enter PIN", barOf(j, true))) << j.readText(barOf(j, true));
    ASSERT_TRUE(eventually([&] { return j.shows("Type the PIN below"); })) << j.readText();
    // The PIN field has the keyboard; Return signs in, and the post follows.
    pause(300ms);
    j.type(test::kMicroblogPIN);
    j.screenshot("pin-typed");
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return !microblog.statuses().empty(); })) << j.readText() << "\n" << j.log();
    EXPECT_EQ(microblog.statuses(), std::vector<std::string>{"Birds & Bees - https://s.example/abc"});
    ASSERT_TRUE(eventually([&] { return !j.shows("characters left"); })) << j.readText();
    j.screenshot("posted");
    EXPECT_EQ(j.stop(), 0);
}

}  // namespace

// One case per test: each journey has a keyring of its own, which the test program keeps asking once it started one.
TEST(MicroblogJourney, APhonePostsAfterThePINSignInInANarrowWindow) {
    composeAndPost({"microblog-phone-narrow", JourneyOptions::phone(360, 640), true});
}

TEST(MicroblogJourney, APhonesComposerAndPINScreenInAWideWindow) {
    composeAndPost({"microblog-phone-wide", JourneyOptions::phone(800, 480), false});
}

TEST(MicroblogJourney, ATabletPostsAfterThePINSignInInAWideWindow) {
    composeAndPost({"microblog-tablet-wide", JourneyOptions::tablet(1024, 768), true});
}

TEST(MicroblogJourney, ATabletsComposerAndPINSheetInANarrowWindow) {
    composeAndPost({"microblog-tablet-narrow", JourneyOptions::tablet(600, 800), false});
}

// While the microblog's address is not set, the way to it says so, naming the setting, before any composer opens.
// In both layouts.
TEST(MicroblogJourney, AnUnsetAddressIsToldBeforeTheComposerOpens) {
    test::LoopbackHttpServer server;
    server.serve("/page", "<!DOCTYPE html><html><head><title>Page</title></head>"
                          "<body style=\"background:#e8f0d8\"></body></html>");
    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        Journey j("microblog-unset-" + options.formFactor, options);
        ASSERT_TRUE(j.start({server.url("/page")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return j.window().share({0xe8, 0xf0, 0xd8}) > 0.3; })) << j.log();
        shareWithTwitter(j);
        ASSERT_TRUE(eventually([&] { return j.shows("is not set"); })) << j.readText();
        EXPECT_TRUE(j.shows("ShareTwitterHost")) << j.readText();
        EXPECT_FALSE(j.shows("characters left")) << j.readText();
        j.screenshot("address-not-set");
        j.key("Return");  // the alert's one button has the keyboard
        ASSERT_TRUE(eventually([&] { return !j.shows("is not set"); })) << j.readText();
        EXPECT_FALSE(j.shows("characters left")) << j.readText();
        EXPECT_EQ(j.stop(), 0);
    }
}

// A sign-in the service fails is said as what it is, never as a PIN to type again: a server error, then a line
// dropped without a reply. The PIN sheet stays for another try.
TEST(MicroblogJourney, SignInFailuresOfTheServiceAreToldAsWhatTheyAre) {
    test::LoopbackHttpServer server;
    server.serve("/p", "<!DOCTYPE html><html><head><title>Page</title></head>"
                       "<body style=\"background:#e8f0d8\"></body></html>");
    std::atomic<int> asked{0};
    server.server().Get("/oauth/request_token", [&](const httplib::Request& req, httplib::Response& res) {
        if (++asked == 1) {
            res.status = 500;
            return res.set_content("server error", "text/plain");
        }
        server.hangUp(req);
    });
    test::TempDir keyringDir;
    PrivateKeyring keyring(keyringDir.path());
    ASSERT_TRUE(keyring.ok()) << test::readFile(keyringDir.path() / "gnome-keyring-daemon.log");
    JourneyOptions options = JourneyOptions::phone(400, 720);
    options.environment = keyring.environment();
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    options.settings["ShareTwitterHost"] = host;
    options.settings["ShareTwitterAPIHost"] = host;
    Journey j("microblog-sign-in-failures", options);
    ASSERT_TRUE(j.start({server.url("/p")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share({0xe8, 0xf0, 0xd8}) > 0.3; })) << j.log();

    shareWithTwitter(j);
    ASSERT_TRUE(eventually([&] { return j.shows("characters left"); })) << j.readText() << "\n" << j.log();
    ASSERT_TRUE(j.clickText("Post", barOf(j, false))) << j.readText(barOf(j, false));
    ASSERT_TRUE(eventually([&] { return j.shows("Get PIN"); })) << j.readText();
    for (const char* said : {"reported an error", "could not be reached"}) {
        SCOPED_TRACE(said);
        ASSERT_TRUE(j.clickText("Get PIN")) << j.readText();
        ASSERT_TRUE(eventually([&] { return j.shows(said); })) << j.readText() << "\n" << j.log();
        EXPECT_TRUE(j.shows("Login Error")) << j.readText();
        EXPECT_FALSE(j.shows("re-enter")) << j.readText();
        j.screenshot(std::string("sign-in-") + (said[0] == 'r' ? "server-error" : "no-reply"));
        j.key("Return");  // the alert's one button has the keyboard
        ASSERT_TRUE(eventually([&] { return !j.shows(said); })) << j.readText();
        EXPECT_TRUE(eventually([&] { return j.shows("Get PIN"); })) << j.readText();
    }
    // (The client sends a request again once when its line was dropped.)
    EXPECT_GE(asked, 2);
    EXPECT_EQ(j.stop(), 0);
}
