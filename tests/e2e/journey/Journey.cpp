#include "Journey.h"

#include "Children.h"

#include <cairo.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

// Last: its macros (None, Bool, Status) would clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

extern char** environ;

namespace quiven::journey {

using namespace std::chrono_literals;

namespace {

// Starts a program with the environment given (searched in PATH); its output goes to the file, or nowhere.
int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& output) {
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = in >= 0 && out >= 0 ? startChild(argv, env, in, out) : -1;
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    return pid;
}

std::vector<std::string> inheritedEnvironment(const std::set<std::string>& replaced) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        if (!replaced.count(name)) env.push_back(entry);
    }
    return env;
}

// Xlib's own handler ends the process on any error, so asking about a window that has just gone (a closed alert,
// a program that ended) would end the test before its clean-up. Here the call that met the error fails and the
// journey goes on: a window gone is a window that no longer shows. Other errors are written to the test's output.
int noteXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow) return 0;
    char text[128] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d)\n", text, int(error->request_code));
    return 0;
}

// One connection to the journey's display for the length of a query.
class XConnection {
public:
    explicit XConnection(const std::string& name) {
        static const bool handled = (XSetErrorHandler(noteXError), true);
        (void)handled;
        display_ = XOpenDisplay(name.c_str());
    }
    ~XConnection() {
        if (display_) XCloseDisplay(display_);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    Display* get() const { return display_; }

private:
    Display* display_ = nullptr;
};

long windowPid(Display* display, ::Window window) {
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == 0) return -1;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1 && format == 32)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

std::string windowName(Display* display, ::Window window) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, netName, 0, 4096, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data)
        name.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    if (name.empty()) {
        char* legacy = nullptr;
        if (XFetchName(display, window, &legacy) && legacy) {
            name = legacy;
            XFree(legacy);
        }
    }
    return name;
}

// The program's top-level windows that show, largest first.
std::vector<std::pair<::Window, long>> programWindows(Display* display, int pid) {
    std::vector<std::pair<::Window, long>> found;
    ::Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        if (attributes.override_redirect) continue;  // popovers and menus belong to a window; they are not one
        if (windowPid(display, children[i]) == pid) {
            found.emplace_back(children[i], long(attributes.width) * attributes.height);
            continue;
        }
        // A window manager puts each window into a frame of its own: the program's window is inside.
        ::Window frameRoot = 0, frameParent = 0, *inner = nullptr;
        unsigned int innerCount = 0;
        if (!XQueryTree(display, children[i], &frameRoot, &frameParent, &inner, &innerCount)) continue;
        for (unsigned int k = 0; k < innerCount; ++k) {
            XWindowAttributes client;
            if (XGetWindowAttributes(display, inner[k], &client) && client.map_state == IsViewable &&
                windowPid(display, inner[k]) == pid)
                found.emplace_back(inner[k], long(client.width) * client.height);
        }
        if (inner) XFree(inner);
    }
    if (children) XFree(children);
    std::stable_sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.second > b.second; });
    return found;
}

// A reading enlarges the window to some 28 MB, and the reader makes copies of that of its own. The C library gave
// each such block back to the system when it was freed, so every reading paid for fresh zeroed pages again: half of
// a reading's processor time. This process keeps them for the next reading instead.
void keepLargeBlocks() {
    static const bool kept = [] {
        mallopt(M_MMAP_THRESHOLD, 256 << 20);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
        return true;
    }();
    (void)kept;
}

std::filesystem::path artifactsRoot() {
#ifdef QUIVEN_ARTIFACTS
    return QUIVEN_ARTIFACTS;
#else
    return std::filesystem::temp_directory_path() / "quiven-artifacts";
#endif
}

}  // namespace

// Colours and pictures

bool Rgb::near(Rgb other, unsigned tolerance) const {
    auto close = [tolerance](unsigned a, unsigned b) { return (a > b ? a - b : b - a) <= tolerance; };
    return close(red, other.red) && close(green, other.green) && close(blue, other.blue);
}

std::string describe(Rgb colour) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

Picture::Picture(int width, int height, std::vector<std::uint32_t> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {}

Rgb Picture::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    std::uint32_t p = pixels_[std::size_t(y) * width_ + x];
    return {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff};
}

