#include "Application.h"

#include <adwaita.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/RendererChoice.h"
#include "platform/ui/LayoutProbe.h"
#include "platform/ui/Window.h"

namespace quiven {

namespace {

constexpr std::size_t kMaxMessage = 64 * 1024;
// Said by a later start that a running browser did not answer: it may be busy only for a while.
constexpr const char* kTryAgain = "; try again";

bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A connection to the socket at the address (-1 and errno when there is none). It never waits: a browser that is
// stopped accepts nothing, and once its queue is full a connect that waited for room would wait for ever (EAGAIN).
int connectTo(const sockaddr_un& address) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

// Whether the peer of a Unix socket runs as this process's user.
bool ofThisUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

using Clock = std::chrono::steady_clock;

// Waits until the socket is ready for the events or the time has come (false then, errno ETIMEDOUT).
bool readyBy(int fd, short events, Clock::time_point by) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(by - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
    errno = ETIMEDOUT;
    return false;
}

// Writes all of the data to a socket that does not block, waiting for room until the time given (none by default).
bool writeAll(int fd, const std::string& data, Clock::time_point by = {}) {
    std::size_t done = 0;
    while (done < data.size()) {
        // A peer that went away must not end this process with SIGPIPE.
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && readyBy(fd, POLLOUT, by)) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// What a peer's words may show of themselves on a terminal: printable ASCII, and not much of it.
std::string printable(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 200)) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    return out;
}

}  // namespace

// The receiving end of the single-instance socket.
struct Application::Listener {
    struct Connection {
        guint watch = 0;
        guint timer = 0;
        std::uint64_t order = 0;  // when it was accepted, in the order of all accepted
        std::string buffer;
    };
    struct Deadline {
        Listener* self;
        int fd;
    };

    Application* app = nullptr;
    int lockFd = -1;
    int listenFd = -1;
    guint acceptWatch = 0;
    std::string path;
    std::map<int, Connection> connections;
    std::uint64_t accepted = 0;

    ~Listener() {
        for (auto& [fd, c] : connections) {
            if (c.watch) g_source_remove(c.watch);
            if (c.timer) g_source_remove(c.timer);
            ::close(fd);
        }
        if (acceptWatch) g_source_remove(acceptWatch);
        if (listenFd >= 0) {
            ::close(listenFd);
            ::unlink(path.c_str());
        }
        if (lockFd >= 0) ::close(lockFd);  // last: until here no other instance can own the socket's name
    }

