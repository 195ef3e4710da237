#include <gmock/gmock.h>
#include <fcntl.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "store/ZipArchive.h"

using namespace quiven;
using testing::ElementsAre;
using testing::IsEmpty;
namespace fs = std::filesystem;

namespace {

// Archives for the reader are written with minizip directly, so that names, methods and damage are under the
// test's control rather than the writer's.
class ArchiveBuilder {
public:
    explicit ArchiveBuilder(const fs::path& file) : zip_(zipOpen64(file.c_str(), APPEND_STATUS_CREATE)) {
        EXPECT_NE(zip_, nullptr);
    }
    ~ArchiveBuilder() { close(); }

    static tm_zip time(unsigned year, unsigned month1, unsigned day, unsigned h, unsigned m, unsigned s) {
        return tm_zip{s, m, h, day, month1 - 1, year};
    }

    ArchiveBuilder& add(const std::string& name, const std::string& data, const char* password = nullptr,
                        tm_zip when = time(2021, 3, 4, 5, 6, 8)) {
        zip_fileinfo info{};
        info.tmz_date = when;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        EXPECT_EQ(zipOpenNewFileInZip3_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                          Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                          password, crc, 0),
                  ZIP_OK);
        EXPECT_EQ(zipWriteInFileInZip(zip_, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
        EXPECT_EQ(zipCloseFileInZip(zip_), ZIP_OK);
        return *this;
    }

    // An entry whose stored bytes, size and CRC are taken as given (method 0 stored, 8 deflated).
    ArchiveBuilder& addRaw(const std::string& name, int method, const std::string& bytes, uLong uncompressedSize,
                           uLong crc) {
        zip_fileinfo info{};
        info.tmz_date = time(2021, 3, 4, 5, 6, 8);
        EXPECT_EQ(zipOpenNewFileInZip2_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                          Z_DEFAULT_COMPRESSION, 1, 0),
                  ZIP_OK);
        EXPECT_EQ(zipWriteInFileInZip(zip_, bytes.data(), static_cast<unsigned>(bytes.size())), ZIP_OK);
        EXPECT_EQ(zipCloseFileInZipRaw64(zip_, uncompressedSize, crc), ZIP_OK);
        return *this;
    }

    void close() {
        if (zip_) {
            EXPECT_EQ(zipClose(zip_, nullptr), ZIP_OK);
        }
        zip_ = nullptr;
    }

private:
    zipFile zip_;
};

uLong crcOf(const std::string& data) {
    return crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
}

std::string rawDeflate(const std::string& data) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Varied bytes (NULs included) over several read chunks.
std::string binaryData(std::size_t size) {
    std::string data(size, '\0');
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = static_cast<char>((x >> 16) % 7 == 0 ? 0 : x >> 24);
    }
    return data;
}

// Every path below `root`, folders with a trailing "/": shows stray and temporary files too.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> paths;
    if (!fs::exists(root)) return paths;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        if (e.is_directory() && !e.is_symlink()) rel += '/';
        paths.insert(rel);
    }
    return paths;
}

std::tm localModificationTime(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    return tm;
}

