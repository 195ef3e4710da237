// Browsing as a person does it: an address typed and loaded, a search, back and forward with the visible
// controls (also after another user agent was chosen), a failed load's alert, escaped addresses sent as written.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "FormPages.h"
#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "TabletBar.h"
#include "platform/foundation/PropertyList.h"

// Last: Xlib's macros would reach into the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace browse_journey_test {
using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

std::string colourPage(const std::string& title, const std::string& colour, const std::string& body = "") {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body style=\"margin:0;background:" + colour +
           "\">" + body + "<div style=\"height:2500px\"></div></body></html>";
}

const Rgb kRed{0xd0, 0x20, 0x20}, kBlue{0x20, 0x40, 0xd0};

// A server on 127.0.0.1 that keeps each request line byte for byte, as it came over the socket, and answers every
// request with a small page, or with the reply given for its target.
class RequestLineServer {
public:
    RequestLineServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 16);
        thread_ = std::thread([this] { serve(); });
    }
    ~RequestLineServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port_) + target; }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    long long times(const std::string& line) const {
        auto all = lines();
        return std::count(all.begin(), all.end(), line);
    }
    // The whole reply (status line, headers and body) to a request for `target` (as its request line names it).
    void answer(const std::string& target, const std::string& reply) {
        std::lock_guard lock(mutex_);
        replies_[target] = reply;
    }

private:
    void serve() {
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            const std::string line = head.substr(0, head.find("\r\n"));
            const std::string body =
                "<!DOCTYPE html><html><head><title>Echo</title></head><body style=\"margin:0;background:#2040d0\">"
                "<div style=\"height:2500px\"></div></body></html>";
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            if (!head.empty()) {
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
                const std::size_t target = line.find(' ') + 1;
                if (auto given = replies_.find(line.substr(target, line.find(' ', target) - target));
                    given != replies_.end())
                    reply = given->second;
            }
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::shutdown(c, SHUT_WR);
            while (::recv(c, buf, sizeof buf, 0) > 0) {
            }
            ::close(c);
        }
    }
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::map<std::string, std::string> replies_;
    std::thread thread_;
};

// Writes a message to the running browser's hand-over socket as another program of the same person may: its answer.
std::string handOver(const Journey& j, const std::string& message) {
    std::string reply;
    for (const auto& entry : std::filesystem::directory_iterator(j.home() / "runtime")) {
        if (entry.path().extension() != ".sock") continue;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, entry.path().c_str(), sizeof address.sun_path - 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval limit{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size())) {
            ::shutdown(fd, SHUT_WR);
            char buffer[64];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                reply.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
    }
    return reply;
}

std::vector<std::string> savedTabs(const Journey& j) {
    std::vector<std::string> tabs;
    auto file = PropertyList::readFile(j.defaultsFile().parent_path() / "savedTabs.plist");
    Value list = file && file->isDictionary() ? (*file)["savedTabs"]["tabs"] : Value();
    if (list.isArray())
        for (const Value& tab : list.asArray()) tabs.push_back(tab.toString());
    return tabs;
}

// Gives letters beyond ASCII keys of their own before the program starts. Without them xdotool maps a spare key
// for each such letter while it types, and a program that has not read the new map yet drops the letter.
bool giveKeysTo(const std::string& display, std::initializer_list<KeySym> letters) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    int first = 0, last = 0, perCode = 0;
    XDisplayKeycodes(x, &first, &last);
    KeySym* map = XGetKeyboardMapping(x, static_cast<KeyCode>(first), last - first + 1, &perCode);
    auto letter = letters.begin();
    for (int code = last; code >= first && letter != letters.end(); --code) {
        const KeySym* syms = map + (code - first) * perCode;
        if (std::any_of(syms, syms + perCode, [](KeySym s) { return s != NoSymbol; })) continue;
        KeySym both[2] = {*letter, *letter};
        XChangeKeyboardMapping(x, code, 2, both, 1);
        ++letter;
    }
    XFree(map);
    XSync(x, False);
    XCloseDisplay(x);
    return letter == letters.end();
}

long long visits(const Journey& j, const std::string& url) {
    auto table = j.sqlValue("SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB 'history[0-9]*' "
                            "ORDER BY length(name) DESC, name DESC LIMIT 1");
    return table ? j.sqlCount("SELECT COUNT(*) FROM " + *table + " WHERE url = '" + url + "'") : -1;
}

}  // namespace

