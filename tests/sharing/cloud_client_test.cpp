// The cloud-storage session, REST client, requests and models against a loopback fake of the storage service that
// checks every OAuth signature with its own code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "CloudStorageFake.h"
#include "TestSupport.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "sharing/cloud/CloudRestClient.h"
#include "sharing/json/Json.h"

namespace cloud_client_test {
using namespace quiven;
using namespace quiven::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "ck-test-123";
constexpr const char* kSecret = "cs&test/secret";

MemoryKeychain& keychain() { return dynamic_cast<MemoryKeychain&>(Keychain::shared()); }

// Everything the client reports, in order.
class Recorder : public CloudRestClientDelegate, public CloudSessionDelegate {
public:
    std::vector<std::string> calls;
    std::optional<Error> error;
    std::optional<CloudAccountInfo> info;
    std::optional<CloudMetadata> metadata;
    std::vector<float> progress;
    std::string destination, source;
    int authorizationFailures = 0;

    void restClientDidLogin(CloudRestClient&) override { calls.push_back("login"); }
    void loginFailedWithError(CloudRestClient&, const Error& e) override { failed("loginFailed", e); }
    void loadedAccountInfo(CloudRestClient&, const CloudAccountInfo& i) override {
        calls.push_back("accountInfo");
        info = i;
    }
    void loadAccountInfoFailedWithError(CloudRestClient&, const Error& e) override { failed("accountInfoFailed", e); }
    void loadedMetadata(CloudRestClient&, const CloudMetadata& m) override {
        calls.push_back("metadata");
        metadata = m;
    }
    void metadataUnchangedAtPath(CloudRestClient&, const std::string& path) override {
        calls.push_back("unchanged " + path);
    }
    void loadMetadataFailedWithError(CloudRestClient&, const Error& e) override { failed("metadataFailed", e); }
    void createdFolder(CloudRestClient&, const CloudMetadata& m) override {
        calls.push_back("created " + m.path());
    }
    void createFolderFailedWithError(CloudRestClient&, const Error& e) override { failed("createFailed", e); }
    void loadedFile(CloudRestClient&, const std::string& d, const std::string& type, const std::string& eTag) override {
        calls.push_back("loaded " + type + " " + eTag);
        destination = d;
    }
    void loadFileFailedWithError(CloudRestClient&, const Error& e) override { failed("loadFailed", e); }
    void uploadedFile(CloudRestClient&, const std::string& d, const std::string& s) override {
        calls.push_back("uploaded");
        destination = d;
        source = s;
    }
    void uploadProgress(CloudRestClient&, float p, const std::string&, const std::string&) override {
        progress.push_back(p);
    }
    void uploadFileFailedWithError(CloudRestClient&, const Error& e, const std::string& s) override {
        failed("uploadFailed", e);
        source = s;
    }
    void sessionDidReceiveAuthorizationFailure(CloudSession&) override { ++authorizationFailures; }

    bool waitFor(std::size_t count, double seconds = 20) {
        return MainQueue::runUntil([&] { return calls.size() >= count; }, seconds);
    }

private:
    void failed(const std::string& what, const Error& e) {
        calls.push_back(what);
        error = e;
    }
};

class CloudClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        keychain().clear();
        UserDefaults::standardUserDefaults().removeObjectForKey(CloudSession::kSavedCredentialsKey);
        UserDefaults::standardUserDefaults().setString(CloudRestClient::kAPIHostKey, fake.host());
        UserDefaults::standardUserDefaults().setString(CloudRestClient::kContentHostKey, fake.host());
        fake.addAccount("ada@example.org", "p@ss word+1", "Ada Lovelace");
        session = std::make_shared<CloudSession>(kKey, kSecret);
        recorder = std::make_shared<Recorder>();
        session->setDelegate(recorder);
        client = std::make_unique<CloudRestClient>(session);
        client->setDelegate(recorder.get());
    }

    void link() {
        recorder->calls.clear();
        client->loginWithEmail("ada@example.org", "p@ss word+1");
        ASSERT_TRUE(recorder->waitFor(1));
        ASSERT_EQ(recorder->calls.back(), "login");
        recorder->calls.clear();
    }

    // Files the client left in the program's temporary folder.
    static std::vector<std::string> temporaryFiles() {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Paths::tmp(), ec)) out.push_back(e.path().filename().string());
        return out;
    }

    TempDir storage;
    CloudStorageFake fake{kKey, kSecret, storage.path() / "service"};
    std::shared_ptr<CloudSession> session;
    std::shared_ptr<Recorder> recorder;
    std::unique_ptr<CloudRestClient> client;
};

