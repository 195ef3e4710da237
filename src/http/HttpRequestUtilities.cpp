// The class utilities of HttpRequest: gzip in memory and between files, Base64, HTTP dates, MIME types, temporary
// files, text encodings and the user-agent text.
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <zlib.h>
#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>

#include "http/HttpRequest.h"
#include "http/InflatedSizeMeter.h"
#include "platform/foundation/Paths.h"

namespace quiven {

namespace {
constexpr std::size_t kChunk = 16384;

struct CharsetEntry {
    const char* name;
    StringEncoding encoding;
};
// The first name of each encoding is the one it is written as.
constexpr CharsetEntry kCharsets[] = {
    {"utf-8", UTF8StringEncoding},          {"utf8", UTF8StringEncoding},
    {"iso-8859-1", ISOLatin1StringEncoding}, {"latin1", ISOLatin1StringEncoding},
    {"iso_8859-1", ISOLatin1StringEncoding}, {"us-ascii", ASCIIStringEncoding},
    {"ascii", ASCIIStringEncoding},         {"euc-jp", JapaneseEUCStringEncoding},
    {"shift_jis", ShiftJISStringEncoding},  {"iso-8859-2", ISOLatin2StringEncoding},
    {"utf-16", UTF16StringEncoding},        {"windows-1251", WindowsCP1251StringEncoding},
    {"windows-1252", WindowsCP1252StringEncoding},
};

bool writeAll(int fd, const unsigned char* p, std::size_t n) {
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

ssize_t readSome(int fd, unsigned char* p, std::size_t n) {
    for (;;) {
        ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

int compressSourceToDestination(int source, int destination) {
    z_stream strm{};
    if (deflateInit2(&strm, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return -1;
    unsigned char in[kChunk], out[kChunk];
    int flush = Z_NO_FLUSH;
    int result = 0;
    do {
        ssize_t n = readSome(source, in, kChunk);
        if (n < 0) {
            result = -1;
            break;
        }
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        strm.next_in = in;
        strm.avail_in = static_cast<uInt>(n);
        do {
            strm.next_out = out;
            strm.avail_out = kChunk;
            deflate(&strm, flush);
            if (!writeAll(destination, out, kChunk - strm.avail_out)) {
                result = -1;
                break;
            }
        } while (strm.avail_out == 0);
    } while (result == 0 && flush != Z_FINISH);
    deflateEnd(&strm);
    return result;
}

int uncompressSourceToDestination(int source, int destination) {
    z_stream strm{};
    if (inflateInit2(&strm, 47) != Z_OK) return Z_MEM_ERROR;
    unsigned char in[kChunk], out[kChunk];
    int ret = Z_OK;
    do {
        ssize_t n = readSome(source, in, kChunk);
        if (n < 0) {
            inflateEnd(&strm);
            return Z_ERRNO;
        }
        if (n == 0) {
            inflateEnd(&strm);
            return Z_DATA_ERROR;  // the file ended before the compressed stream did
        }
        strm.next_in = in;
        strm.avail_in = static_cast<uInt>(n);
        do {
            strm.next_out = out;
            strm.avail_out = kChunk;
            ret = inflate(&strm, Z_NO_FLUSH);
            if (ret == Z_NEED_DICT) ret = Z_DATA_ERROR;
            if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR) {
                inflateEnd(&strm);
                return ret;
            }
            if (!writeAll(destination, out, kChunk - strm.avail_out)) {
                inflateEnd(&strm);
                return Z_ERRNO;
            }
        } while (strm.avail_out == 0);
    } while (ret != Z_STREAM_END);
    inflateEnd(&strm);
    return 0;
}

}  // namespace

bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::optional<StringEncoding> encodingForCharsetName(const std::string& name) {
    for (const auto& e : kCharsets)
        if (strcasecmp(e.name, name.c_str()) == 0) return e.encoding;
    return std::nullopt;
}

std::string charsetNameForEncoding(StringEncoding e) {
    for (const auto& c : kCharsets)
        if (c.encoding == e) return c.name;
    return "iso-8859-1";
}

std::optional<Data> HttpRequest::compressData(const Data& data) {
    if (data.empty()) return data;
    z_stream strm{};
    if (deflateInit2(&strm, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    Data out(kChunk);
    strm.next_in = const_cast<Bytef*>(data.data());
    strm.avail_in = static_cast<uInt>(data.size());
    int status;
    do {
        if (strm.total_out >= out.size()) out.resize(out.size() + kChunk);
        strm.next_out = out.data() + strm.total_out;
        strm.avail_out = static_cast<uInt>(out.size() - strm.total_out);
        status = deflate(&strm, Z_FINISH);
    } while (status == Z_OK || (status == Z_BUF_ERROR && strm.avail_out == 0));
    out.resize(strm.total_out);
    deflateEnd(&strm);
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

int HttpRequest::compressDataFromFile(const std::string& source, const std::string& destination) {
    int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return -1;
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        ::close(out);
        return -1;
    }
    int result = compressSourceToDestination(in, out);
    ::close(in);
    ::close(out);
    return result;
}

InflatedSizeMeter::InflatedSizeMeter() { active_ = inflateInit2(&stream_, 47) == Z_OK; }

InflatedSizeMeter::~InflatedSizeMeter() {
    if (active_) inflateEnd(&stream_);
}

std::uint64_t InflatedSizeMeter::add(const std::uint8_t* bytes, std::size_t n) {
    unsigned char scratch[kChunk];
    while (active_ && n > 0) {
        auto piece = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
        stream_.next_in = const_cast<Bytef*>(bytes);
        stream_.avail_in = piece;
        int status = Z_OK;
        do {
            stream_.next_out = scratch;
            stream_.avail_out = kChunk;
            status = inflate(&stream_, Z_NO_FLUSH);
            total_ += kChunk - stream_.avail_out;
        } while (status == Z_OK && stream_.avail_out == 0);
        if (status != Z_OK && status != Z_BUF_ERROR) {
            inflateEnd(&stream_);
            active_ = false;
        }
        bytes += piece;
        n -= piece;
    }
    return total_;
}

std::optional<Data> HttpRequest::uncompressZippedData(const Data& data, std::uint64_t limit) {
    if (data.empty()) return data;
    std::size_t half = data.size() / 2;
    Data out(std::min<std::uint64_t>(data.size() + half, limit + 1));
    z_stream strm{};
    strm.next_in = const_cast<Bytef*>(data.data());
    strm.avail_in = static_cast<uInt>(data.size());
    if (inflateInit2(&strm, 47) != Z_OK) return std::nullopt;
    bool ok = false;
    for (;;) {
        if (strm.total_out >= out.size()) {
            // One byte over the limit is enough to know the body is too large.
            if (strm.total_out > limit) break;
            out.resize(std::min<std::uint64_t>(out.size() + std::max<std::size_t>(half, 1), limit + 1));
        }
        strm.next_out = out.data() + strm.total_out;
        strm.avail_out = static_cast<uInt>(std::min<std::uint64_t>(out.size() - strm.total_out, 1u << 30));
        int status = inflate(&strm, Z_SYNC_FLUSH);
        if (status == Z_STREAM_END) {
            ok = strm.total_out <= limit;
            break;
        }
        if (status != Z_OK) break;
    }
    out.resize(strm.total_out);
    if (inflateEnd(&strm) != Z_OK || !ok) return std::nullopt;
    return out;
}

int HttpRequest::uncompressZippedDataFromFile(const std::string& source, const std::string& destination) {
    int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return 1;
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        ::close(out);
        return Z_ERRNO;
    }
    int result = uncompressSourceToDestination(in, out);
    ::close(in);
    ::close(out);
    return result;
}

std::string HttpRequest::base64forData(const Data& data) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        std::uint32_t v = static_cast<std::uint32_t>(data[i]) << 16;
        if (i + 1 < data.size()) v |= static_cast<std::uint32_t>(data[i + 1]) << 8;
        if (i + 2 < data.size()) v |= data[i + 2];
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += i + 1 < data.size() ? table[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? table[v & 63] : '=';
    }
    return out;
}

std::optional<Date> HttpRequest::dateFromRFC1123String(const std::string& text) {
    time_t t = curl_getdate(text.c_str(), nullptr);
    if (t == -1) return std::nullopt;
    return Date{static_cast<double>(t)};
}

std::optional<std::string> HttpRequest::mimeTypeForFileAtPath(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    std::string fallback = "application/octet-stream";
    // By the name's extension only, as the type registry answers for extensions.
    gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, nullptr);
    if (!type) return fallback;
    gchar* mime = g_content_type_get_mime_type(type);
    g_free(type);
    if (!mime) return fallback;
    std::string out(mime);
    g_free(mime);
    return out;
}

std::string HttpRequest::makeTemporaryFile(const std::string& prefix, int* openFd) {
    std::string pattern = (Paths::tmp() / (prefix + "-XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return {};
    if (openFd)
        *openFd = fd;
    else
        ::close(fd);
    return pattern;
}

std::string HttpRequest::userAgentString(const std::string& appName, const std::string& shortVersion,
                                         const std::string& bundleVersion, const std::string& model,
                                         const std::string& systemName, const std::string& systemVersion,
                                         const std::string& locale) {
    if (appName.empty()) return {};
    std::string version;
    if (!shortVersion.empty() && !bundleVersion.empty())
        version = shortVersion == bundleVersion ? shortVersion : shortVersion + " rv:" + bundleVersion;
    else
        version = shortVersion.empty() ? bundleVersion : shortVersion;
    return appName + " " + version + " (" + model + "; " + systemName + " " + systemVersion + "; " + locale + ")";
}

namespace {
std::mutex g_userAgentLock;
std::function<std::string()>& userAgentProvider() {
    static std::function<std::string()> provider;
    return provider;
}
}  // namespace

void HttpRequest::setDefaultUserAgentProvider(std::function<std::string()> provider) {
    std::lock_guard lock(g_userAgentLock);
    userAgentProvider() = std::move(provider);
}

std::string HttpRequest::defaultUserAgentString() {
    std::function<std::string()> provider;
    {
        std::lock_guard lock(g_userAgentLock);
        provider = userAgentProvider();
    }
    if (provider) {
        if (std::string chosen = provider(); !chosen.empty()) return chosen;
    }
    static const std::string ua = [] {
        struct utsname u {};
        ::uname(&u);
        std::string locale = "en_US";
        const char* lang = std::getenv("LC_ALL");
        if (!lang || !*lang) lang = std::getenv("LANG");
        if (lang && *lang && std::strcmp(lang, "C") != 0 && std::strcmp(lang, "POSIX") != 0) {
            locale = lang;
            locale = locale.substr(0, locale.find_first_of(".@"));
        }
        return userAgentString("Quiven", "1.0", "1.0", u.machine, u.sysname, u.release, locale);
    }();
    return ua;
}

}  // namespace quiven
