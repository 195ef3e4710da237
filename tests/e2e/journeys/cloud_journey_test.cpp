// Cloud storage as a person uses it: the account is linked on the settings page against a loopback storage service,
// then a downloaded file goes up from the downloads screen; the row shows the upload, the alert says where the file
// went, and the service holds the same bytes.
#include <gtest/gtest.h>

#include "CloudStorageFake.h"
#include "Journey.h"
#include "SettingsSupport.h"
#include "LoopbackHttpServer.h"
#include "TabletBar.h"
#include "TestSupport.h"

namespace cloud_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

const Rgb kPurple{0x80, 0x30, 0xa0};

std::string fileBytes() {
    std::string bytes;
    for (unsigned i = 0; i < 2 * 1024 * 1024; ++i) bytes.push_back(static_cast<char>((i * 7919u) >> 3));
    return bytes;
}

}  // namespace

TEST(CloudJourney, LinkOnTheSettingsPageThenUploadADownloadedFile) {
    test::TempDir storage;
    test::CloudStorageFake cloud("journey-key", "journey-secret", storage.path() / "cloud");
    cloud.addAccount("ada@example.org", "secret words");
    // Slow enough that the row is seen while the file goes up.
    cloud.slowUploads(true, 16 * 1024);

    test::LoopbackHttpServer server;
    server.serve("/page",
                 "<!DOCTYPE html><html><head><title>Files</title></head><body style=\"margin:0;background:#8030a0\">"
                 "<a href=\"/report.bin\" style=\"display:block;font-size:48px;padding:20px;color:white\">"
                 "Get the report</a></body></html>");
    const std::string bytes = fileBytes();
    server.server().Get("/report.bin", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"report.bin\"");
        res.set_content(bytes, "application/octet-stream");
    });

    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    options.settings["CloudAPIHost"] = cloud.host();
    options.settings["CloudContentHost"] = cloud.host();
    options.settings["cloudConsumerKey"] = std::string("journey-key");
    options.settings["cloudConsumerSecret"] = std::string("journey-secret");
    Journey j("cloud-tablet", options);
    ASSERT_TRUE(j.start({server.url("/page")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share(kPurple) > 0.4; })) << j.log();
    ASSERT_TRUE(eventually([&] { return j.clickText("Get the report"); })) << j.readText();
    const auto saved = j.home() / "Documents" / "report.bin";
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(saved) && test::readFile(saved) == bytes; }));
    // The download opened the downloads screen; it goes away with Done.
    ASSERT_TRUE(eventually([&] { return j.shows("report.bin"); })) << j.readText();
    ASSERT_TRUE(j.clickText("Done")) << j.readText();
    ASSERT_TRUE(eventually([&] { return !j.shows("report.bin"); })) << j.readText();

    // Settings, "Dropbox", "Link Account": the link screen takes the e-mail and the password.
    // The quick menu under the button; its last row opens the settings.
    ASSERT_NO_FATAL_FAILURE(openSettings(j));
    ASSERT_TRUE(eventually([&] { return j.clickText("Dropbox"); })) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.clickText("Link Account"); })) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows("Password"); })) << j.readText();
    j.screenshot("link-screen");
    // Labels are read in their own column (the fields begin 110 points into the centred 320-point column): the
    // outlined fields beside them confuse the reader. Return leads from the e-mail to the password, then links.
    const Box labels{0, 44, (1024 - 320) / 2 + 108, 680};
    ASSERT_TRUE(j.clickText("Email", labels)) << j.readText(labels);
    j.type("ada@example.org");
    j.key("Return");
    j.type("secret words");
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return j.shows("Unlink Account"); })) << j.readText() << "\n" << j.log();
    j.screenshot("linked");
    EXPECT_EQ(cloud.tokens().size(), 1u);

    // The release migrations named the upload folder.
    EXPECT_TRUE(j.shows("QuivenWebBrowser")) << j.readText();

    // Back to the browser, then the downloads screen: the file's actions send it to the account.
    ASSERT_TRUE(j.clickText("Settings", kNavigationBar)) << j.readText(kNavigationBar);
    ASSERT_TRUE(eventually([&] { return j.shows("General Settings"); })) << j.readText();
    ASSERT_TRUE(j.clickText("Close", kNavigationBar)) << j.readText(kNavigationBar);
    ASSERT_TRUE(eventually([&] { return !j.shows("General Settings"); })) << j.readText();
    const int width = j.windowBox().width;
    j.click(width - 60, 20);
    ASSERT_TRUE(eventually([&] { return j.shows("report.bin"); })) << j.readText();
    j.screenshot("downloads-screen");
    // The row's detail button at its right end opens the file's actions.
    const auto row = j.find("report.bin");
    ASSERT_TRUE(row) << j.readText();
    j.click(width - 30, row->y + row->height / 2);
    ASSERT_TRUE(eventually([&] { return j.clickText("Send to Dropbox"); })) << j.readText();
    // The upload's row, then the result.
    EXPECT_TRUE(eventually([&] { return j.shows("to Dropbox"); })) << j.readText();
    j.screenshot("uploading");
    ASSERT_TRUE(eventually([&] { return j.shows("File saved to Dropbox"); })) << j.readText() << "\n" << j.log();
    EXPECT_TRUE(j.shows("/QuivenWebBrowser/report.bin")) << j.readText();
    j.screenshot("saved");
    EXPECT_EQ(test::readFile(cloud.stored("/QuivenWebBrowser/report.bin")), bytes);
    EXPECT_EQ(cloud.refused(), 0) << ::testing::PrintToString(cloud.refusals());
    // The upload's row is gone from the store once it ended.
    EXPECT_EQ(j.sqlCount("SELECT COUNT(*) FROM downloads"), 0);
    // The alert's button lies under its message.
    const auto message = j.find("File saved to Dropbox");
    ASSERT_TRUE(message) << j.readText();
    j.click(message->x + message->width / 2, message->y + 68);
    EXPECT_TRUE(eventually([&] { return !j.shows("File saved to Dropbox"); })) << j.readText();
    EXPECT_EQ(j.stop(), 0);
}

