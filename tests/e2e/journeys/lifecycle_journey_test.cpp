// The browser's life as a person meets it: the first start, a failed load, a restart that brings the tabs back (some
// of them unable to load, or behind the passcode lock), a crash right after switching tabs, a damaged database,
// Return in an empty address field, a minimised window. The real program on a display of its own, driven through the
// X server, checked on the screen and in the stores.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <fstream>
#include <random>
#include <thread>

#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "platform/foundation/PropertyList.h"

namespace lifecycle_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

const Rgb kRed{0xd0, 0x20, 0x20}, kBlue{0x20, 0x40, 0xd0}, kGreen{0x20, 0xa0, 0x40};

std::string colourPage(const std::string& title, const std::string& colour) {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body style=\"margin:0;background:" + colour +
           "\"><div style=\"height:2500px\"></div></body></html>";
}

struct Pages {
    Pages() {
        server.serve("/red", colourPage("Red page", "#d02020"));
        server.serve("/blue", colourPage("Blue page", "#2040d0"));
        server.serve("/green", colourPage("Green page", "#20a040"));
    }
    test::LoopbackHttpServer server;
};

bool showsColour(const Journey& j, Rgb colour) {
    return eventually([&] { return j.window().share(colour) > 0.3; });
}

// The saved tab list as its file holds it (beside the settings file, apart from it).
Value savedTabList(const Journey& j) {
    auto list = PropertyList::readFile(j.defaultsFile().parent_path() / "savedTabs.plist");
    return list && list->isDictionary() ? (*list)["savedTabs"] : Value();
}
std::vector<std::string> savedTabs(const Journey& j) {
    std::vector<std::string> tabs;
    Value list = savedTabList(j)["tabs"];
    if (list.isArray())
        for (const Value& tab : list.asArray()) tabs.push_back(tab.toString());
    return tabs;
}
long long savedCurrentTab(const Journey& j) { return savedTabList(j)["indexOfCurrentTab"].toInteger(); }

// Visits of an address in the history (the table of the newest history layout).
long long visits(const Journey& j, const std::string& url) {
    auto table = j.sqlValue("SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB 'history[0-9]*' "
                            "ORDER BY length(name) DESC, name DESC LIMIT 1");
    return table ? j.sqlCount("SELECT COUNT(*) FROM " + *table + " WHERE url = '" + url + "'") : -1;
}

// The tablet strip's tab at a 1-based position (150 points a tab, under the top bar).
Box tabInStrip(int position) { return Box{150 * (position - 1), 44, 150, 26}; }

}  // namespace

TEST(LifecycleJourney, AFirstStartShowsTheWelcomePageWithoutAnyAlert) {
    Journey j("first-start", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start()) << j.failure() << "\n" << j.log();
    EXPECT_TRUE(eventually([&] { return j.shows("Welcome to Quiven"); })) << j.readText();
    j.screenshot("welcome");
    EXPECT_FALSE(j.shows("Could Not Complete Request"));
    EXPECT_EQ(j.stop(), 0);
    auto tabs = savedTabs(j);
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_TRUE(tabs[0].starts_with("file:///")) << tabs[0];
    EXPECT_TRUE(tabs[0].ends_with("/firstStart.html")) << tabs[0];
}

TEST(LifecycleJourney, AFailedLoadShowsItsAlert) {
    Journey j("failed-load", JourneyOptions::tablet(1024, 768));
    // Port 1 is one the engine refuses to use; the other has nothing listening.
    ASSERT_TRUE(j.start({"http://127.0.0.1:1/"})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("Could Not Complete Request"); })) << j.readText();
    EXPECT_TRUE(j.shows("Not allowed to use restricted")) << j.readText();
    j.screenshot("restricted-port");
    j.key("Return");  // the alert's button has the keyboard
    ASSERT_TRUE(eventually([&] { return !j.shows("Could Not Complete Request"); })) << j.readText();

    const int unused = test::LoopbackHttpServer::unusedPort();
    ASSERT_EQ(j.startAgain({"quiven://http://127.0.0.1:" + std::to_string(unused) + "/"}), 0);
    ASSERT_TRUE(eventually([&] { return j.shows("Could Not Complete Request"); })) << j.readText();
    EXPECT_TRUE(j.shows("Connection refused")) << j.readText();
    j.screenshot("connection-refused");
    j.key("Return");
    EXPECT_TRUE(eventually([&] { return !j.shows("Could Not Complete Request"); })) << j.readText();
    EXPECT_EQ(j.stop(), 0);
}

