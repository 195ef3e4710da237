// Downloads to a file: the temporary file, resuming by Range, bodies that must not land in the file, gzip files,
// stalls with retries, and bandwidth throttling.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <vector>

#include "HttpTestSupport.h"
#include "TestSupport.h"
#include "http/HttpRequest.h"
#include "platform/foundation/Paths.h"

using namespace quiven;
using namespace quiven::test;
namespace fs = std::filesystem;

namespace {

// Fills n bytes with letters a to z in a fixed order, so any slice can be compared by offset. The
// i / 251 term breaks the 26-step cycle of i * 7: i = 0 gives 'a', while i = 251 gives (1757 + 1)
// % 26 = 16, 'q'. A slice taken at a shifted offset therefore does not match by chance.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// Builds a whole raw HTTP/1.1 response. Each header in headers must already end in CRLF.
// Content-Length comes from the body, and Connection: close ends the connection after each reply.
std::string reply(const std::string& statusLine, const std::string& headers, const std::string& body) {
    return "HTTP/1.1 " + statusLine + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Fixture giving each download a fixed destination and a fixed partial-file path in one temporary
// folder, so tests can plant a partial file before the request and inspect both files after it.
class DownloadTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string destination() const { return (dir.path() / "file.bin").string(); }
    std::string partial() const { return (dir.path() / "tempDL_1").string(); }

    // Builds a request that writes to destination() by way of partial(). resume decides whether an
    // existing partial file may be continued with a Range request.
    std::shared_ptr<HttpRequest> download(const std::string& url, bool resume) {
        auto r = HttpRequest::requestWithURL(url);
        r->setDownloadDestinationPath(destination());
        r->setTemporaryFileDownloadPath(partial());
        r->setAllowResumeForFileDownloads(resume);
        return r;
    }
};

TEST_F(DownloadTest, ABodyGoesThroughAPrivateTemporaryFileToItsDestination) {
    LoopbackServer server;
    std::string body = pattern(1500000);
    server.server.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    server.start();
    auto r = HttpRequest::requestWithURL(server.url("/big"));
    r->setDownloadDestinationPath(destination());
    RecordingDelegate d;
    r->setDelegate(&d);
    // The same delegate records both the end of the request and its progress.
    r->setDownloadProgressDelegate(&d);
    r->startAsynchronous();
    ASSERT_TRUE(d.waitForEnd());
    // Lets callbacks queued on the main queue after the end run before finished is counted.
    MainQueue::runFor(0.05);
    ASSERT_EQ(d.finished, 1);
    EXPECT_EQ(readFile(destination()), body);
    // The body went to the file and was not kept in memory.
    EXPECT_TRUE(r->rawResponseData().empty());
    EXPECT_EQ(r->temporaryFileDownloadPath(), "");
    // Once the file is moved into place, nothing is left in the temporary folder.
    EXPECT_TRUE(fs::is_empty(Paths::tmp()));  // nothing left behind
    struct stat st {};
    ASSERT_EQ(::stat(destination().c_str(), &st), 0);
    // No permission bits for group or others (mask 077) may be set on the new file.
    EXPECT_EQ(st.st_mode & 077, 0u);  // created private
    EXPECT_EQ(d.receivedBytes, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(d.expectedDownload, static_cast<std::int64_t>(body.size()));
    EXPECT_FLOAT_EQ(d.progress.back(), 1.0f);
}

TEST_F(DownloadTest, ADestinationOnAnotherFileSystemGetsTheBodyAndAFailedMoveLeavesNoTemporaryFile) {
    LoopbackServer server;
    std::string body = pattern(700000);
    server.server.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    server.start();
    // The case onto another file system is added only when available() says such a folder could be
    // made; the missing-folder case always runs.
    OtherFileSystemDir other(Paths::tmp());
    struct Case {
        const char* what;
        fs::path destination;
        bool succeeds;
    };
    std::vector<Case> cases{{"into a missing folder", dir.path() / "missing" / "file.bin", false}};
    if (other.available()) cases.push_back({"onto another file system", other.path() / "file.bin", true});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = HttpRequest::requestWithURL(server.url("/big"));
        r->setDownloadDestinationPath(c.destination.string());
        RecordingDelegate d;
        r->setDelegate(&d);
        r->startAsynchronous();
        ASSERT_TRUE(d.waitForEnd());
        MainQueue::runFor(0.05);
        if (c.succeeds) {
            EXPECT_EQ(d.finished, 1);
            EXPECT_EQ(readFile(c.destination), body);
        } else {
            ASSERT_TRUE(r->error());
            // The move into a folder that does not exist fails, and the request reports the
            // failure instead of finishing.
            EXPECT_NE(r->error()->description.find("Failed to move file"), std::string::npos);
            EXPECT_FALSE(fs::exists(c.destination));
        }
        // The temporary file is removed whether the move worked or not.
        EXPECT_TRUE(fs::is_empty(Paths::tmp()));
    }
}

TEST_F(DownloadTest, AResumeAppendsOnlyWhatContinuesThePartialFile) {
    const std::string full = pattern(5000);
    const std::string newer(6000, 'n');  // the file as it is now on the server
    const std::size_t have = 1200;
    // Each case starts from a partial file holding the first 1200 bytes, with If-Range "v1" and a
    // known whole size of 5000 unless total says 0. A 206 is appended only when its range starts
    // at 1200, its ETag is absent or "v1", and its whole size is stated and matches a known total.
    // Otherwise the client asks once more without Range and keeps the 200. For example, "bytes
    // 1200-5999/6000" against 5000 starts over, and an ETag-less 206 with total 0 does too.
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        bool finished;
        int status;
        std::string expectedFile;     // the destination afterwards ("" when it must not exist)
        std::string expectedPartial;  // the partial file afterwards ("" when it must be gone)
        int connections;
        // 0 stands for a whole size that was not recorded with the partial file.
        std::uint64_t total = 5000;  // the whole size the partial file's version had, 0 when unknown
    } cases[] = {
        {"206 at the partial size appends",
         {reply("206 Partial Content", "Content-Range: bytes 1200-4999/5000\r\n", full.substr(have))},
         true, 206, full, "", 1},
        {"200 starts over",
         {reply("200 OK", "", full)}, true, 200, full, "", 1},
        {"416 leaves everything as it was",
         {reply("416 Range Not Satisfiable", "Content-Range: bytes */5000\r\n", "bad range")},
         true, 416, "", full.substr(0, have), 1},
        {"an error page never lands in the file",
         {reply("500 Internal Server Error", "", "oops")}, true, 500, "", full.substr(0, have), 1},
        {"206 elsewhere starts over without Range",
         {reply("206 Partial Content", "Content-Range: bytes 0-99/5000\r\n", full.substr(0, 100)),
          reply("200 OK", "", full)},
         true, 200, full, "", 2},
        {"206 of another version starts over without Range",
         {reply("206 Partial Content", "ETag: \"v2\"\r\nContent-Range: bytes 1200-4999/5000\r\n", full.substr(have)),
          reply("200 OK", "ETag: \"v2\"\r\n", full)},
         true, 200, full, "", 2},
        {"206 of the same version appends",
         {reply("206 Partial Content", "ETag: \"v1\"\r\nContent-Range: bytes 1200-4999/5000\r\n", full.substr(have))},
         true, 206, full, "", 1},
        // A server that ignores If-Range and names no version: only the whole size can tell.
        {"206 naming no version with another whole size starts over",
         {reply("206 Partial Content", "Content-Range: bytes 1200-5999/6000\r\n", newer.substr(have)),
          reply("200 OK", "", newer)},
         true, 200, newer, "", 2},
        {"206 naming no version nor its whole size starts over",
         {reply("206 Partial Content", "Content-Range: bytes 1200-4999/*\r\n", full.substr(have)),
          reply("200 OK", "", full)},
         true, 200, full, "", 2},
        {"206 naming no version when the whole size is not known starts over",
         {reply("206 Partial Content", "Content-Range: bytes 1200-4999/5000\r\n", full.substr(have)),
          reply("200 OK", "", full)},
         true, 200, full, "", 2, 0},
        {"206 of the same version with another whole size starts over",
         {reply("206 Partial Content", "ETag: \"v1\"\r\nContent-Range: bytes 1200-5999/6000\r\n", newer.substr(have)),
          reply("200 OK", "ETag: \"v2\"\r\n", newer)},
         true, 200, newer, "", 2},
        {"206 of the same version appends when the whole size is not known",
         {reply("206 Partial Content", "ETag: \"v1\"\r\nContent-Range: bytes 1200-4999/5000\r\n", full.substr(have))},
         true, 206, full, "", 1, 0},
        {"a redirect's body is dropped",
         {reply("302 Found", "Location: /next\r\n", "REDIRECT BODY"),
          reply("206 Partial Content", "Content-Range: bytes 1200-4999/5000\r\n", full.substr(have))},
         true, 206, full, "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with no destination and the same 1200-byte partial file.
        fs::remove(destination());
        writeFile(partial(), full.substr(0, have));
        // raw records every request head it receives; c.connections is how many there must be. The
        // second reply is reached only when the client starts over.
        RawServer raw(c.replies);
        auto r = download(raw.url("/file"), true);
        r->setResumeValidator("\"v1\"");
        r->setResumeTotalSize(c.total);
        RecordingDelegate d;
        r->setDownloadProgressDelegate(&d);
        r->startSynchronous();
        MainQueue::runFor(0.02);
        // Every case finishes without error, the 416 and 500 ones included: an HTTP error status
        // is reported through responseStatusCode, not error().
        EXPECT_EQ(!r->error(), c.finished);
        EXPECT_EQ(r->responseStatusCode(), c.status);
        if (c.expectedFile.empty()) {
            EXPECT_FALSE(fs::exists(destination()));
        } else {
            EXPECT_EQ(readFile(destination()), c.expectedFile);
        }
        if (c.expectedPartial.empty()) {
            EXPECT_FALSE(fs::exists(partial()));
        } else {
            EXPECT_EQ(readFile(partial()), c.expectedPartial);
        }
        auto heads = raw.requests();
        ASSERT_EQ(static_cast<int>(heads.size()), c.connections);
        // The first request always asks from byte 1200, the size of the partial file, and carries
        // the given validator as If-Range.
        EXPECT_NE(heads[0].find("Range: bytes=1200-\r\n"), std::string::npos) << heads[0];
        EXPECT_NE(heads[0].find("If-Range: \"v1\"\r\n"), std::string::npos);
        // For 4xx and 5xx answers the body stays in memory as the response string, while the
        // partial file is left as it was.
        if (c.status >= 400) {
            EXPECT_FALSE(r->responseString().value_or("").empty());
        }
        if (!c.expectedFile.empty()) {
            // Progress ends at 1.0 whenever a destination file is produced, whether it was
            // appended or started over.
            EXPECT_FLOAT_EQ(d.progress.back(), 1.0f);
        }
    }
}

// If-Range goes with every resume: a partial file of unknown version is started over, and the body that starts a
// file names the version a later resume asks for (a weak entity tag names none).
TEST_F(DownloadTest, APartialFileIsResumedOnlyWithItsVersion) {
    const std::string full = pattern(3000);
    // given is the validator set before the request, replyHeaders come with the one 200 answer,
    // and kept is the validator the request holds afterwards.
    struct Case {
        const char* name;
        std::string given, replyHeaders, kept;
    } cases[] = {
        {"no validator", "", "ETag: \"n1\"\r\n", "\"n1\""},
        {"a weak tag gives way to the date", "", "ETag: W/\"w\"\r\nLast-Modified: Sun, 13 Dec 2026 10:00:00 GMT\r\n",
         "Sun, 13 Dec 2026 10:00:00 GMT"},
        {"only a weak tag", "", "ETag: W/\"w\"\r\n", ""},
        {"200 to a resume", "\"old\"", "ETag: \"new\"\r\n", "\"new\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(destination());
        // The partial file's content is unknown, so it must never end up in the destination.
        writeFile(partial(), "stale bytes of an unknown version");
        RawServer raw({reply("200 OK", c.replyHeaders, full)});
        auto r = download(raw.url("/file"), true);
        // An empty validator means no Range is sent at all. With "\"old\"" a Range is sent, the
        // server answers 200, and the whole file replaces the partial one.
        r->setResumeValidator(c.given);
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << r->error()->description;
        EXPECT_EQ(readFile(destination()), full);
        // A strong ETag is kept as sent. A weak one gives way to Last-Modified, and with only a
        // weak tag nothing is kept.
        EXPECT_EQ(r->resumeValidator(), c.kept);
        EXPECT_EQ(r->resumeTotalSize(), full.size()) << "the version's whole size goes with its validator";
        auto heads = raw.requests();
        ASSERT_EQ(heads.size(), 1u);
        // Range appears in the request exactly when a validator was given.
        EXPECT_EQ(heads[0].find("Range:") == std::string::npos, c.given.empty()) << heads[0];
    }
}

TEST_F(DownloadTest, AnInterruptedDownloadIsResumedByTheNextRequest) {
    LoopbackServer server;
    const std::string body = pattern(400000);
    std::atomic<int> calls{0};
    server.server.Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_header("ETag", "\"e1\"");
        // The first answer promises the whole body through Content-Length but sends only half.
        // With 400000 bytes, writing stops at offset 200000 and the provider returns false, which
        // breaks the connection.
        if (++calls == 1) {
            // The first answer breaks off half way.
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [&](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset >= body.size() / 2) return false;
                                         sink.write(body.data() + offset, body.size() / 2 - offset);
                                         return true;
                                     });
            return;
        }
        ASSERT_TRUE(req.has_header("Range"));
        EXPECT_EQ(req.get_header_value("If-Range"), "\"e1\"");
        res.set_content(body, "application/octet-stream");  // the server answers the range itself
    });
    server.start();

    auto first = download(server.url("/file"), true);
    first->startSynchronous();
    ASSERT_TRUE(first->error());
    // The broken transfer ends with error code 1 and keeps the bytes already received in the
    // partial file.
    EXPECT_EQ(first->error()->code, 1);
    ASSERT_TRUE(fs::exists(partial()));
    auto kept = fs::file_size(partial());
    EXPECT_GT(kept, 0u);
    EXPECT_FALSE(fs::exists(destination()));

    auto second = download(server.url("/file"), true);
    second->setResumeValidator(first->resumeValidator());  // kept with the partial file between the two
    second->startSynchronous();
    ASSERT_FALSE(second->error()) << second->error()->description;
    EXPECT_EQ(second->responseStatusCode(), 206);
    // totalBytesRead counts only what the second request received, so together with the 200000-odd
    // kept bytes it makes the full 400000.
    EXPECT_EQ(second->partialDownloadSize(), kept);
    EXPECT_EQ(second->totalBytesRead() + second->partialDownloadSize(), body.size());
    EXPECT_EQ(readFile(destination()), body);
    EXPECT_FALSE(fs::exists(partial()));
}

