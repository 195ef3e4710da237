// Downloading as a person does it: a link the engine cannot show becomes a download into Documents, the downloads
// screen opens on it at once in both layouts, and Done or Escape closes the screen again.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "Journey.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

using namespace quiven;
using namespace quiven::journey;
using namespace std::chrono_literals;

namespace {

const Rgb kPurple{0x80, 0x30, 0xa0};

std::string fileBytes() {
    std::string bytes;
    for (unsigned i = 0; i < 300 * 1024; ++i) bytes.push_back(static_cast<char>((i * 7919u) >> 3));
    return bytes;
}

}  // namespace

TEST(DownloadsJourney, ALinkBecomesADownloadAndTheScreenClosesWithDoneAndEscape) {
    test::LoopbackHttpServer server;
    server.serve("/page",
                 "<!DOCTYPE html><html><head><title>Files</title></head><body style=\"margin:0;background:#8030a0\">"
                 "<a href=\"/report.bin\" style=\"display:block;font-size:48px;padding:20px;color:white\">"
                 "Get the report</a><div style=\"height:2000px\"></div></body></html>");
    const std::string bytes = fileBytes();
    server.server().Get("/report.bin", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"report.bin\"");
        res.set_content(bytes, "application/octet-stream");
    });

    Journey j("downloads-tablet", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/page")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share(kPurple) > 0.4; })) << j.log();
    ASSERT_TRUE(eventually([&] { return j.clickText("Get the report"); })) << j.readText();

    std::filesystem::path saved = j.home() / "Documents" / "report.bin";
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(saved) && test::readFile(saved) == bytes; }))
        << j.log();
    // A finished download leaves the list of those still to fetch.
    EXPECT_TRUE(eventually([&] { return j.sqlCount("SELECT COUNT(*) FROM downloads") == 0; }));
    // The download opened the downloads screen by itself; Done puts it away.
    ASSERT_TRUE(eventually([&] { return j.shows("report.bin"); })) << j.readText();
    ASSERT_TRUE(j.clickText("Done")) << j.readText();
    EXPECT_TRUE(eventually([&] { return !j.shows("report.bin"); })) << j.readText();
    // The tab still stands for the page it shows.
    EXPECT_EQ(j.windowTitle(), "Files");
    EXPECT_GT(j.window().share(kPurple), 0.4);

    // The downloads button at the top bar's right end opens the screen, which lists the file.
    const int width = j.windowBox().width;
    auto openScreen = [&] {
        j.click(width - 60, 20);
        return eventually([&] { return j.shows("report.bin"); });
    };
    ASSERT_TRUE(openScreen()) << j.readText();
    j.screenshot("downloads-screen");
    ASSERT_TRUE(j.clickText("Done")) << j.readText();
    EXPECT_TRUE(eventually([&] { return !j.shows("report.bin"); })) << j.readText();
    j.screenshot("closed-with-done");

    ASSERT_TRUE(openScreen()) << j.readText();
    j.key("Escape");
    EXPECT_TRUE(eventually([&] { return !j.shows("report.bin"); })) << j.readText();
    j.screenshot("closed-with-escape");
    EXPECT_EQ(j.stop(), 0);
}

// A download shows the moment it starts, on a tablet and on a phone alike: the downloads screen opens with the file
// under "Pending Downloads" while it arrives, and under "Completed Downloads" once it is there.
TEST(DownloadsJourney, AStartedDownloadOpensTheDownloadsScreenInBothLayouts) {
    const std::string bytes = fileBytes();
    // Half of the file, then the rest once the journey has seen the download under way (or has given up).
    std::atomic<bool> release{false};
    test::LoopbackHttpServer server;
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } releaseAtTheEnd{release};
    server.serve("/page",
                 "<!DOCTYPE html><html><head><title>Files</title></head><body style=\"margin:0;background:#8030a0\">"
                 "<a href=\"/slow.bin\" style=\"display:block;font-size:40px;padding:20px;color:white\">"
                 "Get the slow file</a></body></html>");
    server.server().Get("/slow.bin", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"slow.bin\"");
        res.set_content_provider(bytes.size(), "application/octet-stream",
                                 [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                     if (offset >= bytes.size() / 2)
                                         while (!release) std::this_thread::sleep_for(20ms);
                                     sink.write(bytes.data() + offset, std::min<size_t>(length, 16 * 1024));
                                     return true;
                                 });
    });
    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        release = false;
        Journey j("downloads-started-" + options.formFactor, options);
        ASSERT_TRUE(j.start({server.url("/page")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return j.window().share(kPurple) > 0.4; })) << j.log();
        ASSERT_TRUE(eventually([&] { return j.clickText("Get the slow file"); })) << j.readText();

        ASSERT_TRUE(eventually([&] { return j.shows("Pending Downloads") && j.shows("slow.bin"); }))
            << j.readText();
        EXPECT_EQ(j.sqlCount("SELECT COUNT(*) FROM downloads WHERE name = 'slow.bin'"), 1);
        j.screenshot("under-way");

        release = true;
        const std::filesystem::path saved = j.home() / "Documents" / "slow.bin";
        EXPECT_TRUE(eventually([&] { return std::filesystem::exists(saved) && test::readFile(saved) == bytes; }))
            << j.log();
        EXPECT_TRUE(eventually([&] { return j.sqlCount("SELECT COUNT(*) FROM downloads") == 0; }));
        EXPECT_TRUE(eventually([&] { return j.shows("Completed Downloads") && j.shows("slow.bin"); }))
            << j.readText();
        j.screenshot("arrived");
        ASSERT_TRUE(j.clickText("Done")) << j.readText();
        EXPECT_TRUE(eventually([&] { return !j.shows("slow.bin"); })) << j.readText();
        EXPECT_EQ(j.windowTitle(), "Files");
        EXPECT_EQ(j.stop(), 0);
    }
}

