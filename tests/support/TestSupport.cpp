#include "TestSupport.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace quiven::test {

TempDir::TempDir() {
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
    if (::stat(than.c_str(), &base) != 0) return;
    std::vector<std::string> candidates{"/dev/shm"};
    if (const char* runtime = getenv("XDG_RUNTIME_DIR")) candidates.emplace_back(runtime);
    for (const auto& folder : candidates) {
        struct stat st {};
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
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& file, const std::string& contents) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << contents;
}

}  // namespace quiven::test