// A load that does not go through takes nothing over: the address field, the tab's title and its saved entry stay on
// the page shown. After a restart whose background tabs cannot load, nothing stands in front of the window; each
// of those tabs says so when it is chosen, and keeps its address.
TEST(LifecycleJourney, AFailedLoadLeavesTheTabOnThePageItShowsAndRestoredTabsTellTheirFailureWhenShown) {
    auto going = std::make_unique<Pages>();
    Pages lasting;
    const std::string red = going->server.url("/red"), blue = going->server.url("/blue");
    const std::string green = lasting.server.url("/green");
    Journey j("failed-load-keeps-the-tab", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({red})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(showsColour(j, kRed)) << j.log();
    ASSERT_EQ(j.startAgain({"quiven://" + blue}), 0);
    ASSERT_TRUE(showsColour(j, kBlue)) << j.log();
    ASSERT_EQ(j.startAgain({"quiven://" + green}), 0);
    ASSERT_TRUE(showsColour(j, kGreen)) << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Green page"; })) << j.windowTitle();

    const std::optional<Box> found = j.control("address");
    ASSERT_TRUE(found);
    const Box field = *found;
    const std::string refused = "http://127.0.0.1:" + std::to_string(test::LoopbackHttpServer::unusedPort()) + "/gone";
    j.click(field.x + field.width / 2, field.y + field.height / 2);
    pause(300ms);
    j.key("ctrl+a");
    j.type(refused);
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return j.shows("Could Not Complete Request"); })) << j.readText();
    EXPECT_TRUE(j.shows("Connection refused")) << j.readText();
    j.screenshot("refused");
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return !j.shows("Could Not Complete Request"); })) << j.readText();
    // The field shows the green page's address again; the page, its tab's title and the window's stay.
    EXPECT_TRUE(eventually([&] { return j.shows("/green", field) && !j.shows("/gone", field); }))
        << j.readText(field);
    EXPECT_GT(j.window().share(kGreen), 0.3);
    EXPECT_TRUE(j.shows("Green page", tabInStrip(3))) << j.readText(tabInStrip(3));
    EXPECT_EQ(j.windowTitle(), "Green page");
    j.screenshot("green-still");
    ASSERT_EQ(j.stop(), 0);
    EXPECT_EQ(savedTabs(j), (std::vector<std::string>{red, blue, green}));

    // The red and blue pages' server is gone: their tabs cannot load at the next start.
    going.reset();
    ASSERT_TRUE(j.start()) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(showsColour(j, kGreen)) << "the current tab is current again, with nothing in front of it\n" << j.log();
    // Both background tabs have failed once they no longer read "Loading...".
    ASSERT_TRUE(eventually([&] {
        return !j.shows("Loading", tabInStrip(1)) && !j.shows("Loading", tabInStrip(2)) &&
               j.shows("Green page", tabInStrip(3));
    })) << j.readText(Box{0, 40, 1024, 34});
    j.screenshot("restarted");
    EXPECT_FALSE(j.shows("Could Not Complete Request")) << j.readText();
    EXPECT_EQ(j.windowTitles().size(), 1u);

    // Chosen, the red tab tells why it shows nothing, and still stands for its page.
    ASSERT_TRUE(j.press(60, 57, [&] { return j.shows("Could Not Complete Request"); })) << j.readText();
    EXPECT_TRUE(j.shows("Connection refused")) << j.readText();
    j.screenshot("red-tab-tells");
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return !j.shows("Could Not Complete Request"); })) << j.readText();
    EXPECT_TRUE(eventually([&] { return j.shows("/red", field); })) << j.readText(field);
    EXPECT_EQ(j.stop(), 0);
    EXPECT_EQ(savedTabs(j), (std::vector<std::string>{red, blue, green}));
}