double Picture::share(Rgb colour, std::optional<Box> box, unsigned tolerance) const {
    Box b = box.value_or(Box{0, 0, width_, height_});
    long hits = 0, total = 0;
    for (int y = std::max(0, b.y); y < std::min(height_, b.y + b.height); ++y)
        for (int x = std::max(0, b.x); x < std::min(width_, b.x + b.width); ++x, ++total)
            if (at(x, y).near(colour, tolerance)) ++hits;
    return total ? double(hits) / double(total) : 0.0;
}

int Picture::colourCount(Box b, int cap) const {
    std::set<std::uint32_t> seen;
    for (int y = std::max(0, b.y); y < std::min(height_, b.y + b.height); ++y)
        for (int x = std::max(0, b.x); x < std::min(width_, b.x + b.width); ++x) {
            seen.insert(pixels_[std::size_t(y) * width_ + x] & 0xffffff);
            if (int(seen.size()) >= cap) return cap;
        }
    return int(seen.size());
}

std::optional<std::pair<int, int>> Picture::centreOf(Rgb colour) const {
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < height_; y += 2)
        for (int x = 0; x < width_; x += 2)
            if (at(x, y).near(colour)) {
                sx += x;
                sy += y;
                ++n;
            }
    if (n < 50) return std::nullopt;
    return std::make_pair(static_cast<int>(sx / n), static_cast<int>(sy / n));
}

std::uint64_t Picture::fingerprint() const {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    auto mix = [&h](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    mix(static_cast<std::uint64_t>(width_));
    mix(static_cast<std::uint64_t>(height_));
    for (std::uint32_t p : pixels_) mix(p);
    return h;
}

bool Picture::savePng(const std::filesystem::path& file) const {
    if (empty()) return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height_; ++y)
        std::memcpy(data + std::size_t(y) * stride, &pixels_[std::size_t(y) * width_], std::size_t(width_) * 4);
    cairo_surface_mark_dirty(surface);
    bool ok = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

std::string pngSquare(Rgb colour, int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(surface, [](void* out, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    }, &png);
    cairo_surface_destroy(surface);
    return png;
}

// The display

VirtualDisplay::VirtualDisplay(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return;
    // No key repeat ("-r"): on a busy machine xdotool can be held up between a key's press and its release for
    // longer than the repeat delay, and the server then typed the letter twice.
    std::vector<std::string> argv{"Xvfb",   "-displayfd", std::to_string(fds[1]), "-screen",   "0",
                                  std::to_string(width) + "x" + std::to_string(height) + "x24",
                                  "-r",     "-nolisten",  "tcp",                  "-noreset"};
    pid_ = spawn(argv, inheritedEnvironment({}), "");
    close(fds[1]);
    std::string number;
    auto until = std::chrono::steady_clock::now() + kWait;
    while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number.push_back(c);
    }
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        reapChild(pid_, nullptr);
    }
}

// The journey

Journey::Journey(const std::string& name, JourneyOptions options)
    : options_(std::move(options)), display_(options_.screenWidth, options_.screenHeight), name_(name) {
    keepLargeBlocks();
    std::error_code ec;
    const std::filesystem::path folder = options_.homeFolder.empty() ? "/tmp" : options_.homeFolder;
    std::filesystem::create_directories(folder, ec);
    std::string pattern = (folder / "quiven-journey.XXXXXX").string();
    if (mkdtemp(pattern.data())) home_ = pattern;
    artifacts_ = artifactsRoot() / name;
    std::filesystem::remove_all(artifacts_, ec);
    std::filesystem::create_directories(artifacts_, ec);
    if (!display_.ok()) failure_ = "the virtual display did not start";
}

Journey::~Journey() {
    if (running()) {
        signalChildGroup(pid_, SIGKILL);
        reapChild(pid_, nullptr);
    }
    if (windowManagerPid_ > 0) {
        kill(windowManagerPid_, SIGTERM);
        reapChild(windowManagerPid_, nullptr);
    }
    std::error_code ec;
    // The home is kept when the journey failed, next to its screenshots, so what the program left can be read.
    std::filesystem::copy_file(home_ / "program.log", artifacts_ / "program.log",
                               std::filesystem::copy_options::overwrite_existing, ec);
    std::filesystem::remove_all(home_, ec);
}

