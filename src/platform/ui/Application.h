#pragma once
// The application object: it starts the toolkit, makes sure only one instance runs per user (a second start hands
// its scheme URLs to the first and ends), turns window events into the life-cycle calls of its delegate and
// delivers URLs opened through the application's URL schemes.
//
// Single instance: the first start holds an exclusive lock on "<app id>.lock" in $QUIVEN_HOME when it is set, else in
// $XDG_RUNTIME_DIR (a folder only the user can enter), for as long as it runs, and listens on a Unix socket in
// $XDG_RUNTIME_DIR: "<app id>.sock", or with $QUIVEN_HOME "<app id>-<hash of the home's resolved path>.sock", a name
// that fits a socket address however long the home's path. A later start that finds the lock taken connects to the
// socket, sends one "open <url>" line per URL of the application's schemes and one "address <text>" line per other
// address among its arguments, line breaks dropped (or "activate" without either), waits for "ok" and ends; when it
// cannot hand over it fails with the reason, never running beside the first. The running one answers a message with a
// line it does not take (or cut short), or with a URL or an address its delegate refuses, "refused: <why>" and does
// none of it; the later start fails with that reason. The running one's queue of connections is as deep as the system
// allows. A later start waits at most 20 s in all for its connection to be taken (3 s for a socket nobody listens on)
// and its message read and answered: a browser busy starting gets there, and one that is stopped cannot hold it; it
// then says to try again. A start that takes the lock but finds a browser of its own user answering on the home's
// socket (one whose lock file was removed with its home) hands over to it too; one that cannot open or take the lock
// hands over or refuses, saying why. Each side talks only to a peer of its own user. The receiver acts on a message
// only once its "ok" has reached the sender (a sender that gave up waiting has told its user nothing was done), and
// holds at most kHandOverConnections connections, each for at most kHandOverSeconds. Neither side needs the toolkit or
// a session bus, so a second start hands over before it opens the display.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace quiven {

class Application;
class Window;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching(Application&) {}
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
    virtual void applicationDidReceiveMemoryWarning(Application&) {}
    // A URL of one of the application's schemes was opened. The platform calls only the second form (with the
    // source application); by default it passes the URL to the first.
    virtual bool applicationHandleOpenURL(Application&, const std::string& /*url*/) { return false; }
    virtual bool applicationOpenURL(Application& app, const std::string& url, const std::string& /*sourceApplication*/) {
        return applicationHandleOpenURL(app, url);
    }
    // An address (not of the application's schemes) given to a later start of the program, handed to this one.
    virtual void applicationOpenAddress(Application&, const std::string& /*address*/) {}
    // Why an application URL or an address a later start hands over would not be opened ("" when it would). Each
    // one is asked before any is acted on: a refused one leaves nothing behind, and the later start ends saying why.
    virtual std::string applicationRefusesHandOver(Application&, const std::string& /*urlOrAddress*/) { return {}; }
};

class Application {
public:
    enum class State { NotRunning, Active, Inactive, Background };
    // What `claimSingleInstance` found.
    // First: this is the running instance (it holds the lock, even when its socket could not be made).
    // HandedOver: another one runs and took the URLs. Failed: another one runs but could not be reached, or the
    // lock cannot be opened or taken and no browser answers on the home's socket.
    enum class Instance { First, HandedOver, Failed };
    // The running instance answers or closes a later start's connection within this time, and holds at most this
    // many at once (past it, the oldest that has said nothing is closed unanswered): peers that connect and say
    // nothing cannot pile up, nor keep a later start out.
    static constexpr int kHandOverSeconds = 10;
    static constexpr std::size_t kHandOverConnections = 32;

    static Application& sharedApplication();

    // Initialises GTK once per process; false when there is no display (a refused connection is tried again for
    // a moment first).
    static bool initToolkit();
    // The size of the first monitor in points (zero before the toolkit is up or without a monitor).
    static Size mainScreenSize();

