// "Rate This App" as a person uses it: the settings button, "Settings", the row at the foot of the settings root; the
// review page goes to the desktop's handler of web addresses (a stand-in program of the journey's own desktop that
// writes down what it was given), and a phone remembers that the user went to rate. While the review page's setting
// is a placeholder, the row says which setting is missing and nothing is opened or remembered; when no program opens
// the page, an alert says so and nothing is remembered.
#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "SettingsSupport.h"
#include "TestSupport.h"

using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A desktop whose handler of http and https addresses writes its argument to a file; or, not `working`, names a
// program that is not there, so that nothing opens what it is handed.
class StandInBrowser {
public:
    explicit StandInBrowser(bool working = true) {
        const fs::path data = dir_.path() / "data", config = dir_.path() / "config";
        fs::create_directories(data / "applications");
        fs::create_directories(config);
        const fs::path program = dir_.path() / "browser";
        test::writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + record().string() + ".tmp' && mv '" +
                                     record().string() + ".tmp' '" + record().string() + "'\n");
        fs::permissions(program, fs::perms::owner_all);
        test::writeFile(data / "applications" / "standin-browser.desktop",
                        "[Desktop Entry]\nType=Application\nName=Stand-in browser\nNoDisplay=true\nExec=" +
                            (working ? program : dir_.path() / "missing").string() +
                            " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        test::writeFile(config / "mimeapps.list", "[Default Applications]\nx-scheme-handler/http=standin-browser.desktop\n"
                                                  "x-scheme-handler/https=standin-browser.desktop\n");
        environment_ = {{"XDG_DATA_HOME", data.string()}, {"XDG_CONFIG_HOME", config.string()}};
    }
    const std::map<std::string, std::string>& environment() const { return environment_; }
    fs::path record() const { return dir_.path() / "opened"; }
    std::string opened() const { return fs::exists(record()) ? test::readFile(record()) : ""; }

private:
    test::TempDir dir_;
    std::map<std::string, std::string> environment_;
};

}  // namespace

TEST(RateJourney, RateThisAppOpensTheReviewPageThroughTheDesktop) {
    struct Case {
        const char* name;
        JourneyOptions options;
        bool reviewPageSet;
        bool programWorks = true;
    };
    const Case cases[] = {{"rate-phone-narrow", JourneyOptions::phone(360, 640), true},
                          {"rate-phone-wide", JourneyOptions::phone(800, 480), true},
                          {"rate-tablet-wide", JourneyOptions::tablet(1024, 768), true},
                          {"rate-phone-unset", JourneyOptions::phone(360, 640), false},
                          {"rate-phone-nothing-opens", JourneyOptions::phone(360, 640), true, false}};
    // The stand-in browser takes it: nothing leaves the machine.
    const std::string reviewPage = "https://reviews.example.org/quiven?id=1";
    test::LoopbackHttpServer server;
    server.serve("/page", "<!DOCTYPE html><html><head><title>Start</title></head><body style=\"background:#e0e8f0\">"
                          "</body></html>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInBrowser browser(c.programWorks);
        JourneyOptions options = c.options;
        options.environment = browser.environment();
        if (c.reviewPageSet) options.settings["reviewPageURL"] = reviewPage;
        Journey j(c.name, options);
        ASSERT_TRUE(j.start({server.url("/page")})) << j.failure() << "\n" << j.log();
        const bool shown = eventually([&] { return j.window().share({0xe0, 0xe8, 0xf0}) > 0.3; });
        if (!shown) j.screenshot("not-shown");
        ASSERT_TRUE(shown) << j.windowTitle() << "\n" << j.log();
        openSettings(j);
        // The row lies at the foot of the settings root.
        const Box window = j.windowBox();
        for (int i = 0; i < 15 && !j.shows("Rate This App"); ++i) {
            j.scroll(window.width / 2, window.height / 2, 5);
            pause(300ms);
        }
        ASSERT_TRUE(j.shows("Rate This App")) << j.readText();
        j.screenshot("rate-row");
        ASSERT_TRUE(j.clickText("Rate This App")) << j.readText();
        if (!c.reviewPageSet) {
            std::optional<Box> title;
            ASSERT_TRUE(eventually([&] { return (title = j.find("Address Not Set")).has_value(); }))
                << j.readText();
            // The message is read in the alert alone: read with the rows that show beside a narrow alert, its small
            // print came out as noise. The alert is centred on its title and about twice as wide.
            const int half = std::min(title->width * 23 / 20, window.width / 2);
            const int centre = title->x + title->width / 2;
            const Box alert{std::max(0, centre - half), title->y, 2 * half, title->height * 7};
            // The title can be read while the alert still fades in and its smaller message is not yet legible.
            EXPECT_TRUE(eventually([&] { return j.shows("reviewPageURL", alert); })) << j.readText(alert);
            j.screenshot("unset");
            // Return answers with the alert's default button ("OK" would also match "Bookmark" behind it).
            j.key("Return");
            ASSERT_TRUE(eventually([&] { return !j.shows("Address Not Set"); })) << j.readText();
            EXPECT_EQ(browser.opened(), "");
            EXPECT_EQ(storedValue(j, "rated"), "");
            EXPECT_EQ(j.stop(), 0);
            continue;
        }
        if (!c.programWorks) {
            // No program took the page: one alert says so, and the phone does not remember a rating.
            ASSERT_TRUE(eventually([&] { return j.shows("Nothing Opened"); })) << j.readText();
            j.screenshot("nothing-opened");
            j.key("Return");
            ASSERT_TRUE(eventually([&] { return !j.shows("Nothing Opened"); })) << j.readText();
            EXPECT_EQ(storedValue(j, "rated"), "");
            EXPECT_EQ(j.stop(), 0);
            continue;
        }
        ASSERT_TRUE(eventually([&] { return !browser.opened().empty(); })) << j.log();
        EXPECT_EQ(browser.opened(), reviewPage + "\n");
        // The browser stays as it was, the settings still open.
        EXPECT_TRUE(j.running());
        EXPECT_TRUE(j.shows("Rate This App")) << j.readText();
        j.screenshot("after-rating");
        // A phone remembers it, and does not ask again.
        if (!j.isTablet()) {
            EXPECT_TRUE(eventually([&] { return storedValue(j, "rated") == "true"; }));
        }
        EXPECT_EQ(j.stop(), 0);
    }
}
