// What a person types into the top bar stays theirs, as they meet it: a page's alert raised while an address is being
// typed waits until the typing ends (the whole address loads, the alert then shows and is answered), a dialog already
// showing is never covered by the address list, and a tab a second start opens while an address is being typed shows
// its own address, the typed one staying with the tab it was typed in.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "platform/foundation/PropertyList.h"

namespace typing_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

const Rgb kRed{0xd0, 0x20, 0x20}, kBlue{0x20, 0x40, 0xd0}, kGreen{0x20, 0xa0, 0x40}, kPurple{0x80, 0x30, 0xa0};

std::string page(const std::string& title, const std::string& colour, const std::string& body = "") {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body style=\"margin:0;background:" + colour +
           ";color:white;font-size:28px\">" + body + "<div style=\"height:1500px\"></div></body></html>";
}

bool showsColour(const Journey& j, Rgb colour) {
    return eventually([&] { return j.window().share(colour) > 0.3; });
}

// The address field where the program laid it out (a phone's widens while it is edited).
Box addressField(const Journey& j) {
    Box field;
    eventually([&] {
        auto shown = j.controls();
        if (!shown.count("address")) return false;
        field = shown.at("address");
        return true;
    });
    return field;
}

std::vector<std::string> savedTabs(const Journey& j) {
    std::vector<std::string> tabs;
    auto list = PropertyList::readFile(j.defaultsFile().parent_path() / "savedTabs.plist");
    Value saved = list && list->isDictionary() ? (*list)["savedTabs"]["tabs"] : Value();
    if (saved.isArray())
        for (const Value& tab : saved.asArray()) tabs.push_back(tab.toString());
    return tabs;
}

// Visits of an address in the history (the table of the newest history layout).
long long visits(const Journey& j, const std::string& url) {
    auto table = j.sqlValue("SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB 'history[0-9]*' "
                            "ORDER BY length(name) DESC, name DESC LIMIT 1");
    return table ? j.sqlCount("SELECT COUNT(*) FROM " + *table + " WHERE url = '" + url + "'") : -1;
}

// What a page's script does once its alert was answered: a beacon, which still goes out when the page is being
// left (the answer lets the load waiting on it go on).
const std::string kAnswered = "navigator.sendBeacon('/answered', 'yes');";
void answering(test::LoopbackHttpServer& server) {
    server.server().Post("/answered", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
}

// The tablet strip's tab at a 1-based position (150 points a tab, under the top bar).
Box tabInStrip(int position) { return Box{150 * (position - 1), 44, 150, 26}; }

}  // namespace