bool Journey::start(const std::vector<std::string>& arguments) {
    if (!display_.ok()) return false;
    std::filesystem::path runtime = home_ / "runtime";
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    // A caret that does not blink leaves an unchanged window unchanged, so a wait for a text reads it once.
    std::filesystem::path config = home_ / "config";
    std::filesystem::create_directories(config / "gtk-4.0");
    std::ofstream(config / "gtk-4.0" / "settings.ini") << "[Settings]\ngtk-cursor-blink=false\n";
    std::set<std::string> replaced{"DISPLAY",     "QUIVEN_HOME", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY",
                                   "GDK_BACKEND", "XDG_CONFIG_HOME"};
    for (auto& [k, v] : options_.environment) replaced.insert(k);
    std::vector<std::string> env = inheritedEnvironment(replaced);
    env.push_back("DISPLAY=" + display_.name());
    env.push_back("GDK_BACKEND=x11");
    if (!options_.environment.count("XDG_CONFIG_HOME")) env.push_back("XDG_CONFIG_HOME=" + config.string());
    env.push_back("QUIVEN_HOME=" + home_.string());
    env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    env.push_back("GTK_A11Y=none");
    env.push_back("NO_AT_BRIDGE=1");
    env.push_back("QUIVEN_LAYOUT_PROBE=" + (home_ / "layout-probe.txt").string());
    for (auto& [k, v] : options_.environment) env.push_back(k + "=" + v);
    if (!std::filesystem::exists(defaultsFile())) writeSettings();
    if (options_.windowManager && windowManagerPid_ <= 0) {
        std::vector<std::string> wmEnv = inheritedEnvironment({"DISPLAY"});
        wmEnv.push_back("DISPLAY=" + display_.name());
        windowManagerPid_ = spawn({"openbox", "--sm-disable"}, wmEnv, (home_ / "openbox.log").string());
        bool managing = eventually([&] {
            XConnection x(display_.name());
            if (!x.get()) return false;
            Atom check = XInternAtom(x.get(), "_NET_SUPPORTING_WM_CHECK", True);
            if (check == 0) return false;
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            bool found = XGetWindowProperty(x.get(), DefaultRootWindow(x.get()), check, 0, 1, False, XA_WINDOW, &type,
                                            &format, &count, &after, &data) == Success &&
                         count == 1;
            if (data) XFree(data);
            return found;
        });
        if (!managing) {
            failure_ = "the window manager did not start";
            return false;
        }
    }
    environment_ = env;
    std::vector<std::string> argv{program(), "--form-factor=" + options_.formFactor};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    window_ = 0;
    exited_ = false;
    pid_ = spawn(argv, env, (home_ / "program.log").string());
    if (pid_ <= 0) {
        failure_ = "the program did not start";
        return false;
    }
    if (!eventually([&] { return findWindow() != 0 || !running(); }) || !running()) {
        failure_ = "the browser window never showed";
        return false;
    }
    window_ = findWindow();
    if (options_.windowWidth > 0 && !resizeWindow(options_.windowWidth, options_.windowHeight)) {
        failure_ = "the window did not take the size asked for";
        return false;
    }
    return true;
}

bool Journey::running() const {
    if (pid_ <= 0 || exited_) return false;
    int status = 0;
    if (reapChild(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return false;
    }
    return true;
}

int Journey::stop() {
    if (pid_ <= 0 || exited_) return -1;
    kill(pid_, SIGTERM);
    auto until = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (reapChild(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            window_ = 0;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(50ms);
    }
    return -1;
}

std::map<std::string, Box> Journey::controls() const {
    std::map<std::string, Box> result;
    if (!running()) return result;
    std::filesystem::path file = home_ / "layout-probe.txt";
    auto written = [&]() -> long {
        std::ifstream in(file);
        std::string word;
        long count = -1;
        return in >> word >> count && word == "probe" ? count : -1;
    };
    long before = written();
    kill(pid_, SIGUSR2);
    if (!eventually([&] { return written() > before; })) return result;
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        double x = 0, y = 0, width = 0, height = 0;
        if (fields >> name >> x >> y >> width >> height)
            result[name] = Box{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                               static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))};
    }
    return result;
}

std::optional<Box> Journey::control(const std::string& name, std::chrono::milliseconds wait) const {
    std::optional<Box> found;
    eventually([&] {
        auto shown = controls();
        if (auto it = shown.find(name); it != shown.end()) found = it->second;
        return found.has_value();
    }, wait);
    return found;
}