    static gboolean onAccept(gint fd, GIOCondition, gpointer data) {
        auto* self = static_cast<Listener*>(data);
        int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) return G_SOURCE_CONTINUE;
        if (!ofThisUser(client)) {
            Log("Refused a hand-over from another user");
            ::close(client);
            return G_SOURCE_CONTINUE;
        }
        // Peers that connect and say nothing must not pile up, nor keep a later start out: past the cap the oldest
        // that has said nothing makes room (a later start sends its message as soon as it is connected), and each
        // is given a time to finish its message.
        while (self->connections.size() >= kHandOverConnections) self->makeRoom();
        Connection& c = self->connections[client];
        c.order = ++self->accepted;
        c.watch = g_unix_fd_add(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onReadable, self);
        c.timer = g_timeout_add_full(G_PRIORITY_DEFAULT, kHandOverSeconds * 1000, onDeadline,
                                     new Deadline{self, client}, [](gpointer d) { delete static_cast<Deadline*>(d); });
        return G_SOURCE_CONTINUE;
    }

    static gboolean onReadable(gint fd, GIOCondition, gpointer data) {
        auto* self = static_cast<Listener*>(data);
        auto it = self->connections.find(fd);
        if (it == self->connections.end()) return G_SOURCE_REMOVE;
        if (self->serve(fd)) return G_SOURCE_CONTINUE;
        return G_SOURCE_REMOVE;
    }

    static gboolean onDeadline(gpointer data) {
        auto* deadline = static_cast<Deadline*>(data);
        Listener* self = deadline->self;
        auto it = self->connections.find(deadline->fd);
        if (it == self->connections.end()) return G_SOURCE_REMOVE;
        it->second.timer = 0;  // ends by returning G_SOURCE_REMOVE
        // A message that arrived whole while the loop was busy elsewhere is still answered.
        if (self->serve(deadline->fd)) {
            Log("A later start's hand-over was not finished in time; it is closed unanswered");
            self->drop(deadline->fd);
        }
        return G_SOURCE_REMOVE;
    }

    // Reads what the peer sent; at the end of its message answers it and acts on it. False once the connection
    // is gone.
    bool serve(int fd) {
        auto it = connections.find(fd);
        if (it == connections.end()) return false;
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                it->second.buffer.append(chunk, static_cast<std::size_t>(n));
                if (it->second.buffer.size() > kMaxMessage) break;  // not one of ours
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            // End of the message (or an error): answer and act on it. A message with anything this browser does not
            // take is refused whole, saying why, so the later start does not end as if it had been taken.
            std::string message = std::move(it->second.buffer);
            const std::string problem = app->handOverProblem(message);
            // A sender that gave up waiting is gone: it told its user nothing was handed over, so nothing is done.
            bool answered = writeAll(fd, problem.empty() ? "ok\n" : "refused: " + problem + "\n");
            drop(fd);
            if (!answered)
                Log("A later start gave up before its hand-over was answered; it is dropped");
            else if (!problem.empty())
                Logf("A later start's hand-over was refused: %s", problem.c_str());
            else
                app->handleHandOver(message);
            return false;
        }
        drop(fd);
        return false;
    }

    // Frees a place or makes progress towards it: the oldest connection that has said nothing (else the oldest) is
    // read first, answered when its message came whole (the loop may not have got to it yet) and otherwise, if it
    // still has said nothing or none has, closed unanswered.
    void makeRoom() {
        auto earlier = [](const auto& a, const auto& b) {
            const bool aIdle = a.second.buffer.empty(), bIdle = b.second.buffer.empty();
            return aIdle != bIdle ? aIdle : a.second.order < b.second.order;
        };
        auto chosen = std::min_element(connections.begin(), connections.end(), earlier);
        const int fd = chosen->first;
        const bool wasIdle = chosen->second.buffer.empty();
        if (!serve(fd)) return;  // answered, or gone
        if (wasIdle && !connections.at(fd).buffer.empty()) return;  // it has begun its message after all
        Log("Too many connections are waiting to hand over; the oldest that said nothing is closed unanswered");
        drop(fd);
    }

    // Ends a connection and its watch and time limit (a source may remove itself while it runs).
    void drop(int fd) {
        auto it = connections.find(fd);
        if (it == connections.end()) return;
        if (it->second.watch) g_source_remove(it->second.watch);
        if (it->second.timer) g_source_remove(it->second.timer);
        connections.erase(it);
        ::close(fd);
    }
};

namespace {

// A busy X server now and then refuses a connection it would take a moment later (its queue of connections waiting
// to be accepted is full), so a failed first opening is tried again a few times, for at most about a second and a
// half. gtk_init_check counts itself done even when it found no display: the display is opened here, not by it.
bool openDisplayAgain() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
    auto wait = std::chrono::milliseconds(50);
    for (int attempt = 0; attempt < 5; ++attempt, wait *= 2) {
        std::this_thread::sleep_for(wait);
        if (GdkDisplay* display = gdk_display_open(nullptr)) {
            gdk_display_manager_set_default_display(gdk_display_manager_get(), display);
            return true;
        }
    }
    return false;
}

}  // namespace

Application& Application::sharedApplication() {
    static Application* app = new Application();  // lives as long as the process; windows may outlive main
    return *app;
}

Application::Application() = default;
Application::~Application() = default;

bool Application::initToolkit() {
    static bool ok = [] {
        if (!gtk_init_check() && !openDisplayAgain()) return false;
        chooseRenderer();
        adw_init();
        return true;
    }();
    return ok;
}

void Application::setAppId(const std::string& id) { appId_ = id; }

bool Application::isApplicationURL(const std::string& url) const {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string scheme = lower(url.substr(0, colon));
    return std::any_of(urlSchemes_.begin(), urlSchemes_.end(), [&](const std::string& s) { return lower(s) == scheme; });
}

bool Application::isAddressArgument(const std::string& argument) {
    // Line breaks count for nothing in an address: the engine drops them wherever they stand, as it drops tabs.
    const std::size_t first = argument.find_first_not_of("\r\n");
    return first != std::string::npos && argument[first] != '-';
}