namespace {

// The settings button: the gear in the tablet's top bar, or at the right end of the phone's tool bar; then the
// settings' "Dropbox" page and its "Link Account" row.
void openLinkScreen(Journey& j) {
    const Box window = j.windowBox();
    ASSERT_NO_FATAL_FAILURE(openSettings(j));
    for (int i = 0; i < 15 && !j.find("Dropbox"); ++i) {
        j.scroll(window.width / 2, window.height / 2, 3);
        pause(300ms);
    }
    ASSERT_TRUE(j.clickText("Dropbox")) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.clickText("Link Account"); })) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows("Password") && j.shows("Create Account"); })) << j.readText();
}

// The screens' pictures show: the background's light blue over much of the screen and, where the screen has a
// logo or a header picture, their blue somewhere on it.
void expectPictures(const Journey& j, bool logoOrHeader) {
    const Picture shown = j.window();
    EXPECT_GT(shown.share({0xd6, 0xe4, 0xf3}, std::nullopt, 24), 0.15);
    if (logoOrHeader) {
        EXPECT_GT(shown.share({0x1d, 0x5f, 0xb8}, std::nullopt, 40), 0.001);
    }
}

// Where a tablet's button under the fields is: at the right end of the 320-point column, under the card whose
// last row ("Password") follows the "Email" row (a label stands 20 points into the column). The reader finds the
// e-mail label more surely than the password's, which stands beside the button.
void clickButtonUnderFields(Journey& j, int buttonWidth) {
    const Box window = j.windowBox();
    const auto email = j.find("Email", Box{0, 44, (window.width - 320) / 2 + 108, window.height - 44});
    ASSERT_TRUE(email) << j.readText();
    const int column = email->x - 20;
    const int cardBottom = email->y + email->height / 2 + 22 + 44;
    j.click(column + 320 - 8 - buttonWidth / 2, cardBottom + 8 + 18);
}

struct ScreenCase {
    const char* name;
    JourneyOptions options;
    bool createAccount;  // else: link an existing account
};

