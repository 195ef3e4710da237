#include "Children.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace quiven::journey {

namespace {

// The groups of the children still alive; read by a signal handler, so a fixed table of atomics.
constexpr int kMaxChildren = 128;
std::atomic<pid_t> groups[kMaxChildren];

void remember(pid_t pid) {
    for (auto& slot : groups) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pid)) return;
    }
}

void forget(pid_t pid) {
    for (auto& slot : groups) {
        pid_t expected = pid;
        if (slot.compare_exchange_strong(expected, 0)) return;
    }
}

// Async-signal-safe: only kill().
void killAll() {
    for (auto& slot : groups)
        if (pid_t pid = slot.load(); pid > 0) kill(-pid, SIGKILL);
}

void onFatalSignal(int signal) {
    killAll();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void installOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit(killAll);
        struct sigaction action {};
        action.sa_handler = onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS}) sigaction(signal, &action, nullptr);
    });
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

pid_t startChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int in, int out) {
    if (argv.empty()) return -1;
    installOnce();
    std::vector<std::string> args = argv, env = environment;
    auto a = pointers(args), e = pointers(env);
    // The child reports a failed exec through this pipe; a successful one closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    const pid_t parent = getpid();
    // vfork, not fork: a fork copied the page tables of the whole test process (the reader's model and its pictures,
    // a hundred megabytes and more), and every page the test wrote afterwards took a fault to be copied, at each of
    // the journey's many xdotool calls. The child borrows the parent's memory until its exec and changes none of it:
    // signals stay blocked until the child has put back the default handlers, so no handler of the test runs in it.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = vfork();
    if (pid == 0) {
        // Between vfork and exec only async-signal-safe calls that leave the parent's memory as it is.
        for (int signal = 1; signal < NSIG; ++signal) {
            struct sigaction action;
            if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN ||
                action.sa_handler == SIG_DFL)
                continue;
            action.sa_handler = SIG_DFL;
            action.sa_flags = 0;
            sigaction(signal, &action, nullptr);
        }
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the parent ended before the line above
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        sigprocmask(SIG_SETMASK, &old, nullptr);
        execvpe(a[0], a.data(), e.data());
        int error = errno;
        if (write(report[1], &error, sizeof error) < 0) {}
        _exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return -1;
    }
    // The group is known before anyone can ask for it to end.
    setpgid(pid, pid);
    remember(pid);
    int error = 0;
    ssize_t n;
    do n = read(report[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n > 0) {
        reapChild(pid, nullptr);
        return -1;
    }
    return pid;
}

pid_t reapChild(pid_t pid, int* status, int options) {
    pid_t reaped = waitpid(pid, status, options);
    if (reaped == pid || (reaped < 0 && errno == ECHILD)) {
        // What it started and left behind goes with it; the group's number stays its own while any of them lives.
        kill(-pid, SIGKILL);
        forget(pid);
    }
    return reaped;
}

void signalChildGroup(pid_t pid, int signal) {
    if (pid > 0) kill(-pid, signal);
}

}  // namespace quiven::journey