namespace {

// The folder a browser's data lies under when QUIVEN_HOME names it (empty otherwise).
std::string homeFolder() {
    const char* home = std::getenv("QUIVEN_HOME");
    return home && *home ? std::string(home) : std::string();
}

}  // namespace

std::string Application::socketPath() const {
    const std::filesystem::path runtime = g_get_user_runtime_dir();
    const std::string home = homeFolder();
    if (home.empty()) return (runtime / (appId_ + ".sock")).string();
    // The runtime folder is the user's own (mode 0700, on a file system that takes sockets), and a name of fixed
    // length fits a socket's address whatever the home's path. It is named by the home's resolved path, so every
    // spelling of one home (a link, "/./") finds the same socket.
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(home, ec);
    if (ec) resolved = std::filesystem::absolute(home, ec).lexically_normal();
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, resolved.c_str(), -1);
    std::string name = appId_ + "-" + std::string(digest, 32) + ".sock";
    g_free(digest);
    return (runtime / name).string();
}

std::string Application::lockPath() const {
    const std::string home = homeFolder();
    return ((home.empty() ? std::filesystem::path(g_get_user_runtime_dir()) : std::filesystem::path(home)) /
            (appId_ + ".lock"))
        .string();
}

Application::Instance Application::claimSingleInstance(const std::vector<std::string>& arguments) {
    if (listener_) return Instance::First;
    instanceProblem_.clear();
    const std::string lock = lockPath();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(lock).parent_path(), ec);
    const std::string path = socketPath();
    sockaddr_un address;
    const bool fits = fillAddress(path, address);
    // A browser of this home that listens on its socket holds the home even when the lock file it holds is no longer
    // at the lock's path (the home was deleted and made again while it ran): a start that finds it hands over.
    // One whose queue of connections is full (stopped, or stuck) is there all the same.
    int fd = -1, connectError = 0;
    auto runningBrowser = [&] {
        fd = fits ? connectTo(address) : -1;
        if (fd < 0) connectError = errno;
        if (fd >= 0 && !ofThisUser(fd)) {
            ::close(fd);
            fd = -1;
        }
        return fd >= 0 || (fits && connectError == EAGAIN);
    };
    std::string lockProblem;
    int lockFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const int lockError = lockFd < 0 ? errno : ::flock(lockFd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    if (lockFd < 0)
        lockProblem = "cannot open " + lock + " (" + std::strerror(lockError) + ")";
    else if (lockError != 0 && lockError != EWOULDBLOCK)
        lockProblem = "cannot lock " + lock + " (" + std::strerror(lockError) + ")";
    if (lockFd >= 0 && lockError == 0 && !runningBrowser()) {
        // The lock alone keeps the home to this instance, whatever becomes of the socket, which only lets a later
        // start hand its addresses over (without it that start refuses to run).
        auto listener = std::make_unique<Listener>();
        listener->app = this;
        listener->lockFd = lockFd;
        listener_ = std::move(listener);
        if (!fits) {
            Logf("The hand-over socket's path is too long (%s): a later start will refuse to run", path.c_str());
            return Instance::First;
        }
        const std::string folder = std::filesystem::path(path).parent_path().string();
        g_mkdir_with_parents(folder.c_str(), 0700);
        ::unlink(path.c_str());  // left by an instance of this home that crashed; we hold its lock
        int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        mode_t previous = ::umask(0077);
        bool bound = listenFd >= 0 && ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::umask(previous);
        // Later starts queue here until the loop runs, which on a busy machine comes seconds after this: the queue
        // is as deep as the system allows, so none of them is turned away meanwhile.
        if (!bound || ::listen(listenFd, SOMAXCONN) != 0) {
            Logf("Cannot listen on %s: %s; a later start will refuse to run", path.c_str(), std::strerror(errno));
            if (listenFd >= 0) ::close(listenFd);
            return Instance::First;
        }
        listener_->path = path;
        listener_->listenFd = listenFd;
        listener_->acceptWatch = g_unix_fd_add(listenFd, G_IO_IN, Listener::onAccept, listener_.get());
        return Instance::First;
    }
    if (lockFd >= 0) ::close(lockFd);
    // Without its lock a start never runs on the home: it hands over to a browser running there, or refuses.
    if (!lockProblem.empty() && !runningBrowser()) {
        instanceProblem_ = lockProblem + ", so another browser might be using the same data; not starting";
        return Instance::Failed;
    }
    if (!fits) {
        instanceProblem_ = "the browser is already running (it holds " + lock +
                           "), but its socket's path is too long to connect to (" + path +
                           "); nothing was handed over to it";
        return Instance::Failed;
    }

    // Another instance holds the home; it may still be starting to listen, so connecting is retried briefly.
    std::string message;
    for (const auto& a : arguments) {
        if (!isAddressArgument(a)) continue;
        std::string line = (isApplicationURL(a) ? "open " : "address ") + a;
        std::erase_if(line, [](char c) { return c == '\r' || c == '\n'; });  // nothing in an address, and end a line
        message += line + "\n";
    }
    if (message.empty()) message = "activate\n";

    // The running one listens from its first moments (before its display and its stores), so a socket nobody
    // listens on for this long has no browser behind it. One whose queue is full is there but has not got to its
    // connections yet, as one still starting on a busy machine: it is waited for, as an answer is, up to one limit
    // for the whole hand-over that such a start stays within. Only one that is stopped or stuck reaches it.
    constexpr int kConnectSeconds = 3, kAnswerSeconds = 20;
    const auto began = Clock::now();
    const auto answerBy = began + std::chrono::seconds(kAnswerSeconds);
    while (fd < 0) {
        fd = connectTo(address);
        if (fd >= 0) break;
        connectError = errno;
        if (Clock::now() >= (connectError == EAGAIN ? answerBy : began + std::chrono::seconds(kConnectSeconds))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (fd < 0) {
        instanceProblem_ = "the browser is already running (it holds " + lock + ") but cannot be reached at " + path +
                           (connectError == EAGAIN ? " (it took no connection within " +
                                                         std::to_string(kAnswerSeconds) + " seconds)"
                                                   : " (" + std::string(std::strerror(connectError)) + ")") +
                           "; nothing was handed over to it" + (connectError == EAGAIN ? kTryAgain : "");
        return Instance::Failed;
    }
    // The addresses go only to a browser of this user: a socket another user made under the name hears nothing.
    if (!ofThisUser(fd)) {
        ::close(fd);
        instanceProblem_ = "the browser is already running (it holds " + lock + "), but the socket at " + path +
                           " belongs to another user; nothing was handed over to it";
        return Instance::Failed;
    }
    // The message and its answer within the same time: a browser that stopped reading holds this start no longer
    // than one that stopped answering.
    std::string reply;
    bool sent = writeAll(fd, message, answerBy), late = !sent && errno == ETIMEDOUT;
    if (sent) {
        ::shutdown(fd, SHUT_WR);
        char buffer[256];
        while (reply.find('\n') == std::string::npos && reply.size() < 1024) {
            if (!readyBy(fd, POLLIN, answerBy)) {
                late = errno == ETIMEDOUT;
                break;
            }
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) break;  // closed
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);  // a receiver that answers later finds the line closed and drops the message
    if (reply.rfind("ok", 0) != 0) {
        const std::string_view refused = "refused: ";
        if (!reply.empty()) {
            std::string_view why(reply);
            why = why.substr(0, why.find('\n'));
            if (why.starts_with(refused)) why.remove_prefix(refused.size());
            instanceProblem_ = "the running browser did not take what was given (" + printable(why) +
                               "); nothing was handed over to it";
        } else if (late) {
            instanceProblem_ = "the running browser did not answer within " + std::to_string(kAnswerSeconds) +
                               " seconds; nothing was handed over to it" + kTryAgain;
        } else {
            instanceProblem_ = "the running browser closed the connection without taking what was given; nothing "
                               "was handed over to it";
        }
        return Instance::Failed;
    }
    return Instance::HandedOver;
}

std::string Application::handOverProblem(const std::string& message) {
    // A later start ends its message with a line break: a message without one was cut short.
    if (message.empty() || message.back() != '\n') return "the message is empty or cut short";
    std::size_t number = 0;
    for (std::size_t start = 0; start < message.size();) {
        const std::size_t end = message.find('\n', start);
        const std::string line = message.substr(start, end - start);
        start = end + 1;
        ++number;
        if (line == "activate") continue;
        std::string given;
        if (line.starts_with("open ") && isApplicationURL(line.substr(5)))
            given = line.substr(5);
        else if (line.starts_with("address ") && isAddressArgument(line.substr(8)) && !isApplicationURL(line.substr(8)))
            given = line.substr(8);
        else
            return "line " + std::to_string(number) + " is not a request it takes";
        if (std::string why = delegate_ ? delegate_->applicationRefusesHandOver(*this, given) : ""; !why.empty())
            return why;
    }
    return {};
}

void Application::handleHandOver(const std::string& message) {
    std::size_t start = 0;
    bool activate = false;
    while (start < message.size()) {
        std::size_t end = message.find('\n', start);
        if (end == std::string::npos) end = message.size();
        std::string line = message.substr(start, end - start);
        start = end + 1;
        if (line.starts_with("open "))
            deliverOpenURL(line.substr(5));
        else if (line.starts_with("address "))
            deliverAddress(line.substr(8));
        activate = true;
    }
    if (activate)
        if (Window* w = keyWindow(); w && launched_) w->makeKeyAndVisible();
}

void Application::launch(const std::vector<std::string>& arguments) {
    if (launched_) return;
    launched_ = true;
    terminated_ = false;
    arguments_ = arguments;
    state_ = State::Inactive;
    if (delegate_) delegate_->applicationDidFinishLaunching(*this);
    for (const auto& a : arguments)
        if (isApplicationURL(a)) pendingURLs_.emplace_back(a, std::string());
    auto pending = std::move(pendingURLs_);
    pendingURLs_.clear();
    for (const auto& [url, source] : pending) deliverOpenURL(url, source);
    auto addresses = std::move(pendingAddresses_);
    pendingAddresses_.clear();
    for (const auto& address : addresses) deliverAddress(address);
    becomeActive();
}

void Application::deliverAddress(const std::string& address) {
    if (!launched_) {
        pendingAddresses_.push_back(address);
        return;
    }
    if (delegate_) delegate_->applicationOpenAddress(*this, address);
}

void Application::deliverOpenURL(const std::string& url, const std::string& sourceApplication) {
    if (!launched_) {
        pendingURLs_.emplace_back(url, sourceApplication);
        return;
    }
    if (delegate_) delegate_->applicationOpenURL(*this, url, sourceApplication);
}

void Application::becomeActive() {
    if (!launched_ || terminated_ || state_ == State::Active) return;
    if (state_ == State::Background) enterForeground();
    state_ = State::Active;
    if (delegate_) delegate_->applicationDidBecomeActive(*this);
}

void Application::resignActive() {
    if (state_ != State::Active) return;
    state_ = State::Inactive;
    if (delegate_) delegate_->applicationWillResignActive(*this);
}

void Application::enterBackground() {
    if (!launched_ || terminated_ || state_ == State::Background) return;
    resignActive();
    state_ = State::Background;
    if (delegate_) delegate_->applicationDidEnterBackground(*this);
}

void Application::enterForeground() {
    if (state_ != State::Background) return;
    if (delegate_) delegate_->applicationWillEnterForeground(*this);
    state_ = State::Inactive;
}

void Application::receiveMemoryWarning() {
    if (launched_ && delegate_) delegate_->applicationDidReceiveMemoryWarning(*this);
}

void Application::terminate() {
    if (!launched_ || terminated_) return;
    // A desktop program goes to the background only when it ends (a minimised or unfocused window keeps running
    // and loading), so what the background does happens here, before the end.
    enterBackground();
    if (delegate_) delegate_->applicationWillTerminate(*this);
    terminated_ = true;
    state_ = State::NotRunning;
    if (loop_) g_main_loop_quit(static_cast<GMainLoop*>(loop_));
}

bool Application::openURL(const std::string& url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        Logf("Cannot open an address in another application: %s", error ? error->message : "no application");
        LogDebugf("not opened: %s", url.c_str());
        g_clear_error(&error);
        return false;
    }
    return true;
}

bool Application::canOpenURLScheme(const std::string& scheme) {
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!handler) return false;
    g_object_unref(handler);
    return true;
}