// A typed address stopped before its page came never showed: the field, the tab's title and its saved entry stay on
// the page shown, and a restart brings that page back, not the address stopped.
TEST(LifecycleJourney, AStoppedLoadLeavesTheTabOnThePageItShowsAcrossARestart) {
    Pages pages;
    // The slow page answers only when let go (at the latest after a minute), and is let go whatever way the
    // journey ends, before its server stops.
    auto letGo = std::make_shared<std::atomic<bool>>(false);
    pages.server.server().Get("/slow", [letGo](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 600 && !*letGo; ++i) std::this_thread::sleep_for(100ms);
        res.set_content(colourPage("Slow page", "#d02020"), "text/html");
    });
    struct LetGo {
        std::shared_ptr<std::atomic<bool>> flag;
        ~LetGo() { *flag = true; }
    } letGoAtEnd{letGo};
    const std::string green = pages.server.url("/green"), slow = pages.server.url("/slow");
    Journey j("stopped-load", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({green})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(showsColour(j, kGreen)) << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Green page"; })) << j.windowTitle();

    const std::optional<Box> found = j.control("address"), stop = j.control("reload");
    ASSERT_TRUE(found && stop);
    const Box field = *found;
    j.click(field.x + field.width / 2, field.y + field.height / 2);
    pause(300ms);
    j.key("ctrl+a");
    j.type(slow);
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return pages.server.saw("/slow"); })) << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("/slow", field); })) << j.readText(field);
    j.screenshot("loading");
    // Stop: the field shows the green page's address again.
    ASSERT_TRUE(j.press(stop->x + stop->width / 2, stop->y + stop->height / 2,
                        [&] { return j.shows("/green", field) && !j.shows("/slow", field); }))
        << j.readText(field);
    j.screenshot("stopped");
    EXPECT_GT(j.window().share(kGreen), 0.3);
    EXPECT_TRUE(j.shows("Green page", tabInStrip(1))) << j.readText(tabInStrip(1));
    EXPECT_EQ(j.windowTitle(), "Green page");
    EXPECT_FALSE(j.shows("Could Not Complete Request")) << "a stop is no failure to tell";
    // The saved list follows at once, not only on the way out.
    EXPECT_TRUE(eventually([&] { return savedTabs(j) == std::vector<std::string>{green}; }));
    ASSERT_EQ(j.stop(), 0);
    EXPECT_EQ(savedTabs(j), (std::vector<std::string>{green}));

    *letGo = true;
    pages.server.forget();
    ASSERT_TRUE(j.start()) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(showsColour(j, kGreen)) << j.log();
    EXPECT_TRUE(eventually([&] { return j.shows("/green", field); })) << j.readText(field);
    j.screenshot("restarted");
    EXPECT_TRUE(pages.server.saw("/green"));
    EXPECT_FALSE(pages.server.saw("/slow")) << "the address stopped is not loaded again";
    EXPECT_EQ(j.stop(), 0);
}

