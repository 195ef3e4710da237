#include "ZipArchive.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <vector>

#include "platform/foundation/Log.h"

namespace quiven {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// An entry name as folder components below the target, or nothing when the name must be refused: an absolute
// name, or one with a ".." component (even one that would come back inside: no archive tool writes those).
// Backslashes separate folders as slashes do; empty and "." components are dropped.
std::optional<std::vector<std::string>> relativeComponents(std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    if (!name.empty() && name.front() == '/') return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

enum class FolderWalk { Ok, ThroughLink };

// Creates the first `count` components below `root`, one by one, never through a symbolic link: a link already
// in the target (or one that appears while we work) could otherwise point a later write outside it.
// Other failures are left for the file's own creation to report.
FolderWalk makeFolders(const std::string& root, const std::vector<std::string>& parts, std::size_t count) {
    std::string path = root;
    for (std::size_t i = 0; i < count; ++i) {
        path += '/';
        path += parts[i];
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) return FolderWalk::ThroughLink;
            continue;
        }
        if (::mkdir(path.c_str(), 0777) != 0 && errno == EEXIST) {
            if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return FolderWalk::ThroughLink;
        }
    }
    return FolderWalk::Ok;
}

// A new, empty file in `folder` that no other writer uses, opened for writing.
int openTemporaryNextTo(const std::string& folder, std::string& tempPath) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "/.unzip-%016llx.part", static_cast<unsigned long long>(random()));
        tempPath = folder + name;
        int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The traditional zip cipher. The system's minizip cannot decrypt, and its encryption reads zlib's 32-bit CRC
// table as 64-bit entries on this platform, so both directions are done here over minizip's raw entry access.
class ZipCipher {
public:
    static constexpr std::size_t kHeaderSize = 12;

    explicit ZipCipher(const std::string& password) {
        for (unsigned char c : password) update(c);
    }
    unsigned char decrypt(unsigned char c) {
        c ^= streamByte();
        update(c);
        return c;
    }
    unsigned char encrypt(unsigned char c) {
        const unsigned char out = c ^ streamByte();
        update(c);
        return out;
    }

private:
    static std::uint32_t crcStep(std::uint32_t crc, unsigned char b) { return table_[(crc ^ b) & 0xff] ^ (crc >> 8); }
    unsigned char streamByte() const {
        const std::uint32_t t = (keys_[2] & 0xffff) | 2;
        return static_cast<unsigned char>(((t * (t ^ 1)) >> 8) & 0xff);
    }
    void update(unsigned char c) {
        keys_[0] = crcStep(keys_[0], c);
        keys_[1] = (keys_[1] + (keys_[0] & 0xff)) * 134775813u + 1;
        keys_[2] = crcStep(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
    }

    inline static const z_crc_t* table_ = get_crc_table();
    std::uint32_t keys_[3] = {305419896u, 591751049u, 878082192u};
};

// Copies the current entry (opened raw) into `fd`: decrypts it when it is encrypted, inflates a deflated one, and
// accepts it only when it is exactly the size and CRC its header gives. nullptr when done, else the failure.
const char* copyEntryData(unzFile file, const unz_file_info64& info, int method, const std::string& password, int fd) {
    const bool encrypted = (info.flag & 1) != 0;
    std::optional<ZipCipher> cipher;
    if (encrypted) cipher.emplace(password);
    // The last header byte repeats the CRC's top byte, or the time's when the sizes follow the data.
    const unsigned char check = (info.flag & 8) != 0 ? static_cast<unsigned char>((info.dosDate >> 8) & 0xff)
                                                     : static_cast<unsigned char>((info.crc >> 24) & 0xff);
    std::size_t headerLeft = encrypted ? ZipCipher::kHeaderSize : 0;

    z_stream z{};
    if (method == Z_DEFLATED && inflateInit2(&z, -MAX_WBITS) != Z_OK) return "Failed to reading zip file";
    struct InflateEnd {
        z_stream* z;
        bool active;
        ~InflateEnd() {
            if (active) inflateEnd(z);
        }
    } inflateEnd{&z, method == Z_DEFLATED};

    std::vector<unsigned char> in(kChunk);
    std::vector<unsigned char> out(kChunk);
    uLong crc = crc32(0L, nullptr, 0);
    std::uint64_t total = 0;
    bool streamEnded = method != Z_DEFLATED;
    auto emit = [&](const unsigned char* data, std::size_t size) {
        crc = crc32(crc, data, static_cast<uInt>(size));
        total += size;
        return writeAll(fd, reinterpret_cast<const char*>(data), size);
    };

    int read = 0;
    while ((read = unzReadCurrentFile(file, in.data(), static_cast<unsigned>(in.size()))) > 0) {
        unsigned char* data = in.data();
        std::size_t size = static_cast<std::size_t>(read);
        if (cipher) {
            for (std::size_t i = 0; i < size; ++i) data[i] = cipher->decrypt(data[i]);
            while (headerLeft > 0 && size > 0) {
                --headerLeft;
                if (headerLeft == 0 && *data != check) return "Failed to reading zip file";  // wrong password
                ++data;
                --size;
            }
        }
        if (method != Z_DEFLATED) {
            if (!emit(data, size)) return "Failed to write file";
            continue;
        }
        z.next_in = data;
        z.avail_in = static_cast<uInt>(size);
        // Until inflation wants more input: a full output buffer may leave more to come from this chunk.
        while (!streamEnded) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const int ret = inflate(&z, Z_NO_FLUSH);
            if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) return "Failed to reading zip file";
            if (!emit(out.data(), out.size() - z.avail_out)) return "Failed to write file";
            streamEnded = ret == Z_STREAM_END;
            if (z.avail_out != 0) break;
        }
    }
    if (read < 0 || headerLeft > 0 || !streamEnded || total != info.uncompressed_size || crc != info.crc)
        return "Failed to reading zip file";
    return nullptr;
}

