#pragma once
// User journeys: the real program on a virtual display of its own, driven only by pointer and key events sent
// through the X server (xdotool), and checked by what the screen shows and what the stores hold.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "TestSupport.h"

namespace quiven::journey {

// The tests' one limit of a wait (test::kWait), for the screen to show what the journey waits for and for the program
// to start, answer or end.
constexpr std::chrono::milliseconds kWait{static_cast<long long>(test::kWait * 1000)};

struct Rgb {
    unsigned red = 0, green = 0, blue = 0;
    bool near(Rgb other, unsigned tolerance = 12) const;
};
std::string describe(Rgb colour);

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// Pixels read back from the display.
class Picture {
public:
    Picture() = default;
    Picture(int width, int height, std::vector<std::uint32_t> pixels);
    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return pixels_.empty(); }
    Rgb at(int x, int y) const;
    // The share (0..1) of the box's pixels near the colour; the whole picture without a box.
    double share(Rgb colour, std::optional<Box> box = {}, unsigned tolerance = 12) const;
    // The number of distinct colours in the box (capped): a plain area has one or two, drawn text or a picture many.
    int colourCount(Box box, int cap = 64) const;
    // The middle of the area drawn in the colour (sampled every other pixel); none where it is too small to tell.
    std::optional<std::pair<int, int>> centreOf(Rgb colour) const;
    // Tells pictures apart by size and pixels (equal pictures, equal fingerprints).
    std::uint64_t fingerprint() const;
    bool savePng(const std::filesystem::path& file) const;
    // One row of pixels (0xRRGGBB each).
    const std::uint32_t* row(int y) const { return pixels_.data() + std::size_t(y) * width_; }

private:
    int width_ = 0, height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

// An Xvfb of the given size, with a display number it chose itself, for as long as the object lives.
class VirtualDisplay {
public:
    VirtualDisplay(int width, int height);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    bool ok() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

private:
    int pid_ = -1;
    std::string name_;
};

struct JourneyOptions {
    std::string formFactor = "tablet";  // "tablet" or "phone"
    int screenWidth = 1400, screenHeight = 1100;
    // The browser window is resized to this once it shows (0: keep the size it chose).
    int windowWidth = 0, windowHeight = 0;
    std::map<std::string, std::string> environment;  // extra variables for the program
    // The program to run (empty: the one this build made).
    std::string program;
    // Runs a window manager (openbox) on the display, for what needs one (minimising a window).
    bool windowManager = false;
    // The folder the home is made in (made when missing; empty: /tmp), spelled as given: a person's home may have
    // any path. The home goes with the journey; the folder stays.
    std::filesystem::path homeFolder;
    // Settings written into the program's defaults before its first start. A journey never reaches beyond this
    // machine: the search-suggestion service is off ("searchSuggestionHost" empty) unless the journey gives its own.
    // A list of numbers is an array of integers.
    std::map<std::string, std::variant<std::string, long long, bool, double, std::vector<long long>>> settings;

    static JourneyOptions tablet(int width, int height) { return make("tablet", width, height); }
    static JourneyOptions phone(int width, int height) { return make("phone", width, height); }
    static JourneyOptions make(const std::string& formFactor, int width, int height) {
        JourneyOptions o;
        o.formFactor = formFactor;
        o.windowWidth = width;
        o.windowHeight = height;
        o.screenWidth = std::max(o.screenWidth, width + 50);
        o.screenHeight = std::max(o.screenHeight, height + 50);
        return o;
    }
};

// One journey: its display, a fresh QUIVEN_HOME, the program, and a folder for its screenshots.
class Journey {
public:
    Journey(const std::string& name, JourneyOptions options);
    ~Journey();
    Journey(const Journey&) = delete;
    Journey& operator=(const Journey&) = delete;

    const JourneyOptions& options() const { return options_; }
    bool isTablet() const { return options_.formFactor == "tablet"; }
    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path database() const { return home_ / "Library" / "HistoryDatabase.sql"; }
    std::filesystem::path defaultsFile() const { return home_ / "Library" / "Preferences" / "defaults.plist"; }
    const std::filesystem::path& artifacts() const { return artifacts_; }
    const std::string& displayName() const { return display_.name(); }

    // Starts the program (arguments after the form factor) and waits until its main window shows at the wanted
    // size. False, with the reason in failure(), when it does not.
    bool start(const std::vector<std::string>& arguments = {});
    // Ends the program as the desktop does (SIGTERM) and returns its exit status (-1: it did not end in time).
    int stop();
    // Ends the program at once, as a crash or a power cut would (SIGKILL): it saves nothing on the way out. True
    // once it is gone.
    bool crash();
    // Starts the program a second time with the same surroundings and these arguments, as the desktop does for a
    // link (a running browser takes the URLs over); the second start's exit status (-1: it did not end in time).
    // What it wrote (standard output and error) goes to `output` when one is given, else to the program's log.
    int startAgain(const std::vector<std::string>& arguments, std::string* output = nullptr);
    // Ends the program's page processes (the engine's, under the program) at once, as the system's memory killer or
    // a crash would (SIGKILL); how many were ended.
    int endPageProcesses();
    // Stops the program where it is (SIGSTOP), as a program stuck in a long task, and lets it go on (SIGCONT).
    bool suspend();
    bool resume();
    bool running() const;
    std::string log() const;
    const std::string& failure() const { return failure_; }