// An address on a port browsers do not use (another service's) leaves the tab on the page it shows, and the person
// is told that it was not loaded and why, whatever the rest of the address holds (a "%" that is no escape, an escape
// that spells no UTF-8); the page is still there after a restart.
TEST(LifecycleJourney, AnAddressOnARestrictedPortLeavesTheTabOnItsPageAndSaysWhy) {
    Pages pages;
    const std::string green = pages.server.url("/green");
    Journey j("restricted-port", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({green})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(showsColour(j, kGreen)) << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Green page"; })) << j.windowTitle();
    const std::optional<Box> found = j.control("address");
    ASSERT_TRUE(found);
    const Box field = *found;
    for (const auto& [port, rest] : std::vector<std::pair<std::string, std::string>>{
             {"1", "/"}, {"6000", "/"}, {"6000", "/?q=50%"}, {"6000", "/?name=M%FCller"}}) {
        SCOPED_TRACE(port + rest);
        j.click(field.x + field.width / 2, field.y + field.height / 2);
        pause(300ms);
        j.key("ctrl+a");
        j.type("http://127.0.0.1:" + port + rest);
        j.key("Return");
        ASSERT_TRUE(eventually([&] { return j.shows("Could Not Complete Request"); })) << j.readText();
        // The reader takes "port" for "part" now and then; the address the message quotes names the port too.
        const std::string text = squeezed(j.readText());
        const std::size_t said = text.find("couldnotcompleterequest");
        ASSERT_NE(said, std::string::npos) << text;
        EXPECT_NE(text.find("restrictednetwork", said), std::string::npos) << text;
        // (The reader's take on "%" and "?" varies: only the address's start is read before the words.)
        EXPECT_NE(text.find(squeezed("127.0.0.1:" + port + (rest == "/" ? "/wasnotloaded" : "/")), said),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("wasnotloaded", said), std::string::npos) << text;
        EXPECT_NE(text.find("browsersdonotconnect", said), std::string::npos) << text;
        j.screenshot("port-" + port + (rest == "/" ? "" : "-" + std::to_string(rest.size())));
        j.key("Return");
        ASSERT_TRUE(eventually([&] { return !j.shows("Could Not Complete Request"); })) << j.readText();
        EXPECT_TRUE(eventually([&] { return j.shows("/green", field); })) << j.readText(field);
        EXPECT_GT(j.window().share(kGreen), 0.3);
        EXPECT_TRUE(j.shows("Green page", tabInStrip(1))) << j.readText(tabInStrip(1));
        EXPECT_EQ(j.windowTitle(), "Green page");
    }
    ASSERT_EQ(j.stop(), 0);
    EXPECT_EQ(savedTabs(j), (std::vector<std::string>{green}));
    pages.server.forget();
    ASSERT_TRUE(j.start()) << j.failure() << "\n" << j.log();
    EXPECT_TRUE(showsColour(j, kGreen)) << j.log();
    EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Green page"; })) << j.windowTitle();
    j.screenshot("restarted");
    EXPECT_EQ(j.stop(), 0);
}

// After a restart, a tab out of sight whose page wants a login (HTTP Basic) asks nothing at start: the login is
// asked, naming the site, when that tab is chosen, and the page comes with it.
TEST(LifecycleJourney, ALoginOfATabOutOfSightIsAskedWhenThatTabIsShown) {
    Pages pages;
    pages.server.server().Get("/members", [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Authorization") == "Basic YWxpY2U6d29uZGVy") {  // alice:wonder
            res.set_content(colourPage("Members page", "#2040d0"), "text/html");
            return;
        }
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"Club\"");
        res.set_content(colourPage("Refused", "#ffffff"), "text/html");
    });
    const std::string red = pages.server.url("/red"), members = pages.server.url("/members"),
                      green = pages.server.url("/green");
    Journey j("login-out-of-sight", JourneyOptions::tablet(1024, 768));
    // The login dialog: its two fields lie above its "Save" button, 91 and 47 points above its middle.
    auto logIn = [&] {
        auto save = j.find("Save");
        ASSERT_TRUE(save) << j.readText();
        const int x = save->x + save->width / 2, saveY = save->y + save->height / 2;
        j.click(x, saveY - 91);
        j.type("alice");
        j.click(x, saveY - 47);
        j.type("wonder");
        j.key("Return");
        ASSERT_TRUE(showsColour(j, kBlue)) << j.readText() << j.log();
    };
    ASSERT_TRUE(j.start({red})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(showsColour(j, kRed)) << j.log();
    ASSERT_EQ(j.startAgain({"quiven://" + members}), 0);
    ASSERT_TRUE(eventually([&] { return j.shows("Authentication") && j.shows("Club"); })) << j.readText();
    logIn();
    ASSERT_EQ(j.startAgain({"quiven://" + green}), 0);
    ASSERT_TRUE(showsColour(j, kGreen)) << j.log();
    ASSERT_EQ(j.stop(), 0);
    ASSERT_EQ(savedTabs(j), (std::vector<std::string>{red, members, green}));

    // The engine forgot the login with the program: the members tab's page asks again, out of sight.
    pages.server.forget();
    ASSERT_TRUE(j.start()) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(showsColour(j, kGreen)) << j.log();
    ASSERT_TRUE(eventually([&] {
        return pages.server.saw("/members") && !j.shows("Loading", tabInStrip(2)) && j.shows("Green page", tabInStrip(3));
    })) << j.readText(Box{0, 40, 1024, 34});
    j.screenshot("restarted");
    EXPECT_FALSE(j.shows("Authentication")) << j.readText();
    EXPECT_GT(j.window().share(kGreen), 0.3) << "nothing covers the window";

    // Chosen, the tab asks for its login, naming the site.
    ASSERT_TRUE(j.press(210, 57, [&] { return j.shows("Authentication"); })) << j.readText();
    EXPECT_TRUE(j.shows("Club")) << j.readText();
    EXPECT_TRUE(j.shows("127.0.0.1:" + std::to_string(pages.server.port()))) << j.readText();
    j.screenshot("asked-when-shown");
    logIn();
    j.screenshot("members");
    EXPECT_EQ(j.stop(), 0);
    EXPECT_EQ(savedTabs(j), (std::vector<std::string>{red, members, green}));
}