// A file of pseudo-random bytes written a chunk at a time (the test itself keeps no copy in memory).
fs::path makeFile(const fs::path& path, std::uint64_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::ofstream out(path, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    for (std::uint64_t written = 0; written < size; written += chunk.size()) {
        for (auto& c : chunk) c = static_cast<char>(random());
        out.write(chunk.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), size - written)));
    }
    return path;
}

bool sameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y || fs::file_size(a) != fs::file_size(b)) return false;
    std::vector<char> p(1 << 20), q(1 << 20);
    while (x && y) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
    }
    return true;
}

// Peak resident memory of this process in KiB since the last reset.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}
bool resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear);
}

}  // namespace

TEST_F(CloudClientTest, LinkReadAndUnlinkTheAccount) {
    // A wrong password links nothing; the service's "error" text reaches the delegate.
    client->loginWithEmail("ada@example.org", "wrong");
    ASSERT_TRUE(recorder->waitFor(1));
    EXPECT_EQ(recorder->calls.back(), "loginFailed");
    EXPECT_EQ(recorder->error->code, 403);
    EXPECT_EQ(recorder->error->domain, CloudErrorDomain);
    EXPECT_EQ(recorder->error->userInfo["error"].toString(), "Invalid email or password.");
    EXPECT_FALSE(session->isLinked());
    recorder->calls.clear();

    link();
    ASSERT_TRUE(session->isLinked());
    ASSERT_EQ(fake.tokens().size(), 1u);
    const auto tokens = fake.tokens();
    const auto& [token, issued] = *tokens.begin();
    EXPECT_EQ(session->credentialStore()->accessToken(), token);
    EXPECT_EQ(session->credentialStore()->accessTokenSecret(), issued.second);
    // The pair is in the keychain; the user defaults only say whose key it belongs to.
    auto items = keychain().items();
    EXPECT_EQ(items.size(), 2u);
    const std::string plist = readFile(UserDefaults::standardUserDefaults().file());
    EXPECT_EQ(plist.find(token), std::string::npos);
    EXPECT_EQ(plist.find(issued.second), std::string::npos);
    // The login went in a body: no address the service saw holds the password.
    for (const auto& seen : fake.server().seen()) EXPECT_EQ(seen.path.find("ss word"), std::string::npos);

    // The next start is linked without asking the service; another consumer key's start is not, and forgets it.
    const std::size_t before = fake.server().seen().size();
    EXPECT_TRUE(CloudSession(kKey, kSecret).isLinked());
    EXPECT_EQ(fake.server().seen().size(), before);

    client->loadAccountInfo();
    ASSERT_TRUE(recorder->waitFor(1));
    ASSERT_EQ(recorder->calls.back(), "accountInfo");
    EXPECT_EQ(recorder->info->displayName(), "Ada Lovelace");
    EXPECT_EQ(recorder->info->userId(), "12345");
    EXPECT_EQ(recorder->info->quota().totalConsumedBytes(), 5000000000LL);

    client->createFolder("/Quiven Web #1~");
    ASSERT_TRUE(recorder->waitFor(2));
    EXPECT_EQ(recorder->calls.back(), "created /Quiven Web #1~");
    EXPECT_TRUE(fs::is_directory(fake.stored("/Quiven Web #1~")));

    client->loadMetadata("/");
    ASSERT_TRUE(recorder->waitFor(3));
    ASSERT_EQ(recorder->calls.back(), "metadata");
    ASSERT_TRUE(recorder->metadata->contents());
    ASSERT_EQ(recorder->metadata->contents()->size(), 1u);
    EXPECT_EQ(recorder->metadata->contents()->front().path(), "/Quiven Web #1~");
    EXPECT_TRUE(recorder->metadata->contents()->front().isDirectory());
    ASSERT_FALSE(recorder->metadata->hash().empty());

    // Unchanged since that hash: only the unchanged callback.
    client->loadMetadata("/", recorder->metadata->hash());
    ASSERT_TRUE(recorder->waitFor(4));
    EXPECT_EQ(recorder->calls.back(), "unchanged /");
    MainQueue::runFor(0.2);
    EXPECT_EQ(recorder->calls.size(), 4u);
    EXPECT_EQ(fake.refused(), 0) << ::testing::PrintToString(fake.refusals());

    session->unlink();
    EXPECT_FALSE(session->isLinked());
    EXPECT_TRUE(keychain().items().empty());
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey(CloudSession::kSavedCredentialsKey));
    EXPECT_FALSE(CloudSession(kKey, kSecret).isLinked());

    // A link made for another consumer key is dropped at the next start.
    link();
    EXPECT_FALSE(CloudSession("another-key", kSecret).isLinked());
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey(CloudSession::kSavedCredentialsKey));
    EXPECT_FALSE(CloudSession(kKey, kSecret).isLinked());
}

