#pragma once
// The side-by-side bench's hold on its display: an Xvfb of its own, the programs it starts there, the screen read
// back with XGetImage and pointer events sent with XTest.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quiven::bench {

using namespace std::chrono_literals;

struct Rgb {
    unsigned r = 0, g = 0, b = 0;
    bool near(Rgb o, unsigned tolerance = 3) const {
        auto close = [tolerance](unsigned a, unsigned c) { return (a > c ? a - c : c - a) <= tolerance; };
        return close(r, o.r) && close(g, o.g) && close(b, o.b);
    }
};

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// ---- The display -----------------------------------------------------------------------------------------------

// Starts a program with the bench's environment plus `extra`, in a process group of its own that ends with the bench.
inline pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra,
            const std::string& output = "/dev/null", int keepFd = -1) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keepFd) close(fd);
        for (const auto& [k, v] : extra) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (pid > 0) setpgid(pid, pid);
    return pid;
}

inline void endGroup(pid_t pid) {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The browser being timed, a child of the bench: once it has ended, whatever the bench waits for will not come, so
// every wait stops at once with BrowserGone, which names it (a run went on for minutes past a browser's death).
struct BrowserGone {
    std::string what;
};
struct Watched {
    pid_t pid = -1;
    std::string name;
};
inline Watched watched;
inline void watch(pid_t pid, std::string name) { watched = {pid, std::move(name)}; }
inline void checkWatched() {
    int status = 0;
    if (watched.pid <= 0 || waitpid(watched.pid, &status, WNOHANG) != watched.pid) return;
    const Watched gone = std::exchange(watched, Watched{});
    throw BrowserGone{gone.name + " (process " + std::to_string(gone.pid) + ") ended during its run: " +
                      (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                           : "exit status " + std::to_string(WEXITSTATUS(status)))};
}

inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        checkWatched();
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    checkWatched();
    return condition();
}

// The limit of one step of a browser's start (a window, a page asked for, a page shown), as the journeys' waits
// have it (test::kWait): each step is waited for in turn, so that a busy machine's slow start is not taken for a
// failure, however long all the steps take together.
inline constexpr std::chrono::milliseconds kStepWait = 60s;

// Waits for `done` while `progress` (a count of what happened) keeps growing: false once a step's limit passed
// without either.
inline bool waitWhileAdvancing(const std::function<int()>& progress, const std::function<bool()>& done,
                               std::chrono::milliseconds perStep = kStepWait) {
    for (int seen = progress();;) {
        if (!waitFor([&] { return done() || progress() > seen; }, perStep)) return false;
        if (done()) return true;
        seen = progress();
    }
}

// Xvfb on a display number it picks itself; DISPLAY is set for this process and the browsers it starts.
struct VirtualDisplay {
    pid_t pid = -1;
    std::string name;
    VirtualDisplay(int width, int height) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                     std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                     "-noreset"},
                    {}, "/dev/null", fds[1]);
        close(fds[1]);
        std::string number;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (pid > 0 && std::chrono::steady_clock::now() < until) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char c;
            if (read(fds[0], &c, 1) <= 0 || c == '\n') break;
            number.push_back(c);
        }
        close(fds[0]);
        if (!number.empty()) name = ":" + number;
    }
    ~VirtualDisplay() { endGroup(pid); }
};

// XTest, loaded at run time: the library comes with the X client tools, its headers need not be installed.
struct XTest {
    int (*motion)(Display*, int, int, int, unsigned long) = nullptr;
    int (*button)(Display*, unsigned, Bool, unsigned long) = nullptr;
    XTest() {
        if (void* lib = dlopen("libXtst.so.6", RTLD_NOW)) {
            motion = reinterpret_cast<decltype(motion)>(dlsym(lib, "XTestFakeMotionEvent"));
            button = reinterpret_cast<decltype(button)>(dlsym(lib, "XTestFakeButtonEvent"));
        }
    }
    bool ok() const { return motion && button; }
};

class OnScreen {
public:
    OnScreen(Display* x, const XTest& xtest) : x_(x), xtest_(xtest) {}