std::string describe(const std::tm& tm) {
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

class RecordingDelegate : public ZipArchiveDelegate {
public:
    bool answer = true;
    std::vector<std::string> asked;
    std::vector<std::string> messages;
    bool OverWriteOperation(const std::string& path) override {
        asked.push_back(path);
        return answer;
    }
    void ErrorMessage(const std::string& message) override { messages.push_back(message); }
};

// Opens, extracts and closes, as the downloads screen does.
bool unzip(const fs::path& archive, const fs::path& folder, const std::string& password = "",
           RecordingDelegate* delegate = nullptr, bool overWrite = true) {
    ZipArchive zip;
    zip.setDelegate(delegate);
    if (!zip.UnzipOpenFile(archive, password)) return false;
    const bool result = zip.UnzipFileTo(folder, overWrite);
    EXPECT_TRUE(zip.UnzipCloseFile());
    return result;
}

TEST(ZipArchiveTest, ExtractsFilesFoldersAndTimes) {
    test::TempDir dir;
    const std::string big = binaryData(300 * 1024);
    ArchiveBuilder(dir.path() / "a.zip")
        .add("readme.txt", "hello\n")
        .add("docs/", "")
        .add("docs\\guide.txt", "read me first")  // a folder written with a backslash
        .add("empty/", "")
        .add("./a//b/data.bin", big, nullptr, ArchiveBuilder::time(2019, 12, 31, 23, 59, 58))
        .add("zero.txt", "")
        .close();

    RecordingDelegate delegate;
    ASSERT_TRUE(unzip(dir.path() / "a.zip", dir.path() / "out", "", &delegate));
    EXPECT_THAT(delegate.messages, IsEmpty());
    const fs::path out = dir.path() / "out";
    EXPECT_EQ(tree(out), (std::set<std::string>{"readme.txt", "docs/", "docs/guide.txt", "empty/", "a/", "a/b/",
                                                "a/b/data.bin", "zero.txt"}));
    EXPECT_EQ(test::readFile(out / "readme.txt"), "hello\n");
    EXPECT_EQ(test::readFile(out / "docs/guide.txt"), "read me first");
    EXPECT_TRUE(test::readFile(out / "a/b/data.bin") == big);
    EXPECT_EQ(fs::file_size(out / "zero.txt"), 0u);
    EXPECT_EQ(describe(localModificationTime(out / "readme.txt")), "2021-03-04 05:06:08");
    EXPECT_EQ(describe(localModificationTime(out / "a/b/data.bin")), "2019-12-31 23:59:58");
}

// Made by another zip program ("zip -P", the second entry stored): two encrypted entries whose sizes follow their
// data, so the password check byte comes from the entry's time. Dated 2022-07-08 09:10:12.
const char kLockedArchive[] =
    "\x50\x4b\x03\x04\x14\x00\x09\x00\x08\x00\x46\x49\xe8\x54\x0f\x22\x3c\x4f\xb9\x00\x00\x00\x86\x06"
    "\x00\x00\x10\x00\x00\x00\x6e\x6f\x74\x65\x73\x2f\x73\x65\x63\x72\x65\x74\x2e\x74\x78\x74\x05\xba"
    "\x3b\x84\x05\x13\xa5\x59\xa6\x1e\x6f\x67\x12\x02\x97\x9e\x17\x0d\x36\xf7\x57\xd2\xf2\xb3\xa7\xe1"
    "\xc0\x04\xed\x10\x9b\xd4\x17\x9f\x55\xd9\x0b\x62\xfa\x3e\xce\x9a\x17\x4b\x75\xd1\x67\x1b\x7d\x41"
    "\xef\x32\xd7\xd9\xa3\xc6\x0e\x18\xbf\x84\x96\x27\x4b\xe5\xa1\x07\xd9\xff\x00\x1a\x5d\xbc\x08\xd9"
    "\xcc\x0d\x5e\xf4\x28\xb9\xab\x2e\xc2\x4c\x77\xd4\xa7\x20\x46\xea\x48\x66\x42\x05\xe4\x2a\xe6\x27"
    "\x72\x36\xf2\x88\x86\xd4\x31\x17\xbf\x63\xc9\x2a\xb3\x07\xa3\x1a\x0d\x93\xc1\x29\x89\x33\x0c\xc4"
    "\x10\x66\xf0\xa7\xf4\xd6\xc5\x9a\x07\x20\x3c\xb8\x15\xf3\x9b\xa2\x2f\xdb\xa1\x34\x12\x25\x47\x5f"
    "\x99\xf1\xd7\xd5\xfe\x99\x3e\xf7\x6f\x26\xc5\x3a\x1e\x4a\x9c\x85\x40\x7f\x1f\xe1\x4a\xc6\x80\x64"
    "\x88\xe5\x28\x25\x7a\x70\x88\x4e\xf9\xe9\x93\x64\x85\x2a\x0c\x50\x4b\x07\x08\x0f\x22\x3c\x4f\xb9"
    "\x00\x00\x00\x86\x06\x00\x00\x50\x4b\x03\x04\x0a\x00\x09\x00\x00\x00\x46\x49\xe8\x54\x04\x03\x4f"
    "\x7c\x38\x01\x00\x00\x2c\x01\x00\x00\x0f\x00\x00\x00\x6e\x6f\x74\x65\x73\x2f\x6e\x6f\x69\x73\x65"
    "\x2e\x62\x69\x6e\x27\xe7\x93\x5f\x3b\x1c\xdd\x8a\xc3\x7c\x09\x32\x2a\x31\x65\xa5\xa0\x8f\xbd\x04"
    "\x03\xbb\x6d\xcf\xf1\xb5\xd5\xc9\xc8\x61\x12\x1a\x0d\x16\x6b\x9a\x4e\x26\x0e\x50\x73\x51\xe0\xe9"
    "\x2e\x19\x5c\xd7\xcf\x1c\x65\x4c\xb1\xbf\x51\x22\xbe\xe1\x0c\x58\x32\x0c\x34\xb3\xb4\xcb\x05\x17"
    "\xd0\xf3\x14\x1e\xcd\x61\x01\xf8\x6e\x1a\xd1\x64\xae\xc7\x46\x1f\x90\x01\x18\x65\x36\x3f\x86\x2f"
    "\xfa\x0f\x0d\xd0\x8f\x67\xf7\x78\xde\x3d\x39\x11\xa9\xb2\xdb\xc0\x3d\xea\x09\x38\x63\x7e\x0d\x5f"
    "\x6e\x49\x26\x94\x63\x30\xa2\xe3\x79\x39\xfe\x74\xb5\xe5\xb0\x90\x52\x87\x4d\xe5\x27\x55\x9d\x6a"
    "\xfa\x2b\x62\x7c\xdf\xca\xa3\x0d\xae\x92\xf3\x93\xaa\xc7\x33\xfa\xf5\x41\xae\xdf\xbe\x55\xb8\x3c"
    "\x27\x91\xcd\xc1\x8d\x91\xdd\xca\x07\x4c\x74\xff\x86\x8b\x01\x01\x54\x15\x60\x28\x93\xe6\x20\xc0"
    "\x2d\xb5\xfc\x3f\x0d\x66\x9a\xfe\x28\x63\x3c\xbc\x8e\x49\x72\x65\xe6\x9c\xc3\xff\x0f\x36\xaf\x80"
    "\xe6\x48\x13\xd5\xe5\x4c\xf6\x4e\x69\xba\x30\xbe\x34\xe1\x79\x18\xb5\x03\xcf\x03\x79\x14\xb0\x32"
    "\xb9\x16\x5f\x51\x6a\xa7\x3f\x5e\x36\xc9\xe0\xb0\xd1\xa8\x54\x5f\xfb\xc3\xa5\xc0\x73\x36\x70\xc1"
    "\x6c\xfe\x2d\xea\x28\x78\x02\x23\xb1\xca\x58\x9c\xca\x8e\x8e\x17\xc5\x80\x37\x13\x07\x5c\xe8\xb1"
    "\x6c\xc5\x4a\xd5\x5f\xf3\xd4\x50\x71\xf3\x5b\x13\x11\x19\x60\x9a\x2e\xb7\xd9\x7c\x10\x6a\x9f\x91"
    "\x2f\x85\x3e\xab\x50\x4b\x07\x08\x04\x03\x4f\x7c\x38\x01\x00\x00\x2c\x01\x00\x00\x50\x4b\x01\x02"
    "\x1e\x03\x14\x00\x09\x00\x08\x00\x46\x49\xe8\x54\x0f\x22\x3c\x4f\xb9\x00\x00\x00\x86\x06\x00\x00"
    "\x10\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\xa4\x81\x00\x00\x00\x00\x6e\x6f\x74\x65\x73\x2f"
    "\x73\x65\x63\x72\x65\x74\x2e\x74\x78\x74\x50\x4b\x01\x02\x1e\x03\x0a\x00\x09\x00\x00\x00\x46\x49"
    "\xe8\x54\x04\x03\x4f\x7c\x38\x01\x00\x00\x2c\x01\x00\x00\x0f\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\xa4\x81\xf7\x00\x00\x00\x6e\x6f\x74\x65\x73\x2f\x6e\x6f\x69\x73\x65\x2e\x62\x69\x6e\x50"
    "\x4b\x05\x06\x00\x00\x00\x00\x02\x00\x02\x00\x7b\x00\x00\x00\x6c\x02\x00\x00\x00\x00";

TEST(ZipArchiveTest, PasswordProtectedEntriesNeedTheirPassword) {
    test::TempDir dir;
    test::writeFile(dir.path() / "locked.zip", std::string(kLockedArchive, sizeof kLockedArchive - 1));
    std::string secret;
    for (int i = 0; i < 60; ++i) secret += "line " + std::to_string(i) + " of the secret notes\n";

    struct Case {
        std::string password;
        bool extracted;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"pa55 word", true, {}},
        {"pa55 wore", false, {"Failed to reading zip file"}},
        {"", false, {"Error occurs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("password \"" + c.password + "\"");
        const fs::path out = dir.path() / ("out-" + c.password);
        RecordingDelegate delegate;
        EXPECT_EQ(unzip(dir.path() / "locked.zip", out, c.password, &delegate), c.extracted);
        EXPECT_EQ(delegate.messages, c.messages);
        if (c.extracted) {
            EXPECT_EQ(test::readFile(out / "notes/secret.txt"), secret);
            EXPECT_TRUE(test::readFile(out / "notes/noise.bin") == binaryData(300));
            EXPECT_EQ(describe(localModificationTime(out / "notes/noise.bin")), "2022-07-08 09:10:12");
        } else {
            // The entry's folder may be made; no file, whole or partial, is left in it.
            EXPECT_THAT(tree(out), testing::IsSubsetOf({"notes/"}));
        }
    }
}

TEST(ZipArchiveTest, EntriesLeavingTheTargetAreRefusedAndNothingIsWrittenOutside) {
    test::TempDir dir;
    const fs::path absolute = dir.path() / "absolute.txt";
    const std::string hostile[] = {
        "../escape.txt",      "../../escape.txt", "a/../../escape.txt", "ok/../../../escape.txt",
        "..\\escape.txt",     "a\\..\\..\\escape.txt", absolute.string(), "/",
        "docs/../inside.txt",  // would stay inside, but no archive tool writes such a name
    };
    for (const std::string& name : hostile) {
        SCOPED_TRACE(name);
        const fs::path work = dir.path() / "work";
        const fs::path target = work / "deep" / "target";
        fs::remove_all(work);
        fs::create_directories(target);
        ArchiveBuilder(work / "evil.zip").add("before.txt", "1").add(name, "pwned").add("after.txt", "2").close();

        RecordingDelegate delegate;
        EXPECT_FALSE(unzip(work / "evil.zip", target, "", &delegate));
        EXPECT_THAT(delegate.messages, ElementsAre("Refused an entry outside the target folder"));
        // Extraction stops at the refused entry; what came before stays.
        EXPECT_EQ(tree(work), (std::set<std::string>{"evil.zip", "deep/", "deep/target/", "deep/target/before.txt"}));
        EXPECT_FALSE(fs::exists(absolute));
        EXPECT_FALSE(fs::exists(dir.path() / "escape.txt"));
    }
}

TEST(ZipArchiveTest, SymbolicLinksInTheTargetAreNeverFollowed) {
    test::TempDir dir;
    const fs::path target = dir.path() / "target";
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directories(target);
    fs::create_directories(elsewhere);
    test::writeFile(elsewhere / "victim.txt", "precious");
    fs::create_directory_symlink(elsewhere, target / "linkdir");
    fs::create_symlink(elsewhere / "victim.txt", target / "victim.txt");

    // A file whose own name is a link replaces the link, not the file it points to.
    ArchiveBuilder(dir.path() / "one.zip").add("victim.txt", "replaced").close();
    ASSERT_TRUE(unzip(dir.path() / "one.zip", target));
    EXPECT_FALSE(fs::is_symlink(target / "victim.txt"));
    EXPECT_EQ(test::readFile(target / "victim.txt"), "replaced");
    EXPECT_EQ(test::readFile(elsewhere / "victim.txt"), "precious");

    // A folder that is a link is not entered, whether the entry is a file or a folder below it.
    for (const std::string name : {"linkdir/victim.txt", "linkdir/new/", "linkdir/new/file.txt"}) {
        SCOPED_TRACE(name);
        ArchiveBuilder(dir.path() / "two.zip").add(name, name.back() == '/' ? "" : "pwned").close();
        RecordingDelegate delegate;
        EXPECT_FALSE(unzip(dir.path() / "two.zip", target, "", &delegate));
        EXPECT_THAT(delegate.messages, ElementsAre("Refused an entry outside the target folder"));
        EXPECT_EQ(tree(elsewhere), (std::set<std::string>{"victim.txt"}));
        EXPECT_EQ(test::readFile(elsewhere / "victim.txt"), "precious");
    }
}

TEST(ZipArchiveTest, ADamagedEntryFailsAndLeavesNoPartialFile) {
    const std::string content = binaryData(200 * 1024);
    const std::string deflated = rawDeflate(content);
    struct Case {
        const char* what;
        int method;
        std::string bytes;
        uLong crc;
    };
    const Case cases[] = {
        {"stored bytes changed", 0, "X" + content.substr(1), crcOf(content)},
        {"deflated data cut off", Z_DEFLATED, deflated.substr(0, deflated.size() / 2), crcOf(content)},
        {"deflated data garbled", Z_DEFLATED, binaryData(deflated.size()), crcOf(content)},
        {"wrong CRC", Z_DEFLATED, deflated, crcOf(content) ^ 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path target = dir.path() / "target";
        // An older file of the same name is not lost to a failed replacement.
        test::writeFile(target / "sub/data.bin", "older version");
        ArchiveBuilder(dir.path() / "bad.zip")
            .add("first.txt", "fine")
            .addRaw("sub/data.bin", c.method, c.bytes, static_cast<uLong>(content.size()), c.crc)
            .add("last.txt", "never reached")
            .close();

        RecordingDelegate delegate;
        EXPECT_FALSE(unzip(dir.path() / "bad.zip", target, "", &delegate));
        EXPECT_THAT(delegate.messages, ElementsAre("Failed to reading zip file"));
        EXPECT_EQ(tree(target), (std::set<std::string>{"first.txt", "sub/", "sub/data.bin"}));
        EXPECT_EQ(test::readFile(target / "sub/data.bin"), "older version");
    }
}

TEST(ZipArchiveTest, ArchivesThatCannotBeReadAtAll) {
    test::TempDir dir;
    ArchiveBuilder(dir.path() / "good.zip").add("a.txt", binaryData(5000)).add("b.txt", "b").close();
    const std::string whole = test::readFile(dir.path() / "good.zip");
    test::writeFile(dir.path() / "cut.zip", whole.substr(0, whole.size() - 30));
    test::writeFile(dir.path() / "text.zip", "this is not an archive");
    ZipArchive zip;
    EXPECT_FALSE(zip.UnzipOpenFile(dir.path() / "cut.zip"));
    EXPECT_FALSE(zip.UnzipOpenFile(dir.path() / "text.zip"));
    EXPECT_FALSE(zip.UnzipOpenFile(dir.path() / "missing.zip"));

    // minizip does not open an archive without entries.
    ArchiveBuilder(dir.path() / "empty.zip").close();
    EXPECT_FALSE(unzip(dir.path() / "empty.zip", dir.path() / "out"));
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

TEST(ZipArchiveTest, ExistingFilesAreReplacedOnlyAsAnswered) {
    struct Case {
        const char* what;
        bool overWrite;
        bool withDelegate;
        bool answer;
        bool asked;
        const char* existingAfter;
    };
    const Case cases[] = {
        {"overwrite", true, true, false, false, "new"},
        {"delegate says yes", false, true, true, true, "new"},
        {"delegate says no", false, true, false, true, "old"},
        {"no delegate", false, false, false, false, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path target = dir.path() / "t";
        test::writeFile(target / "existing.txt", "old");
        fs::create_directories(target / "folder");
        ArchiveBuilder(dir.path() / "a.zip")
            .add("existing.txt", "new")
            .add("folder/", "")  // an existing folder is never a question
            .add("fresh.txt", "fresh")
            .close();
        RecordingDelegate delegate;
        delegate.answer = c.answer;
        EXPECT_TRUE(unzip(dir.path() / "a.zip", target, "", c.withDelegate ? &delegate : nullptr, c.overWrite));
        EXPECT_EQ(delegate.asked, c.asked ? std::vector<std::string>{(target / "existing.txt").string()}
                                          : std::vector<std::string>{});
        EXPECT_EQ(test::readFile(target / "existing.txt"), c.existingAfter);
        EXPECT_EQ(test::readFile(target / "fresh.txt"), "fresh");
    }
}

// Runs python3's zip reader on an archive: one line per entry, "name date-time content".
std::string readWithPython(const fs::path& archive, const std::string& password) {
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string command = python + " -c 'import sys, zipfile\n"
                                "z = zipfile.ZipFile(sys.argv[1])\n"
                                "for i in z.infolist():\n"
                                "    print(i.filename, \"%04d-%02d-%02d %02d:%02d:%02d\" % i.date_time,"
                                " z.read(i, sys.argv[2].encode() or None).decode())' '" +
                                archive.string() + "' '" + password + "' 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    ::pclose(pipe);
    return output;
}

void setLocalModificationTime(const fs::path& file, int year, int month1, int day, int h, int m, int s) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month1 - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {std::mktime(&tm), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(ZipArchiveTest, WrittenArchivesRoundTripWithFoldersAndTimes) {
    for (const std::string password : {"", "correct horse"}) {
        SCOPED_TRACE("password \"" + password + "\"");
        test::TempDir dir;
        test::writeFile(dir.path() / "src/top.txt", "top level");
        test::writeFile(dir.path() / "src/inner.txt", "deep inside");
        const std::string big = binaryData(150 * 1024);
        test::writeFile(dir.path() / "src/big.bin", big);
        setLocalModificationTime(dir.path() / "src/top.txt", 2020, 2, 29, 13, 14, 16);
        setLocalModificationTime(dir.path() / "src/inner.txt", 1999, 12, 31, 23, 59, 58);
        // An existing file at the archive's path is replaced, not appended to.
        test::writeFile(dir.path() / "out.zip", "stale bytes");

        ZipArchive writer;
        EXPECT_FALSE(writer.addFileToZip(dir.path() / "src/top.txt", "top.txt"));  // nothing open yet
        ASSERT_TRUE(password.empty() ? writer.CreateZipFile2(dir.path() / "out.zip")
                                     : writer.CreateZipFile2(dir.path() / "out.zip", password));
        EXPECT_TRUE(writer.addFileToZip(dir.path() / "src/top.txt", "top.txt"));
        EXPECT_TRUE(writer.addFileToZip(dir.path() / "src/inner.txt", "dir/sub/inner.txt"));
        EXPECT_TRUE(writer.addFileToZip(dir.path() / "src/big.bin", "dir/big.bin"));
        EXPECT_FALSE(writer.addFileToZip(dir.path() / "src/missing.txt", "missing.txt"));
        EXPECT_TRUE(writer.CloseZipFile2());
        EXPECT_FALSE(writer.CloseZipFile2());

        const fs::path out = dir.path() / "unzipped";
        ASSERT_TRUE(unzip(dir.path() / "out.zip", out, password));
        EXPECT_EQ(tree(out),
                  (std::set<std::string>{"top.txt", "dir/", "dir/sub/", "dir/sub/inner.txt", "dir/big.bin"}));
        EXPECT_EQ(test::readFile(out / "top.txt"), "top level");
        EXPECT_EQ(test::readFile(out / "dir/sub/inner.txt"), "deep inside");
        EXPECT_TRUE(test::readFile(out / "dir/big.bin") == big);
        EXPECT_EQ(describe(localModificationTime(out / "top.txt")), "2020-02-29 13:14:16");
        EXPECT_EQ(describe(localModificationTime(out / "dir/sub/inner.txt")), "1999-12-31 23:59:58");

        if (!password.empty()) {
            EXPECT_FALSE(unzip(dir.path() / "out.zip", dir.path() / "nopass"));
        }

        // Another zip reader agrees on names, times, contents and the password.
        fs::remove(dir.path() / "src/big.bin");
        ZipArchive small;
        ASSERT_TRUE(small.CreateZipFile2(dir.path() / "small.zip", password));
        ASSERT_TRUE(small.addFileToZip(dir.path() / "src/top.txt", "top.txt"));
        ASSERT_TRUE(small.addFileToZip(dir.path() / "src/inner.txt", "dir/sub/inner.txt"));
        ASSERT_TRUE(small.CloseZipFile2());
        EXPECT_EQ(readWithPython(dir.path() / "small.zip", password),
                  "top.txt 2020-02-29 13:14:16 top level\n"
                  "dir/sub/inner.txt 1999-12-31 23:59:58 deep inside\n");
    }
}

}  // namespace
