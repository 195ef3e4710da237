#include "FileMove.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quiven {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

bool crossesFileSystems(int error) { return error == EXDEV || error == EPERM || error == EOPNOTSUPP; }

// Copies the open file into the open target; sendfile keeps the bytes in the kernel.
bool copyContents(int in, int out, off_t size) {
    off_t done = 0;
    while (done < size) {
        ssize_t n = ::sendfile(out, in, nullptr, static_cast<std::size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;  // the source shrank meanwhile
        done += n;
    }
    // Whatever is left (a source that grew, or a kernel without sendfile for these files) goes through a buffer.
    char buffer[1 << 16];
    for (;;) {
        ssize_t r = ::read(in, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) return true;
        for (ssize_t w = 0; w < r;) {
            ssize_t n = ::write(out, buffer + w, static_cast<std::size_t>(r - w));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            w += n;
        }
    }
}

}  // namespace

std::error_code copyThenRemove(const std::string& from, const std::string& to, MoveMode mode) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return lastError();
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        auto ec = lastError();
        ::close(in);
        return ec;
    }
    // The copy is written beside the target under a name of its own and then renamed (or linked) into place, so
    // that nobody sees a half-copied file under the target name and a failure leaves nothing behind.
    const auto slash = to.find_last_of('/');
    std::string side = (slash == std::string::npos ? std::string() : to.substr(0, slash + 1)) + ".moving-XXXXXX";
    int out = ::mkostemp(side.data(), O_CLOEXEC);
    if (out < 0) {
        auto ec = lastError();
        ::close(in);
        return ec;
    }
    bool ok = copyContents(in, out, st.st_size);
    std::error_code ec = ok ? std::error_code() : lastError();
    if (ok) ::fchmod(out, st.st_mode & 07777);
    if (::close(out) != 0 && ok) ok = false, ec = lastError();
    ::close(in);
    if (ok) {
        if (mode == MoveMode::kReplace) {
            if (::rename(side.c_str(), to.c_str()) != 0) ok = false, ec = lastError();
        } else {
            int r = ::renameat2(AT_FDCWD, side.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
            if (r != 0 && errno == EINVAL) r = ::link(side.c_str(), to.c_str());  // no such rename here
            if (r != 0) ok = false, ec = lastError();
        }
    }
    ::unlink(side.c_str());
    if (!ok) return ec ? ec : std::make_error_code(std::errc::io_error);
    ::unlink(from.c_str());
    return {};
}

std::error_code moveFile(const std::string& from, const std::string& to, MoveMode mode) {
    if (mode == MoveMode::kReplace) {
        if (::rename(from.c_str(), to.c_str()) == 0) return {};
    } else {
        // link() never replaces: a file that appeared under the name meanwhile keeps it.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return {};
        }
    }
    if (!crossesFileSystems(errno)) return lastError();
    return copyThenRemove(from, to, mode);
}

std::filesystem::path damagedFilePath(const std::filesystem::path& file, std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::filesystem::path base = file;
    base += std::string(".damaged-") + stamp;
    std::filesystem::path candidate = base;
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(candidate, ec); ++n) {
        candidate = base;
        candidate += "-";
        candidate += std::to_string(n);
    }
    return candidate;
}

std::optional<std::filesystem::path> setAsideDamagedFile(const std::filesystem::path& file, std::error_code& error) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::filesystem::path aside = damagedFilePath(file, std::time(nullptr));
        error = moveFile(file, aside, MoveMode::kExclusive);
        if (!error) return aside;
        // Taken meanwhile: the next free name.
        if (error != std::errc::file_exists) break;
    }
    return std::nullopt;
}

}  // namespace quiven
