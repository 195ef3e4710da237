// Service accounts as a person sets them up from the settings. A service login: the settings button, "Settings",
// the service's row under "Third Party Apps", the user name and the password typed in, "Save"; the login is then in
// the desktop's keyring (a private one, on a session bus of the journey's own), shown again when the page opens, and
// nowhere in the settings file. A new cloud-storage account, made from the link screen against a loopback service.
#include <gtest/gtest.h>

#include "CloudStorageFake.h"
#include "Journey.h"
#include "SettingsSupport.h"
#include "LoopbackHttpServer.h"
#include "PrivateKeyring.h"
#include "TabletBar.h"
#include "TestSupport.h"

using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(ServiceAccountJourney, ALoginTypedOnTheServicePageGoesToTheKeyringOnly) {
    test::TempDir keyringDir;
    PrivateKeyring keyring(keyringDir.path());
    ASSERT_TRUE(keyring.ok()) << test::readFile(keyringDir.path() / "gnome-keyring-daemon.log");

    test::LoopbackHttpServer server;
    server.serve("/page", "<!DOCTYPE html><html><head><title>Start</title></head><body style=\"background:#d0e0f0\">"
                          "</body></html>");
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    options.environment = keyring.environment();
    Journey j("service-login", options);
    ASSERT_TRUE(j.start({server.url("/page")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return !server.seen("/page").empty(); })) << j.log();

    // The settings button, "Settings" in its menu, then the service's row below "Third Party Apps".
    ASSERT_NO_FATAL_FAILURE(openSettings(j));
    ASSERT_TRUE(scrollTo(j, "Third Party Apps")) << j.readText();
    ASSERT_TRUE(scrollTo(j, "Instapaper")) << j.readText();
    j.screenshot("third-party-apps");
    ASSERT_TRUE(j.clickText("Instapaper")) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows("Username") && j.shows("Password"); })) << j.readText();
    j.screenshot("login-page");

    // Each field lies under its heading.
    const auto userHeading = j.find("Username");
    ASSERT_TRUE(userHeading) << j.readText();
    j.click(400, userHeading->y + userHeading->height + 26);
    j.type("ada@example.org");
    const auto passwordHeading = j.find("Password");
    ASSERT_TRUE(passwordHeading) << j.readText();
    j.click(400, passwordHeading->y + passwordHeading->height + 26);
    j.type("secret words 7");
    j.screenshot("typed");
    // The password shows as dots only.
    EXPECT_FALSE(j.shows("secret words")) << j.readText();
    ASSERT_TRUE(j.clickText("Save", kNavigationBar)) << j.readText(kNavigationBar);
    ASSERT_TRUE(eventually([&] { return j.shows("Third Party Apps") && !j.shows("Username"); })) << j.readText();
    j.screenshot("saved");

    // In the keyring, where the service's sharer looks; not in the settings file.
    EXPECT_TRUE(eventually([&] { return keyring.secret("SHARE_AUTH_ShareInstapaper", "password").has_value(); }));
    EXPECT_EQ(keyring.secret("SHARE_AUTH_ShareInstapaper", "username"), "ada@example.org");
    EXPECT_EQ(keyring.secret("SHARE_AUTH_ShareInstapaper", "password"), "secret words 7");
    const std::string settings = test::readFile(j.defaultsFile());
    EXPECT_EQ(settings.find("secret words"), std::string::npos);
    EXPECT_EQ(settings.find("ada@example.org"), std::string::npos);

    // Opened again, the page shows the stored user name.
    ASSERT_TRUE(j.clickText("Instapaper")) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows("ada@example.org"); })) << j.readText();
    j.screenshot("opened-again");
    EXPECT_FALSE(j.shows("secret words")) << j.readText();
    EXPECT_EQ(j.stop(), 0);
}

TEST(ServiceAccountJourney, ANewCloudAccountIsMadeFromTheLinkScreenAndLinked) {
    test::TempDir storage;
    test::CloudStorageFake cloud("journey-key", "journey-secret", storage.path() / "cloud");
    cloud.addAccount("taken@example.org", "x");

    test::LoopbackHttpServer server;
    server.serve("/page", "<!DOCTYPE html><html><head><title>Start</title></head><body></body></html>");
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    options.settings["CloudAPIHost"] = cloud.host();
    options.settings["CloudContentHost"] = cloud.host();
    options.settings["cloudConsumerKey"] = std::string("journey-key");
    options.settings["cloudConsumerSecret"] = std::string("journey-secret");
    Journey j("cloud-create-account", options);
    ASSERT_TRUE(j.start({server.url("/page")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return !server.seen("/page").empty(); })) << j.log();

    // Settings, "Dropbox", "Link Account", then the button under the form.
    ASSERT_NO_FATAL_FAILURE(openSettings(j));
    ASSERT_TRUE(eventually([&] { return j.clickText("Dropbox"); })) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.clickText("Link Account"); })) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows("Create Account"); })) << j.readText();
    j.screenshot("link-screen");
    ASSERT_TRUE(j.clickText("Create Account", Box{0, 44, 1024, 724})) << j.readText();
    // Labels are read in their own column (the fields begin 118 points into the centred 320-point column): the
    // outlined fields beside them confuse the reader.
    const Box labels{0, 44, (1024 - 320) / 2 + 116, 680};
    ASSERT_TRUE(eventually([&] { return j.shows("First Name", labels) && j.shows("Last Name", labels); }))
        << j.readText(labels);

    // The four fields, each clicked by its label; the e-mail first taken, which the service refuses.
    const std::vector<std::pair<std::string, std::string>> fields = {{"First Name", "Grace"},
                                                                     {"Last Name", "Hopper"},
                                                                     {"Email", "taken@example.org"},
                                                                     {"Password", "cobol and more"}};
    for (const auto& [label, text] : fields) {
        ASSERT_TRUE(j.clickText(label, labels)) << label << "\n" << j.readText(labels);
        j.type(text);
    }
    j.screenshot("filled");
    // Return in the password field creates, as the "Create" button does.
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return j.shows("Create Account Failed"); })) << j.readText();
    EXPECT_TRUE(j.shows("That e-mail is already taken.")) << j.readText();
    j.screenshot("refused");
    const auto message = j.find("That e-mail is already taken.");
    ASSERT_TRUE(message) << j.readText();
    // The alert's button lies under its message.
    j.click(message->x + message->width / 2, message->y + message->height / 2 + 41);
    ASSERT_TRUE(eventually([&] { return !j.shows("Create Account Failed"); })) << j.readText();

    // Another e-mail: the account is made, linked, and both screens close onto the settings page. Return leads from
    // the e-mail to the password, and from there creates.
    ASSERT_TRUE(j.clickText("Email", labels)) << j.readText(labels);
    j.key("ctrl+a");
    j.type("grace@example.org");
    j.key("Return");
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return j.shows("Unlink Account"); })) << j.readText() << "\n" << j.log();
    j.screenshot("linked");
    EXPECT_EQ(cloud.accountName("grace@example.org"), "Grace Hopper");
    ASSERT_EQ(cloud.tokens().size(), 1u);
    EXPECT_EQ(cloud.tokens().begin()->second.first, "grace@example.org");
    EXPECT_EQ(cloud.refused(), 0) << ::testing::PrintToString(cloud.refusals());
    EXPECT_EQ(test::readFile(j.defaultsFile()).find("cobol"), std::string::npos);
    EXPECT_EQ(j.stop(), 0);
}