Window* Application::keyWindow() const {
    for (Window* w : windows_)
        if (w->isKeyWindow()) return w;
    for (Window* w : windows_)
        if (w->isVisible()) return w;
    return nullptr;
}

Window* Application::keyWindowOrFirst() const {
    if (Window* key = keyWindow()) return key;
    return windows_.empty() ? nullptr : windows_.front();
}

void Application::windowCreated(Window* window) { windows_.push_back(window); }

void Application::windowDestroyed(Window* window) { std::erase(windows_, window); }

void Application::windowClosed(Window*) {
    bool anyVisible = std::any_of(windows_.begin(), windows_.end(), [](Window* w) { return w->isVisible(); });
    if (!anyVisible) terminate();
}

// Focus moves between our own windows (an alert, a popover) in several steps; the state is judged once they settle.
void Application::windowActivityChanged() {
    if (activityTimer_) MainQueue::cancel(activityTimer_);
    activityTimer_ = MainQueue::after(0.1, [this] {
        activityTimer_ = 0;
        updateActivity();
    });
}

void Application::updateActivity() {
    bool anyActive = std::any_of(windows_.begin(), windows_.end(), [](Window* w) { return w->isKeyWindow(); });
    if (anyActive) sawActiveWindow_ = true;
    if (!sawActiveWindow_) return;  // the window system does not report focus: stay as launched
    if (anyActive && state_ == State::Inactive)
        becomeActive();
    else if (!anyActive && state_ == State::Active)
        resignActive();
}