bool Journey::crash() {
    if (pid_ <= 0 || exited_) return false;
    kill(pid_, SIGKILL);
    reapChild(pid_, nullptr);
    exited_ = true;
    window_ = 0;
    return true;
}

std::string Journey::program() const { return options_.program.empty() ? std::string(QUIVEN_PROGRAM) : options_.program; }

int Journey::startAgain(const std::vector<std::string>& arguments, std::string* output) {
    if (environment_.empty()) return -1;
    std::vector<std::string> argv{program(), "--form-factor=" + options_.formFactor};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::filesystem::path own = home_ / "second-start.log";
    std::error_code ec;
    std::filesystem::remove(own, ec);
    int pid = spawn(argv, environment_, output ? own.string() : (home_ / "program.log").string());
    if (pid <= 0) return -1;
    int result = -1;
    auto until = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (reapChild(pid, &status, WNOHANG) == pid) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    if (result == -1) {
        kill(pid, SIGKILL);
        reapChild(pid, nullptr);
    }
    if (output) {
        std::ifstream in(own);
        *output = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return result;
}

int Journey::endPageProcesses() {
    if (pid_ <= 0 || exited_) return 0;
    // The parent and the name of a process ("WebKitWebProces", as the kernel cuts it).
    const auto parentOf = [](const std::string& pid) -> std::pair<int, std::string> {
        std::ifstream in("/proc/" + pid + "/stat");
        std::string line;
        std::getline(in, line);
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) return {0, {}};
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        return {parent, line.substr(open + 1, close - open - 1)};
    };
    int ended = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto [parent, command] = parentOf(name);
        if (!command.starts_with("WebKitWebProces")) continue;
        while (parent > 1 && parent != pid_) parent = parentOf(std::to_string(parent)).first;
        if (parent == pid_ && kill(std::stoi(name), SIGKILL) == 0) ++ended;
    }
    return ended;
}

bool Journey::suspend() { return pid_ > 0 && !exited_ && kill(pid_, SIGSTOP) == 0; }

bool Journey::resume() { return pid_ > 0 && !exited_ && kill(pid_, SIGCONT) == 0; }

// The defaults file the program reads, as a property list of the settings given (strings, integers, booleans).
void Journey::writeSettings() const {
    auto settings = options_.settings;
    settings.try_emplace("searchSuggestionHost", std::string());
    auto escaped = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '&') out += "&amp;";
            else if (c == '<') out += "&lt;";
            else if (c == '>') out += "&gt;";
            else out += c;
        }
        return out;
    };
    std::ostringstream plist;
    plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : settings) {
        plist << "\t<key>" << escaped(key) << "</key>\n\t";
        if (auto* text = std::get_if<std::string>(&value))
            plist << "<string>" << escaped(*text) << "</string>\n";
        else if (auto* number = std::get_if<long long>(&value))
            plist << "<integer>" << *number << "</integer>\n";
        else if (auto* real = std::get_if<double>(&value))
            plist << "<real>" << *real << "</real>\n";
        else if (auto* numbers = std::get_if<std::vector<long long>>(&value)) {
            plist << "<array>";
            for (long long n : *numbers) plist << "<integer>" << n << "</integer>";
            plist << "</array>\n";
        }
        else
            plist << (std::get<bool>(value) ? "<true/>" : "<false/>") << "\n";
    }
    plist << "</dict>\n</plist>\n";
    std::filesystem::create_directories(defaultsFile().parent_path());
    std::ofstream(defaultsFile()) << plist.str();
}

bool Journey::minimizeWindow() {
    return window_ && xdotool({"windowminimize", "--sync", std::to_string(window_)});
}

bool Journey::restoreWindow() {
    return window_ && xdotool({"windowactivate", "--sync", std::to_string(window_)});
}

std::string Journey::log() const {
    std::ifstream in(home_ / "program.log", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

unsigned long Journey::findWindow() const {
    XConnection x(display_.name());
    if (!x.get() || pid_ <= 0) return 0;
    auto windows = programWindows(x.get(), pid_);
    // The main window is the largest of the program's windows: alerts are smaller.
    return windows.empty() ? 0 : windows.front().first;
}

Box Journey::windowBox() const {
    XConnection x(display_.name());
    if (!x.get() || !window_) return {};
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x.get(), window_, &attributes)) return {};
    int rx = 0, ry = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(x.get(), window_, DefaultRootWindow(x.get()), 0, 0, &rx, &ry, &child)) return {};
    return {rx, ry, attributes.width, attributes.height};
}