    ApplicationDelegate* delegate() const { return delegate_; }
    void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }
    const std::string& appId() const { return appId_; }
    void setAppId(const std::string& id);
    // The URL schemes the application answers ("quiven", ...); such URLs among the arguments become open-URL events.
    const std::vector<std::string>& urlSchemes() const { return urlSchemes_; }
    void setURLSchemes(std::vector<std::string> schemes) { urlSchemes_ = std::move(schemes); }
    bool isApplicationURL(const std::string& url) const;
    // An argument that names a page to open (an application URL or another address): neither an option ("-...")
    // nor only line breaks, which count for nothing in an address.
    static bool isAddressArgument(const std::string& argument);

    // The whole life of the program: toolkit, single instance, launch with the arguments, main loop until
    // `terminate`. Returns the exit status.
    int run(int argc, char** argv);

    // The steps of `run`, for tests and for callers that drive the loop themselves.
    // Becomes the running instance, or hands the application URLs and addresses to the one already running. It
    // needs no toolkit: a second start calls it first.
    Instance claimSingleInstance(const std::vector<std::string>& arguments);
    // Why the last claim ended in Failed, in words for the person who started the program.
    const std::string& instanceProblem() const { return instanceProblem_; }
    // Tells the delegate it launched, then delivers the application URLs among the arguments.
    void launch(const std::vector<std::string>& arguments = {});
    bool isLaunched() const { return launched_; }
    // The arguments the application was launched with (without the program name).
    const std::vector<std::string>& arguments() const { return arguments_; }
    // Ends the program: the application goes to the background (the only way it gets there on the desktop: a
    // minimised window changes nothing), the delegate is told it will terminate, and the main loop of `run` ends.
    void terminate();
    bool isTerminated() const { return terminated_; }

    // Life-cycle events. The windows trigger them; tests may call them directly.
    State applicationState() const { return state_; }
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();
    void receiveMemoryWarning();
    // Delivers an application URL as the platform does (queued until the application has launched).
    void deliverOpenURL(const std::string& url, const std::string& sourceApplication = {});
    // Delivers an address handed over by a later start (queued until the application has launched).
    void deliverAddress(const std::string& address);

    // Opens a URL in another application (mail, the desktop's browser); false when nothing could open it.
    bool openURL(const std::string& url);
    // Whether the desktop has an application for addresses of the scheme ("sms", "mailto").
    static bool canOpenURLScheme(const std::string& scheme);

    // The windows, in the order they were created, and the one with the keyboard focus.
    const std::vector<Window*>& windows() const { return windows_; }
    Window* keyWindow() const;
    // Where an alert or a sheet goes: the key window, else the first window (null when there is none).
    Window* keyWindowOrFirst() const;

    // The network-activity indicator of the status area.
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void setNetworkActivityIndicatorVisible(bool visible) { networkActivity_ = visible; }

    // Where the single-instance socket and lock lie.
    std::string socketPath() const;
    std::string lockPath() const;

    // Used by Window.
    void windowCreated(Window* window);
    void windowDestroyed(Window* window);
    void windowClosed(Window* window);
    void windowActivityChanged();

private:
    Application();
    ~Application();
    struct Listener;

    void updateActivity();
    // Why a later start's message cannot be taken ("" when it can), and what is done with one that can.
    std::string handOverProblem(const std::string& message);
    void handleHandOver(const std::string& message);

    ApplicationDelegate* delegate_ = nullptr;
    std::string appId_ = "org.quiven.Quiven";
    std::vector<std::string> urlSchemes_;
    std::vector<std::string> arguments_;
    State state_ = State::NotRunning;
    bool launched_ = false;
    bool terminated_ = false;
    bool networkActivity_ = false;
    std::vector<Window*> windows_;
    std::vector<std::pair<std::string, std::string>> pendingURLs_;
    std::vector<std::string> pendingAddresses_;
    std::string instanceProblem_;
    std::unique_ptr<Listener> listener_;
    std::uint64_t activityTimer_ = 0;
    bool sawActiveWindow_ = false;
    void* loop_ = nullptr;
};

}  // namespace quiven
