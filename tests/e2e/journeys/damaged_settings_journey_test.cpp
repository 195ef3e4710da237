// Damaged settings as a person meets them: the browser still starts, says once that its settings were reset, and
// keeps the damaged file beside the new one; the saved tabs and the passcode lock, kept apart, are not lost with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "platform/foundation/PropertyList.h"

using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

// Clicks the middle of the blue default button of the alert titled "Settings Reset" (in the card under the title);
// false when none shows.
bool clickButton(Journey& j) {
    auto title = j.find("Settings Reset");
    if (!title) return false;
    const Picture window = j.window();
    const Rgb accent{0x35, 0x84, 0xe4};
    const int middle = title->x + title->width / 2;
    long sumX = 0, sumY = 0, count = 0;
    for (int y = title->y; y < std::min(window.height(), title->y + 300); ++y)
        for (int x = std::max(0, middle - 160); x < std::min(window.width(), middle + 160); ++x)
            if (window.at(x, y).near(accent, 24)) sumX += x, sumY += y, ++count;
    if (count < 200) return false;
    j.click(static_cast<int>(sumX / count), static_cast<int>(sumY / count));
    return true;
}

}  // namespace

TEST(DamagedSettingsJourney, ADamagedSettingsFileIsReportedOnceAndKept) {
    test::LoopbackHttpServer server;
    server.serve("/page", "<!DOCTYPE html><html><head><title>Page</title></head><body>A page</body></html>");
    Journey j("damaged-settings", JourneyOptions::tablet(1024, 768));
    // Nesting deep enough to exhaust the stack of the property-list reader: the program used to die at every start.
    std::string damaged = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 200000; ++i) damaged += "<array>";
    std::filesystem::create_directories(j.defaultsFile().parent_path());
    test::writeFile(j.defaultsFile(), damaged);

    ASSERT_TRUE(j.start({server.url("/page")})) << j.failure() << "\n" << j.log();
    EXPECT_TRUE(eventually([&] { return j.shows("Settings Reset"); })) << j.readText() << "\n" << j.log();
    j.screenshot("settings-reset-alert");
    EXPECT_TRUE(j.shows("could not be read")) << j.readText();

    j.key("Return");  // the alert's one button
    EXPECT_TRUE(eventually([&] { return !j.shows("Settings Reset"); })) << j.readText();
    j.screenshot("alert-dismissed");

    std::vector<std::filesystem::path> kept;
    for (auto& e : std::filesystem::directory_iterator(j.defaultsFile().parent_path()))
        if (e.path().filename().string().starts_with("defaults.plist.damaged-")) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(test::readFile(kept[0]), damaged);
    EXPECT_EQ(j.stop(), 0);

    // The next start reads the settings the first one wrote and has nothing to say.
    ASSERT_TRUE(j.start({server.url("/page")})) << j.failure() << "\n" << j.log();
    pause(4s);
    j.screenshot("second-start");
    EXPECT_FALSE(j.shows("Settings Reset")) << j.readText();
    EXPECT_EQ(j.stop(), 0);
}