// On a page whose frame changes its address every 150 ms, a download the person clicks opens the downloads screen
// each time: the frame's navigations, many of them while the server takes its time to answer, do not count as the
// page's.
TEST(DownloadsJourney, APersonsDownloadOpensTheScreenOnAPageWhoseFrameKeepsNavigating) {
    // (Before the server: its handlers may still run while it stops.)
    const std::string bytes = fileBytes();
    test::LoopbackHttpServer server;
    server.serve("/busy",
                 "<!DOCTYPE html><html><head><title>Busy</title></head><body style=\"margin:0;background:#8030a0\">"
                 "<a href=\"/report.bin\" style=\"display:block;font-size:48px;padding:20px;color:white\">"
                 "Get the report</a><iframe id=\"ticker\" src=\"/tick?n=0\" style=\"width:200px;height:60px\">"
                 "</iframe><script>var n = 0; setInterval(function() {"
                 "document.getElementById('ticker').src = '/tick?n=' + (++n); }, 150);</script></body></html>");
    server.server().Get("/tick", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("<!DOCTYPE html><html><body>" + req.get_param_value("n") + "</body></html>", "text/html");
    });
    // The answer takes a moment, as a real server's does: the frame moves on a few times meanwhile.
    server.server().Get("/report.bin", [&bytes](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(600ms);
        res.set_header("Content-Disposition", "attachment; filename=\"report.bin\"");
        res.set_content(bytes, "application/octet-stream");
    });

    Journey j("downloads-busy-page", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/busy")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share(kPurple) > 0.3; })) << j.log();
    std::optional<Box> link;
    ASSERT_TRUE(eventually([&] { return (link = j.find("Get the report")).has_value(); })) << j.readText();
    int opened = 0;
    for (int round = 1; round <= 3; ++round) {
        // The engine asks for the file, and the browser's own download fetches it again.
        const std::size_t before = server.seen("/report.bin").size();
        j.click(link->x + link->width / 2, link->y + link->height / 2);
        ASSERT_TRUE(eventually([&] { return server.seen("/report.bin").size() >= before + 2; })) << round;
        if (!eventually([&] { return j.shows("report.bin"); }, 20s)) {
            j.screenshot("screen-stayed-shut-" + std::to_string(round));
            continue;
        }
        ++opened;
        j.screenshot("opened-" + std::to_string(round));
        j.key("Escape");
        ASSERT_TRUE(eventually([&] { return !j.shows("report.bin"); })) << j.readText();
    }
    EXPECT_EQ(opened, 3);
    EXPECT_TRUE(eventually([&] { return j.sqlCount("SELECT COUNT(*) FROM downloads") == 0; }));
    EXPECT_GT(server.seen("/tick").size(), 20u);  // the frame kept navigating all along
    EXPECT_EQ(j.stop(), 0);
}

// The welcome page of a first start names no button the phone lacks.
TEST(DownloadsJourney, ThePhonesWelcomePageNamesNoButtonItLacks) {
    Journey j("welcome-phone", JourneyOptions::phone(400, 720));
    ASSERT_TRUE(j.start()) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.shows("Welcome to Quiven") && j.shows("become downloads"); }))
        << j.readText();
    j.screenshot("welcome");
    EXPECT_FALSE(j.shows("downloads button")) << j.readText();
    EXPECT_EQ(j.stop(), 0);
}