TEST_F(CloudClientTest, ALargeUploadIsStreamedFromDisk) {
    link();
    constexpr std::uint64_t kSize = 50ull << 20;
    const fs::path source = makeFile(Paths::documents() / "big;report.bin", kSize, 7);
    // Paced so the upload lasts long enough for several progress reports.
    fake.slowUploads(true, 1u << 20);
    ASSERT_TRUE(resetPeakResident());
    const long baseline = peakResidentKiB();

    client->uploadFile("big;report.bin", "/Uploads/", source.string());
    ASSERT_TRUE(recorder->waitFor(1, 120)) << "no answer";
    ASSERT_EQ(recorder->calls.back(), "uploaded") << (recorder->error ? recorder->error->description : "");
    const long growthKiB = peakResidentKiB() - baseline;

    // The remote path keeps the name; the service got it with "-" for ";", signed so.
    EXPECT_EQ(recorder->destination, "/Uploads/big;report.bin");
    EXPECT_EQ(recorder->source, source.string());
    EXPECT_TRUE(sameBytes(source, fake.stored("/Uploads/big-report.bin")));
    EXPECT_EQ(fake.refused(), 0) << ::testing::PrintToString(fake.refusals());

    ASSERT_GE(recorder->progress.size(), 3u);
    EXPECT_TRUE(std::is_sorted(recorder->progress.begin(), recorder->progress.end()));
    EXPECT_GT(recorder->progress.front(), 0.0f);
    EXPECT_LE(recorder->progress.back(), 1.0f);
    EXPECT_GT(recorder->progress.back(), 0.9f);
    // Streamed: the 50 MB file never sits in memory (the service here stores it as it arrives).
    EXPECT_LT(growthKiB, 16 * 1024) << "peak memory grew by " << growthKiB << " KiB";
    // The body copy is gone.
    EXPECT_TRUE(temporaryFiles().empty()) << ::testing::PrintToString(temporaryFiles());
    fs::remove(source);
}

TEST_F(CloudClientTest, ACancelledUploadEndsQuietlyAndLeavesNothing) {
    link();
    const fs::path source = makeFile(Paths::documents() / "slow.bin", 8ull << 20, 3);
    fake.slowUploads(true);
    client->uploadFile("slow.bin", "/", source.string());
    ASSERT_TRUE(MainQueue::runUntil([&] { return !recorder->progress.empty() && fake.uploadsBegun() == 1; }, 20));
    client->cancelFileUpload(source.string());
    EXPECT_EQ(client->runningRequestCount(), 0u);
    EXPECT_TRUE(temporaryFiles().empty()) << ::testing::PrintToString(temporaryFiles());
    MainQueue::runFor(1.0);
    EXPECT_TRUE(recorder->calls.empty()) << ::testing::PrintToString(recorder->calls);
    EXPECT_FALSE(fs::exists(fake.stored("/slow.bin")));
    // A cancelled file load is not found by the upload's source, nor an upload by a path.
    client->cancelFileLoad("/slow.bin");
    fs::remove(source);
}