// With the passcode set, nothing of a restored page shows before the code is right: not the login its server asks
// for, not the failure of a server that is gone (the page was sent "no-store": the engine kept no copy to show), not
// the page's address. Each is told once the code is right, on top, as if the tab had just been chosen.
TEST(LifecycleJourney, NothingOfARestoredPageShowsOverThePasscodeLock) {
    auto server = std::make_unique<test::LoopbackHttpServer>();
    auto asksLogin = std::make_shared<std::atomic<bool>>(false);
    server->server().Get("/page", [asksLogin](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        if (*asksLogin) {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"Club\"");
            res.set_content(colourPage("Refused", "#ffffff"), "text/html");
            return;
        }
        res.set_content(colourPage("Green page", "#20a040"), "text/html");
    });
    const std::string page = server->url("/page"), site = "127.0.0.1:" + std::to_string(server->port());
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    options.settings["passcode"] = std::string("1357");
    options.environment["QUIVEN_DEBUG"] = "1";  // the log tells when the failure was met and held
    Journey j("nothing-over-the-lock", options);
    auto locked = [&] {
        ASSERT_TRUE(eventually([&] { return j.shows("Enter Passcode"); })) << j.readText() << "\n" << j.log();
    };
    auto unlock = [&] {
        j.type("1357");
        ASSERT_TRUE(eventually([&] { return !j.shows("Enter Passcode"); })) << j.readText();
    };
    // Nothing of the page shows while the lock is up; what the lock screen says holds.
    auto nothingOfThePage = [&](std::chrono::seconds during) {
        EXPECT_FALSE(eventually([&] {
            return j.shows("Could Not Complete") || j.shows("Authentication") || j.shows(site) || j.shows("Club");
        }, during)) << j.readText();
        j.screenshot("locked");
        EXPECT_TRUE(j.shows("Enter Passcode")) << j.readText();
        EXPECT_EQ(j.windowTitle(), "Quiven");
    };
    ASSERT_TRUE(j.start({page})) << j.failure() << "\n" << j.log();
    locked();
    unlock();
    ASSERT_TRUE(showsColour(j, kGreen)) << j.log();
    ASSERT_EQ(j.stop(), 0);
    ASSERT_EQ(savedTabs(j), std::vector<std::string>{page});

    // The restored page asks for a login: the question waits for the code.
    *asksLogin = true;
    server->forget();
    ASSERT_TRUE(j.start()) << j.failure() << "\n" << j.log();
    locked();
    ASSERT_TRUE(eventually([&] { return j.log().find("A login asked for waits") != std::string::npos; }))
        << j.log();
    nothingOfThePage(2s);
    unlock();
    ASSERT_TRUE(eventually([&] { return j.shows("Authentication") && j.shows("Club"); })) << j.readText();
    EXPECT_TRUE(j.shows(site)) << j.readText();
    j.screenshot("login-once-unlocked");
    const std::optional<Box> cancel = j.find("Cancel");
    ASSERT_TRUE(cancel) << j.readText();
    ASSERT_TRUE(j.press(cancel->x + cancel->width / 2, cancel->y + cancel->height / 2,
                        [&] { return !j.shows("Authentication"); }))
        << j.readText();
    ASSERT_EQ(j.stop(), 0);
    ASSERT_EQ(savedTabs(j), std::vector<std::string>{page});

    // The page's server is gone: its failure waits for the code.
    server.reset();
    ASSERT_TRUE(j.start()) << j.failure() << "\n" << j.log();
    locked();
    ASSERT_TRUE(eventually([&] {
        return j.log().find("held until the hold ends: Could Not Complete") != std::string::npos;
    })) << j.log();
    nothingOfThePage(2s);
    unlock();
    ASSERT_TRUE(eventually([&] { return j.shows("Could Not Complete Request"); })) << j.readText();
    EXPECT_TRUE(j.shows("Connection refused")) << j.readText();
    j.screenshot("failure-once-unlocked");
    j.key("Return");  // the alert has the keyboard
    ASSERT_TRUE(eventually([&] { return !j.shows("Could Not Complete Request"); })) << j.readText();
    const std::optional<Box> field = j.control("address");
    ASSERT_TRUE(field);
    EXPECT_TRUE(eventually([&] { return j.shows("/page", *field); })) << j.readText(*field);
    EXPECT_EQ(j.stop(), 0);
    EXPECT_EQ(savedTabs(j), std::vector<std::string>{page});
}

// A restored page that fails over and over behind the lock (it goes to a port where nothing listens, 24 times): once
// the code is right, one failure of its tab shows, and one Return answers it; the window is not buried under the
// failures held meanwhile. The page goes on by its server's word, each attempt once the one before has failed and
// its alert is held, without a timer of its own (a page behind the lock is out of sight, its timers slowed at will).
TEST(LifecycleJourney, APageFailingBehindTheLockLeavesOneFailureToAnswer) {
    constexpr int kAttempts = 24;
    std::mutex lock;
    std::condition_variable changed;
    int allowed = 0;  // the attempts the page may make
    const auto allow = [&](int attempts) {
        std::lock_guard held(lock);
        allowed = attempts;
        changed.notify_all();
    };
    const int refusing = test::LoopbackHttpServer::unusedPort();
    test::LoopbackHttpServer server;
    // The page asks before each attempt (again, should the navigation under way cancel its fetch): "go", once the
    // journey allows that attempt, or "done" after the last.
    server.server().Get("/step", [&](const httplib::Request& req, httplib::Response& res) {
        const int attempt = std::atoi(req.get_param_value("n").c_str());
        std::unique_lock held(lock);
        changed.wait_for(held, kWait, [&] { return allowed >= attempt; });
        res.set_content(attempt > kAttempts ? "done" : "go", "text/plain");
    });
    server.serve("/tried", "", "text/plain");
    server.serve("/retry", colourPage("Retrying", "#20a040") +
                               "<script>var n = 0; function attempt() {"
                               " fetch('/step?n=' + (n + 1)).then(function (r) { return r.text(); })"
                               " .then(function (t) { if (t == 'done') { fetch('/tried'); return; }"
                               " location.href = 'http://127.0.0.1:" + std::to_string(refusing) + "/' + (++n);"
                               " attempt(); }, attempt); }"
                               " attempt();</script>");
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    options.settings["passcode"] = std::string("1357");
    options.environment["QUIVEN_DEBUG"] = "1";
    Journey j("one-failure-behind-the-lock", options);
    const auto held = [&] {
        const std::string log = j.log(), line = "Alert held until the hold ends: Could Not Complete Request";
        int count = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) ++count;
        return count;
    };
    ASSERT_TRUE(j.start({server.url("/retry")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("Enter Passcode"); })) << j.readText() << "\n" << j.log();
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        allow(attempt);
        ASSERT_TRUE(eventually([&] { return held() >= attempt; }))
            << "attempt " << attempt << " failed unheld\n" << j.log();
    }
    allow(kAttempts + 1);
    ASSERT_TRUE(eventually([&] { return server.saw("/tried"); })) << j.log();
    EXPECT_EQ(held(), kAttempts);
    EXPECT_TRUE(j.shows("Enter Passcode")) << j.readText();
    j.type("1357");
    ASSERT_TRUE(eventually([&] { return j.shows("Could Not Complete Request"); })) << j.readText();
    EXPECT_FALSE(j.shows("Enter Passcode"));
    EXPECT_LT(j.window().share(Rgb{0, 0, 0}, Box{0, 100, 1024, 600}, 8), 0.5) << "the page is under one cover only";
    j.screenshot("one-failure");
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return !j.shows("Could Not Complete Request"); })) << j.readText();
    EXPECT_TRUE(showsColour(j, kGreen)) << "the page is in sight";
    EXPECT_FALSE(j.shows("Could Not Complete Request")) << j.readText();
    j.screenshot("answered");
    EXPECT_EQ(j.stop(), 0);
}

