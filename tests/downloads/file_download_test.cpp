#include <gmock/gmock.h>

#include <filesystem>
#include <map>
#include <vector>

#include "DownloadTestSupport.h"
#include "platform/foundation/NotificationCenter.h"

using namespace quiven;
using namespace quiven::test;
namespace fs = std::filesystem;

namespace {

struct RecordingListener : FileDownloadListener {
    std::vector<std::string> names, finished;
    void updatedNameReceived(const std::string& n) override { names.push_back(n); }
    void downloadFinished(const std::string& p) override { finished.push_back(p); }
};

struct RecordingRow : FileDownloadRowView {
    int id = 0;
    std::vector<double> progress;
    double partial = 0, full = 0;
    int downloadID() const override { return id; }
    void updateProgressView(double p, double part, double whole) override {
        progress.push_back(p);
        partial = part;
        full = whole;
    }
};

TEST(FileDownloadNames, ResponseHeadersGiveTheName) {
    struct Case {
        std::string current;
        std::map<std::string, std::string> headers;
        std::optional<std::string> expected;
        std::string nameAfter;
    };
    const Case cases[] = {
        {"x", {{"Content-Disposition", "attachment; filename=\"report.pdf\""}}, "report.pdf", "x"},
        {"x", {{"Content-Disposition", "attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf"}}, "r%C3%A9sum%C3%A9.pdf", "x"},
        {"x", {{"Content-Disposition", "attachment; filename=a.pdf; size=12"}}, "a.pdf", "x"},
        {"x", {{"Content-Disposition", "attachment; filename=\"a;b.pdf\"; size=12"}}, "a;b.pdf", "x"},
        {"x", {{"Content-Disposition", "attachment; filename*=b.pdf"}}, "b.pdf", "x"},
        {"x", {{"Content-Disposition", "inline"}}, std::nullopt, "x"},
        {"page#top", {{"Content-Type", "text/html; charset=utf-8"}}, "pagetop.html", "pagetop"},
        {"file.php#x", {{"Content-Type", "text/html"}}, std::nullopt, "file.phpx"},
        {"data", {{"Content-Type", "application/zip"}}, std::nullopt, "data"},
    };
    for (const auto& c : cases) {
        FileDownload task;
        task.setName(c.current);
        HttpHeaders h(c.headers.begin(), c.headers.end());
        EXPECT_EQ(task.checkForBetterNameFromHeaders(h), c.expected) << c.current;
        EXPECT_EQ(task.name(), c.nameAfter);
    }
}

TEST(FileDownloadNames, NamesNeverLeaveTheFolder) {
    const std::pair<std::string, std::string> cases[] = {
        {"../../etc/passwd", "passwd"}, {"..\\..\\boot.ini", "boot.ini"}, {"..", "Untitled"},
        {".", "Untitled"},              {"", "Untitled"},                 {"a\nb\x7f.zip", "ab.zip"},
        {"dir/", "Untitled"},           {"plain.zip", "plain.zip"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(FileDownload::safeFileName(in), out) << in;
    std::string longName(300, 'n');
    std::string safe = FileDownload::safeFileName(longName + ".zip");
    EXPECT_LE(safe.size(), 255u);
    EXPECT_TRUE(safe.ends_with(".zip"));
}

TEST(FileDownloadNames, UntitledNamesComeFromTheAddress) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://host/dir/file?x=1", "file"},
        {"http://host/a/b.png#top", "b.png"},
        {"http://host/dir/", "dir"},
        {"http://user:secret@host:8080/", "host"},
        {"host/r%C3%A9sum%C3%A9.pdf", "r\xC3\xA9sum\xC3\xA9.pdf"},
        {"http://host/..%2F..%2Fetc%2Fpasswd", "passwd"},
        {"http://host/%0A", "Untitled"},
    };
    for (const auto& [address, name] : cases)
        EXPECT_EQ(FileDownload::createdNameForUntitledDownload(address), name) << address;
}

// A download started without a name (a link's or a picture's, from the page's menu) takes the name its reply gives,
// else the last part of its address as it is; ".html" only for a name without an extension whose reply is a page.
TEST_F(DownloadsTest, ADownloadWithoutANameTakesItsRepliesOrItsAddresssName) {
    const struct {
        std::string target, type, disposition, file;
    } cases[] = {
        {"/ads/banner.png", "image/png", "", "banner.png"},
        {"/files/report", "text/html; charset=utf-8", "", "report.html"},
        {"/files/page.php?id=3", "text/html", "", "page.php"},
        {"/files/data", "application/octet-stream", "", "data"},
        {"/files/my%20notes.txt", "text/plain", "", "my notes.txt"},
        {"/files/dir/", "text/html", "", "dir.html"},
        {"/get?id=7", "application/pdf", "attachment; filename=\"summary.pdf\"", "summary.pdf"},
        {"/files/cv", "text/html", "attachment; filename=\"cv.pdf\"", "cv.pdf"},
    };
    LoopbackHttpServer server;
    server.server().Get(".*", [&cases](const httplib::Request& req, httplib::Response& res) {
        for (const auto& c : cases)
            if (req.target == c.target) {
                if (!c.disposition.empty()) res.set_header("Content-Disposition", c.disposition);
                res.set_content("body of " + c.target, c.type);
                return;
            }
        res.status = 404;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto task = FileDownload::createAndStartFileDownload("", server.url(c.target));
        ASSERT_TRUE(waitForStatus(task, FileDownload::kFinished));
        EXPECT_EQ(task->name(), c.file);
        EXPECT_EQ(test::readFile(documents() / c.file), "body of " + c.target);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(documents()), fs::directory_iterator()), std::size(cases));
}

TEST_F(DownloadsTest, UniqueNamesSkipFilesAndUnfinishedTasks) {
    test::writeFile(documents() / "a.zip", "1");
    test::writeFile(documents() / "a(1).zip", "2");
    test::writeFile(documents() / "readme", "3");
    auto task = [](const std::string& name) {
        auto t = std::make_shared<FileDownload>();
        t->setName(name);
        t->renameIfExists();
        return t;
    };
    EXPECT_EQ(task("a.zip")->name(), "a(2).zip");
    EXPECT_EQ(task("readme")->name(), "readme(1)");
    EXPECT_EQ(task("new.zip")->name(), "new.zip");

    // A stored, unfinished task holds its name although its file does not exist yet.
    auto pending = task("b.zip");
    ASSERT_TRUE(pending->add());
    EXPECT_EQ(task("b.zip")->name(), "b(1).zip");
    pending->setStatus(FileDownload::kFinished);
    EXPECT_EQ(task("b.zip")->name(), "b.zip");
}

TEST_F(DownloadsTest, RowsKeepEveryFieldAndTheInsertNamesEachColumnOnce) {
    auto t = std::make_shared<FileDownload>();
    t->setName("a b.zip");
    t->setPath("http://127.0.0.1/a.zip");
    const std::string folder = (documents() / "some folder").string() + "/";
    t->setSavePath(folder);
    t->setSavedPageID(0);
    ASSERT_TRUE(t->add());
    ASSERT_GT(t->fileDownloadID(), 0);
    auto loaded = FileDownload::getFileDownloadData(t->fileDownloadID());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->status(), FileDownload::kQueued);
    EXPECT_EQ(loaded->savePath(), folder);