// Appends the raw deflate stream of `data` to `out`.
bool deflateInto(const std::string& data, std::string& out) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    std::vector<char> buffer(kChunk);
    std::size_t at = 0;
    int ret = Z_OK;
    while (ret == Z_OK || ret == Z_BUF_ERROR) {
        if (z.avail_in == 0 && at < data.size()) {
            const std::size_t n = std::min(kChunk, data.size() - at);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
            z.avail_in = static_cast<uInt>(n);
            at += n;
        }
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = static_cast<uInt>(buffer.size());
        ret = deflate(&z, at == data.size() ? Z_FINISH : Z_NO_FLUSH);
        out.append(buffer.data(), buffer.size() - z.avail_out);
    }
    deflateEnd(&z);
    return ret == Z_STREAM_END;
}

// Zip times are local wall-clock times.
std::optional<std::time_t> localTime(int year, int month0, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month0;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return t;
}

}  // namespace

ZipArchive::~ZipArchive() {
    CloseZipFile2();
    UnzipCloseFile();
}

Date ZipArchive::Date1980() const {
    return Date{static_cast<double>(localTime(1980, 0, 1, 0, 0, 0).value_or(315532800))};
}

bool ZipArchive::OverWrite(const std::string& path) { return delegate_ ? delegate_->OverWriteOperation(path) : true; }

void ZipArchive::OutputErrorMessage(const std::string& message) {
    if (delegate_) delegate_->ErrorMessage(message);
}

bool ZipArchive::UnzipOpenFile(const std::string& archivePath, const std::string& password) {
    password_ = password;
    return UnzipOpenFile(archivePath);
}

bool ZipArchive::UnzipOpenFile(const std::string& archivePath) {
    if (unzFile_) unzClose(unzFile_);
    unzFile_ = unzOpen64(archivePath.c_str());
    if (!unzFile_) return false;
    unz_global_info64 info{};
    if (unzGetGlobalInfo64(unzFile_, &info) == UNZ_OK)
        Logf("%llu entries in the zip file", static_cast<unsigned long long>(info.number_entry));
    return true;
}