// An escaped "&", "#", "/", "?", "%" or "=" is a letter of a value: the address given at start, typed, sent again by
// Return on what the field shows, kept in the history and the saved tabs, and brought back after a restart, reaches
// the server exactly as written.
TEST(BrowseJourney, AnEscapedAddressIsSentKeptAndRestoredAsWritten) {
    RequestLineServer server;
    const std::string given = "/echo.html?name=A%26B%23C&z=%2F%3F%25&w=%3D";
    const std::string typed = "/echo.html?q=Zo+%26+Co&x=%23%3D%2F%E2%82%AC";
    const auto line = [](const std::string& target) { return "GET " + target + " HTTP/1.1"; };
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    // The field shows the escaped "€" as the letter; Return on it must still send the escapes.
    options.settings["displayIDN"] = true;
    Journey j("escaped-address", options);
    ASSERT_TRUE(j.start({server.url(given)})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return server.times(line(given)) > 0; })) << testing::PrintToString(server.lines());
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Echo"; })) << j.windowTitle();
    j.screenshot("given");

    const std::optional<Box> field = j.control("address");
    ASSERT_TRUE(field);
    j.click(field->x + field->width / 2, field->y + field->height / 2);
    pause(300ms);
    j.key("ctrl+a");
    j.type(server.url(typed));
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return server.times(line(typed)) > 0; })) << testing::PrintToString(server.lines());
    // Return on the address the field shows asks for the same bytes again.
    ASSERT_TRUE(eventually([&] { return j.shows("Zo", *field); })) << j.readText(*field);
    j.screenshot("typed");
    const long long before = server.times(line(typed));
    j.click(field->x + field->width / 2, field->y + field->height / 2);
    pause(300ms);
    j.key("Return");
    EXPECT_TRUE(eventually([&] { return server.times(line(typed)) > before; }))
        << testing::PrintToString(server.lines());
    j.screenshot("typed-again");
    ASSERT_TRUE(eventually([&] { return visits(j, server.url(typed)) > 0; }));
    EXPECT_GT(visits(j, server.url(given)), 0);
    for (const std::string& seen : server.lines()) {
        if (seen.starts_with("GET /echo.html")) {
            EXPECT_TRUE(seen == line(given) || seen == line(typed)) << seen;
        }
    }
    ASSERT_EQ(j.stop(), 0);
    EXPECT_EQ(savedTabs(j), std::vector<std::string>{server.url(typed)});

    // Brought back at the next start, the tab asks for its address as it was written.
    const long long beforeRestart = server.times(line(typed));
    ASSERT_TRUE(j.start()) << j.failure() << "\n" << j.log();
    EXPECT_TRUE(eventually([&] { return server.times(line(typed)) > beforeRestart; }))
        << testing::PrintToString(server.lines());
    j.screenshot("restored");
    EXPECT_EQ(j.stop(), 0);
    EXPECT_EQ(savedTabs(j), std::vector<std::string>{server.url(typed)});
}

