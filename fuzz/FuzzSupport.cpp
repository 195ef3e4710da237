#include "FuzzSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "platform/foundation/Keychain.h"
#include "platform/foundation/MainQueue.h"

namespace quiven::fuzz {

void fail(const char* check, const char* file, int line, const std::string& detail) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", file, line, check, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

namespace {

// Removes `folder` once this process has gone, however it ended: libFuzzer ends a process on a crash, a time-out or
// (in fork mode) at the end of each job without running exit handlers, and a kill runs nothing at all. A shell in a
// session of its own waits for the end of a pipe only this process can write to, which comes when the process does.
void removeWhenThisProcessEnds(const std::string& folder) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const char* script = "cat >/dev/null; exec rm -rf -- \"$0\"";
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(script),
                          const_cast<char*>(folder.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ) != 0)
        std::fprintf(stderr, "the scratch folder %s stays behind if this process is killed\n", folder.c_str());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The write end stays open, unshared, until this process ends.
    close(fds[0]);
}

}  // namespace

const std::filesystem::path& scratch() {
    static const std::filesystem::path folder = [] {
        // In memory where there is such a folder: harnesses write files for every input, and the settings store
        // syncs each write.
        std::error_code ec;
        std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "quiven-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        removeWhenThisProcessEnds(pattern);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch(), ec);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

void setUpProcess() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!getenv("QUIVEN_HOME")) setenv("QUIVEN_HOME", (scratch() / "home").c_str(), 1);
        MainQueue::adoptCurrentThread();
        Keychain::useMemoryKeychain();
    });
}

std::pair<std::string_view, std::string_view> splitAtZero(std::string_view input) {
    std::size_t zero = input.find('\0');
    if (zero == std::string_view::npos) return {input, {}};
    return {input.substr(0, zero), input.substr(zero + 1)};
}

}  // namespace quiven::fuzz
