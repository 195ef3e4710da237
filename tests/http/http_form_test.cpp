// Form posts as the server receives them: URL-encoded values, multipart values and files (from memory and streamed
// from disk), names that try to break out of their part header, and missing files.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "HttpTestSupport.h"
#include "TestSupport.h"
#include "http/HttpFormDataRequest.h"
#include "platform/foundation/Paths.h"

using namespace quiven;
using namespace quiven::test;

namespace {

// The handler runs on the server thread, so the last request received is stored and copied only
// under the mutex.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.server.Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            received = req;
            res.set_content("ok", "application/x-plain");
        });
        server.start();
    }
    httplib::Request last() {
        std::lock_guard lock(mutex);
        return received;
    }
    LoopbackServer server;
    std::mutex mutex;
    httplib::Request received;
};

// The value is the first argument and the key the second. setPostValue replaces an earlier value
// for its key (c ends as "second"), while addPostValue appends, so d appears twice in order.
TEST_F(FormTest, ValuesAreSentURLEncodedInOrder) {
    auto r = HttpFormDataRequest::requestWithURL(server.url("/form"));
    r->addPostValue("1", "a");
    r->addPostValue("x y", "b");
    r->setPostValue("first", "c");
    r->setPostValue("second", "c");  // replaces
    r->addPostValue("1", "d");
    r->addPostValue("2", "d");  // adds
    r->addPostValue("+/ü~", "k&=");
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    auto got = last();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.get_header_value("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    // Space becomes %20, and &, =, +, / and ~ are percent-encoded too; ü goes as its UTF-8 bytes
    // %C3%BC.
    EXPECT_EQ(got.body, "a=1&b=x%20y&c=second&d=1&d=2&k%26%3D=%2B%2F%C3%BC%7E");
    EXPECT_EQ(got.get_param_value("k&="), "+/ü~");
}

TEST_F(FormTest, FilesMakeAMultipartBodyStreamedFromDisk) {
    TempDir dir;
    auto onDisk = dir.path() / "notes.txt";
    std::string disk(300000, 'n');
    writeFile(onDisk, disk);

    auto r = HttpFormDataRequest::requestWithURL(server.url("/form"));
    r->setPostValue("hello world", "status");
    // Data without a file name is sent as "file" with application/octet-stream.
    r->setData(Data{'P', 'N', 'G', 0, 1}, "photo");
    r->addData(Data{'z'}, "pic.png", "image/png", "extra");
    // For a file on disk, the part's file name comes from the path and the content type from the
    // .txt ending.
    r->addFile(onDisk.string(), "attachment");
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->description;
    EXPECT_EQ(r->postFormat(), MultipartFormDataPostFormat);  // switched from URL-encoded by the files
    EXPECT_TRUE(r->shouldStreamPostDataFromDisk());
    EXPECT_TRUE(std::filesystem::is_empty(Paths::tmp()));  // the body file is gone

    auto got = last();
    EXPECT_EQ(got.get_header_value("Content-Type"),
              "multipart/form-data; charset=utf-8; boundary=" + r->boundary());
    ASSERT_EQ(got.files.size(), 4u);
    auto status = got.get_file_value("status");
    EXPECT_EQ(status.content, "hello world");
    // A plain value is sent as a part with no file name.
    EXPECT_EQ(status.filename, "");
    auto photo = got.get_file_value("photo");
    EXPECT_EQ(photo.content, std::string("PNG\0\1", 5));
    EXPECT_EQ(photo.filename, "file");
    EXPECT_EQ(photo.content_type, "application/octet-stream");
    auto extra = got.get_file_value("extra");
    EXPECT_EQ(extra.filename, "pic.png");
    EXPECT_EQ(extra.content_type, "image/png");
    auto attachment = got.get_file_value("attachment");
    EXPECT_EQ(attachment.filename, "notes.txt");
    EXPECT_EQ(attachment.content_type, "text/plain");
    EXPECT_EQ(attachment.content, disk);
}

TEST_F(FormTest, EveryRequestHasItsOwnBoundary) {
    auto a = HttpFormDataRequest::requestWithURL(server.url("/form"));
    auto b = HttpFormDataRequest::requestWithURL(server.url("/form"));
    EXPECT_NE(a->boundary(), b->boundary());
    // A value that contains another request's boundary cannot end this one's parts.
    a->setPostValue("\r\n--" + b->boundary() + "\r\nnot a part", "text");
    a->setData(Data{'d'}, "file");
    a->startSynchronous();
    auto got = last();
    ASSERT_EQ(got.files.size(), 2u);
    // The value arrives intact as one part, and only two parts are found.
    EXPECT_EQ(got.get_file_value("text").content, "\r\n--" + b->boundary() + "\r\nnot a part");
}

// In names and file names, quotes, CR and LF become %22, %0D and %0A. In a content type, CR and LF
// are dropped, so the injected text stays inside the one header.
TEST_F(FormTest, NamesCannotBreakOutOfTheirPartHeader) {
    auto r = HttpFormDataRequest::requestWithURL(server.url("/form"));
    const std::string evilKey = "evil\"\r\nContent-Disposition: form-data; name=\"admin";
    r->setPostValue("1", evilKey);
    r->setData(Data{'x'}, "a\"\r\nX-Injected: yes.txt", "text/plain\r\nX-Other: 1", "upload");
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    auto got = last();
    EXPECT_EQ(got.files.size(), 2u);
    EXPECT_FALSE(got.has_file("admin"));
    EXPECT_TRUE(got.has_file("evil%22%0D%0AContent-Disposition: form-data; name=%22admin"));
    auto upload = got.get_file_value("upload");
    EXPECT_EQ(upload.filename, "a%22%0D%0AX-Injected: yes.txt");
    EXPECT_EQ(upload.content_type, "text/plainX-Other: 1");
    EXPECT_EQ(upload.content, "x");
}

// addFile checks the path at once: the request fails with code 6 and the delegate hears of the
// failure before any start.
TEST_F(FormTest, AMissingFileFailsTheRequestWithCode6) {
    auto r = HttpFormDataRequest::requestWithURL(server.url("/form"));
    RecordingDelegate d;
    r->setDelegate(&d);
    const std::string missing = "/nonexistent/quiven/file.bin";
    r->addFile(missing, "f");
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, 6);
    EXPECT_EQ(r->error()->description, "No file exists at " + missing);
    EXPECT_EQ(d.failed, 1);
    EXPECT_EQ(r->fileData().size(), 1u);  // the part is kept all the same
    r->startSynchronous();                 // a failed request does not run again
    EXPECT_EQ(d.started, 0);
    // The server never saw a request, so last() is still a default request with an empty method.
    EXPECT_EQ(last().method, "");

    auto folder = HttpFormDataRequest::requestWithURL(server.url("/form"));
    // A folder is not accepted as a file and fails with the same code 6.
    folder->addFile(Paths::tmp().string(), "f");
    ASSERT_TRUE(folder->error());
    EXPECT_EQ(folder->error()->code, 6);
}

// A 307 keeps the method and body. The server at /form receives both parts once, and the body file
// is gone by the end.
TEST_F(FormTest, ARedirectThatKeepsTheBodySendsItOnce) {
    server.server.Post("/moved", [](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        res.set_header("Location", "/form");
    });
    auto r = HttpFormDataRequest::requestWithURL(server.url("/moved"));
    r->setPostValue("1", "a");
    r->setData(Data{'f'}, "file");
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    EXPECT_EQ(r->redirectCount(), 1);
    auto got = last();
    EXPECT_EQ(got.files.size(), 2u);
    EXPECT_EQ(got.get_file_value("a").content, "1");
    EXPECT_TRUE(std::filesystem::is_empty(Paths::tmp()));  // the body file goes at the end
}

// With no values or files added, the appended bytes go out unchanged and no Content-Type header is
// added.
TEST_F(FormTest, WithoutValuesOrFilesTheRawBodyIsSent) {
    auto r = HttpFormDataRequest::requestWithURL(server.url("/form"));
    r->appendPostData("raw=body");
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    EXPECT_EQ(last().body, "raw=body");
    EXPECT_FALSE(last().has_header("Content-Type"));
}

}  // namespace
