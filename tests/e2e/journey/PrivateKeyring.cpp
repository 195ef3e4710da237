/*
 * Brings up a session bus and an unlocked secrets keyring of their own under a given folder, then
 * points this process at that bus. The constructor writes a bus configuration that listens on a
 * socket in dir/run, starts dbus-daemon, waits for the socket to appear, then starts
 * gnome-keyring-daemon with its password on standard input. ok_ turns true once a probe lookup
 * through the keychain returns with no error domain, found or not. The destructor stops the
 * keyring before the bus.
 */
#include "PrivateKeyring.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "Children.h"
#include "Journey.h"

extern char** environ;

namespace quiven::journey {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

PrivateKeyring::PrivateKeyring(const fs::path& dir) : dir_(dir) {
    fs::create_directories(dir_ / "run");
    // This folder becomes the daemons' XDG_RUNTIME_DIR, so its access is replaced by owner-only
    // (0700).
    fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(dir_ / "data");
    address_ = "unix:path=" + (dir_ / "run" / "bus").string();
    std::ofstream(dir_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>"
        << address_
        << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    bus_ = spawn({"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(), "--nofork", "--nopidfile"}, "");
    // When the socket never shows, the keyring is not started and ok_ stays false.
    if (!eventually([&] { return fs::exists(dir_ / "run" / "bus"); })) return;
    // The keyring's password comes on its standard input; the login keyring is made with it, unlocked.
    keyring_ = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, "journey");
    // Set before the probe, so this process's keychain reaches the private bus; the destructor
    // leaves it set.
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    ok_ = eventually([&] {
        Error error;
        keychain_.get("probe", "probe", &error);
        return error.domain.empty();
    });
}

PrivateKeyring::~PrivateKeyring() {
    // Each started child is signalled with SIGTERM and reaped before the next; a pid of -1 (never
    // started) is skipped.
    for (int pid : {keyring_, bus_}) {
        if (pid <= 0) continue;
        kill(pid, SIGTERM);
        reapChild(pid, nullptr);
    }
}

std::optional<std::string> PrivateKeyring::secret(const std::string& service, const std::string& account) {
    return keychain_.get(service, account);
}

std::vector<std::string> PrivateKeyring::environmentFor() const {
    std::vector<std::string> env;
    // Copies this process's environment, leaving out the variables set below and DISPLAY, so the
    // daemons get no display.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "HOME" && name != "XDG_RUNTIME_DIR" && name != "XDG_DATA_HOME" &&
            name != "DBUS_SESSION_BUS_ADDRESS" && name != "DISPLAY")
            env.push_back(entry);
    }
    env.push_back("HOME=" + dir_.string());
    env.push_back("XDG_RUNTIME_DIR=" + (dir_ / "run").string());
    env.push_back("XDG_DATA_HOME=" + (dir_ / "data").string());
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address_);
    return env;
}

int PrivateKeyring::spawn(std::vector<std::string> argv, const std::string& input) {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return -1;
    // The log is named after the program, e.g. dir/dbus-daemon.log, and truncated on each start.
    const std::string log = (dir_ / (argv[0] + ".log")).string();
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int pid = out >= 0 ? startChild(argv, environmentFor(), in[0], out) : -1;
    if (out >= 0) close(out);
    close(in[0]);
    // The input is written once and the pipe closed, so the child then reads end of input.
    if (pid > 0 && !input.empty() && write(in[1], input.data(), input.size()) < 0) {}
    close(in[1]);
    return pid;
}

}  // namespace quiven::journey