TEST(LifecycleJourney, TheTabsComeBackAfterARestart) {
    Pages pages;
    Journey j("restart-tabs", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({pages.server.url("/red")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(showsColour(j, kRed)) << j.log();
    // A link handed over by the desktop opens in a new tab of the running browser.
    ASSERT_EQ(j.startAgain({"quiven://" + pages.server.url("/blue")}), 0);
    ASSERT_TRUE(showsColour(j, kBlue)) << j.log();
    j.screenshot("two-tabs");
    ASSERT_EQ(j.stop(), 0);
    EXPECT_EQ(savedTabs(j), (std::vector<std::string>{pages.server.url("/red"), pages.server.url("/blue")}));

    pages.server.forget();
    ASSERT_TRUE(j.start()) << j.failure() << "\n" << j.log();
    EXPECT_TRUE(showsColour(j, kBlue)) << "the tab that was current is current again\n" << j.log();
    EXPECT_TRUE(eventually([&] { return pages.server.saw("/red") && pages.server.saw("/blue"); }));
    j.screenshot("after-restart");
    EXPECT_EQ(j.stop(), 0);
    EXPECT_EQ(savedTabs(j), (std::vector<std::string>{pages.server.url("/red"), pages.server.url("/blue")}));
}

// An address given to a later start of the program opens in a new tab of the running browser, whatever its form:
// a plain address as a desktop's link hands it, or the application's own quiven:// form. A later start that cannot
// reach the running one (stuck in a long task) says why and fails, and what it gave is not opened behind its back.
// Idle connections of another program and a lock file gone from the home do not keep a later start from it.
TEST(LifecycleJourney, AnAddressGivenToASecondStartOpensInANewTabOfTheRunningBrowser) {
    Pages pages;
    pages.server.serve("/unreached", colourPage("Unreached page", "#20a040"));
    pages.server.serve("/after", colourPage("After page", "#20a040"));
    pages.server.serve("/crowded", colourPage("Busy page", "#2040d0"));
    pages.server.serve("/unlocked", colourPage("Lock page", "#d02020"));
    const std::string red = pages.server.url("/red"), blue = pages.server.url("/blue"),
                      green = pages.server.url("/green"), after = pages.server.url("/after"),
                      crowded = pages.server.url("/crowded"), unlocked = pages.server.url("/unlocked");
    Journey j("second-start-address", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({red})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(showsColour(j, kRed)) << j.log();

    // How long the running browser takes to ask for a handed-over page is written to the test's record.
    auto handOver = [&](const std::string& argument, const std::string& path, const char* record) {
        const auto began = std::chrono::steady_clock::now();
        std::string said;
        EXPECT_EQ(j.startAgain({argument}, &said), 0) << said;
        EXPECT_TRUE(eventually([&] { return pages.server.saw(path); })) << j.log();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        ::testing::Test::RecordProperty(record, static_cast<int>(took.count()));
        std::printf("%s: asked for %lld ms after the second start began\n", path.c_str(),
                    static_cast<long long>(took.count()));
    };
    handOver(blue, "/blue", "plain_address_ms");
    ASSERT_TRUE(showsColour(j, kBlue)) << j.log();
    EXPECT_TRUE(eventually([&] { return j.shows("Blue page", tabInStrip(2)); })) << j.readText(tabInStrip(2));
    EXPECT_TRUE(j.shows("Red page", tabInStrip(1))) << j.readText(tabInStrip(1));
    j.screenshot("plain-address");
    handOver("quiven://" + green, "/green", "scheme_address_ms");
    ASSERT_TRUE(showsColour(j, kGreen)) << j.log();
    EXPECT_TRUE(eventually([&] { return j.shows("Green page", tabInStrip(3)); })) << j.readText(tabInStrip(3));
    j.screenshot("scheme-address");

    ASSERT_TRUE(j.suspend());
    std::string said;
    const int status = j.startAgain({pages.server.url("/unreached")}, &said);
    ASSERT_TRUE(j.resume());
    EXPECT_NE(status, 0);
    EXPECT_NE(said.find("did not answer"), std::string::npos) << said;
    EXPECT_NE(said.find("nothing was handed over"), std::string::npos) << said;
    // Going on, the browser answers the next start; the one that gave up was answered first and dropped.
    handOver(after, "/after", "after_a_stuck_moment_ms");
    EXPECT_TRUE(eventually([&] { return j.shows("After page", tabInStrip(4)); })) << j.readText(tabInStrip(4));
    EXPECT_TRUE(showsColour(j, kGreen)) << j.log();
    j.screenshot("after-a-stuck-moment");
    EXPECT_FALSE(pages.server.saw("/unreached"));

    // Another program of the same person holds many idle connections to the running browser: a start is served all
    // the same, while they are held.
    std::vector<int> idle;
    for (const auto& entry : std::filesystem::directory_iterator(j.home() / "runtime")) {
        if (entry.path().extension() != ".sock") continue;
        for (int i = 0; i < 40; ++i) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, entry.path().c_str(), sizeof address.sun_path - 1);
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
            idle.push_back(fd);
        }
    }
    ASSERT_EQ(idle.size(), 40u) << "one socket of the running browser";
    handOver(crowded, "/crowded", "while_crowded_ms");
    ASSERT_TRUE(showsColour(j, kBlue)) << j.log();
    EXPECT_TRUE(eventually([&] { return j.shows("Busy page", tabInStrip(5)); })) << j.readText(tabInStrip(5));
    j.screenshot("while-crowded");
    for (int fd : idle) ::close(fd);

    // The lock file goes (as when the home is deleted and made again while the browser runs): a later start takes a
    // new lock, and still hands over to the browser running on the home instead of becoming a second one.
    std::filesystem::remove(j.home() / "org.quiven.Quiven.lock");
    handOver(unlocked, "/unlocked", "without_the_lock_file_ms");
    ASSERT_TRUE(showsColour(j, kRed)) << j.log();
    EXPECT_TRUE(eventually([&] { return j.shows("Lock page", tabInStrip(6)); })) << j.readText(tabInStrip(6));
    j.screenshot("without-the-lock-file");

    ASSERT_EQ(j.stop(), 0);
    EXPECT_EQ(savedTabs(j), (std::vector<std::string>{red, blue, green, after, crowded, unlocked}));
    EXPECT_FALSE(pages.server.saw("/unreached"));
}

// The browser dies right after the user went back to the first tab: the next start shows that tab, not the one the
// last page load left current, and bringing the tabs back adds no visit to the history.
TEST(LifecycleJourney, AfterACrashTheTabTheUserHadIsCurrentAndTheHistoryGainsNoVisits) {
    Pages pages;
    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        Journey j("crash-" + options.formFactor, options);
        ASSERT_TRUE(j.start({pages.server.url("/red")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(showsColour(j, kRed)) << j.log();
        ASSERT_EQ(j.startAgain({"quiven://" + pages.server.url("/blue")}), 0);
        ASSERT_TRUE(showsColour(j, kBlue)) << j.log();
        // The first tab, chosen in the strip under the top bar (150-point tabs from its left end).
        j.click(60, 57);
        ASSERT_TRUE(showsColour(j, kRed)) << j.log();
        j.screenshot("first-tab-again");
        // Only the switch writes this: no page loads after it.
        ASSERT_TRUE(eventually([&] { return savedCurrentTab(j) == 0; })) << savedCurrentTab(j);
        EXPECT_EQ(savedTabs(j), (std::vector<std::string>{pages.server.url("/red"), pages.server.url("/blue")}));
        EXPECT_EQ(visits(j, pages.server.url("/red")), 1);
        EXPECT_EQ(visits(j, pages.server.url("/blue")), 1);
        ASSERT_TRUE(j.crash());

        pages.server.forget();
        ASSERT_TRUE(j.start()) << j.failure() << "\n" << j.log();
        EXPECT_TRUE(showsColour(j, kRed)) << "the tab the user had is current again\n" << j.log();
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Red page"; })) << j.windowTitle();
        j.screenshot("after-crash");
        // The other tab came back too, its page loaded behind.
        EXPECT_TRUE(eventually([&] { return pages.server.saw("/red") && pages.server.saw("/blue"); }));
        j.click(210, 57);
        EXPECT_TRUE(showsColour(j, kBlue)) << j.log();
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Blue page"; })) << j.windowTitle();
        EXPECT_EQ(j.stop(), 0);
        EXPECT_EQ(visits(j, pages.server.url("/red")), 1);
        EXPECT_EQ(visits(j, pages.server.url("/blue")), 1);
    }
}

TEST(LifecycleJourney, ADamagedDatabaseIsSetAsideAndBrowsingRecordsHistoryAgain) {
    Pages pages;
    Journey j("damaged-database", JourneyOptions::tablet(1024, 768));
    std::string noise(256 * 1024, '\0');
    std::mt19937 random(4242);
    for (char& c : noise) c = static_cast<char>(random());
    std::filesystem::create_directories(j.database().parent_path());
    std::ofstream(j.database(), std::ios::binary) << noise;

    ASSERT_TRUE(j.start({pages.server.url("/red")})) << j.failure() << "\n" << j.log();
    // (The reader may take the title's first letter for another: the words after it are enough.)
    bool told = eventually([&] { return j.shows("amaged Browsing Data") && j.shows("could not be read"); });
    j.screenshot("told");
    ASSERT_TRUE(told) << j.readText();
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return !j.shows("could not be read"); })) << j.readText();
    ASSERT_TRUE(showsColour(j, kRed)) << j.log();

    // The page is in the history of the new database; the old file lies beside it as it was.
    auto table = j.sqlValue("SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB 'history[0-9]*' "
                            "ORDER BY length(name) DESC, name DESC LIMIT 1");
    ASSERT_TRUE(table);
    EXPECT_TRUE(eventually([&] {
        return j.sqlCount("SELECT COUNT(*) FROM " + *table + " WHERE url = '" + pages.server.url("/red") + "'") == 1;
    }));
    std::vector<std::filesystem::path> aside;
    for (const auto& e : std::filesystem::directory_iterator(j.database().parent_path()))
        if (e.path().filename().string().starts_with("HistoryDatabase.sql.damaged-")) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::readFile(aside[0]), noise);
    EXPECT_EQ(j.stop(), 0);
}