TEST_F(CloudClientTest, RefusalsAndBrokenRepliesAreErrors) {
    link();
    const fs::path source = makeFile(Paths::documents() / "small.txt", 1000, 5);

    // Each case: what the service does, the operation, the failure callback and the error code.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> run;
        const char* callback;
        int code;
        int authorizationFailures;
        std::string replyError;  // the "error" entry of the reply's JSON, carried in the error's user info
    };
    const std::vector<Case> cases = {
        {"metadata that is not JSON", [&] { fake.answerNextWithGarbage(); }, [&] { client->loadMetadata("/"); },
         "metadataFailed", 200, 0, ""},
        {"an upload reply that is not whole JSON", [&] { fake.answerNextWithGarbage(); },
         [&] { client->uploadFile("small.txt", "/", source.string()); }, "uploadFailed", 200, 0, ""},
        {"a missing source", [] {}, [&] { client->uploadFile("gone.txt", "/", (Paths::documents() / "gone.txt").string()); },
         "uploadFailed", kCloudErrorNoSource, 0, ""},
        {"a file that is not there", [] {}, [&] { client->loadFile("/nothing.txt", (Paths::documents() / "keep.txt").string()); },
         "loadFailed", 404, 0, "File not found"},
        {"a revoked token", [&] { fake.revokeTokens(); }, [&] { client->loadAccountInfo(); }, "accountInfoFailed", 401,
         1, "token unknown or revoked"},
        {"an upload with a revoked token", [] {}, [&] { client->uploadFile("small.txt", "/", source.string()); },
         "uploadFailed", 401, 2, "token unknown or revoked"},
    };
    writeFile(Paths::documents() / "keep.txt", "kept");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->calls.clear();
        recorder->error.reset();
        c.arrange();
        c.run();
        ASSERT_TRUE(recorder->waitFor(1));
        MainQueue::runFor(0.1);
        ASSERT_EQ(recorder->calls, std::vector<std::string>{c.callback});
        EXPECT_EQ(recorder->error->code, c.code);
        EXPECT_EQ(recorder->error->domain, CloudErrorDomain);
        EXPECT_EQ(recorder->authorizationFailures, c.authorizationFailures);
        EXPECT_EQ(recorder->error->userInfo["error"].toString(), c.replyError);
        EXPECT_TRUE(temporaryFiles().empty()) << ::testing::PrintToString(temporaryFiles());
    }
    // A failed load leaves the destination as it was; the session stays linked after a refusal.
    EXPECT_EQ(readFile(Paths::documents() / "keep.txt"), "kept");
    EXPECT_TRUE(session->isLinked());
    EXPECT_EQ(recorder->source, source.string());
    fs::remove(source);
}