std::string Journey::windowTitle() const {
    XConnection x(display_.name());
    return x.get() && window_ ? windowName(x.get(), window_) : std::string();
}

std::vector<std::string> Journey::windowTitles() const {
    XConnection x(display_.name());
    std::vector<std::string> titles;
    if (!x.get()) return titles;
    for (auto& [w, area] : programWindows(x.get(), pid_)) titles.push_back(windowName(x.get(), w));
    return titles;
}

bool Journey::resizeWindow(int width, int height) {
    if (!window_) return false;
    xdotool({"windowsize", std::to_string(window_), std::to_string(width), std::to_string(height)});
    return eventually([&] {
        Box b = windowBox();
        return b.width == width && b.height == height;
    });
}

bool Journey::xdotool(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = inheritedEnvironment({"DISPLAY"});
    env.push_back("DISPLAY=" + display_.name());
    int pid = spawn(argv, env, (home_ / "xdotool.log").string());
    if (pid <= 0) return false;
    int status = 0;
    reapChild(pid, &status);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Journey::moveTo(int x, int y) { moveThen(x, y, {}); }

// One xdotool for the move and what follows it: under load, starting the tool cost more than the events did.
bool Journey::moveThen(int x, int y, const std::vector<std::string>& then) {
    Box b = windowBox();
    const int toX = b.x + x, toY = b.y + y;
    // `mousemove --sync` waits for a motion that never comes when the pointer is already there.
    bool there = false;
    {
        XConnection connection(display_.name());
        if (connection.get()) {
            ::Window root = 0, child = 0;
            int px = 0, py = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            there = XQueryPointer(connection.get(), DefaultRootWindow(connection.get()), &root, &child, &px, &py, &wx,
                                  &wy, &mask) &&
                    px == toX && py == toY;
        }
    }
    std::vector<std::string> arguments;
    if (!there) arguments = {"mousemove", "--sync", std::to_string(toX), std::to_string(toY)};
    arguments.insert(arguments.end(), then.begin(), then.end());
    return arguments.empty() || xdotool(arguments);
}

void Journey::click(int x, int y, int button) {
    moveThen(x, y, {"click", std::to_string(button)});
    pause(150ms);
}

bool Journey::press(int x, int y, const std::function<bool()>& result, std::chrono::milliseconds wait, int presses) {
    for (int attempt = 0; attempt < presses; ++attempt) {
        click(x, y);
        if (eventually(result, wait)) return true;
    }
    return false;
}

void Journey::doubleClick(int x, int y) {
    moveThen(x, y, {"click", "--repeat", "2", "--delay", "80", "1"});
    pause(150ms);
}

void Journey::drag(int x, int y, int toX, int toY) {
    Box b = windowBox();
    moveThen(x, y, {"mousedown", "1"});
    for (int step = 1; step <= 10; ++step)
        xdotool({"mousemove", std::to_string(b.x + x + (toX - x) * step / 10),
                 std::to_string(b.y + y + (toY - y) * step / 10)});
    xdotool({"mouseup", "1"});
    pause(150ms);
}

void Journey::mouseDown(int x, int y) {
    moveThen(x, y, {"mousedown", "1"});
}

void Journey::mouseUp() {
    xdotool({"mouseup", "1"});
    pause(150ms);
}

void Journey::scroll(int x, int y, int clicks) {
    const int button = clicks > 0 ? 5 : 4;
    moveThen(x, y, {"click", "--repeat", std::to_string(std::abs(clicks)), "--delay", "40", std::to_string(button)});
    pause(150ms);
}

void Journey::type(const std::string& text) {
    xdotool({"type", "--delay", "40", text});
    pause(150ms);
}

void Journey::key(const std::string& keys) {
    xdotool({"key", "--delay", "40", keys});
    pause(150ms);
}

Picture Journey::screen() const { return grab(std::nullopt); }

// Only the part asked for crosses the socket: a wait polls the screen ten times a second, and copying the whole
// display each time was a good part of a journey's processor time (its own and the X server's).
Picture Journey::grab(std::optional<Box> area) const {
    XConnection x(display_.name());
    if (!x.get()) return {};
    ::Window root = DefaultRootWindow(x.get());
    XWindowAttributes attributes;
    XGetWindowAttributes(x.get(), root, &attributes);
    Box b = area.value_or(Box{0, 0, attributes.width, attributes.height});
    const int x0 = std::clamp(b.x, 0, attributes.width), y0 = std::clamp(b.y, 0, attributes.height);
    const int width = std::clamp(b.x + b.width, 0, attributes.width) - x0;
    const int height = std::clamp(b.y + b.height, 0, attributes.height) - y0;
    if (width <= 0 || height <= 0) return {};
    XImage* image = XGetImage(x.get(), root, x0, y0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<std::uint32_t> pixels(std::size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
            std::memcpy(&pixels[std::size_t(y) * width], image->data + std::size_t(y) * image->bytes_per_line,
                        std::size_t(width) * 4);
            continue;
        }
        for (int px = 0; px < width; ++px) pixels[std::size_t(y) * width + px] = std::uint32_t(XGetPixel(image, px, y));
    }
    XDestroyImage(image);
    return Picture(width, height, std::move(pixels));
}

Picture Journey::window() const { return windowPart(std::nullopt); }

Picture Journey::windowPart(std::optional<Box> part) const {
    const Box w = windowBox();
    if (!part) return grab(w);
    // The part, in the window's coordinates, kept inside the window.
    const int x0 = std::clamp(part->x, 0, w.width), y0 = std::clamp(part->y, 0, w.height);
    const int x1 = std::clamp(part->x + part->width, 0, w.width), y1 = std::clamp(part->y + part->height, 0, w.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return grab(Box{w.x + x0, w.y + y0, x1 - x0, y1 - y0});
}

std::filesystem::path Journey::screenshot(const std::string& step) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d-", ++shots_);
    std::filesystem::path file = artifacts_ / (prefix + step + ".png");
    screen().savePng(file);
    return file;
}

namespace {

// One reader for the whole test: loading its model cost more than most readings did.
tesseract::TessBaseAPI* reader() {
    static tesseract::TessBaseAPI* api = [] {
        auto* loaded = new tesseract::TessBaseAPI;
        if (loaded->Init(nullptr, "eng") != 0) {
            delete loaded;
            return static_cast<tesseract::TessBaseAPI*>(nullptr);
        }
        loaded->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        return loaded;
    }();
    return api;
}

// The picture with each pixel a factor x factor square (small text reads better when large), as the reader's own
// kind of picture (32 bits a pixel, red in the top byte), made in one pass.
Pix* enlarged(const Picture& picture, int factor) {
    Pix* pix = pixCreateNoInit(picture.width() * factor, picture.height() * factor, 32);
    if (!pix) return nullptr;
    l_uint32* data = pixGetData(pix);
    const std::size_t wordsPerLine = std::size_t(pixGetWpl(pix));
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint32_t* in = picture.row(y);
        l_uint32* out = data + std::size_t(y) * factor * wordsPerLine;
        for (int x = 0; x < picture.width(); ++x)
            for (int k = 0; k < factor; ++k) out[x * factor + k] = in[x] << 8;
        for (int k = 1; k < factor; ++k) std::memcpy(out + k * wordsPerLine, out, wordsPerLine * 4);
    }
    return pix;
}

}  // namespace

