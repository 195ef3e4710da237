// Cloud storage as a person uses it: the account is linked on the settings page against a loopback storage service,
// then a downloaded file goes up from the downloads screen; the row shows the upload, the alert says where the file
// went, and the service holds the same bytes.
#include <gtest/gtest.h>

#include "CloudStorageFake.h"
#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

const Rgb kPurple{0x80, 0x30, 0xa0};
constexpr int kSettingsX = 207, kSettingsY = 21;
const Box kNavigationBar{0, 0, 1024, 44};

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
    ASSERT_TRUE(eventually([&] { return j.window().share(kPurple) > 0.4; }, 60s)) << j.log();
    ASSERT_TRUE(eventually([&] { return j.clickText("Get the report"); }, 10s)) << j.readText();
    const auto saved = j.home() / "Documents" / "report.bin";
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(saved) && test::readFile(saved) == bytes; }, 60s));
    // The download opened the downloads screen; it goes away with Done.
    ASSERT_TRUE(eventually([&] { return j.shows("report.bin"); }, 15s)) << j.readText();
    ASSERT_TRUE(j.clickText("Done")) << j.readText();
    ASSERT_TRUE(eventually([&] { return !j.shows("report.bin"); }, 10s)) << j.readText();

    // Settings, "Dropbox", "Link Account": the link screen takes the e-mail and the password.
    j.click(kSettingsX, kSettingsY);
    // The quick menu under the button; its last row opens the settings.
    ASSERT_TRUE(eventually([&] { return j.clickText("Settings", Box{0, 40, 500, 560}); }, 20s)) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows("General Settings"); }, 20s)) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.clickText("Dropbox"); }, 20s)) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.clickText("Link Account"); }, 20s)) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows("Password"); }, 20s)) << j.readText();
    j.screenshot("link-screen");
    // Labels are read in their own column: the outlined fields beside them confuse the reader.
    const Box labels{0, 44, 112, 680};
    ASSERT_TRUE(j.clickText("Email", labels)) << j.readText(labels);
    j.type("ada@example.org");
    ASSERT_TRUE(j.clickText("Password", labels)) << j.readText(labels);
    j.type("secret words");
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return j.shows("Unlink Account"); }, 30s)) << j.readText() << "\n" << j.log();
    j.screenshot("linked");
    EXPECT_EQ(cloud.tokens().size(), 1u);

    // The release migrations named the upload folder.
    EXPECT_TRUE(j.shows("QuivenWebBrowser")) << j.readText();

    // Back to the browser, then the downloads screen: the file's actions send it to the account.
    ASSERT_TRUE(j.clickText("Settings", kNavigationBar)) << j.readText(kNavigationBar);
    ASSERT_TRUE(eventually([&] { return j.shows("General Settings"); }, 20s)) << j.readText();
    ASSERT_TRUE(j.clickText("Close", kNavigationBar)) << j.readText(kNavigationBar);
    ASSERT_TRUE(eventually([&] { return !j.shows("General Settings"); }, 20s)) << j.readText();
    const int width = j.windowBox().width;
    j.click(width - 60, 20);
    ASSERT_TRUE(eventually([&] { return j.shows("report.bin"); }, 15s)) << j.readText();
    j.screenshot("downloads-screen");
    // The row's detail button at its right end opens the file's actions.
    const auto row = j.find("report.bin");
    ASSERT_TRUE(row) << j.readText();
    j.click(width - 30, row->y + row->height / 2);
    ASSERT_TRUE(eventually([&] { return j.clickText("Send to Dropbox"); }, 15s)) << j.readText();
    // The upload's row, then the result.
    EXPECT_TRUE(eventually([&] { return j.shows("to Dropbox"); }, 15s)) << j.readText();
    j.screenshot("uploading");
    ASSERT_TRUE(eventually([&] { return j.shows("File saved to Dropbox"); }, 60s)) << j.readText() << "\n" << j.log();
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
    EXPECT_TRUE(eventually([&] { return !j.shows("File saved to Dropbox"); }, 10s)) << j.readText();
    EXPECT_EQ(j.stop(), 0);
}