TEST(LifecycleJourney, ReturnInAnEmptyAddressFieldKeepsThePageAndTheTabs) {
    Pages pages;
    Journey j("empty-address", JourneyOptions::phone(400, 720));
    ASSERT_TRUE(j.start({pages.server.url("/red")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(showsColour(j, kRed)) << j.log();
    pages.server.forget();
    // The address field shows the page's address: click it, empty it, press Return. Its host is what the reader
    // reads surely (slashes and the port's digits it sometimes misreads).
    ASSERT_TRUE(eventually([&] { return j.clickText("127.0.0.1", Box{0, 0, 400, 60}); }))
        << j.readText(Box{0, 0, 400, 60});
    j.key("ctrl+a");
    j.key("BackSpace");
    j.screenshot("emptied");
    j.key("Return");
    pause(1500ms);
    j.screenshot("after-return");
    EXPECT_GT(j.window().share(kRed), 0.3);
    EXPECT_TRUE(pages.server.seen().empty()) << "nothing was asked for";
    EXPECT_EQ(j.stop(), 0);
    EXPECT_EQ(savedTabs(j), (std::vector<std::string>{pages.server.url("/red")}));
}

// Minimising the window is not going to the background: with the start-up choice "home page", the background would
// close every tab and the return would load the home page.
TEST(LifecycleJourney, MinimisingTheWindowChangesNothing) {
    Pages pages;
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    options.windowManager = true;
    options.settings = {{"releaseNumber", 19LL},
                        {"defaultsInitialized", true},
                        {"startupType", 1LL},
                        {"homePage", pages.server.url("/green")}};
    Journey j("minimise", options);
    ASSERT_TRUE(j.start({pages.server.url("/blue")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(showsColour(j, kBlue)) << j.log();
    pause(1000ms);
    const auto homeLoads = pages.server.seen("/green").size();
    ASSERT_TRUE(j.minimizeWindow());
    pause(1500ms);
    j.screenshot("minimised");
    ASSERT_TRUE(j.restoreWindow());
    pause(1500ms);
    j.screenshot("restored");
    EXPECT_GT(j.window().share(kBlue), 0.3);
    EXPECT_EQ(pages.server.seen("/green").size(), homeLoads) << "the home page was not loaded again";
    EXPECT_EQ(j.stop(), 0);
}

}  // namespace lifecycle_journey_test
