// Replays a harness's kept inputs as ordinary tests, without libFuzzer: the seeds in one test, and each input that
// once failed as a test of its own, so that a regression names the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <vector>

#include "FuzzSupport.h"

#if !defined(__SANITIZE_ADDRESS__)
// No kept input needs anything near this at once; a parser that believes a length from its input does. (The fuzzing
// build has libFuzzer's own limit, and a sanitizer build the sanitizer's.)
constexpr std::size_t kLargestAllocation = std::size_t{256} << 20;

void* operator new(std::size_t size) {
    if (size > kLargestAllocation) {
        std::fprintf(stderr, "allocation of %zu bytes at once: more than any kept input needs\n", size);
        std::abort();
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The replacement pair is malloc and free by definition; the compiler only sees free meeting operator new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
#endif

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

void replay(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Named before the run: a crash ends the process, and the log then says which input did it.
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", file.c_str(), bytes.size());
    quiven::fuzz::setUpProcess();
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

class Replay : public testing::Test {
public:
    explicit Replay(std::vector<fs::path> files) : files_(std::move(files)) {}
    void TestBody() override {
        for (const auto& f : files_) {
            SCOPED_TRACE(f.string());
            replay(f);
        }
    }

private:
    std::vector<fs::path> files_;
};

std::string testName(const fs::path& file) {
    std::string name = file.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Registered before main runs, so that the test list names every kept input.
const bool registered = [] {
    const fs::path root = QUIVEN_FUZZ_DIR;
    // The program is fuzz_<target>_replay.
    std::string target = program_invocation_short_name;
    const std::string prefix = "fuzz_", suffix = "_replay";
    if (target.starts_with(prefix) && target.ends_with(suffix) && target.size() > prefix.size() + suffix.size())
        target = target.substr(prefix.size(), target.size() - prefix.size() - suffix.size());
    auto seeds = filesIn(root / "corpus" / target);
    testing::RegisterTest((target + "_seeds").c_str(), "All", nullptr, nullptr, __FILE__, __LINE__,
                          [seeds]() -> testing::Test* { return new Replay(seeds); });
    for (const auto& file : filesIn(root / "regressions" / target))
        testing::RegisterTest((target + "_regressions").c_str(), testName(file).c_str(), nullptr, nullptr, __FILE__,
                              __LINE__, [file]() -> testing::Test* { return new Replay({file}); });
    return true;
}();

}  // namespace