void linkOrCreate(const ScreenCase& c) {
    test::TempDir storage;
    test::CloudStorageFake cloud("journey-key", "journey-secret", storage.path() / "cloud");
    cloud.addAccount("ada@example.org", "secret words");
    test::LoopbackHttpServer server;
    server.serve("/page", "<!DOCTYPE html><html><head><title>Start</title></head><body style=\"background:#f4e8d0\">"
                          "</body></html>");
    JourneyOptions options = c.options;
    options.settings["CloudAPIHost"] = cloud.host();
    options.settings["CloudContentHost"] = cloud.host();
    options.settings["cloudConsumerKey"] = std::string("journey-key");
    options.settings["cloudConsumerSecret"] = std::string("journey-secret");
    Journey j(c.name, options);
    ASSERT_TRUE(j.start({server.url("/page")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share({0xf4, 0xe8, 0xd0}) > 0.3; })) << j.log();
    openLinkScreen(j);
    pause(500ms);
    j.screenshot("link-screen");
    expectPictures(j, true);

    // The picture under the form opens the create-account screen.
    ASSERT_TRUE(j.clickText("Create Account")) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows("Last Name"); })) << j.readText();
    EXPECT_TRUE(j.shows(j.isTablet() ? "Create Dropbox Account" : "Create Account")) << j.readText();
    pause(500ms);
    j.screenshot("create-screen");
    expectPictures(j, j.isTablet());

    if (c.createAccount) {
        // The first name has the keyboard; Return leads from field to field, and from the password it creates.
        j.type("Grace");
        j.key("Return");
        j.type("Hopper");
        j.key("Return");
        j.type("grace@example.org");
        j.key("Return");
        j.type("cobol and more");
        if (j.isTablet())
            clickButtonUnderFields(j, 180);
        else
            j.key("Return");
        ASSERT_TRUE(eventually([&] { return j.shows("Unlink Account"); })) << j.readText() << "\n" << j.log();
        j.screenshot("created-and-linked");
        EXPECT_EQ(cloud.accountName("grace@example.org"), "Grace Hopper");
        ASSERT_EQ(cloud.tokens().size(), 1u);
        EXPECT_EQ(cloud.tokens().begin()->second.first, "grace@example.org");
        EXPECT_EQ(j.stop(), 0);
        return;
    }

    // Escape goes back to the link screen (the create-account screen has no Cancel of its own).
    j.key("Escape");
    ASSERT_TRUE(eventually([&] { return !j.shows("First Name"); })) << j.readText();
    // Return in the e-mail field moves to the password field; the login waits at the service meanwhile.
    // The labels' column: the fields begin 110 points into the centred 320-point column.
    const Box labels{0, 44, (j.windowBox().width - 320) / 2 + 108, j.windowBox().height - 44};
    const auto emailLabel = j.find("Email", labels);
    ASSERT_TRUE(emailLabel) << j.readText(labels);
    j.click(emailLabel->x + emailLabel->width / 2, emailLabel->y + emailLabel->height / 2);
    j.type("ada@example.org");
    j.key("Return");
    j.type("secret words");
    cloud.holdLogins(true);
    if (j.isTablet())
        clickButtonUnderFields(j, 96);
    else
        j.key("Return");
    ASSERT_TRUE(eventually([&] { return cloud.loginsWaiting() == 1; })) << j.readText() << "\n" << j.log();
    if (!j.isTablet()) {
        // The phone's overlay says what is going on.
        EXPECT_TRUE(eventually([&] { return j.shows("Linking"); })) << j.readText();
    }
    j.screenshot("linking");
    // The screen takes no input while it works: a click on the e-mail row and typing change nothing.
    j.click(emailLabel->x + emailLabel->width / 2, emailLabel->y + emailLabel->height / 2);
    j.type("zzz");
    pause(500ms);
    EXPECT_FALSE(j.shows("zzz")) << j.readText();
    cloud.holdLogins(false);
    ASSERT_TRUE(eventually([&] { return j.shows("Unlink Account"); })) << j.readText() << "\n" << j.log();
    j.screenshot("linked");
    ASSERT_EQ(cloud.tokens().size(), 1u);
    EXPECT_EQ(cloud.tokens().begin()->second.first, "ada@example.org");
    EXPECT_EQ(cloud.refused(), 0) << ::testing::PrintToString(cloud.refusals());
    EXPECT_EQ(j.stop(), 0);
}

}  // namespace

// On a phone: the link screen fills the window, "Link" logs in from the keyboard with the "Linking" overlay up, and
// the create-account screen makes an account from the keyboard alone; in a narrow and a wide window.
TEST(CloudJourney, ThePhonesLinkAndCreateAccountScreens) {
    for (const ScreenCase& c : {ScreenCase{"cloud-phone-narrow", JourneyOptions::phone(360, 640), false},
                                ScreenCase{"cloud-phone-wide", JourneyOptions::phone(800, 480), true}}) {
        SCOPED_TRACE(c.name);
        linkOrCreate(c);
    }
}

// On a tablet: the screens are a sheet with the buttons under the fields; in a wide and a narrow window.
TEST(CloudJourney, TheTabletsLinkAndCreateAccountScreens) {
    for (const ScreenCase& c : {ScreenCase{"cloud-tablet-wide", JourneyOptions::tablet(1024, 768), false},
                                ScreenCase{"cloud-tablet-narrow", JourneyOptions::tablet(720, 960), true}}) {
        SCOPED_TRACE(c.name);
        linkOrCreate(c);
    }
}

}  // namespace cloud_journey_test