    std::vector<std::uint32_t> grab(Box b) const {
        std::vector<std::uint32_t> pixels;
        XImage* image = XGetImage(x_, DefaultRootWindow(x_), b.x, b.y, unsigned(b.width), unsigned(b.height), AllPlanes,
                                  ZPixmap);
        if (!image) return pixels;
        pixels.resize(std::size_t(b.width) * b.height);
        // Rows copied whole where the image is of 32-bit pixels (Xvfb's 24-bit depth): reading the page area pixel by
        // pixel would take longer than a switch.
        const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
        for (int y = 0; y < b.height; ++y) {
            std::uint32_t* row = &pixels[std::size_t(y) * b.width];
            if (direct)
                std::memcpy(row, image->data + std::size_t(y) * image->bytes_per_line, std::size_t(b.width) * 4);
            else
                for (int px = 0; px < b.width; ++px) row[px] = std::uint32_t(XGetPixel(image, px, y));
            for (int px = 0; px < b.width; ++px) row[px] &= 0xffffff;
        }
        XDestroyImage(image);
        return pixels;
    }
    static Rgb rgb(std::uint32_t p) { return {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff}; }

    // Whether every pixel of the box shows the colour.
    bool shows(Box b, Rgb colour) const {
        auto pixels = grab(b);
        return !pixels.empty() &&
               std::all_of(pixels.begin(), pixels.end(), [&](std::uint32_t p) { return rgb(p).near(colour); });
    }
    void moveTo(int px, int py) const {
        xtest_.motion(x_, -1, px, py, CurrentTime);
        XSync(x_, False);
    }
    // The pointer moves from one place to another as a hand does, in steps over about a tenth of a second.
    void glide(int fromX, int fromY, int toX, int toY) const {
        constexpr int kSteps = 8;
        for (int step = 1; step <= kSteps; ++step) {
            if (step > 1) std::this_thread::sleep_for(12ms);
            moveTo(fromX + (toX - fromX) * step / kSteps, fromY + (toY - fromY) * step / kSteps);
        }
    }
    // Button 1 clicks; buttons 4 and 5 turn the wheel a notch up and down.
    void click(unsigned button = 1) const {
        press(button);
        release(button);
    }
    // A click in two halves, for a hand that holds the button a while.
    void press(unsigned button = 1) const {
        xtest_.button(x_, button, True, CurrentTime);
        XFlush(x_);
    }
    void release(unsigned button = 1) const {
        xtest_.button(x_, button, False, CurrentTime);
        XFlush(x_);
    }
    // Unchanged over a few readings some milliseconds apart: whatever was under way has been drawn.
    bool settle(Box b) const {
        return waitFor([&] {
            auto first = grab(b);
            for (int i = 0; i < 4; ++i) {
                std::this_thread::sleep_for(15ms);
                if (grab(b) != first) return false;
            }
            return true;
        }, 5000ms);
    }
    void png(const std::filesystem::path& file, Box all) const {
        auto pixels = grab(all);
        if (pixels.empty()) return;
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, all.width, all.height);
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < all.height; ++y)
            std::memcpy(data + std::size_t(y) * stride, &pixels[std::size_t(y) * all.width], std::size_t(all.width) * 4);
        cairo_surface_mark_dirty(s);
        cairo_surface_write_to_png(s, file.c_str());
        cairo_surface_destroy(s);
    }
    Display* display() const { return x_; }

private:
    Display* x_;
    const XTest& xtest_;
};

inline long windowPid(Display* x, Window w) {
    Atom pidAtom = XInternAtom(x, "_NET_WM_PID", True);
    if (!pidAtom) return -1;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(x, w, pidAtom, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1 && format == 32)
        pid = long(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

// The largest top-level window of the process that shows.
inline Window programWindow(Display* x, pid_t pid) {
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr, best = 0;
    unsigned count = 0;
    long bestArea = 0;
    if (!XQueryTree(x, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable || a.override_redirect) continue;
        if (windowPid(x, children[i]) != pid) continue;
        if (long(a.width) * a.height > bestArea) {
            bestArea = long(a.width) * a.height;
            best = children[i];
        }
    }
    if (children) XFree(children);
    return best;
}

inline int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace quiven::bench