bool ZipArchive::UnzipCloseFile() {
    password_.clear();
    if (!unzFile_) return true;
    int ret = unzClose(unzFile_);
    unzFile_ = nullptr;
    return ret == UNZ_OK;
}

bool ZipArchive::UnzipFileTo(const std::string& folder, bool overWrite) {
    int ret = unzGoToFirstFile(unzFile_);
    if (ret != UNZ_OK) OutputErrorMessage("Failed");
    do {
        if (extractCurrentEntry(folder, overWrite) == EntryResult::Failed) return false;
        ret = unzGoToNextFile(unzFile_);
    } while (ret == UNZ_OK);
    // A central directory that breaks off is not the end of the archive.
    if (ret != UNZ_END_OF_LIST_OF_FILE) {
        OutputErrorMessage("Failed");
        return false;
    }
    return true;
}

ZipArchive::EntryResult ZipArchive::extractCurrentEntry(const std::string& folder, bool overWrite) {
    const bool withPassword = !password_.empty();
    // The entry's bytes are read as stored and decrypted and inflated here (see copyEntryData).
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(unzFile_, &method, &level, 1) != UNZ_OK) {
        OutputErrorMessage("Error occurs");
        return EntryResult::Failed;
    }
    auto fail = [this](const char* message) {
        OutputErrorMessage(message);
        unzCloseCurrentFile(unzFile_);
        return EntryResult::Failed;
    };

    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(unzFile_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return fail("Error occurs while getting file info");
    std::vector<char> nameBytes(info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(unzFile_, &info, nameBytes.data(), info.size_filename, nullptr, 0, nullptr, 0) !=
        UNZ_OK)
        return fail("Error occurs while getting file info");
    if (((info.flag & 1) != 0 && !withPassword) || (method != 0 && method != Z_DEFLATED)) return fail("Error occurs");

    const std::string name(nameBytes.data());  // raw bytes up to the first NUL
    const bool isFolder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    const auto parts = relativeComponents(name);
    if (!parts || (!isFolder && parts->empty())) return fail("Refused an entry outside the target folder");

    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::string path = folder;
    for (const std::string& part : *parts) path += '/' + part;
    const std::size_t folderDepth = isFolder ? parts->size() : parts->size() - 1;
    if (makeFolders(folder, *parts, folderDepth) == FolderWalk::ThroughLink)
        return fail("Refused an entry outside the target folder");
    if (isFolder) {
        unzCloseCurrentFile(unzFile_);
        return EntryResult::Done;
    }

    struct stat st {};
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && !overWrite && !OverWrite(path)) {
        unzCloseCurrentFile(unzFile_);
        return EntryResult::Done;
    }

    // The entry is written beside its place and moved there only when it was read whole and intact, so a
    // failure leaves neither a truncated file nor a lost older one.
    const std::string parent = path.substr(0, path.rfind('/'));
    std::string tempPath;
    int fd = openTemporaryNextTo(parent, tempPath);
    if (fd < 0) return fail("Failed to write file");
    if (const char* error = copyEntryData(unzFile_, info, method, password_, fd)) {
        ::close(fd);
        ::unlink(tempPath.c_str());
        return fail(error);
    }
    unzCloseCurrentFile(unzFile_);

    const tm_unz& d = info.tmu_date;
    if (auto when = localTime(static_cast<int>(d.tm_year), static_cast<int>(d.tm_mon), static_cast<int>(d.tm_mday),
                              static_cast<int>(d.tm_hour), static_cast<int>(d.tm_min), static_cast<int>(d.tm_sec))) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {*when, 0}};
        if (::futimens(fd, times) != 0) Log("Failed to set attributes");
    } else {
        Log("Failed to set attributes");
    }

    const bool closed = ::close(fd) == 0;
    if (!closed || ::rename(tempPath.c_str(), path.c_str()) != 0) {
        ::unlink(tempPath.c_str());
        OutputErrorMessage("Failed to write file");
        return EntryResult::Failed;
    }
    return EntryResult::Done;
}