TEST_F(CloudClientTest, AFileLoadReplacesItsDestinationOnlyWhenItArrives) {
    link();
    writeFile(fake.stored("/notes.txt"), "remote text");
    const fs::path destination = Paths::documents() / "notes.txt";
    writeFile(destination, "old text");
    client->loadFile("/notes.txt", destination.string());
    ASSERT_TRUE(recorder->waitFor(1));
    ASSERT_EQ(recorder->calls.back().rfind("loaded application/octet-stream \"r", 0), 0u) << recorder->calls.back();
    EXPECT_EQ(recorder->destination, destination.string());
    EXPECT_EQ(readFile(destination), "remote text");
    EXPECT_EQ(fs::status(destination).permissions() & fs::perms::others_read, fs::perms::none);
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST(CloudModels, RepliesBecomeValuesAndArchivesRestoreThem) {
    // The date is read the same whatever the user's language: the names are the service's, not the locale's.
    struct DateCase {
        const char* text;
        std::optional<double> seconds;
    };
    for (const DateCase& c : std::vector<DateCase>{{"Sat, 21 Aug 2010 22:31:20 +0000", 1282429880.0},
                                                   {"Sat, 21 Aug 2010 22:31:20 +0200", 1282422680.0},
                                                   {"Wed, 03 Jan 2024 07:05:09 -0130", 1704270909.0},
                                                   {"Sam, 21 Aoû 2010 22:31:20 +0000", std::nullopt},
                                                   {"21 Aug 2010 22:31:20", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        auto date = CloudMetadata::parseDate(c.text);
        ASSERT_EQ(date.has_value(), c.seconds.has_value());
        if (date) {
            EXPECT_EQ(date->secondsSince1970, *c.seconds);
        }
    }

    Dictionary file{{"bytes", 6000000000LL}, {"revision", 9000000000LL}, {"path", "/a.txt"}, {"is_dir", false},
                    {"thumb_exists", true}, {"modified", "Sat, 21 Aug 2010 22:31:20 +0000"}};
    Dictionary folder{{"path", "/"}, {"is_dir", true}, {"hash", "h1"}, {"contents", Array{Value(file)}}};
    Dictionary empty{{"path", "/e"}, {"is_dir", true}, {"contents", Array{}}};
    const CloudMetadata m = CloudMetadata::initWithDictionary(folder);
    ASSERT_TRUE(m.contents());
    EXPECT_EQ(m.contents()->front().totalBytes(), 6000000000LL);
    EXPECT_FALSE(m.contents()->front().contents()) << "a file has no contents";
    EXPECT_TRUE(CloudMetadata::initWithDictionary(empty).contents()->empty());

    // Archived into a property list and back.
    Dictionary archive;
    m.encodeWithCoder(archive);
    const CloudMetadata restored = CloudMetadata::initWithCoder(archive);
    ASSERT_TRUE(restored.contents());
    const CloudMetadata& child = restored.contents()->front();
    EXPECT_EQ(child.revision(), 9000000000LL);
    EXPECT_EQ(child.totalBytes(), 6000000000LL);
    EXPECT_TRUE(child.thumbnailExists());
    EXPECT_EQ(child.lastModifiedDate()->secondsSince1970, 1282429880.0);
    EXPECT_EQ(restored.hash(), "h1");

    const CloudAccountInfo info = CloudAccountInfo::initWithDictionary(
        {{"uid", 12345}, {"display_name", "A"}, {"quota_info", Dictionary{{"normal", 3000000000LL}, {"shared", 2000000000LL}}}});
    Dictionary infoArchive;
    info.encodeWithCoder(infoArchive);
    EXPECT_EQ(CloudAccountInfo::initWithCoder(infoArchive).userId(), "12345");
    EXPECT_EQ(CloudAccountInfo::initWithCoder(infoArchive).quota().totalConsumedBytes(), 5000000000LL);
}

// The quota's numbers are the service's: a sum past the range is held at its end, in a reply and in its archive.
TEST(CloudModels, AQuotaPastTheRangeIsHeldAtItsEnd) {
    const struct {
        const char* quota;
        std::int64_t consumed;
    } cases[] = {
        {"{\"normal\": 9223372036854775807, \"shared\": 1}", INT64_MAX},
        {"{\"normal\": 9223372036854775000, \"shared\": 9223372036854775000}", INT64_MAX},
        {"{\"normal\": 1e300, \"shared\": 1e300}", INT64_MAX},
        {"{\"normal\": -9223372036854775808, \"shared\": -1}", INT64_MIN},
        {"{\"normal\": 9223372036854775807, \"shared\": -7}", INT64_MAX - 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quota);
        auto reply = Json().objectWithString(std::string("{\"uid\": 1, \"quota_info\": ") + c.quota + "}");
        ASSERT_TRUE(reply && reply->isDictionary());
        const CloudAccountInfo info = CloudAccountInfo::initWithDictionary(reply->asDictionary());
        EXPECT_EQ(info.quota().totalConsumedBytes(), c.consumed);
        Dictionary archive;
        info.encodeWithCoder(archive);
        EXPECT_EQ(CloudAccountInfo::initWithCoder(archive).quota().totalConsumedBytes(), c.consumed);
    }
}

TEST(CloudPaths, PathsCompareAndEscapeByTheServiceRules) {
    // "Ä" precomposed and as A + combining diaeresis, in two cases.
    EXPECT_TRUE(isEqualToDropboxPath("/Photos/\xC3\x84rger", "/photos/A\xCC\x88rger"));
    EXPECT_FALSE(isEqualToDropboxPath("/Photos/a", "/Photos/b"));
    EXPECT_EQ(normalizedDropboxPath("/"), "");
    EXPECT_EQ(CloudRestClient::escapePath("/My Files/#1~;x/\xC3\xA4.txt"), "/My%20Files/%231%7E%3Bx/%C3%A4.txt");
}

}  // namespace cloud_client_test