    t->setStatus(FileDownload::kPaused);
    t->setFile_size(5e9);  // beyond 32 bits
    t->setSize_downloaded(3e9);
    ASSERT_TRUE(t->update());
    loaded = FileDownload::getFileDownloadData(t->fileDownloadID());
    EXPECT_EQ(loaded->status(), FileDownload::kPaused);
    EXPECT_EQ(loaded->file_size(), 5e9);
    EXPECT_EQ(loaded->size_downloaded(), 3e9);
    EXPECT_EQ(loaded->name(), "a b.zip");
    EXPECT_EQ(loaded->path(), "http://127.0.0.1/a.zip");

    auto upload = std::make_shared<FileDownload>();
    upload->setName("up.txt");
    upload->setPath("/cloud");
    upload->setSavedPageID(FileDownload::kUploadRow);
    ASSERT_TRUE(upload->add());
    EXPECT_EQ(FileDownload::getPrimaryKeyFromPageId(FileDownload::kUploadRow)->fileDownloadID(),
              upload->fileDownloadID());
    EXPECT_EQ(FileDownload::getFileDownloads().front()->fileDownloadID(), upload->fileDownloadID());  // newest first
    FileDownload::clearDropBoxDownloads();
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(DownloadsTest, ADownloadCompletesIntoDocumentsUnderTheServersName) {
    LoopbackHttpServer server;
    StreamedFile file(server, "/get", patternBytes(300 * 1024), "application/octet-stream",
                      "attachment; filename=\"../../report.pdf\"");
    RecordingListener listener;
    auto task = std::make_shared<FileDownload>();
    task->createAndStartFileDownload("get", server.url("/get"), &listener);
    const int id = task->fileDownloadID();
    EXPECT_EQ(DownloadList::shared().activeFileDownloads().front(), task);
    ASSERT_TRUE(waitForStatus(task, FileDownload::kFinished));

    EXPECT_EQ(test::readFile(documents() / "report.pdf"), file.body());
    EXPECT_THAT(listener.names, testing::ElementsAre("report.pdf"));
    EXPECT_THAT(listener.finished, testing::ElementsAre((documents() / "report.pdf").string()));
    EXPECT_EQ(task->file_size(), 300 * 1024);
    EXPECT_EQ(rowCount(), 0);
    EXPECT_TRUE(DownloadList::shared().activeFileDownloads().empty());
    EXPECT_FALSE(fs::exists(Paths::library() / ("tempDL_" + std::to_string(id))));
    EXPECT_FALSE(fs::exists(Paths::library() / ("tempDL_" + std::to_string(id) + ".done")));
}

TEST_F(DownloadsTest, NamesAndAddressesOfNewDownloads) {
    LoopbackHttpServer server;
    server.serve("/a.zip", "zip", "application/zip");
    // The address without a scheme is fetched over http; the given name is decoded.
    const std::string noScheme = server.url("/a.zip").substr(7);
    auto task = FileDownload::createAndStartFileDownload("a%20b.zip", noScheme);
    EXPECT_EQ(task->path(), "http://" + noScheme);
    EXPECT_EQ(task->name(), "a b.zip");
    ASSERT_TRUE(waitForStatus(task, FileDownload::kFinished));
    EXPECT_EQ(test::readFile(documents() / "a b.zip"), "zip");
    EXPECT_EQ(FileDownload::createAndStartFileDownload("x", "HTTPS://127.0.0.1:1/x")->path(), "HTTPS://127.0.0.1:1/x");
}

TEST_F(DownloadsTest, TheSameNameTwiceNeverOverwrites) {
    LoopbackHttpServer server;
    StreamedFile one(server, "/one/a.zip", patternBytes(200 * 1024, 1));
    StreamedFile two(server, "/two/a.zip", patternBytes(100 * 1024, 2));
    one.holdAt(50 * 1024);
    auto first = FileDownload::createAndStartFileDownload("a.zip", server.url("/one/a.zip"));
    auto second = FileDownload::createAndStartFileDownload("a.zip", server.url("/two/a.zip"));
    EXPECT_EQ(first->name(), "a.zip");
    EXPECT_EQ(second->name(), "a(1).zip");
    ASSERT_TRUE(waitForStatus(second, FileDownload::kFinished));
    // Meanwhile someone puts a file under the first task's name: it is kept, the download takes another name.
    test::writeFile(documents() / "a.zip", "mine");
    one.release();
    ASSERT_TRUE(waitForStatus(first, FileDownload::kFinished));
    EXPECT_EQ(test::readFile(documents() / "a.zip"), "mine");
    EXPECT_EQ(test::readFile(documents() / "a(1).zip"), two.body());
    EXPECT_EQ(first->name(), "a(2).zip");
    EXPECT_EQ(test::readFile(documents() / "a(2).zip"), one.body());
}

TEST_F(DownloadsTest, AFolderOnAnotherFileSystemGetsTheFileAndAFailedPlacingLeavesNoPartialFile) {
    LoopbackHttpServer server;
    StreamedFile file(server, "/a.zip", patternBytes(400 * 1024));
    test::OtherFileSystemDir other(Paths::library());
    // Documents on another file system than Library, where the partial file lives: through a link, as a home folder
    // may have it.
    if (other.available()) {
        const fs::path folder = documents();
        fs::remove_all(folder);
        fs::create_directory_symlink(other.path(), folder);
    }
    // A folder that cannot be made: its parent is a file.
    test::writeFile(documents() / "plain", "x");
    struct Case {
        const char* what;
        fs::path folder;
        int status;
    };
    std::vector<Case> cases{{"a folder that cannot be made", documents() / "plain" / "sub", FileDownload::kFailed}};
    if (other.available())
        cases.push_back({"a folder on another file system", documents() / "elsewhere", FileDownload::kFinished});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto task = FileDownload::createAndStartFileDownload("a.zip", server.url("/a.zip"));
        task->setSavePath(c.folder.string() + "/");  // the file is placed on the main thread, after this
        ASSERT_TRUE(waitForStatus(task, c.status));
        if (c.status == FileDownload::kFinished) {
            EXPECT_EQ(test::readFile(c.folder / "a.zip"), file.body());
        }
        for (const auto& entry : fs::directory_iterator(Paths::library())) {
            EXPECT_EQ(entry.path().filename().string().rfind("tempDL_", 0), std::string::npos) << entry.path();
        }
    }
}

