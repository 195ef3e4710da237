// Sharing as a new user shares: a page from 127.0.0.1 saved as a note through a regular-screen button given "Save
// to Evernote" (sign in against a loopback note service, which fails once, then the note form), a picture with a
// long name saved into the Pictures folder from the browser's own menu, which a right click brings up in place of
// the engine's, and a share whose service has no address saying so and leaving the window's input as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "NoteServiceFake.h"
#include "PrivateKeyring.h"
#include "TestSupport.h"

namespace share_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The floating buttons lie side by side along the page's bottom edge, 32 points each.
int buttonX(int width, int index) {
    double slot = width / 7.0;
    return static_cast<int>(std::floor(slot * index + (slot - 32) / 2)) + 16;
}

JourneyOptions browserOptions() {
    JourneyOptions o = JourneyOptions::tablet(1024, 768);
    o.settings = {{"releaseNumber", 19LL}, {"defaultsInitialized", true}, {"autoFullScreen", false}};
    return o;
}

TEST(ShareJourney, APageIsSavedAsANoteAfterSigningIn) {
    notesvc::test::NoteServer notes;
    notes.service->notebooks = {notesvc::test::notebook("nb-1", true)};
    test::LoopbackHttpServer server;
    server.serve("/note", "<!DOCTYPE html><html><head><title>Notes &amp; more</title></head>"
                          "<body style=\"margin:0;background:#20a040\"></body></html>");
    JourneyOptions options = browserOptions();
    options.settings["regularScreenTransparency"] = 1.0;
    options.settings["rs_colorTheme"] = 0LL;
    for (int b = 1; b <= 7; ++b) options.settings["rs" + std::to_string(b) + "_ButtonType"] = b == 2 ? 45LL : 0LL;
    options.settings["NoteSvcUserStoreURL"] = notes.url("/user");
    options.settings["NoteSvcNoteStoreURLBase"] = notes.url("/note/");
    options.settings["NoteSvcConsumerKey"] = std::string("journey-key");
    options.settings["NoteSvcConsumerSecret"] = std::string("journey-secret");
    test::TempDir keyringDir;
    PrivateKeyring keyring(keyringDir.path());
    ASSERT_TRUE(keyring.ok()) << test::readFile(keyringDir.path() / "gnome-keyring-daemon.log");
    for (const auto& [name, value] : keyring.environment()) options.environment[name] = value;
    Journey j("share-note", options);
    ASSERT_TRUE(j.start({server.url("/note")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Notes & more"; })) << j.log();
    const int width = options.windowWidth, height = options.windowHeight;
    pause(1s);
    j.screenshot("page");

    // The second button is "Save to Evernote": not signed in yet, so the login form comes first.
    j.click(buttonX(width, 1), height - 18);
    ASSERT_TRUE(eventually([&] { return j.shows("Password"); })) << j.readText();
    EXPECT_TRUE(j.shows("Create a free account"));
    j.screenshot("login");
    // Each field lies right of its label.
    const auto passwordLabel = j.find("Password");
    ASSERT_TRUE(passwordLabel) << j.readText();
    const int fieldX = passwordLabel->x + passwordLabel->width + 200;
    j.click(fieldX, passwordLabel->y + passwordLabel->height / 2 - 39);
    j.type("alice");
    j.click(fieldX, passwordLabel->y + passwordLabel->height / 2);
    j.type("s3cret");
    pause(300ms);

    // The service fails first: the alert says so, not that the password was wrong, and the form stays.
    notes.forcedStatus = 500;
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return j.shows("reported an error"); })) << j.readText();
    EXPECT_FALSE(j.shows("did not match")) << j.readText();
    j.screenshot("service-error");
    j.key("Return");  // the alert's Close, which has the focus (light text on blue, which the reader misses)
    ASSERT_TRUE(eventually([&] { return !j.shows("reported an error"); })) << j.readText();
    notes.forcedStatus = 0;
    j.click(fieldX, passwordLabel->y + passwordLabel->height / 2);
    j.key("Return");

    // The login is proved with the service; the note form follows with the page's title.
    const bool formShown = eventually([&] { return j.shows("Tags"); });
    if (!formShown) j.screenshot("no-note-form");
    ASSERT_TRUE(formShown) << j.readText() << "\n" << j.log() << "\nrequests: " << notes.requests().size();
    j.screenshot("note-form");
    EXPECT_TRUE(j.shows("Notes & more")) << j.readText();
    const auto tagsLabel = j.find("Tags");
    ASSERT_TRUE(tagsLabel) << j.readText();
    j.click(tagsLabel->x + tagsLabel->width + 200, tagsLabel->y + tagsLabel->height / 2);
    j.type("web");
    // "Send to Evernote" at the right end of the form's bar (light text on blue, which the reader misses).
    j.click(width - 90, 22);

    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(notes.service->mutex);
        return !notes.service->created.empty();
    })) << j.readText() << "\n" << j.log();
    j.screenshot("saved");
    std::lock_guard lock(notes.service->mutex);
    const NoteSvcNote& note = notes.service->created.front();
    EXPECT_EQ(note.title(), "Notes & more");
    EXPECT_EQ(note.notebookGuid(), "nb-1");
    EXPECT_EQ(note.tagNames(), (std::vector<std::string>{"web"}));
    ASSERT_TRUE(note.attributes());
    EXPECT_EQ(note.attributes()->sourceURL(), server.url("/note"));
    EXPECT_NE(note.content()->find("Notes &amp; more</a></h1>"), std::string::npos) << *note.content();
    EXPECT_EQ(j.stop(), 0);
}