// A user of an earlier release still has the saved tabs and the passcode (in clear) in the settings file. The first
// start moves both into files of their own (the passcode hashed); when the settings file is damaged later, the next
// start sets it aside as before, still asks for the passcode and brings the tabs back with the same one current.
TEST(DamagedSettingsJourney, TheSavedTabsAndThePasscodeLockOutliveADamagedSettingsFile) {
    test::LoopbackHttpServer server;
    auto colourPage = [](const std::string& title, const std::string& colour) {
        return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body style=\"margin:0;background:" +
               colour + "\"><div style=\"height:2500px\"></div></body></html>";
    };
    server.serve("/red", colourPage("Red page", "#d02020"));
    server.serve("/blue", colourPage("Blue page", "#2040d0"));
    const Rgb blue{0x20, 0x40, 0xd0};
    auto showsBlue = [&](const Journey& j) { return eventually([&] { return j.window().share(blue) > 0.3; }); };
    auto unlock = [](Journey& j) {
        ASSERT_TRUE(eventually([&] { return j.shows("Enter Passcode"); })) << j.readText() << "\n" << j.log();
        j.screenshot("locked");
        j.type("1357");
        ASSERT_TRUE(eventually([&] { return !j.shows("Enter Passcode"); })) << j.readText();
    };

    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        Journey j("damaged-settings-kept-" + options.formFactor, options);
        const auto prefs = j.defaultsFile().parent_path();
        const Value tabs(Dictionary{{"tabs", Array{server.url("/red"), server.url("/blue")}}, {"indexOfCurrentTab", 1}});
        std::filesystem::create_directories(prefs);
        ASSERT_TRUE(PropertyList::writeFile(Value(Dictionary{{"releaseNumber", 19},
                                                             {"defaultsInitialized", true},
                                                             {"displayTabs", true},
                                                             {"startupType", 2},
                                                             {"searchSuggestionHost", ""},
                                                             {"passcode", "1357"},
                                                             {"savedTabs", tabs}}),
                                            j.defaultsFile(), PropertyList::Format::Xml));

        ASSERT_TRUE(j.start()) << j.failure() << "\n" << j.log();
        unlock(j);
        ASSERT_TRUE(showsBlue(j)) << j.log();
        j.screenshot("unlocked");
        EXPECT_EQ(j.stop(), 0);
        // Moved, not copied: the settings file holds neither any more.
        const std::string settings = test::readFile(j.defaultsFile());
        EXPECT_EQ(settings.find("passcode"), std::string::npos);
        EXPECT_EQ(settings.find("savedTabs"), std::string::npos);
        // Hashed: its random hex digits may hold "1357" by chance, so the value is read rather than searched.
        const Value lock = PropertyList::readFile(prefs / "passcode.plist").value_or(Value())["passcode"];
        ASSERT_TRUE(lock.isString()) << describe(lock);
        EXPECT_TRUE(lock.asString().starts_with("pbkdf2_sha256$")) << lock.asString();
        EXPECT_EQ(PropertyList::readFile(prefs / "savedTabs.plist").value_or(Value())["savedTabs"], tabs);

        test::writeFile(j.defaultsFile(), "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>");
        server.forget();
        ASSERT_TRUE(j.start()) << j.failure() << "\n" << j.log();
        // The lock comes first; the notice waits behind it.
        unlock(j);
        ASSERT_TRUE(eventually([&] { return j.shows("Settings Reset"); })) << j.readText() << "\n" << j.log();
        j.screenshot("settings-reset");
        // Its one button, found by its colour (the reader misses white on blue).
        ASSERT_TRUE(clickButton(j)) << j.readText();
        ASSERT_TRUE(eventually([&] { return !j.shows("Settings Reset"); })) << j.readText();
        EXPECT_TRUE(showsBlue(j)) << "the tab that was current is current again\n" << j.log();
        EXPECT_TRUE(eventually([&] { return server.saw("/red") && server.saw("/blue"); }));
        j.screenshot("tabs-back");
        EXPECT_EQ(j.stop(), 0);
    }
}

// A passcode file and a saved-tabs file that cannot be read are set aside at the start and each is told once; the
// passcode's notice says that the lock is off, and no lock screen comes. The next start has nothing to say.
TEST(DamagedSettingsJourney, ADamagedPasscodeOrSavedTabsFileIsToldAndTheLockIsOff) {
    test::LoopbackHttpServer server;
    server.serve("/page", "<!DOCTYPE html><html><head><title>Page</title></head><body>A page</body></html>");
    Journey j("damaged-passcode-tabs", JourneyOptions::tablet(1024, 768));
    const auto prefs = j.defaultsFile().parent_path();
    std::filesystem::create_directories(prefs);
    ASSERT_TRUE(PropertyList::writeFile(Value(Dictionary{{"releaseNumber", 19},
                                                         {"defaultsInitialized", true},
                                                         {"searchSuggestionHost", ""}}),
                                        j.defaultsFile(), PropertyList::Format::Xml));
    const std::string lock = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>passcode</key><str";
    const std::string tabs = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>savedTabs</key><dict>";
    test::writeFile(prefs / "passcode.plist", lock);
    test::writeFile(prefs / "savedTabs.plist", tabs);

    ASSERT_TRUE(j.start({server.url("/page")})) << j.failure() << "\n" << j.log();
    // The notices stack, the lock's on top.
    ASSERT_TRUE(eventually([&] { return j.shows("Passcode Lock Off"); })) << j.readText() << "\n" << j.log();
    j.screenshot("passcode-lock-off");
    EXPECT_TRUE(j.shows("the passcode lock is off")) << j.readText();
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return j.shows("Saved Tabs Lost"); })) << j.readText();
    j.screenshot("saved-tabs-lost");
    j.key("Return");
    EXPECT_TRUE(eventually([&] { return !j.shows("Saved Tabs Lost") && !j.shows("Passcode Lock Off"); }))
        << j.readText();
    EXPECT_TRUE(eventually([&] { return j.shows("A page"); })) << j.readText();
    EXPECT_FALSE(j.shows("Enter Passcode")) << j.readText();

    std::map<std::string, std::string> kept;
    for (auto& e : std::filesystem::directory_iterator(prefs))
        for (const char* name : {"passcode.plist.damaged-", "savedTabs.plist.damaged-"})
            if (e.path().filename().string().starts_with(name)) kept[name] = test::readFile(e.path());
    EXPECT_EQ(kept["passcode.plist.damaged-"], lock);
    EXPECT_EQ(kept["savedTabs.plist.damaged-"], tabs);
    EXPECT_EQ(j.stop(), 0);

    // The next start reads the files the first one wrote and has nothing to say.
    ASSERT_TRUE(j.start({server.url("/page")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("A page"); })) << j.readText();
    j.screenshot("second-start");
    EXPECT_FALSE(j.shows("Passcode Lock Off")) << j.readText();
    EXPECT_FALSE(j.shows("Saved Tabs Lost")) << j.readText();
    EXPECT_EQ(j.stop(), 0);
}