std::string Journey::ocr(std::optional<Box> box, const std::string& format, int scale, bool* known) const {
    const Picture shot = windowPart(box);
    if (shot.empty()) return {};
    const auto key = std::make_tuple(shot.fingerprint(), format, scale);
    if (auto reading = readings_.find(key); reading != readings_.end()) {
        if (known) *known = true;
        return reading->second;
    }
    if (known) *known = false;
    tesseract::TessBaseAPI* api = reader();
    if (!api) return {};
    Pix* large = enlarged(shot, scale);
    if (!large) return {};
    api->SetImage(large);  // (a copy of its own)
    pixDestroy(&large);
    // One recognition gives both formats: a wait for a text is often followed by a click on it, which reads the
    // same picture for where its words are.
    std::unique_ptr<char[]> text(api->GetUTF8Text());
    std::unique_ptr<char[]> words(api->GetTSVText(0));
    api->Clear();
    if (!text || !words) return {};
    if (readings_.size() >= 256) readings_.clear();
    readings_[std::make_tuple(std::get<0>(key), "txt", scale)] = text.get();
    readings_[std::make_tuple(std::get<0>(key), "tsv", scale)] = words.get();
    return readings_[key];
}

std::string Journey::readText(std::optional<Box> box) const { return ocr(box, "txt"); }