TEST_F(DownloadsTest, HttpErrorsFailAndKeepTheRowAndThePartialFile) {
    LoopbackHttpServer server;
    server.server().Get("/missing.zip", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<html>not here</html>", "text/html");
    });
    auto task = FileDownload::createAndStartFileDownload("missing.zip", server.url("/missing.zip"));
    ASSERT_TRUE(waitForStatus(task, FileDownload::kFailed));
    EXPECT_EQ(storedStatus(task->fileDownloadID()), FileDownload::kFailed);
    EXPECT_FALSE(fs::exists(documents() / "missing.zip"));
    EXPECT_FALSE(fs::exists(documents() / "missing.zip.html"));
    EXPECT_EQ(task->name(), "missing.zip");
    EXPECT_EQ(DownloadList::shared().activeFileDownloads().size(), 1u);

    // A resume the server refuses (416) fails too and leaves the partial as it was.
    server.server().Get("/r.zip", [](const httplib::Request& req, httplib::Response& res) {
        if (req.has_header("Range")) {
            res.status = 416;
            res.set_content("range error", "text/plain");
        } else {
            res.set_content("unused", "application/zip");
        }
    });
    auto resumed = std::make_shared<FileDownload>();
    resumed->setName("r.zip");
    resumed->setPath(server.url("/r.zip"));
    resumed->setValidator("\"p1\"");  // the partial's version: only then is it resumed
    ASSERT_TRUE(resumed->add());
    test::writeFile(resumed->tempFileSavePath(), "partial");
    resumed->startDownload();
    ASSERT_TRUE(waitForStatus(resumed, FileDownload::kFailed));
    EXPECT_EQ(test::readFile(resumed->tempFileSavePath()), "partial");
    EXPECT_FALSE(fs::exists(documents() / "r.zip"));
}