// A download a page's script starts by itself is fetched and listed, but the downloads screen does not open: not over
// the address the person is typing meanwhile, which stays in the field as typed.
TEST(DownloadsJourney, ADownloadAPageStartsByItselfLeavesTheTypedAddressAlone) {
    // (Before the server: its handlers may still run while it stops.)
    const std::string bytes = fileBytes();
    test::LoopbackHttpServer server;
    server.serve("/typing",
                 "<!DOCTYPE html><html><head><title>Busy</title></head><body style=\"margin:0;background:#8030a0\">"
                 "<script>location.href = '/auto.bin';</script></body></html>");
    // The answer waits until the person is typing.
    auto typing = std::make_shared<std::atomic<bool>>(false);
    server.server().Get("/auto.bin", [&bytes, typing](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 600 && !*typing; ++i) std::this_thread::sleep_for(50ms);
        res.set_header("Content-Disposition", "attachment; filename=\"auto.bin\"");
        res.set_content(bytes, "application/octet-stream");
    });

    Journey j("downloads-by-script", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/typing")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share(kPurple) > 0.4; })) << j.log();
    ASSERT_TRUE(eventually([&] { return !server.seen("/auto.bin").empty(); })) << j.log();

    const Box field{234, 0, 500, 42};
    j.click(400, 21);
    j.key("ctrl+a");
    j.type("typed words");
    ASSERT_TRUE(eventually([&] { return j.shows("typed words", field); })) << j.readText(field);
    *typing = true;

    std::filesystem::path saved = j.home() / "Documents" / "auto.bin";
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(saved) && test::readFile(saved) == bytes; }))
        << j.log();
    EXPECT_TRUE(eventually([&] { return j.sqlCount("SELECT COUNT(*) FROM downloads") == 0; }));
    j.screenshot("downloaded-while-typing");
    EXPECT_FALSE(j.shows("auto.bin")) << "the downloads screen opened: " << j.readText();
    EXPECT_TRUE(j.shows("typed words", field)) << j.readText(field);
    // Typing goes on in the field.
    j.type(" more");
    EXPECT_TRUE(eventually([&] { return j.shows("typed words more", field); })) << j.readText(field);
    EXPECT_EQ(j.stop(), 0);
}

// A page that sends itself to a file (a meta refresh) while the person types an address, in both layouts: the
// load that starts and becomes a download leaves the typed text in the field, the downloads screen stays shut, and
// the typing goes on where it was.
TEST(DownloadsJourney, APageRefreshingToAFileWhileAnAddressIsTypedLeavesTheTextAlone) {
    // (Before the server: its handlers may still run while it stops.)
    const std::string bytes = fileBytes();
    test::LoopbackHttpServer server;
    // The page asks the server when to go, and then goes by a refresh of its own.
    server.serve("/refreshing",
                 "<!DOCTYPE html><html><head><title>Refreshing</title></head>"
                 "<body style=\"margin:0;background:#8030a0\"><script>fetch('/go').then(function () {"
                 "var m = document.createElement('meta'); m.httpEquiv = 'refresh'; m.content = '0;url=/later.bin';"
                 "document.head.appendChild(m); });</script></body></html>");
    auto typing = std::make_shared<std::atomic<bool>>(false);
    server.server().Get("/go", [typing](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 600 && !*typing; ++i) std::this_thread::sleep_for(50ms);
        res.set_content("go", "text/plain");
    });
    server.server().Get("/later.bin", [&bytes](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"later.bin\"");
        res.set_content(bytes, "application/octet-stream");
    });

    for (auto options : {JourneyOptions::tablet(1024, 768), JourneyOptions::phone(400, 720)}) {
        *typing = false;
        Journey j("downloads-refresh-while-typing-" + options.formFactor, options);
        ASSERT_TRUE(j.start({server.url("/refreshing")})) << j.failure() << "\n" << j.log();
        ASSERT_TRUE(eventually([&] { return j.window().share(kPurple) > 0.3; })) << j.log();
        ASSERT_TRUE(eventually([&] { return !server.seen("/go").empty(); })) << j.log();
        std::map<std::string, Box> shown;
        ASSERT_TRUE(eventually([&] { return (shown = j.controls()).count("address") > 0; }));
        const Box idle = shown.at("address");
        j.click(idle.x + idle.width / 2, idle.y + idle.height / 2);
        j.type("127.0.0.1:8000/pa");
        // (A phone's field widens while it is edited.)
        Box field;
        ASSERT_TRUE(eventually([&] {
            shown = j.controls();
            if (!shown.count("address")) return false;
            field = shown.at("address");
            return j.shows("127.0.0.1:8000/pa", field);
        })) << j.readText();
        *typing = true;

        const std::filesystem::path saved = j.home() / "Documents" / "later.bin";
        EXPECT_TRUE(eventually([&] { return std::filesystem::exists(saved) && test::readFile(saved) == bytes; }))
            << j.log();
        EXPECT_TRUE(eventually([&] { return j.sqlCount("SELECT COUNT(*) FROM downloads") == 0; }));
        j.screenshot("downloaded-while-typing");
        EXPECT_TRUE(j.shows("127.0.0.1:8000/pa", field)) << j.readText(field);
        EXPECT_FALSE(j.shows("later.bin")) << "the downloads screen opened: " << j.readText();
        j.type("ge");
        EXPECT_TRUE(eventually([&] { return j.shows("127.0.0.1:8000/page", field); })) << j.readText(field);
        j.screenshot("typing-went-on");
        EXPECT_EQ(j.stop(), 0);
    }
}