TEST_F(DownloadTest, AStalledDownloadRetriesFromWhereItStopped) {
    LoopbackServer server;
    const std::string body = pattern(300000);
    std::atomic<int> calls{0};
    auto stop = std::make_shared<std::atomic<bool>>(false);  // the server may still run when the test body ends
    std::string secondRange, secondIfRange;
    server.server.Get("/file", [&, stop](const httplib::Request& req, httplib::Response& res) {
        // The only validator given is Last-Modified, so the retry's If-Range carries that date.
        res.set_header("Last-Modified", "Sun, 13 Dec 2026 10:00:00 GMT");
        if (++calls == 1) {
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [&body, stop](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset < 100000) {
                                             sink.write(body.data(), 100000);
                                             return true;
                                         }
                                         while (!*stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                         return false;
                                     });
            return;
        }
        secondRange = req.get_header_value("Range");
        secondIfRange = req.get_header_value("If-Range");
        res.set_content(body, "application/octet-stream");
    });
    server.start();
    auto r = download(server.url("/file"), true);
    // A stall longer than 0.5 s times out, and one retry is allowed; the retry asks for the bytes
    // from 100000 on.
    r->setTimeOutSeconds(0.5);
    r->setNumberOfTimesToRetryOnTimeout(1);
    r->startSynchronous();
    *stop = true;
    ASSERT_FALSE(r->error()) << r->error()->description;
    EXPECT_EQ(r->retryCount(), 1);
    EXPECT_EQ(secondRange, "bytes=100000-");
    EXPECT_EQ(secondIfRange, "Sun, 13 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(readFile(destination()), body);
}