TEST(ShareJourney, ARightClickedPictureIsSavedToPictures) {
    test::TempDir scratch;
    Picture red(16, 16, std::vector<std::uint32_t>(256, 0xffd02020));
    ASSERT_TRUE(red.savePng(scratch.path() / "red.png"));
    test::LoopbackHttpServer server;
    // A name longer than the file system takes: it is cut, its extension kept.
    const std::string longName = std::string(300, 'r') + ".png";
    server.serve("/" + longName, test::readFile(scratch.path() / "red.png"), "image/png");
    server.serve("/pictures", "<!DOCTYPE html><html><head><title>Pictures</title></head><body style=\"margin:0\">"
                              "<img src=\"/" + longName + "\" style=\"display:block;margin:120px 0 0 100px;width:500px;"
                              "height:300px\"></body></html>");
    Journey j("share-picture", browserOptions());
    ASSERT_TRUE(j.start({server.url("/pictures")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Pictures"; })) << j.log();
    pause(1s);

    // A right click on the picture: the browser's menu, not the engine's.
    j.click(350, 400, 3);
    ASSERT_TRUE(eventually([&] { return j.shows("Save Image to Photo App"); })) << j.readText();
    j.screenshot("menu");
    EXPECT_FALSE(j.shows("Copy Image Address")) << "the engine's own menu stays away";
    ASSERT_TRUE(j.clickText("Save Image to Photo App"));
    const fs::path saved = j.home() / "Pictures" / (std::string(251, 'r') + ".png");
    ASSERT_TRUE(eventually([&] { return fs::exists(saved); })) << j.readText() << "\n" << j.log();
    EXPECT_EQ(test::readFile(saved), test::readFile(scratch.path() / "red.png"));
    j.screenshot("saved");
    EXPECT_EQ(j.stop(), 0);
}

// A share from the tablet's "+" menu whose service has no address says so, over the window; once that is closed
// the window's input works as before: a right click on a link brings the browser's menu, Escape puts it away, and a
// hold on the link brings the menu again rather than following the link.
TEST(ShareJourney, AShareThatCannotGoSaysSoAndLeavesTheWindowsInputAsItWas) {
    test::LoopbackHttpServer server;
    server.serve("/linked", "<!DOCTYPE html><html><head><title>Linked</title></head><body style=\"margin:0\">"
                            "<a href=\"/target\" style=\"display:block;margin:150px 0 0 100px;width:500px;"
                            "height:300px;background:#2040d0\"></a></body></html>");
    server.serve("/target", "<!DOCTYPE html><html><head><title>Target</title></head><body></body></html>");
    Journey j("share-unset-address", browserOptions());
    ASSERT_TRUE(j.start({server.url("/linked")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Linked"; })) << j.log();
    const std::map<std::string, Box> controls = j.controls();
    ASSERT_TRUE(controls.count("action")) << j.log();
    const Box plus = controls.at("action");
    j.click(plus.x + plus.width / 2, plus.y + plus.height / 2);
    ASSERT_TRUE(eventually([&] { return j.clickText("Share Link - Facebook"); })) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows("is not set"); })) << j.readText();
    j.screenshot("address-not-set");
    j.key("Return");  // its one button, "Close", has the keyboard
    ASSERT_TRUE(eventually([&] { return !j.shows("is not set"); })) << j.readText();

    j.click(350, 300, 3);
    ASSERT_TRUE(eventually([&] { return j.shows("Open in New Tab"); })) << j.readText();
    j.key("Escape");
    ASSERT_TRUE(eventually([&] { return !j.shows("Open in New Tab"); })) << j.readText();
    j.mouseDown(350, 300);
    EXPECT_TRUE(eventually([&] { return j.shows("Open in New Tab"); })) << j.readText();
    j.mouseUp();
    j.screenshot("held-link");
    j.key("Escape");
    EXPECT_TRUE(eventually([&] { return !j.shows("Open in New Tab"); })) << j.readText();
    EXPECT_EQ(j.windowTitle(), "Linked");
    EXPECT_FALSE(server.saw("/target"));
    EXPECT_EQ(j.stop(), 0);
}

}  // namespace

}  // namespace share_journey_test