// A download under way when the browser quits goes on at the next start. When the file changed on the server in
// between, the result is the server's current file, never the old first part joined to the new rest: the resume
// names the version it holds (If-Range), and a reply of another version starts the file over.
TEST(DownloadsJourney, ADownloadGoesOnAfterARestartAndIsTheServersCurrentFile) {
    struct Served {
        std::mutex mutex;
        std::condition_variable cv;
        std::string body, etag;
        bool holding = true, closing = false;
    };
    auto served = std::make_shared<Served>();
    std::string older = fileBytes(), newer = fileBytes();
    for (auto& c : newer) c = static_cast<char>(~c);
    const std::size_t held = 128 * 1024;
    served->body = older;
    served->etag = "\"v1\"";
    test::LoopbackHttpServer server;
    struct Close {
        std::shared_ptr<Served> s;
        ~Close() {
            {
                std::lock_guard lock(s->mutex);
                s->closing = true;
            }
            s->cv.notify_all();
        }
    } closeAtTheEnd{served};
    server.serve("/page",
                 "<!DOCTYPE html><html><head><title>Files</title></head><body style=\"margin:0;background:#8030a0\">"
                 "<a href=\"/big.bin\" style=\"display:block;font-size:40px;padding:20px;color:white\">"
                 "Get the big file</a></body></html>");
    // The first transfer stops sending at `held` and waits there until the program has gone.
    server.server().Get("/big.bin", [served, held](const httplib::Request&, httplib::Response& res) {
        std::shared_ptr<const std::string> body;
        {
            std::lock_guard lock(served->mutex);
            res.set_header("ETag", served->etag);
            body = std::make_shared<const std::string>(served->body);
        }
        res.set_header("Content-Disposition", "attachment; filename=\"big.bin\"");
        res.set_content_provider(body->size(), "application/octet-stream",
                                 [served, body, held](size_t offset, size_t length, httplib::DataSink& sink) {
                                     std::unique_lock lock(served->mutex);
                                     if (served->holding && offset >= held) {
                                         served->cv.wait(lock, [&] { return !served->holding || served->closing; });
                                         return false;  // the connection of the program that quit
                                     }
                                     if (served->closing) return false;
                                     lock.unlock();
                                     size_t n = std::min<size_t>(length, 16 * 1024);
                                     if (served->holding) n = std::min(n, held - offset);
                                     return sink.write(body->data() + offset, n);
                                 });
    });

    Journey j("downloads-restart", JourneyOptions::tablet(1024, 768));
    ASSERT_TRUE(j.start({server.url("/page")})) << j.failure() << "\n" << j.log();
    ASSERT_TRUE(eventually([&] { return j.window().share(kPurple) > 0.4; })) << j.log();
    ASSERT_TRUE(eventually([&] { return j.clickText("Get the big file"); })) << j.readText();
    ASSERT_TRUE(eventually([&] { return j.shows("Pending Downloads") && j.shows("big.bin"); })) << j.readText();
    // The part held so far is on disk, the row still pending.
    auto partial = [&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(j.home() / "Library", error))
            if (entry.path().filename().string().starts_with("tempDL_") && entry.file_size() == held) return true;
        return false;
    };
    ASSERT_TRUE(eventually(partial)) << j.log();
    j.screenshot("under-way");
    EXPECT_EQ(j.stop(), 0);

    // The file changes on the server while the browser is away.
    {
        std::lock_guard lock(served->mutex);
        served->holding = false;
        served->body = newer;
        served->etag = "\"v2\"";
    }
    served->cv.notify_all();
    server.forget();
    ASSERT_TRUE(j.start()) << j.failure() << "\n" << j.log();
    const std::filesystem::path saved = j.home() / "Documents" / "big.bin";
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(saved) && test::readFile(saved) == newer; }))
        << j.log();
    EXPECT_TRUE(eventually([&] { return j.sqlCount("SELECT COUNT(*) FROM downloads") == 0; }));
    const auto asked = server.seen("/big.bin");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().header("Range"), "bytes=" + std::to_string(held) + "-");
    EXPECT_EQ(asked.front().header("If-Range"), "\"v1\"");
    // Meanwhile the browser came back with the tab it had.
    EXPECT_TRUE(eventually([&] { return j.window().share(kPurple) > 0.4; })) << j.log();
    j.screenshot("after-restart");
    EXPECT_EQ(j.stop(), 0);
}