    // The main window: its place on the screen, its title, a resize as a window manager would make it.
    Box windowBox() const;
    std::string windowTitle() const;
    // Titles of every window of the program that shows (alerts are windows of their own).
    std::vector<std::string> windowTitles() const;
    bool resizeWindow(int width, int height);
    // Minimises the main window and brings it back, through the window manager (needs `windowManager`).
    bool minimizeWindow();
    bool restoreWindow();

    // Input, in the main window's coordinates.
    void click(int x, int y, int button = 1);
    // Presses a control as a person does and waits until what it brings holds (`result`): a press whose result has
    // not come within `wait` changed nothing, and is made again, as a person clicks again, `presses` times in all.
    // Use it wherever a click is expected to bring something; `click` where the journey looks at what one click did.
    bool press(int x, int y, const std::function<bool()>& result, std::chrono::milliseconds wait = kWait,
               int presses = 3);
    void doubleClick(int x, int y);
    void moveTo(int x, int y);
    // Presses at (x, y), moves to (toX, toY) in steps, releases.
    void drag(int x, int y, int toX, int toY);
    void scroll(int x, int y, int clicks);  // positive: down
    // Presses the left button at (x, y) and keeps it down until mouseUp.
    void mouseDown(int x, int y);
    void mouseUp();
    void type(const std::string& text);
    void key(const std::string& keys);  // xdotool key names: "Return", "Escape", "ctrl+l"

    // The screen as it is now (the whole display; windowBox() tells where the window is).
    Picture screen() const;
    // The main window's pixels.
    Picture window() const;
    // Saves the whole display as <artifacts>/<nn>-<step>.png and returns the file.
    std::filesystem::path screenshot(const std::string& step);
    // The text shown in a box of the main window (the whole window without one), read by OCR: for checks that a
    // text shows, compare with `shows`, which forgives the reader's spacing and punctuation (`squeezed`).
    std::string readText(std::optional<Box> box = {}) const;
    bool shows(const std::string& text, std::optional<Box> box = {}) const;
    // Where a text shows in the main window (in a box of it, or anywhere), as a person finds a control by its label:
    // on the first line, from the top, whose words hold it (compared as `shows` does), the box of the fewest
    // neighbouring words that do.
    std::optional<Box> find(const std::string& text, std::optional<Box> box = {}) const;
    // Clicks the middle of that text; false when it does not show.
    bool clickText(const std::string& text, std::optional<Box> box = {});

    // The program's named controls (their accessibility identifiers) where it laid them out, in the main window's
    // coordinates, as the program's layout probe reports them when asked; "NAME.text" is a named field's text area.
    // Hidden controls and those outside the window are not listed; empty when the program does not answer.
    std::map<std::string, Box> controls() const;
    // One named control, once the program reports it (within `wait`); nullopt when it does not.
    std::optional<Box> control(const std::string& name, std::chrono::milliseconds wait = kWait) const;

    // Stores.
    std::optional<std::string> sqlValue(const std::string& sql) const;
    long long sqlCount(const std::string& sql) const;
    std::vector<std::vector<std::string>> sqlRows(const std::string& sql) const;

private:
    std::string program() const;
    void writeSettings() const;
    // A rectangle of the display (all of it without one), clipped to the display.
    Picture grab(std::optional<Box> area) const;
    // A box of the main window (all of it without one), clipped to the window.
    Picture windowPart(std::optional<Box> part) const;
    // Reads the window (or a box of it), enlarged `scale` times, as plain text ("txt") or as words with their boxes
    // ("tsv"). `known` tells whether that picture had been read before.
    std::string ocr(std::optional<Box> box, const std::string& format, int scale = 3,
                              bool* known = nullptr) const;
    // Whether the text shows, both compared in the form `normal` gives them.
    bool showsAs(const std::string& text, std::optional<Box> box, std::string (*normal)(const std::string&)) const;
    bool xdotool(const std::vector<std::string>& arguments) const;
    // Moves the pointer to (x, y) of the window and then runs the xdotool command `then` (empty: only the move).
    bool moveThen(int x, int y, const std::vector<std::string>& then);
    unsigned long findWindow() const;

    JourneyOptions options_;
    VirtualDisplay display_;
    int windowManagerPid_ = -1;
    std::vector<std::string> environment_;  // the program's, as the first start had it
    std::filesystem::path home_, artifacts_;
    std::string name_;
    int pid_ = -1;
    mutable bool exited_ = false;
    mutable unsigned long window_ = 0;
    int shots_ = 0;
    std::string failure_;
    // What the reader made of pictures already read, by fingerprint and format: a wait for a text to show reads the
    // same unchanged window many times, and each reading costs a second or more of a core.
    mutable std::map<std::tuple<std::uint64_t, std::string, int>, std::string> readings_;
};

// A plain square of one colour as PNG bytes: a picture or an icon for a test page to serve.
std::string pngSquare(Rgb colour, int size);

// Text compared without spaces, ASCII punctuation and case: what OCR reads is reliable in its letters, less in its
// gaps and its marks (a ";" read as ":"), so no check stands on those.
std::string squeezed(const std::string& text);

// Polls the condition every 100 ms until it holds or the limit passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWait);
// Waits the given time: for the screen to settle after an event whose effect has nothing else to wait on.
void pause(std::chrono::milliseconds time);

}  // namespace quiven::journey