std::optional<Box> Journey::find(const std::string& text, std::optional<Box> box) const {
    const std::string reading = ocr(box, "tsv");
    if (reading.empty()) return std::nullopt;
    const std::string wanted = squeezed(text);
    if (wanted.empty()) return std::nullopt;
    // Columns: level page block paragraph line word left top width height confidence text; words are level 5.
    struct Word {
        std::string line;
        Box box;
        std::string text;
    };
    std::vector<Word> words;
    std::istringstream in(reading);
    std::string row;
    while (std::getline(in, row)) {
        std::vector<std::string> cells;
        std::stringstream fields(row);
        for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
        if (cells.size() < 12 || cells[0] != "5") continue;
        Word w;
        w.line = cells[2] + "." + cells[3] + "." + cells[4];
        w.box = {std::atoi(cells[6].c_str()), std::atoi(cells[7].c_str()), std::atoi(cells[8].c_str()),
                 std::atoi(cells[9].c_str())};
        w.text = squeezed(cells[11]);
        if (!w.text.empty()) words.push_back(w);
    }
    std::optional<Box> best;
    std::string bestLine;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string joined;
        for (std::size_t j = i; j < words.size() && words[j].line == words[i].line; ++j) {
            joined += words[j].text;
            if (joined.find(wanted) == std::string::npos) continue;
            int left = words[i].box.x, top = words[i].box.y, right = 0, bottom = 0;
            for (std::size_t k = i; k <= j; ++k) {
                left = std::min(left, words[k].box.x);
                top = std::min(top, words[k].box.y);
                right = std::max(right, words[k].box.x + words[k].box.width);
                bottom = std::max(bottom, words[k].box.y + words[k].box.height);
            }
            // Back from the enlarged picture to window points.
            Box found{left / 3 + (box ? box->x : 0), top / 3 + (box ? box->y : 0), (right - left) / 3,
                      (bottom - top) / 3};
            // The topmost line; on it, the fewest words that hold the text (not the line from its start).
            if (!best || (words[i].line == bestLine ? found.width < best->width : found.y < best->y)) {
                best = found;
                bestLine = words[i].line;
            }
            break;
        }
    }
    return best;
}

bool Journey::clickText(const std::string& text, std::optional<Box> box) {
    auto found = find(text, box);
    if (!found) return false;
    click(found->x + found->width / 2, found->y + found->height / 2);
    return true;
}

bool Journey::shows(const std::string& text, std::optional<Box> box) const { return showsAs(text, box, squeezed); }

bool Journey::showsAs(const std::string& text, std::optional<Box> box,
                      std::string (*normal)(const std::string&)) const {
    auto read = [&](int scale, bool* known) {
        return normal(ocr(box, "txt", scale, known)).find(normal(text)) != std::string::npos;
    };
    bool known = false;
    if (read(3, &known)) return true;
    // The reader gives one picture the same reading every time, so a letter it misread in a window that no longer
    // changes stays misread: asked again about a picture it has seen, it reads it at another size.
    return known && read(2, nullptr);
}

std::string squeezed(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        if (c >= 0x80 || std::isalnum(c)) out.push_back(static_cast<char>(std::tolower(c)));
    return out;
}

// Stores

std::vector<std::vector<std::string>> Journey::sqlRows(const std::string& sql) const {
    std::vector<std::vector<std::string>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::vector<std::string> row;
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    const unsigned char* text = sqlite3_column_text(st, i);
                    row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
                }
                rows.push_back(std::move(row));
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return rows;
}

std::optional<std::string> Journey::sqlValue(const std::string& sql) const {
    auto rows = sqlRows(sql);
    if (rows.empty() || rows.front().empty()) return std::nullopt;
    return rows.front().front();
}

long long Journey::sqlCount(const std::string& sql) const {
    auto value = sqlValue(sql);
    return value ? std::atoll(value->c_str()) : -1;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

void pause(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

}  // namespace quiven::journey