TEST_F(DownloadsTest, ConnectionFailuresAndCancelsHaveTheirStatus) {
    const int port = LoopbackHttpServer::unusedPort();
    auto refused = FileDownload::createAndStartFileDownload("x.zip", "http://127.0.0.1:" + std::to_string(port) + "/x");
    ASSERT_TRUE(waitForStatus(refused, FileDownload::kConnectionFailure));
    EXPECT_EQ(storedStatus(refused->fileDownloadID()), FileDownload::kConnectionFailure);

    // Stopped after its request failed on the network thread, before the main loop heard of it: stopped all the same.
    auto late = FileDownload::createAndStartFileDownload("late.zip", "http://127.0.0.1:" + std::to_string(port) + "/x");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    late->stopDownload();
    EXPECT_EQ(late->status(), FileDownload::kPaused);
    EXPECT_EQ(storedStatus(late->fileDownloadID()), FileDownload::kPaused);
    MainQueue::runUntil([] { return false; }, 0.5);
    EXPECT_EQ(late->status(), FileDownload::kPaused) << "the late report changes nothing";

    // A server that stops sending: the transfer is retried three times, then the task has timed out.
    LoopbackHttpServer server;
    StreamedFile file(server, "/slow.bin", patternBytes(64 * 1024));
    file.holdAt(1024);
    const double previous = HttpRequest::defaultTimeOutSeconds();
    HttpRequest::setDefaultTimeOutSeconds(0.5);
    auto slow = FileDownload::createAndStartFileDownload("slow.bin", server.url("/slow.bin"));
    HttpRequest::setDefaultTimeOutSeconds(previous);
    ASSERT_TRUE(waitForStatus(slow, FileDownload::kTimedOut, 20));
    EXPECT_EQ(storedStatus(slow->fileDownloadID()), FileDownload::kTimedOut);
    EXPECT_EQ(server.seen("/slow.bin").size(), 4u);
    file.cut();

    // A cancel pauses.
    auto cancelled = FileDownload::createAndStartFileDownload("c.bin", server.url("/slow.bin"));
    cancelled->stopDownload();
    EXPECT_EQ(cancelled->status(), FileDownload::kPaused);
}