Size Application::mainScreenSize() {
    if (!gtk_is_initialized()) return {};
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    GListModel* monitors = gdk_display_get_monitors(display);
    if (g_list_model_get_n_items(monitors) == 0) return {};
    auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    g_object_unref(monitor);
    return {static_cast<double>(area.width), static_cast<double>(area.height)};
}

int Application::run(int argc, char** argv) {
    std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    g_set_prgname(appId_.c_str());
    MainQueue::adoptCurrentThread();
    // Before the display: a second start hands over at once (opening the display and the toolkit's desktop
    // services takes seconds on a busy machine, and a running one is what it needs).
    switch (claimSingleInstance(arguments)) {
        case Instance::HandedOver: return 0;
        case Instance::Failed: std::fprintf(stderr, "%s: %s\n", g_get_prgname(), instanceProblem_.c_str()); return 1;
        case Instance::First: break;
    }
    if (!initToolkit()) {
        std::fprintf(stderr, "Cannot open the display\n");
        return 1;
    }
    // The icon the desktop entry installs under the application's id.
    gtk_window_set_default_icon_name(appId_.c_str());
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    loop_ = loop;
    auto onSignal = [](gpointer data) -> gboolean {
        auto* app = static_cast<Application*>(data);
        app->terminate();
        // Met in the loop of a modal dialog (a print dialog runs one until it is answered), the main loop cannot end
        // before the dialog does: what the end needs is done, so the process ends here.
        if (g_main_depth() > 1) {
            app->listener_.reset();
            std::fflush(nullptr);
            std::_Exit(0);
        }
        return G_SOURCE_CONTINUE;
    };
    // The system's low-memory warnings (when a monitor is running) become memory warnings of the application.
    GMemoryMonitor* memory = g_memory_monitor_dup_default();
    if (memory)
        g_signal_connect(memory, "low-memory-warning", G_CALLBACK(+[](GMemoryMonitor*, GMemoryMonitorWarningLevel level, gpointer data) {
            if (level >= G_MEMORY_MONITOR_WARNING_LEVEL_MEDIUM) static_cast<Application*>(data)->receiveMemoryWarning();
        }), this);
    guint term = g_unix_signal_add(SIGTERM, onSignal, this);
    guint interrupt = g_unix_signal_add(SIGINT, onSignal, this);
    LayoutProbe::installFromEnvironment();
    launch(arguments);
    if (!terminated_) g_main_loop_run(loop);
    g_source_remove(term);
    g_source_remove(interrupt);
    if (memory) {
        g_signal_handlers_disconnect_by_data(memory, this);
        g_object_unref(memory);
    }
    loop_ = nullptr;
    g_main_loop_unref(loop);
    listener_.reset();
    return 0;
}

}  // namespace quiven