TEST(BrowseJourney, HarnessShowsThePageGivenAtStart) {
    test::LoopbackHttpServer server;
    server.serve("/red", colourPage("Red page", "#d02020"));
    Journey j("harness", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/red")})) << j.failure() << "\n" << j.log();
    EXPECT_TRUE(eventually([&] { return j.window().share({0xd0, 0x20, 0x20}) > 0.3; })) << j.log();
    j.screenshot("red-page");
    EXPECT_TRUE(j.shows("/red", Box{0, 0, j.windowBox().width, 44})) << j.readText();
    EXPECT_EQ(j.stop(), 0);
}

// Choosing a user agent from the gear's "Identify Browser As" loads the page again with that agent, in the tab's
// own history: Back still leads to the page before.
TEST(BrowseJourney, ChoosingAUserAgentKeepsBackToThePageBefore) {
    test::LoopbackHttpServer server;
    server.serve("/first", colourPage("First page", "#d02020"));
    server.serve("/second", colourPage("Second page", "#2040d0"));
    Journey j("user-agent-keeps-back", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/first")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "First page"; })) << j.windowTitle();
    const std::optional<Box> field = j.control("address"), back = j.control("back");
    ASSERT_TRUE(field && back);
    j.click(field->x + field->width / 2, field->y + field->height / 2);
    pause(300ms);
    j.key("ctrl+a");
    j.type(server.url("/second"));
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Second page"; })) << j.windowTitle();
    ASSERT_TRUE(eventually([&] { return j.window().share(kBlue) > 0.3; }));

    // The gear's quick menu, its "Identify Browser As" row, and a choice, which closes the chooser.
    ASSERT_TRUE(j.press(kSettingsX, kSettingsY, [&] { return j.clickText("Identify Browser As", kQuickMenu); }))
        << j.readText();
    const std::size_t served = server.seen("/second").size();
    // (Read in the chooser's box: over the page the reader takes the rows less surely.)
    ASSERT_TRUE(eventually([&] { return j.clickText("Wap Device", kQuickMenu); })) << j.readText(kQuickMenu);
    j.screenshot("agent-chosen");
    const std::string wap = "MOT-V3i/08.B4.34R MIB/2.2.1 Profile/MIDP-2.0 Configuration/CLDC-1.1 UP.Link/6.3.0.0.0";
    ASSERT_TRUE(eventually([&] {
        auto seen = server.seen("/second");
        return seen.size() > served && seen.back().header("User-Agent") == wap;
    })) << "the page loads again with the chosen agent";
    ASSERT_TRUE(eventually([&] { return !j.shows("Wap Device", kQuickMenu) && j.windowTitle() == "Second page"; }))
        << j.readText(kQuickMenu);
    j.screenshot("second-with-wap");

    ASSERT_TRUE(j.press(back->x + back->width / 2, back->y + back->height / 2,
                        [&] { return j.windowTitle() == "First page" && j.window().share(kRed) > 0.3; }))
        << j.windowTitle();
    j.screenshot("back-to-first");
    EXPECT_EQ(j.stop(), 0);
}

// Back to a page a form brought, after the engine has let it go (five pages on), would send the form again: the
// browser asks first. Cancel sends nothing and the page shown stays; "Send Again" sends the form once more and shows
// what came. The reload of a posted page asks the same, and sends the same form; a page of its own stepping back to a
// posted page four times a second asks once, and after Cancel no more, until the person steps there.
TEST(BrowseJourney, BackToAPostedPageSendsTheFormAgainOnlyWhenThePersonAgrees) {
    test::LoopbackHttpServer server;
    // Each page after the posted one has a link in the field's place.
    const auto link = [](int to) {
        return "<a href=/l" + std::to_string(to) + " style='" + kTopLeftControl + "'>next</a>";
    };
    const auto bodies = serveForm(server, "Form", link(1));
    // Posted as it loads, the first time in its tab: the reply takes its place in the tab's history.
    server.serve("/autopost", "<!DOCTYPE html><html><body><form method=post action=/posted><input name=note "
                              "value=auto></form><script>if (history.length === 1) document.forms[0].submit();"
                              "</script></body></html>");
    server.serve("/stepper", "<!DOCTYPE html><html><head><title>Step 0</title></head><body><script>let n = 0;"
                             "setInterval(() => { document.title = 'Step ' + (++n); history.back(); }, 250);"
                             "</script></body></html>");
    for (int i = 1; i <= 5; ++i)
        server.serve("/l" + std::to_string(i), "<!DOCTYPE html><html><head><title>Page " + std::to_string(i) +
                                                   "</title></head><body>" + link(i + 1) + "</body></html>");
    const auto posts = [&] { return server.seen("/posted").size(); };
    Journey j("back-to-a-posted-page", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/form")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Form"; })) << j.windowTitle();
    const std::optional<Box> back = j.control("back");
    ASSERT_TRUE(back);
    const Box page{0, 72, 1024, 696};

    ASSERT_NO_FATAL_FAILURE(postForm(j, "once"));
    for (int i = 1; i <= 5; ++i) {
        const std::string title = "Page " + std::to_string(i);
        ASSERT_TRUE(j.press(300, 142, [&] { return j.windowTitle() == title; })) << j.windowTitle();
    }
    const auto goBack = [&](const std::function<bool()>& then) {
        return j.press(back->x + back->width / 2, back->y + back->height / 2, then);
    };
    for (int i = 4; i >= 1; --i) {
        const std::string title = "Page " + std::to_string(i);
        ASSERT_TRUE(goBack([&] { return j.windowTitle() == title; })) << j.windowTitle();
    }
    ASSERT_EQ(posts(), 1u);

    // Asked before anything is sent; Cancel leaves the page shown.
    ASSERT_TRUE(goBack([&] { return j.shows("Send Form Again"); })) << j.readText();
    j.screenshot("asked");
    EXPECT_EQ(posts(), 1u);
    EXPECT_TRUE(j.shows("Send Again")) << j.readText();
    j.key("Escape");  // the alert's Cancel
    ASSERT_TRUE(eventually([&] { return !j.shows("Send Form Again"); })) << j.readText();
    j.screenshot("cancelled");
    EXPECT_EQ(j.windowTitle(), "Page 1");
    EXPECT_TRUE(j.shows("next", page)) << j.readText(page);
    EXPECT_EQ(posts(), 1u);

    // Asked again; "Send Again" sends it once more, and its page shows.
    ASSERT_TRUE(goBack([&] { return j.shows("Send Form Again"); })) << j.readText();
    ASSERT_TRUE(j.clickText("Send Again")) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Posted"; })) << j.windowTitle();
    ASSERT_TRUE(eventually([&] { return j.shows("got once", page); })) << j.readText(page);
    j.screenshot("sent-again");
    EXPECT_FALSE(j.shows("Send Form Again")) << j.readText();
    EXPECT_EQ(posts(), 2u);

    // Its reload asks first; Cancel sends nothing, not even its address, and the page stays.
    ASSERT_TRUE(reloadUntil(j, [&] { return j.shows("Send Form Again"); })) << j.readText();
    j.screenshot("reload-asks");
    EXPECT_EQ(posts(), 2u);
    j.key("Escape");
    ASSERT_TRUE(eventually([&] { return !j.shows("Send Form Again"); })) << j.readText();
    EXPECT_EQ(j.windowTitle(), "Posted");
    EXPECT_TRUE(j.shows("got once", page)) << j.readText(page);
    EXPECT_EQ(posts(), 2u);
    // Asked again, "Send Again" sends the same form.
    ASSERT_TRUE(reloadUntil(j, [&] { return j.shows("Send Form Again"); })) << j.readText();
    j.key("Return");  // the alert's default, "Send Again" (its focus ring, there since Escape, hides its words)
    ASSERT_TRUE(eventually([&] { return posts() == 3u && j.windowTitle() == "Posted"; })) << j.windowTitle();
    ASSERT_TRUE(eventually([&] { return j.shows("got once", page); })) << j.readText(page);
    j.screenshot("reload-sent-again");
    EXPECT_FALSE(j.shows("Send Form Again")) << j.readText();
    for (const auto& seen : server.seen("/posted")) EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(bodies->all(), std::vector<std::string>(3, "note=once"));

    // A page of its own that steps back to a posted page asks once; after Cancel it keeps stepping back, asking
    // nothing. In a new tab whose history begins at the posted page (posted while its page loaded, which the reply
    // then replaced), so that two steps the engine takes at once on a busy machine lead nowhere else.
    const std::optional<Box> field = j.control("address"), add = j.control("tab.add");
    ASSERT_TRUE(field && add);
    const auto typeAddress = [&](const std::string& url) {
        j.click(field->x + field->width / 2, field->y + field->height / 2);
        pause(300ms);
        j.key("ctrl+a");
        j.type(url);
        j.key("Return");
    };
    ASSERT_TRUE(j.press(add->x + add->width / 2, add->y + add->height / 2, [&] { return j.windowTitle() != "Posted"; }))
        << j.windowTitle();
    typeAddress(server.url("/autopost"));
    ASSERT_TRUE(eventually([&] { return posts() == 4u && j.windowTitle() == "Posted"; })) << j.windowTitle();
    ASSERT_TRUE(eventually([&] { return j.shows("got auto", page); })) << j.readText(page);
    j.screenshot("posted-in-a-new-tab");
    typeAddress(server.url("/stepper"));
    ASSERT_TRUE(eventually([&] { return j.shows("Send Form Again"); })) << j.readText();
    const auto steps = [&] {
        const std::string title = j.windowTitle();
        return title.starts_with("Step ") ? std::stoi(title.substr(5)) : -1;
    };
    j.key("Escape");
    int cancelled = -1;
    ASSERT_TRUE(eventually([&] { return !j.shows("Send Form Again") && (cancelled = steps()) >= 0; }))
        << j.windowTitle() << "\n" << j.readText();
    ASSERT_TRUE(eventually([&] { return steps() >= cancelled + 8; })) << j.windowTitle();
    j.screenshot("stepping-back-unasked");
    EXPECT_FALSE(j.shows("Send Form Again")) << j.readText();
    EXPECT_EQ(posts(), 4u);
    // The person's own Back asks again.
    ASSERT_TRUE(goBack([&] { return j.shows("Send Form Again"); })) << j.readText();
    j.key("Escape");
    ASSERT_TRUE(eventually([&] { return !j.shows("Send Form Again"); })) << j.readText();
    EXPECT_EQ(posts(), 4u);
    for (const auto& seen : server.seen("/posted")) EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(bodies->all(), (std::vector<std::string>{"note=once", "note=once", "note=once", "note=auto"}));
    EXPECT_EQ(j.stop(), 0);
}

