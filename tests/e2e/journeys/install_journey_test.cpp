// The program as a user installs it (cmake --install into a prefix of their own): the desktop entry declares the
// program's URL schemes and starts the installed program, which runs from what was installed and takes a "quiven:"
// link handed over the way the desktop hands it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

namespace install_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

std::string colourPage(const std::string& title, const std::string& colour) {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body style=\"margin:0;background:" + colour +
           "\"><div style=\"height:2500px\"></div></body></html>";
}

// The value of a key of the desktop entry's main group.
std::string entry(const std::string& desktop, const std::string& key) {
    std::istringstream in(desktop);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    return {};
}

}  // namespace

TEST(InstallJourney, TheInstalledProgramRunsAndTakesItsSchemesFromTheDesktopEntry) {
    test::TempDir prefix;
    std::string command = std::string("'") + QUIVEN_CMAKE + "' --install '" + QUIVEN_BUILD_DIR + "' --prefix '" +
                          prefix.path().string() + "' > '" + (prefix.path() / "install.log").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << test::readFile(prefix.path() / "install.log");

    const auto program = prefix.path() / "bin" / "quiven";
    std::string desktop = test::readFile(prefix.path() / "share" / "applications" / "org.quiven.Quiven.desktop");
    EXPECT_EQ(entry(desktop, "Type"), "Application");
    EXPECT_EQ(entry(desktop, "Exec"), program.string() + " %u");
    std::string types = entry(desktop, "MimeType");
    EXPECT_NE(types.find("x-scheme-handler/quiven;"), std::string::npos) << types;
    EXPECT_NE(types.find("x-scheme-handler/fb418605937214quiven;"), std::string::npos) << types;
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix.path() / "share" / "icons" / "hicolor" / "scalable" / "apps" /
                                                 (entry(desktop, "Icon") + ".svg")));

    test::LoopbackHttpServer server;
    server.serve("/blue", colourPage("Blue page", "#2040d0"));
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    options.program = program.string();
    Journey j("installed", options);
    // The first start's welcome page is the installed one.
    ASSERT_TRUE(j.start()) << j.failure() << "\n" << j.log();
    EXPECT_TRUE(eventually([&] { return j.shows("Welcome to Quiven"); })) << j.readText();
    j.screenshot("welcome");

    // A link opened on the desktop runs the entry's command with the link in place of %u: the running browser
    // opens it in a new tab.
    std::string exec = entry(desktop, "Exec");
    std::string link = "quiven://" + server.url("/blue");
    ASSERT_EQ(exec.substr(0, exec.find(' ')), program.string());
    ASSERT_EQ(j.startAgain({link}), 0);
    EXPECT_TRUE(eventually([&] { return j.window().share({0x20, 0x40, 0xd0}) > 0.3; })) << j.log();
    j.screenshot("link-opened");
    EXPECT_EQ(j.stop(), 0);
    EXPECT_EQ(j.log().find("extension was not found"), std::string::npos) << "the page-process extension was installed";
    // The welcome page's tab is saved under the installed file's address.
    std::string saved = test::readFile(j.defaultsFile().parent_path() / "savedTabs.plist");
    EXPECT_NE(saved.find((prefix.path() / "share" / "quiven" / "resources" / "firstStart.html").string()),
              std::string::npos)
        << saved;
}

}  // namespace install_journey_test