TEST_F(DownloadTest, AGzipBodyIsInflatedIntoTheDestination) {
    const std::string text = pattern(200000);
    // compressBound covers the deflated data; the extra 64 bytes leave room for the gzip header
    // and trailer. Window bits 31, that is 15 plus 16, make zlib write a gzip wrapper.
    std::string packed(compressBound(text.size()) + 64, '\0');
    z_stream s{};
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = reinterpret_cast<Bytef*>(packed.data());
    s.avail_out = static_cast<uInt>(packed.size());
    // One Z_FINISH call is enough because the output buffer holds everything; packed is then cut
    // to total_out.
    deflate(&s, Z_FINISH);
    packed.resize(s.total_out);
    deflateEnd(&s);

    RawServer raw({reply("200 OK", "Content-Encoding: gzip\r\n", packed)});
    auto r = download(raw.url("/gz"), false);
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    EXPECT_EQ(readFile(destination()), text);
    EXPECT_FALSE(fs::exists(partial()));

    // A body marked gzip that does not inflate ends with code 8, an error naming the partial file,
    // and no partial file left.
    RawServer broken({reply("200 OK", "Content-Encoding: gzip\r\n", "not gzip")});
    auto bad = download(broken.url("/gz"), false);
    bad->startSynchronous();
    ASSERT_TRUE(bad->error());
    EXPECT_EQ(bad->error()->code, 8);
    // rfind with position 0 checks that the description starts with this text.
    EXPECT_EQ(bad->error()->description.rfind("Decompression of " + partial() + " failed with code ", 0), 0u)
        << bad->error()->description;
    EXPECT_FALSE(fs::exists(partial()));
}