// Pausing and resuming moves the task through 0, 3, 4, 3, 1, and the resumed transfer asks only for the rest.
TEST_F(DownloadsTest, PauseAndResumeGiveAByteIdenticalFile) {
    LoopbackHttpServer server;
    StreamedFile file(server, "/big.bin", patternBytes(1024 * 1024));
    file.holdAt(400 * 1024);

    auto task = std::make_shared<FileDownload>();
    task->setName("big.bin");
    task->setPath(server.url("/big.bin"));
    ASSERT_TRUE(task->add());
    std::vector<int> statuses{storedStatus(task->fileDownloadID())};
    DownloadList::shared().insertFirst(task);
    task->startDownload();
    statuses.push_back(storedStatus(task->fileDownloadID()));

    // Paused before the main loop has heard of the response's headers: the resume still names their version.
    for (int i = 0; i < 1500 && sizeOf(task->tempFileSavePath()) != 400 * 1024; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(sizeOf(task->tempFileSavePath()), 400u * 1024);
    task->stopDownload();  // the screen's pause
    task->setStatus(FileDownload::kPaused);
    task->update();
    statuses.push_back(storedStatus(task->fileDownloadID()));
    file.release();

    auto row = std::make_shared<RecordingRow>();
    row->id = task->fileDownloadID();
    task->setCallBack(row);
    ASSERT_TRUE(DownloadList::shared().restartDownload(task->fileDownloadID()));
    statuses.push_back(storedStatus(task->fileDownloadID()));
    ASSERT_TRUE(waitForStatus(task, FileDownload::kFinished));
    statuses.push_back(task->status());

    EXPECT_THAT(statuses, testing::ElementsAre(0, 3, 4, 3, 1));
    EXPECT_EQ(test::readFile(documents() / "big.bin"), file.body());
    EXPECT_THAT(file.startOffsets(), testing::ElementsAre(0u, 400u * 1024));
    EXPECT_EQ(server.seen("/big.bin").back().header("If-Range"), "\"v1\"");
    ASSERT_FALSE(row->progress.empty());
    EXPECT_EQ(row->full, 1024.0 * 1024);
}

// The server cuts the connection: the task fails with its partial file, and a retry continues from there.
TEST_F(DownloadsTest, ACutConnectionResumesOnRetry) {
    LoopbackHttpServer server;
    StreamedFile file(server, "/cut.bin", patternBytes(512 * 1024, 7));
    file.holdAt(300 * 1024);
    auto task = FileDownload::createAndStartFileDownload("cut.bin", server.url("/cut.bin"));
    ASSERT_TRUE(MainQueue::runUntil([&] { return file.isHeld(); }, 15));
    ASSERT_TRUE(MainQueue::runUntil([&] { return sizeOf(task->tempFileSavePath()) == 300 * 1024; }, 15));
    file.cut();
    ASSERT_TRUE(MainQueue::runUntil([&] { return task->status() != FileDownload::kDownloading; }, 15));
    EXPECT_THAT(task->status(), testing::AnyOf(FileDownload::kConnectionFailure, FileDownload::kFailed));
    EXPECT_EQ(sizeOf(task->tempFileSavePath()), 300u * 1024);

    ASSERT_TRUE(DownloadList::shared().restartDownload(task->fileDownloadID()));
    ASSERT_TRUE(waitForStatus(task, FileDownload::kFinished));
    EXPECT_EQ(test::readFile(documents() / "cut.bin"), file.body());
    EXPECT_EQ(file.startOffsets().back(), 300u * 1024);
}

// The program goes to the background and ends mid-transfer; the next start picks the download up again.
TEST_F(DownloadsTest, ADownloadSurvivesARestart) {
    LoopbackHttpServer server;
    StreamedFile file(server, "/r.bin", patternBytes(700 * 1024, 3));
    file.holdAt(256 * 1024);
    auto task = FileDownload::createAndStartFileDownload("r.bin", server.url("/r.bin"));
    const int id = task->fileDownloadID();
    ASSERT_TRUE(MainQueue::runUntil([&] { return sizeOf(task->tempFileSavePath()) == 256 * 1024; }, 15));

    DownloadList::shared().stopAllDownloads();
    EXPECT_EQ(storedStatus(id), FileDownload::kStoppedInBackground);
    // The program ends: nothing of it stays in memory but the database file and the partial file.
    task.reset();
    DownloadList::shared().clear();
    DataBase::finalizeStatements();
    file.release();

    DownloadList::shared().loadStoredDownloads();
    ASSERT_EQ(DownloadList::shared().activeFileDownloads().size(), 1u);
    auto again = DownloadList::shared().activeFileDownloads().front();
    EXPECT_EQ(again->fileDownloadID(), id);
    EXPECT_EQ(again->status(), FileDownload::kDownloading);
    ASSERT_TRUE(waitForStatus(again, FileDownload::kFinished));
    EXPECT_EQ(test::readFile(documents() / "r.bin"), file.body());
    EXPECT_EQ(file.startOffsets().back(), 256u * 1024);
}

// The file changes on the server while the program is not running, the program having ended right after the head
// (before its main loop heard of it): the resume names the stored version, and the file is the server's current one.
TEST_F(DownloadsTest, AFileChangedAcrossARestartIsDownloadedAnew) {
    LoopbackHttpServer server;
    StreamedFile file(server, "/c.bin", patternBytes(600 * 1024, 5));
    file.holdAt(200 * 1024);
    auto task = FileDownload::createAndStartFileDownload("c.bin", server.url("/c.bin"));
    for (int i = 0; i < 1500 && sizeOf(task->tempFileSavePath()) != 200 * 1024; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(sizeOf(task->tempFileSavePath()), 200u * 1024);
    DownloadList::shared().stopAllDownloads();
    task.reset();
    DownloadList::shared().clear();
    DataBase::finalizeStatements();
    file.cut();
    ASSERT_TRUE(MainQueue::runUntil([&] { return !file.isHeld(); }, 15));
    const std::string newer = patternBytes(500 * 1024, 9);
    file.replace(newer, "\"v2\"");

    DownloadList::shared().loadStoredDownloads();
    ASSERT_EQ(DownloadList::shared().activeFileDownloads().size(), 1u);
    auto again = DownloadList::shared().activeFileDownloads().front();
    ASSERT_TRUE(waitForStatus(again, FileDownload::kFinished));
    EXPECT_EQ(test::readFile(documents() / "c.bin"), newer);
    auto seen = server.seen("/c.bin");
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[1].header("Range"), "bytes=204800-");
    EXPECT_EQ(seen[1].header("If-Range"), "\"v1\"");
}

// A server that ignores If-Range and names no version in its partial replies, the file changed on it between the
// first part and the resume: the whole size stored with the task tells the versions apart, and the file starts over
// instead of being spliced from both. Paused and resumed, and across a restart.
TEST_F(DownloadsTest, AResumeNamingNoVersionStartsOverWhenTheWholeSizeChanged) {
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "across a restart" : "paused and resumed");
        const std::string name = restart ? "restarted.bin" : "paused.bin";
        LoopbackHttpServer server;
        StreamedFile file(server, "/" + name, patternBytes(600 * 1024, 5));
        file.nameNoVersionInPartialReplies();
        file.holdAt(200 * 1024);
        auto task = FileDownload::createAndStartFileDownload(name, server.url("/" + name));
        const int id = task->fileDownloadID();
        ASSERT_TRUE(MainQueue::runUntil([&] { return sizeOf(task->tempFileSavePath()) == 200 * 1024; }, 15));
        ASSERT_TRUE(MainQueue::runUntil([&] { return file.isHeld(); }, 15));
        if (restart) {
            DownloadList::shared().stopAllDownloads();
            task.reset();
            DownloadList::shared().clear();
            DataBase::finalizeStatements();
        } else {
            task->stopDownload();
        }
        EXPECT_EQ(FileDownload::getFileDownloadData(id)->file_size(), 600.0 * 1024) << "stored with the row";
        file.cut();
        ASSERT_TRUE(MainQueue::runUntil([&] { return !file.isHeld(); }, 15));
        const std::string newer = patternBytes(500 * 1024, 9);
        file.replace(newer, "\"v2\"");

        if (restart) {
            DownloadList::shared().loadStoredDownloads();
            ASSERT_EQ(DownloadList::shared().activeFileDownloads().size(), 1u);
            task = DownloadList::shared().activeFileDownloads().front();
        } else {
            ASSERT_TRUE(DownloadList::shared().restartDownload(id));
        }
        ASSERT_TRUE(waitForStatus(task, FileDownload::kFinished));
        EXPECT_TRUE(test::readFile(documents() / name) == newer) << "the file as the server has it now, unspliced";
        auto seen = server.seen("/" + name);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[1].header("Range"), "bytes=204800-");  // asked for the rest, got another version's
        EXPECT_EQ(seen[1].header("If-Range"), "\"v1\"");
        EXPECT_EQ(seen[2].header("Range"), "");
        DownloadList::shared().clear();
    }
}