// The page raises an alert once the person has begun typing an address. The alert waits, the page paused, while the
// rest of the address is typed; Return loads the whole address, and the alert then shows and is answered with the
// keyboard. In both layouts.
TEST(TypingJourney, APagesAlertRaisedWhileAnAddressIsTypedWaitsUntilTheTypingEnds) {
    test::LoopbackHttpServer server;
    // The page asks the server when to raise its alert: once the person is typing.
    auto typing = std::make_shared<std::atomic<bool>>(false);
    server.server().Get("/go", [typing](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 600 && !*typing; ++i) std::this_thread::sleep_for(50ms);
        res.set_content("go", "text/plain");
    });
    server.serve("/raised", "", "text/plain");
    answering(server);
    // A script waits in alert() until it is answered: "/raised" is asked for just before, "/answered" after.
    server.serve("/asking", page("Asking", "#8030a0",
                                 "<p>A page with a question</p><script>fetch('/go').then(function () {"
                                 "fetch('/raised'); alert('Hello from the page'); " + kAnswered + " });</script>"));
    server.serve("/typed/the/whole/way", page("Arrived", "#20a040", "<p>The typed page</p>"));
    const std::string typed = server.url("/typed/the/whole/way");
    const std::string begun = "http://127.0.0.1";  // where the keys went to the alert before

    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        *typing = false;
        server.forget();
        Journey j("typing-alert-" + options.formFactor, options);
        ASSERT_TRUE(j.start({server.url("/asking")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(showsColour(j, kPurple)) << j.log();
        ASSERT_TRUE(eventually([&] { return server.saw("/go"); })) << j.log();

        const Box idle = addressField(j);
        j.click(idle.x + idle.width / 2, idle.y + idle.height / 2);
        j.key("ctrl+a");
        j.type(begun);
        Box field = addressField(j);
        ASSERT_TRUE(eventually([&] { return j.shows("127.0.0.1", field); })) << j.readText(field);
        *typing = true;
        ASSERT_TRUE(eventually([&] { return server.saw("/raised"); })) << j.log();
        // The page is in alert() now; the alert does not show (it would have by now) nor take the keys.
        EXPECT_FALSE(eventually([&] { return j.shows("Hello from the page"); }, 4s)) << j.readText();
        j.type(typed.substr(begun.size()));
        field = addressField(j);
        EXPECT_TRUE(eventually([&] { return j.shows("whole/way", field); })) << j.readText(field);
        EXPECT_FALSE(j.shows("Hello from the page")) << j.readText();
        EXPECT_FALSE(server.saw("/answered"));
        j.screenshot("typed-while-the-page-waits");

        j.key("Return");
        ASSERT_TRUE(eventually([&] { return j.shows("Hello from the page"); })) << j.readText();
        j.screenshot("the-alert-once-the-typing-ended");
        EXPECT_FALSE(server.saw("/answered")) << "the page waits on its alert";
        // The alert has the keyboard: Return answers it, and the typed address loads, whole.
        j.key("Return");
        EXPECT_TRUE(eventually([&] { return server.saw("/answered"); })) << j.readText();
        EXPECT_TRUE(eventually([&] { return server.saw("/typed/the/whole/way"); })) << j.log();
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Arrived"; })) << j.windowTitle();
        EXPECT_TRUE(eventually([&] { return !j.shows("Hello from the page"); })) << j.readText();
        j.screenshot("the-typed-page");
        EXPECT_EQ(j.stop(), 0);
        EXPECT_EQ(savedTabs(j), std::vector<std::string>{typed});
    }
}

// An alert already showing when the person starts typing an address stays in sight: the address list, which would
// lie over it, stays away until it is answered. Escape ends the typing, the field naming the page again; the alert's
// button then answers it, and the next typing brings the list. In both layouts.
TEST(TypingJourney, TheAddressListNeverCoversADialogOfThePage) {
    test::LoopbackHttpServer server;
    answering(server);
    server.serve("/asking", page("Asking", "#8030a0",
                                 "<p>A page with a question</p><script>onload = function () { setTimeout(function () {"
                                 "alert('Hello from the page'); " + kAnswered + " }, 300); };</script>"));
    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        server.forget();
        Journey j("typing-list-and-dialog-" + options.formFactor, options);
        ASSERT_TRUE(j.start({server.url("/asking")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return j.shows("Hello from the page"); })) << j.readText();
        // The visit the list would offer.
        ASSERT_TRUE(eventually([&] { return visits(j, server.url("/asking")) > 0; }));

        const Box idle = addressField(j);
        j.click(idle.x + idle.width / 2, idle.y + idle.height / 2);
        j.type("127.0.0.1");
        const Box field = addressField(j);
        ASSERT_TRUE(eventually([&] { return j.shows("127.0.0.1", field); })) << j.readText(field);
        EXPECT_TRUE(j.shows("Hello from the page")) << j.readText();
        EXPECT_FALSE(j.controls().count("address.list"));
        j.screenshot("typing-beside-the-alert");

        j.key("Escape");
        // What was half typed is given up: the field names the page shown again.
        const Box ended = addressField(j);
        EXPECT_TRUE(eventually([&] { return j.shows("/asking", ended); })) << j.readText(ended);
        j.screenshot("typing-given-up");
        auto close = j.find("Close");
        ASSERT_TRUE(close) << j.readText();
        ASSERT_TRUE(j.press(close->x + close->width / 2, close->y + close->height / 2,
                            [&] { return server.saw("/answered"); }))
            << j.readText();
        EXPECT_TRUE(eventually([&] { return !j.shows("Hello from the page"); })) << j.readText();

        const Box again = addressField(j);
        j.click(again.x + again.width / 2, again.y + again.height / 2);
        j.type("127.0.0.1");
        EXPECT_TRUE(eventually([&] { return j.controls().count("address.list") > 0; })) << j.readText();
        j.screenshot("the-list-once-answered");
        EXPECT_EQ(j.stop(), 0);
    }
}

// An address being typed in one tab when a second start hands an address over: the new tab becomes current and its
// field shows its own address; Return there loads nothing typed in the other tab. Back in the first tab the typed
// address is in its field, still being typed, and Return loads it there.
TEST(TypingJourney, ASecondStartsTabLeavesTheTypedAddressWithTheTabItWasTypedIn) {
    test::LoopbackHttpServer server;
    server.serve("/first", page("First page", "#d02020"));
    server.serve("/handed", page("Handed page", "#2040d0"));
    server.serve("/typed", page("Typed page", "#20a040"));
    const std::string first = server.url("/first"), handed = server.url("/handed"), typed = server.url("/typed");
    Journey j("typing-second-start", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({first})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(showsColour(j, kRed)) << j.log();

    const Box field = addressField(j);
    j.click(field.x + field.width / 2, field.y + field.height / 2);
    j.key("ctrl+a");
    j.type(typed);
    ASSERT_TRUE(eventually([&] { return j.shows("/typed", field); })) << j.readText(field);

    std::string said;
    ASSERT_EQ(j.startAgain({handed}, &said), 0) << said;
    ASSERT_TRUE(showsColour(j, kBlue)) << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("Handed page", tabInStrip(2)); })) << j.readText(tabInStrip(2));
    EXPECT_TRUE(eventually([&] { return j.shows("/handed", field); })) << j.readText(field);
    EXPECT_FALSE(j.shows("/typed", field)) << j.readText(field);
    j.screenshot("the-handed-tab");
    j.key("Return");

    // The first tab gives the typed address back.
    ASSERT_TRUE(j.press(tabInStrip(1).x + 75, tabInStrip(1).y + 13, [&] { return j.window().share(kRed) > 0.3; }));
    EXPECT_TRUE(eventually([&] { return j.shows("/typed", field); })) << j.readText(field);
    j.screenshot("back-in-the-first-tab");
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return server.saw("/typed"); })) << j.log();
    EXPECT_TRUE(showsColour(j, kGreen)) << j.log();
    EXPECT_TRUE(eventually([&] { return j.shows("Typed page", tabInStrip(1)); })) << j.readText(tabInStrip(1));
    EXPECT_TRUE(j.shows("Handed page", tabInStrip(2))) << j.readText(tabInStrip(2));
    j.screenshot("typed-in-its-own-tab");
    EXPECT_EQ(j.stop(), 0);
    EXPECT_EQ(savedTabs(j), (std::vector<std::string>{typed, handed}));
}

}  // namespace typing_journey_test