TEST_F(DownloadTest, AThrottledDownloadTakesAboutAsLongAsItsLimitSays) {
    LoopbackServer server;
    const std::string body = pattern(200000);
    server.server.Get("/file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    server.start();
    const std::uint64_t limit = 80000;  // bytes per second: the body needs 2.5 s
    // The limit is process-wide, so it is set back to 0 right after the request, before any check
    // can stop the test.
    HttpRequest::setMaxBandwidthPerSecond(limit);
    EXPECT_TRUE(HttpRequest::isBandwidthThrottled());
    auto r = download(server.url("/file"), false);
    auto began = std::chrono::steady_clock::now();
    r->startSynchronous();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    HttpRequest::setMaxBandwidthPerSecond(0);
    EXPECT_FALSE(HttpRequest::isBandwidthThrottled());
    ASSERT_FALSE(r->error());
    EXPECT_EQ(readFile(destination()), body);
    // The first second's allowance goes at once; the rest waits for later seconds.
    EXPECT_GE(seconds, static_cast<double>(body.size() - limit) / static_cast<double>(limit) - 0.3);
    EXPECT_GT(HttpRequest::averageBandwidthUsedPerSecond(), 0u);
}

TEST_F(DownloadTest, AThrottledUploadIsHeldToItsLimitToo) {
    LoopbackServer server;
    std::size_t received = 0;
    server.server.Post("/up", [&](const httplib::Request& req, httplib::Response& res) {
        // Written on the server thread; read only after startSynchronous has returned.
        received = req.body.size();
        res.set_content("ok", "application/x-plain");
    });
    server.start();
    const std::uint64_t limit = 40000;
    HttpRequest::setMaxBandwidthPerSecond(limit);
    auto r = HttpRequest::requestWithURL(server.url("/up"));
    r->appendPostData(pattern(100000));
    auto began = std::chrono::steady_clock::now();
    r->startSynchronous();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    HttpRequest::setMaxBandwidthPerSecond(0);
    ASSERT_FALSE(r->error());
    EXPECT_EQ(received, 100000u);
    // (100000 − 40000) / 40000 = 1.5 s, less 0.3 s of slack: the upload must take at least 1.2 s.
    EXPECT_GE(seconds, static_cast<double>(100000 - limit) / static_cast<double>(limit) - 0.3);
}

}  // namespace
