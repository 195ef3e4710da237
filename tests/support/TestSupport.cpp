/*
 * Test helpers that each change something for their own lifetime and undo it in the destructor,
 * ignoring errors there. UnwritableFolder locks a folder with an owner read-and-search mode plus
 * the Linux immutable flag, then checks the result by trying to create a probe file. TempDir and
 * OtherFileSystemDir make unique folders with mkdtemp and remove them recursively. ScopedHome
 * points QUIVEN_HOME at a TempDir and restores the old value. The last two functions read or
 * replace a whole file as bytes.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace quiven::test {

UnwritableFolder::UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const int flagError = setImmutable(true);
    const std::filesystem::path probe = folder_ / ".probe";
    // The folder counts as locked only when the probe file cannot be opened for writing.
    ok_ = !std::ofstream(probe);
    if (ok_) return;
    std::error_code ec;
    // The probe was created, so it is removed to leave the folder's contents as they were.
    std::filesystem::remove(probe, ec);
    // Root ignores the mode, and EPERM means the flag could not be set, so no failure is recorded;
    // the caller skips with why().
    if (geteuid() == 0 && flagError == EPERM) {
        why_ = "root writes through a folder's mode, and this run may not set the immutable flag (it lacks "
               "CAP_LINUX_IMMUTABLE)";
        return;
    }
    why_ = folder_.string() + " stayed writable: ";
    if (geteuid() != 0)
        why_ += "its mode did not stop its owner";
    else if (flagError)
        why_ += std::string("the immutable flag could not be set (") + std::strerror(flagError) + ")";
    else
        why_ += "the immutable flag did not hold";
    ADD_FAILURE() << why_;
}

UnwritableFolder::~UnwritableFolder() {
    // The immutable flag also blocks mode changes, so it is cleared before the mode is restored.
    setImmutable(false);
    std::error_code ec;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ec);
}

int UnwritableFolder::setImmutable(bool on) {
    // O_DIRECTORY makes the open fail unless the path is a folder; that errno is returned.
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int flags = 0, error = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        error = errno;
    } else {
        // Read, change, write keeps every other inode flag as it was.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = errno;
    }
    ::close(fd);
    return error;
}

TempDir::TempDir() {
    // mkdtemp rewrites the six X's in place, so it needs a writable buffer.
    std::string tmpl = (std::filesystem::temp_directory_path() / "quiven-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

OtherFileSystemDir::OtherFileSystemDir(const std::filesystem::path& than) {
    struct stat base {};
    // If stat fails, path_ stays empty and available() is false.
    if (::stat(than.c_str(), &base) != 0) return;
    std::vector<std::string> candidates{"/dev/shm"};
    if (const char* runtime = getenv("XDG_RUNTIME_DIR")) candidates.emplace_back(runtime);
    for (const auto& folder : candidates) {
        struct stat st {};
        // An equal st_dev means the same file system, so that candidate is skipped.
        if (::stat(folder.c_str(), &st) != 0 || st.st_dev == base.st_dev) continue;
        std::string tmpl = folder + "/quiven-test-XXXXXX";
        if (!mkdtemp(tmpl.data())) continue;
        path_ = tmpl;
        return;
    }
}

OtherFileSystemDir::~OtherFileSystemDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

ScopedHome::ScopedHome(const std::filesystem::path& inside)
    : path_(inside.empty() ? dir_.path() : dir_.path() / inside) {
    std::filesystem::create_directories(path_);
    if (const char* p = getenv("QUIVEN_HOME")) {
        previous_ = p;
        hadPrevious_ = true;
    }
    setenv("QUIVEN_HOME", path_.c_str(), 1);
}

ScopedHome::~ScopedHome() {
    if (hadPrevious_)
        setenv("QUIVEN_HOME", previous_.c_str(), 1);
    else
        unsetenv("QUIVEN_HOME");
}

std::string readFile(const std::filesystem::path& file) {
    // A missing file gives an empty string, because the failed stream yields no characters.
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& file, const std::string& contents) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << contents;
}

}  // namespace quiven::test