// A database of an earlier release has a downloads table without the validator column: it gains one, and its
// partial files, of no known version, start over.
TEST_F(DownloadsTest, AnEarlierTableGainsTheValidatorAndItsPartialFilesStartOver) {
    LoopbackHttpServer server;
    StreamedFile file(server, "/old.bin", patternBytes(300 * 1024, 4));
    DataBase::finalizeStatements();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(DataBase::getDBPath().c_str(), &db), SQLITE_OK);
        const std::string sql =
            "DROP TABLE downloads; CREATE TABLE \"downloads\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
            "\"savedPageID\" INTEGER, \"name\" VARCHAR NOT NULL, \"path\" VARCHAR NOT NULL, \"status\" INTEGER, "
            "size double, size_downloaded double, savePath VARCHAR); INSERT INTO downloads VALUES(1, 0, 'old.bin', '" +
            server.url("/old.bin") + "', 3, 307200, 1000, '" + documents().string() + "/')";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    test::writeFile(Paths::library() / "tempDL_1", std::string(1000, 'x'));  // of some older version

    DownloadList::shared().loadStoredDownloads();
    ASSERT_EQ(DownloadList::shared().activeFileDownloads().size(), 1u);
    auto task = DownloadList::shared().activeFileDownloads().front();
    ASSERT_TRUE(waitForStatus(task, FileDownload::kFinished));
    EXPECT_EQ(test::readFile(documents() / "old.bin"), file.body());
    EXPECT_EQ(server.seen("/old.bin").back().header("Range"), "");

    auto stored = std::make_shared<FileDownload>();
    stored->setName("n.bin");
    stored->setValidator("\"kept\"");
    ASSERT_TRUE(stored->add());
    EXPECT_EQ(FileDownload::getFileDownloadData(stored->fileDownloadID())->validator(), "\"kept\"");
}