bool ZipArchive::CreateZipFile2(const std::string& archivePath, const std::string& password) {
    password_ = password;
    return CreateZipFile2(archivePath);
}

bool ZipArchive::CreateZipFile2(const std::string& archivePath) {
    if (zipFile_) zipClose(zipFile_, nullptr);
    zipFile_ = zipOpen64(archivePath.c_str(), APPEND_STATUS_CREATE);
    return zipFile_ != nullptr;
}

bool ZipArchive::CloseZipFile2() {
    password_.clear();
    if (!zipFile_) return false;
    int ret = zipClose(zipFile_, nullptr);
    zipFile_ = nullptr;
    return ret == ZIP_OK;
}

bool ZipArchive::addFileToZip(const std::string& path, const std::string& newname) {
    if (!zipFile_) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;

    zip_fileinfo fileInfo{};
    struct stat st {};
    std::tm local{};
    if (::stat(path.c_str(), &st) == 0 && ::localtime_r(&st.st_mtime, &local)) {
        fileInfo.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
        fileInfo.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
        fileInfo.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
        fileInfo.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
        fileInfo.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
        fileInfo.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    }
    const bool zip64 = static_cast<std::uint64_t>(st.st_size) >= 0xffffffffULL;

    auto write = [&](const char* data, std::size_t size) {
        while (size > 0) {
            unsigned n = static_cast<unsigned>(std::min<std::size_t>(size, kChunk));
            if (zipWriteInFileInZip(zipFile_, data, n) != ZIP_OK) return false;
            data += n;
            size -= n;
        }
        return true;
    };

    if (!password_.empty()) {
        // Deflated and encrypted here, then stored as it is (see ZipCipher). The header needs the CRC before the
        // data: the file is read once, so both come from the same bytes.
        std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) return false;
        uLong crc = crc32(0L, nullptr, 0);
        for (std::size_t at = 0; at < data.size(); at += kChunk) {
            const std::size_t n = std::min(kChunk, data.size() - at);
            crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + at), static_cast<uInt>(n));
        }
        std::string stored(ZipCipher::kHeaderSize, '\0');
        if (!deflateInto(data, stored)) return false;
        const std::uint64_t size = data.size();
        std::string().swap(data);

        static thread_local std::mt19937 random{std::random_device{}()};
        ZipCipher cipher(password_);
        for (std::size_t i = 0; i < ZipCipher::kHeaderSize - 2; ++i)
            stored[i] = static_cast<char>(cipher.encrypt(static_cast<unsigned char>(random())));
        stored[10] = static_cast<char>(cipher.encrypt(static_cast<unsigned char>(crc >> 16)));
        stored[11] = static_cast<char>(cipher.encrypt(static_cast<unsigned char>(crc >> 24)));
        for (std::size_t i = ZipCipher::kHeaderSize; i < stored.size(); ++i)
            stored[i] = static_cast<char>(cipher.encrypt(static_cast<unsigned char>(stored[i])));

        if (zipOpenNewFileInZip4_64(zipFile_, newname.c_str(), &fileInfo, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                    0, 0, /*encrypted*/ 1, zip64 ? 1 : 0) != ZIP_OK)
            return false;
        if (!write(stored.data(), stored.size())) return false;
        return zipCloseFileInZipRaw64(zipFile_, size, crc) == ZIP_OK;
    } else {
        // Raw deflate (negative window bits), as every zip reader expects.
        if (zipOpenNewFileInZip3_64(zipFile_, newname.c_str(), &fileInfo, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                    0, zip64 ? 1 : 0) != ZIP_OK)
            return false;
        std::vector<char> buffer(kChunk);
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            if (!write(buffer.data(), static_cast<std::size_t>(in.gcount()))) return false;
        }
        if (in.bad()) return false;
    }
    return zipCloseFileInZip(zipFile_) == ZIP_OK;
}

}  // namespace quiven