// The host a typed address reaches is the one the person wrote, read as the engine reads the address; a name that
// cannot be converted is refused with a message on screen instead of reaching another host. The engine sends every
// page through a proxy on this machine, which keeps the request lines and so names the host asked for.
TEST(BrowseJourney, ATypedNameReachesItsHostAndOneThatCannotBeConvertedIsRefusedOnScreen) {
    RequestLineServer proxy;
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    options.environment["http_proxy"] = proxy.url("");
    options.environment["https_proxy"] = proxy.url("");
    options.environment["no_proxy"] = "";
    Journey j("refused-host", options);
    ASSERT_TRUE(giveKeysTo(j.displayName(), {XK_udiaeresis, XK_eacute}));
    ASSERT_TRUE(j.start({"http://start.example/"})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Echo"; }))
        << j.windowTitle() << testing::PrintToString(proxy.lines());
    const std::optional<Box> field = j.control("address");
    ASSERT_TRUE(field);
    const auto typeAddress = [&](const std::string& address) {
        j.click(field->x + field->width / 2, field->y + field->height / 2);
        pause(300ms);
        j.key("ctrl+a");
        j.type(address);
        j.key("Return");
    };
    // The tab says the host is not valid, and Return puts the message away.
    const auto toldRefused = [&](const std::string& screenshot) {
        const bool told = eventually([&] { return j.shows("The address was not opened"); });
        j.screenshot(screenshot);
        ASSERT_TRUE(told) << j.readText();
        EXPECT_TRUE(j.shows("is not valid")) << j.readText();
        j.key("Return");
        ASSERT_TRUE(eventually([&] { return !j.shows("The address was not opened"); })) << j.readText();
    };

    // The user part ends at the last "@": the name after it is the host (the engine names the user part too).
    typeAddress("http://a@b@b\xC3\xBC" "cher.example/seite");
    const std::string reached = "GET http://a%40b@xn--bcher-kva.example/seite HTTP/1.1";
    ASSERT_TRUE(eventually([&] { return proxy.times(reached) > 0; })) << testing::PrintToString(proxy.lines());
    j.screenshot("user-part");

    // Refused on screen, nothing sent: a name that cannot be converted, and a host the engine's network layer reads
    // as another (it ends the host at ";", and would reach 127.0.0.1 on the scheme's own port: "CONNECT
    // 127.0.0.1:443" through the proxy), where no site could be trusted under the name given. Only what names the
    // refused address's host counts: the page before it may still be asking for its icon.
    const struct {
        std::string address, reached;
    } refusedTyped[] = {
        {"http://caf\xC3\xA9." + std::string(70, 'a') + ".example/", std::string(70, 'a') + ".example"},
        {"https://127.0.0.1;evil.example:8443/", "127.0.0.1"},
    };
    for (const auto& c : refusedTyped) {
        SCOPED_TRACE(c.address);
        typeAddress(c.address);
        ASSERT_NO_FATAL_FAILURE(toldRefused("refused"));
        for (const std::string& line : proxy.lines()) EXPECT_EQ(line.find(c.reached), std::string::npos) << line;
        // The tab is on the page it shows, under that page's title.
        EXPECT_TRUE(eventually([&] { return j.shows("Echo", Box{0, 36, 300, 30}); })) << j.readText();
        EXPECT_EQ(j.windowTitle(), "Echo");
    }

    // Tabs in an address handed to the running browser count for nothing wherever they stand, as the engine reads
    // the address: the port and the path and query asked for are those of the address without them, never "%09".
    ASSERT_EQ(j.startAgain({"http://tab.example:80\t/se\tite?ta\tg=1"}), 0);
    const std::string withoutTabs = "GET http://tab.example/seite?tag=1 HTTP/1.1";
    // A new tab's first page may wait for a page process of its own on a busy machine.
    const bool sent = eventually([&] { return proxy.times(withoutTabs) > 0; });
    if (!sent) j.screenshot("tabs-not-sent");
    ASSERT_TRUE(sent) << testing::PrintToString(proxy.lines()) << "\n" << j.log();
    const bool shown = eventually([&] {
        return j.shows("tab.example/seite", *field) && j.window().share(kBlue) > 0.3;
    });
    j.screenshot("tabs-dropped");
    EXPECT_TRUE(shown) << j.readText(*field);

    // Line breaks count for nothing as tabs do: the address is handed over without them and opens.
    ASSERT_EQ(j.startAgain({"http://lines.example:80\n/se\r\nite?li\nne=1"}), 0);
    const std::string withoutBreaks = "GET http://lines.example/seite?line=1 HTTP/1.1";
    const bool opened = eventually([&] { return proxy.times(withoutBreaks) > 0; });
    if (!opened) j.screenshot("line-breaks-not-sent");
    ASSERT_TRUE(opened) << testing::PrintToString(proxy.lines()) << "\n" << j.log();

    // A host the URL standard refuses, given to a later start or written to the running browser's socket, is refused
    // before any tab is made: the later start ends non-zero saying why, a writer is answered why, and nothing is sent.
    // A blank in it, a control, or a NUL, which would cut the address to "http://good.example".
    const std::string nul(1, '\0');
    const struct {
        std::string address, host;
    } refused[] = {
        {"http://a b.example/", "a b.example"},
        {"http://control\x01" "host.example/", "control%01host.example"},
        {"http://good.example" + nul + ".evil/", "good.example%00.evil"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.host);
        const std::string why = "the host name \"" + c.host + "\" is not valid";
        if (c.address.find('\0') == std::string::npos) {
            std::string said;
            EXPECT_EQ(j.startAgain({c.address}, &said), 1) << said;
            EXPECT_NE(said.find(why + "); nothing was handed over"), std::string::npos) << said;
        } else {
            EXPECT_EQ(handOver(j, "address " + c.address + "\n"), "refused: " + why + "\n");
        }
    }
    // The page opened last still shows, with nothing over it.
    const bool kept = eventually([&] { return j.shows("lines.example/seite", *field); });
    j.screenshot("refused-hand-overs");
    EXPECT_TRUE(kept) << j.readText(*field);
    EXPECT_FALSE(j.shows("The address was not opened")) << j.readText();
    for (const std::string& line : proxy.lines())
        for (const char* host : {"a b.example", "a%20b.example", "host.example", "good.example"})
            EXPECT_EQ(line.find(host), std::string::npos) << line;
    ASSERT_EQ(j.stop(), 0);
    // No tab was made for a refused address.
    EXPECT_EQ(savedTabs(j), (std::vector<std::string>{"http://a%40b@b\xC3\xBC" "cher.example/seite",
                                                      "http://tab.example/seite?tag=1",
                                                      "http://lines.example/seite?line=1"}));
}

// A host the address field refuses is refused wherever a navigation to it comes from: a link (its ";" written or
// escaped, or its target a new tab), a redirect, a page's script, a form, a frame. The tab says so in the field's
// words, the field showing the page shown; a frame's is refused in the frame, without a word naming the host the page
// chose; a new tab's leaves no tab. Nothing connects: the engine's network layer ends a name at ";" and would reach
// 127.0.0.1 on the scheme's own port whatever port the address names ("CONNECT 127.0.0.1:443" through the proxy every
// page goes through here), or "a.b".
TEST(BrowseJourney, ANavigationToAHostTheFieldRefusesIsRefusedOnScreenAndConnectsNowhere) {
    RequestLineServer proxy;
    const std::string refused = "https://127.0.0.1;evil.example:8443/";
    const auto page = [](const std::string& title, const std::string& body) {
        const std::string html = "<!DOCTYPE html><html><head><title>" + title + "</title><style>a,input,button{"
                                 "position:absolute;display:block;width:300px;height:120px;font-size:32px;border:0;"
                                 "background:#d02020;color:#ffffff}</style></head><body style=\"margin:0\">" + body +
                                 "</body></html>";
        return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(html.size()) +
               "\r\nConnection: close\r\n\r\n" + html;
    };
    proxy.answer("http://start.example/links",
                 page("Links", "<a href='" + refused + "' style='left:20px;top:20px'>link</a>"
                               "<a href='https://a.b%3Bc/' style='left:360px;top:20px'>escaped</a>"
                               "<a href='/redirect' style='left:700px;top:20px'>redirect</a>"
                               "<button onclick=\"location.href = '" + refused + "'\" style='left:20px;top:180px'>"
                               "script</button>"
                               "<form method=post action='" + refused + "'><input type=submit value=form "
                               "style='left:360px;top:180px'></form>"
                               "<a href='/framed' style='left:700px;top:180px'>frame</a>"
                               "<a href='" + refused + "' target=_blank style='left:20px;top:340px'>new tab</a>"));
    proxy.answer("http://start.example/redirect", "HTTP/1.1 302 Found\r\nLocation: " + refused +
                                                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    proxy.answer("http://start.example/framed", page("Framed", "<iframe src='" + refused + "'></iframe>"));
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    options.environment["http_proxy"] = proxy.url("");
    options.environment["https_proxy"] = proxy.url("");
    options.environment["no_proxy"] = "";
    Journey j("refused-host-navigations", options);
    ASSERT_TRUE(j.start({"http://start.example/links"})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Links"; }))
        << j.windowTitle() << testing::PrintToString(proxy.lines());

    // Where each is on the page, which begins 72 points down the window.
    const struct {
        std::string name;
        int x, y;
        std::string host;
    } cases[] = {
        {"link", 170, 152, "127.0.0.1;evil.example"},   {"escaped", 510, 152, "a.b;c"},
        {"redirect", 850, 152, "127.0.0.1;evil.example"}, {"script", 170, 312, "127.0.0.1;evil.example"},
        {"form", 510, 312, "127.0.0.1;evil.example"},     {"new-tab", 170, 472, "127.0.0.1;evil.example"},
    };
    const std::optional<Box> field = j.control("address");
    ASSERT_TRUE(field);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool told = j.press(c.x, c.y, [&] { return j.shows("The address was not opened"); });
        j.screenshot("refused-" + c.name);
        ASSERT_TRUE(told) << j.readText() << "\n" << testing::PrintToString(proxy.lines());
        EXPECT_TRUE(j.shows("its host name \"" + c.host + "\" is not valid")) << j.readText();
        j.key("Return");
        ASSERT_TRUE(eventually([&] { return !j.shows("The address was not opened"); })) << j.readText();
        EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Links"; })) << j.windowTitle();
        EXPECT_TRUE(eventually([&] { return j.shows("start.example/links", *field); })) << j.readText(*field);
        EXPECT_FALSE(j.shows("evil", *field)) << j.readText(*field);
    }
    // The frame's page shows, its frame refused without a word.
    ASSERT_TRUE(j.press(850, 312, [&] { return j.windowTitle() == "Framed"; })) << j.windowTitle();
    EXPECT_FALSE(eventually([&] { return j.shows("The address was not opened"); }, 2s)) << j.readText();
    EXPECT_FALSE(j.shows("evil")) << j.readText();
    j.screenshot("refused-frame");
    for (const std::string& line : proxy.lines()) {
        EXPECT_FALSE(line.starts_with("CONNECT")) << line;
        EXPECT_EQ(line.find("127.0.0.1"), std::string::npos) << line;
        EXPECT_EQ(line.find("a.b"), std::string::npos) << line;
    }
    EXPECT_GE(proxy.times("GET http://start.example/redirect HTTP/1.1"), 1);
    ASSERT_EQ(j.stop(), 0);
    EXPECT_EQ(savedTabs(j), std::vector<std::string>{"http://start.example/framed"});
}

// A page that adds a frame to a host the field refuses and is then busy (its script waits on the server, which
// answers once the browser has decided) cannot say in time whether that navigation is a frame's: it is refused all
// the same, and no alert of the browser's names the host the page chose; the page goes on once its wait ends.
TEST(BrowseJourney, ABusyPagesFrameToARefusedHostIsRefusedWithoutAWord) {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    test::LoopbackHttpServer server;
    server.server().Get("/wait", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock held(lock);
        changed.wait_for(held, kWait, [&] { return released; });
        res.set_content("done", "text/plain");
    });
    server.serve("/busy", colourPage("Busy", "#2040d0",
                                     "<script>var f = document.createElement('iframe'); f.src = 'http://a.b;c/';"
                                     " document.body.appendChild(f);"
                                     " var x = new XMLHttpRequest(); x.open('GET', '/wait', false); x.send();"
                                     " document.title = 'Went on';</script>"));
    Journey j("busy-page-refused-frame", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/busy")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return server.saw("/wait"); })) << j.log();
    // The browser decides while the page waits.
    const auto alerted = [&] { return j.shows("Could Not Complete Request") || j.shows("The address was not opened"); };
    const bool decided = eventually(
        [&] { return alerted() || j.log().find("was refused without a word") != std::string::npos; });
    j.screenshot("decided");
    ASSERT_TRUE(decided) << j.readText() << "\n" << j.log();
    EXPECT_FALSE(alerted()) << j.readText();
    {
        std::lock_guard held(lock);
        released = true;
        changed.notify_all();
    }
    EXPECT_TRUE(eventually([&] { return j.windowTitle() == "Went on"; })) << j.windowTitle();
    EXPECT_FALSE(eventually(alerted, 2s)) << j.readText();
    j.screenshot("went-on");
    EXPECT_EQ(j.stop(), 0);
}

// Every way to reload a page a form brought asks before the form goes again, as the top bar's reload does, also while
// the page is still loading (a picture it shows is slow to come): a button on the page's edge set to "Reload" (as a
// gesture or a full-screen button runs it) and the top bar's button. None fetches the page's address. While a form's
// reply is still on its way, a reload sends nothing either (the reply is what it would show), and the reply shows
// once it comes.
TEST(BrowseJourney, EveryRouteToAReloadOfAPostedPageAsksBeforeTheFormGoesAgain) {
    test::LoopbackHttpServer server;
    std::atomic<bool> picture{false}, reply{false};
    server.server().Get("/slow.png", [&](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 2400 && !picture; ++i) std::this_thread::sleep_for(50ms);
        res.set_content(pngSquare(kRed, 40), "image/png");
    });
    const auto bodies = serveForm(server, "Form", "<img src=/slow.png style='position:absolute;left:800px;top:20px'>");
    server.serve("/slow-form", "<!DOCTYPE html><html><head><title>Slow form</title></head><body><form method=post "
                               "action=/slow-posted><input name=note style='" + kTopLeftControl + "'></form></body>"
                               "</html>");
    server.server().Post("/slow-posted", [&](const httplib::Request& req, httplib::Response& res) {
        for (int i = 0; i < 2400 && !reply; ++i) std::this_thread::sleep_for(50ms);
        res.set_content("<!DOCTYPE html><html><head><title>Slow reply</title></head><body><h1 style='margin-top:"
                        "160px;font-size:40px'>late " + req.get_param_value("note") + "</h1></body></html>",
                        "text/html");
    });
    const auto posts = [&] { return server.seen("/posted").size(); };
    JourneyOptions options = JourneyOptions::tablet(1024, 768);
    // A tablet's first button on the page's bottom edge (outside full screen) reloads.
    options.settings = {{"releaseNumber", 19LL},          {"defaultsInitialized", true},
                        {"regularScreenTransparency", 1.0}, {"rs_colorTheme", 0LL}};
    for (int b = 1; b <= 7; ++b) options.settings["rs" + std::to_string(b) + "_ButtonType"] = b == 1 ? 7LL : 0LL;
    const int buttonX = 73, buttonY = 750;
    Journey j("every-reload-asks", options);
    ASSERT_TRUE(j.start({server.url("/form")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Form"; })) << j.windowTitle();
    const Box page{0, 72, 1024, 696};
    ASSERT_TRUE(j.press(300, 142, [&] { return j.window().share({93, 157, 233}, Box{14, 86, 40, 112}, 30) > 0.03; }));
    j.type("once");
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return j.shows("got once", page); })) << j.readText(page);
    j.screenshot("posted-loading");

    // Each way asks, and Cancel sends nothing.
    const auto asks = [&](const std::string& way, const std::function<void()>& reload) {
        SCOPED_TRACE(way);
        reload();
        const bool asked = eventually([&] { return j.shows("Send Form Again"); });
        j.screenshot("asked-" + way);
        ASSERT_TRUE(asked) << j.readText();
        j.key("Escape");
        ASSERT_TRUE(eventually([&] { return !j.shows("Send Form Again"); })) << j.readText();
        EXPECT_TRUE(j.shows("got once", page)) << j.readText(page);
        EXPECT_EQ(posts(), 1u);
    };
    // Still loading its picture.
    ASSERT_NO_FATAL_FAILURE(asks("button-while-loading", [&] { j.click(buttonX, buttonY); }));
    picture = true;
    ASSERT_NO_FATAL_FAILURE(asks("button", [&] { j.click(buttonX, buttonY); }));
    ASSERT_NO_FATAL_FAILURE(asks("top-bar", [&] { j.click(kReloadX, kReloadY); }));
    for (const auto& seen : server.seen("/posted")) EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(bodies->all(), std::vector<std::string>{"note=once"});

    // A form whose reply is slow to come: the reload sends nothing, and the reply shows when it comes.
    const std::optional<Box> field = j.control("address");
    ASSERT_TRUE(field);
    j.click(field->x + field->width / 2, field->y + field->height / 2);
    pause(300ms);
    j.key("ctrl+a");
    j.type(server.url("/slow-form"));
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Slow form"; })) << j.windowTitle();
    const Rgb ring{93, 157, 233};
    ASSERT_TRUE(j.press(300, 142, [&] { return j.window().share(ring, Box{14, 86, 40, 112}, 30) > 0.03; }));
    j.type("later");
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return server.saw("/slow-posted"); }));
    j.click(buttonX, buttonY);
    // The gear's menu, opened after the click, shows once the click was taken.
    ASSERT_TRUE(j.press(kSettingsX, kSettingsY, [&] { return j.shows("Identify Browser As", kQuickMenu); }))
        << j.readText();
    j.screenshot("reloaded-while-posting");
    j.key("Escape");
    ASSERT_TRUE(eventually([&] { return !j.shows("Identify Browser As", kQuickMenu); })) << j.readText();
    reply = true;
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Slow reply" && j.shows("late later", page); }))
        << j.windowTitle() << "\n" << j.readText(page);
    const auto slow = server.seen("/slow-posted");
    ASSERT_EQ(slow.size(), 1u);
    EXPECT_EQ(slow[0].method, "POST");
    EXPECT_FALSE(j.shows("Send Form Again")) << j.readText();
    EXPECT_EQ(j.stop(), 0);
}

}  // namespace browse_journey_test