// Stored rows are outside input: only a plain file name in the downloads folder (or a folder inside it) is resumed at
// start-up; any other row goes, and nothing is written outside the folder. Start-up ends whatever the rows hold.
TEST_F(DownloadsTest, StoredRowsOutsideTheDownloadsFolderAreDropped) {
    LoopbackHttpServer server;
    server.server().Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("ETag", "\"s\"");
        res.set_content("body of " + req.path, "application/octet-stream");
    });
    const std::string docs = documents().string() + "/";
    fs::create_directories(documents() / "sub");
    test::writeFile(documents() / "e.bin", "already here");
    // Links are judged by where they point: one leaving Documents is no folder of it, one inside it is.
    const fs::path outside = documents().parent_path() / "outside";
    fs::create_directories(outside / "deeper");
    fs::create_directory_symlink(outside, documents() / "out");
    fs::create_directory_symlink(documents() / "sub", documents() / "in");
    struct Row {
        std::string name, folder;
        bool kept;
    } rows[] = {
        {"a.bin", docs, true},
        {"b.bin", "", true},
        {"c.bin", docs + "sub/", true},
        {"../outside.txt", docs, false},
        {"x/y.txt", docs, false},
        {"back\\slash.txt", docs, false},
        {"..", docs, false},
        {"", docs, false},
        {"line\nbreak.txt", docs, false},
        {"d.bin", docs + "../", false},
        {"e.bin", docs + std::string("\0zzz/", 5), false},
        {"f.bin", "/tmp/elsewhere/", false},
        {"g.bin", documents().string(), false},
        {"h.bin", "relative/", false},
        {"i.bin", docs + "out/", false},
        {"j.bin", docs + "out/deeper/", false},
        {"k.bin", docs + "out/new/", false},
        {"l.bin", docs + "in/", true},
    };
    {
        DataBase::Session db;
        for (const auto& r : rows) {
            Statement st(db.handle(), "INSERT INTO downloads(name,path,status,size,size_downloaded,savePath,"
                                      "savedPageID) VALUES(?, ?, 3, 0, 0, ?, 0)");
            st.bindText(1, r.name).bindText(2, server.url("/" + std::to_string(&r - rows))).bindText(3, r.folder);
            ASSERT_TRUE(st.stepDone());
        }
    }
    DownloadList::shared().loadStoredDownloads();
    std::vector<std::string> loaded;
    for (const auto& task : DownloadList::shared().activeFileDownloads()) loaded.push_back(task->name());
    EXPECT_THAT(loaded, testing::ElementsAre("l.bin", "c.bin", "b.bin", "a.bin"));  // newest first
    EXPECT_EQ(rowCount(), 4);
    ASSERT_TRUE(MainQueue::runUntil([] { return DownloadList::shared().activeFileDownloads().empty(); }, 15));
    EXPECT_EQ(test::readFile(documents() / "a.bin"), "body of /0");
    EXPECT_EQ(test::readFile(documents() / "b.bin"), "body of /1");
    EXPECT_EQ(test::readFile(documents() / "sub" / "c.bin"), "body of /2");
    EXPECT_EQ(test::readFile(documents() / "sub" / "l.bin"), "body of /17");
    EXPECT_TRUE(fs::is_empty(outside / "deeper"));
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(documents().parent_path() / "outside.txt"));
    EXPECT_EQ(test::readFile(documents() / "e.bin"), "already here");

    // The path the system would see always exists: the numbering gives up instead of going on for ever.
    FileDownload held;
    held.setName("e.bin");
    held.setSavePath(docs + std::string("\0zzz/", 5));
    EXPECT_FALSE(held.renameIfExists());
}

// A folder that was sound when chosen or loaded and became a link out of Documents meanwhile gets nothing: the file
// is judged again where it lands, a download fails and a saved page is not written.
TEST_F(DownloadsTest, AFolderSwappedForALinkOutOfDocumentsGetsNoFile) {
    LoopbackHttpServer server;
    StreamedFile file(server, "/late.bin", patternBytes(300 * 1024, 2));
    file.holdAt(100 * 1024);
    const fs::path outside = documents().parent_path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(documents() / "swapped");

    auto task = std::make_shared<FileDownload>();
    task->setName("late.bin");
    task->setPath(server.url("/late.bin"));
    task->setSavePath((documents() / "swapped").string() + "/");
    ASSERT_TRUE(task->add());
    DownloadList::shared().insertFirst(task);
    task->startDownload();
    ASSERT_TRUE(MainQueue::runUntil([&] { return file.isHeld(); }, 15));
    fs::remove(documents() / "swapped");
    fs::create_directory_symlink(outside, documents() / "swapped");
    file.release();
    ASSERT_TRUE(waitForStatus(task, FileDownload::kFailed));
    EXPECT_FALSE(fs::exists(outside / "late.bin"));
    EXPECT_FALSE(fs::exists(task->tempFileSavePath() + ".done"));

    // A page saved into a folder that leads out, one that does not exist yet among them.
    for (const std::string folder : {"swapped/", "swapped/new/"}) {
        SCOPED_TRACE(folder);
        FileDownload page;
        page.setName("page.html");
        page.setSavePath(documents().string() + "/" + folder);
        EXPECT_FALSE(page.storeCurrentWebPage(std::string("<p>saved</p>")));
    }
    EXPECT_TRUE(fs::is_empty(outside));
    // Through a link that stays inside Documents it is written.
    fs::create_directories(documents() / "real");
    fs::create_directory_symlink(documents() / "real", documents() / "alias");
    FileDownload page;
    page.setName("page.html");
    page.setSavePath((documents() / "alias").string() + "/");
    EXPECT_TRUE(page.storeCurrentWebPage(std::string("<p>saved</p>")));
    EXPECT_TRUE(fs::exists(documents() / "real" / "page.html"));
}

TEST_F(DownloadsTest, RemovingAPausedTaskDeletesItsRowAndPartialFile) {
    auto task = std::make_shared<FileDownload>();
    task->setName("p.zip");
    task->setPath("http://127.0.0.1:1/p.zip");
    ASSERT_TRUE(task->add());
    task->setStatus(FileDownload::kPaused);
    test::writeFile(task->tempFileSavePath(), "part");
    ASSERT_TRUE(task->remove());
    EXPECT_EQ(rowCount(), 0);
    EXPECT_FALSE(fs::exists(task->tempFileSavePath()));
}

TEST_F(DownloadsTest, ProgressReachesOnlyTheRowShowingTheTask) {
    auto task = std::make_shared<FileDownload>();
    task->setName("q.zip");
    ASSERT_TRUE(task->add());
    task->setSize_downloaded(7);
    task->setProgress(0.5f);  // no row
    EXPECT_EQ(task->size_downloaded(), 7);

    auto row = std::make_shared<RecordingRow>();
    row->id = task->fileDownloadID() + 1;  // the row shows another task now
    task->setCallBack(row);
    task->setProgress(0.5f);
    EXPECT_TRUE(row->progress.empty());
    row->id = task->fileDownloadID();
    task->setProgress(0.25f);  // an upload-style task without a request: only the bar moves
    EXPECT_THAT(row->progress, testing::ElementsAre(0.25));
    row.reset();
    task->setProgress(0.75f);  // the row is gone: nothing happens
}

TEST_F(DownloadsTest, StaleTemporaryFilesAreRemoved) {
    auto task = std::make_shared<FileDownload>();
    task->setName("keep.zip");
    ASSERT_TRUE(task->add());
    test::writeFile(task->tempFileSavePath(), "mine");
    test::writeFile(Paths::library() / "tempDL_999", "stale");
    test::writeFile(Paths::library() / "other", "other");
    FileDownload::deleteOldTempDownloads();
    EXPECT_TRUE(fs::exists(task->tempFileSavePath()));
    EXPECT_FALSE(fs::exists(Paths::library() / "tempDL_999"));
    EXPECT_TRUE(fs::exists(Paths::library() / "other"));
}

TEST_F(DownloadsTest, SavedPagesGetTheirOwnPartialFiles) {
    FileDownload a, b;
    EXPECT_NE(a.tempFileSavePath(), b.tempFileSavePath());

    struct Page : CurrentPageSource {
        std::string pageSource() override { return "<html>é</html>"; }
        std::optional<Data> savePageData() override { return Data{'a', 'r', 'c'}; }
    } page;
    auto task = std::make_shared<FileDownload>();
    task->setName("saved");
    task->setPath("http://127.0.0.1:1/saved");
    int reloads = 0;
    NotificationCenter::defaultCenter().addObserver(this, "reloadSavedPagesTable", [&](const Notification&) {
        EXPECT_TRUE(MainQueue::isMainThread());
        ++reloads;
    });
    task->storeCurrentWebPage(page);
    ASSERT_TRUE(MainQueue::runUntil([&] { return reloads == 1; }, 10));
    NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(test::readFile(documents() / "saved.webarchive"), "arc");
    EXPECT_EQ(task->status(), FileDownload::kFinished);

    auto source = std::make_shared<FileDownload>();
    source->setName("src.html");
    ASSERT_TRUE(source->storeCurrentWebPage(std::string("<p>é</p>")));
    const std::string bytes = test::readFile(documents() / "src.html");
    EXPECT_EQ(bytes.size(), 2u + 2 * 8);  // mark and eight UTF-16 units
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
}

// A page title or a server's name as long as a file name may be: numbering it and saving it as an archive keep
// the name within the file system's limit (and the extension), so the file can be written.
TEST_F(DownloadsTest, LongNamesStayWithinTheLimitWhenNumberedOrSavedAsAnArchive) {
    const std::string full = std::string(251, 'n') + ".zip";
    test::writeFile(documents() / full, "1");
    auto numbered = std::make_shared<FileDownload>();
    numbered->setName(full);
    numbered->renameIfExists();
    EXPECT_EQ(numbered->name(), std::string(248, 'n') + "(1).zip");
    test::writeFile(documents() / numbered->name(), "2");
    numbered->setName(full);
    numbered->renameIfExists();
    EXPECT_EQ(numbered->name(), std::string(248, 'n') + "(2).zip");

    struct Page : CurrentPageSource {
        std::string pageSource() override { return "<html></html>"; }
        std::optional<Data> savePageData() override { return Data{'a', 'r', 'c'}; }
    } page;
    std::string title;
    for (int i = 0; i < 83; ++i) title += "\u4E2D";
    auto task = std::make_shared<FileDownload>();
    task->setName(title);
    task->setPath("http://127.0.0.1:1/long");
    bool reloaded = false;
    NotificationCenter::defaultCenter().addObserver(this, "reloadSavedPagesTable", [&](const Notification&) { reloaded = true; });
    task->storeCurrentWebPage(page);
    ASSERT_TRUE(MainQueue::runUntil([&] { return reloaded; }, 10));
    NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(task->name(), title.substr(0, 243) + ".webarchive");
    EXPECT_EQ(test::readFile(documents() / task->name()), "arc");
}

}  // namespace
