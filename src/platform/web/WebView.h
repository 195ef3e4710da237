#pragma once
// The web view the browser drives, independent of the engine behind it: loads, history, scripts, the navigation
// policy, load events, find, snapshots, new-window requests, authentication, context menus, text zoom and printing.
// Implemented on the real engine (made by WebContext) and by FakeWebView for logic tests. Everything here happens on
// the main thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"

typedef struct _GtkWidget GtkWidget;

namespace quiven {

// Error domains and the codes the browser tells apart. Other failures keep the engine's domain and code.
// An untrusted certificate's failure carries userInfo "host", "address" (whose site, its host and port, refused the
// certificate) and "certificateFingerprint" (SHA-256 of the certificate, lower-case hex). A failure whose load would
// have sent a form (refused for its certificate: a form's first submission is held, nothing sent), or of a page a
// form brought that was ended and not loaded again, carries kSentWithForm (true): WebView::sendFormAgain goes there.
// A page refused for its certificate only as it showed ended with it (pageEnded), and its failure carries kEndedPage
// (true); a posted one, its form having reached the server, carries kFormReachedServer (true) too: sending it again
// repeats what it did.
inline constexpr const char* kURLErrorDomain = "URLErrorDomain";
inline constexpr const char* kWebKitErrorDomain = "WebKitErrorDomain";
inline constexpr const char* kSentWithForm = "sentWithForm";
inline constexpr const char* kFormReachedServer = "formReachedServer";
inline constexpr const char* kEndedPage = "endedPage";
enum WebErrorCode : std::int64_t {
    kWebErrorCancelled = -999,
    // An address the browser refuses before the engine sees it (a host name that cannot be converted).
    kWebErrorBadURL = -1000,
    kWebErrorTimedOut = -1001,
    kWebErrorCannotFindHost = -1003,
    kWebErrorCannotConnectToHost = -1004,
    kWebErrorNotConnectedToInternet = -1009,
    // A secure connection that failed with no certificate to accept (a handshake cut short).
    kWebErrorSecureConnectionFailed = -1200,
    kWebErrorServerCertificateUntrusted = -1202,
    kWebErrorCannotShowMIMEType = 100,
    kWebErrorCannotShowURL = 101,
    kWebErrorFrameLoadInterrupted = 102,
    kWebErrorCannotUseRestrictedPort = 103,
    kWebErrorPlugInHandledLoad = 204,
    // The page's process ended (crashed or was stopped for memory) again after the view had started it once more and
    // before the browser asked for another load, or at once under a page a form brought (kSentWithForm), which is not
    // started again.
    kWebErrorPageProcessEnded = 300,
};

// A request to load: the address and extra header lines.
struct URLRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first value of a header, compared without case; empty when absent.
    std::string header(const std::string& name) const;
    void setHeader(const std::string& name, const std::string& value);
};

// The values are those the browser's policy compares with ("other" is 5). FormResubmitted: a navigation that would
// send a form again (Back or Forward to a page a form brought, a reload of it), whether or not the engine still keeps
// the page, which then comes back without a request.
enum class NavigationType { LinkClicked = 0, FormSubmitted = 1, BackForward = 2, Reload = 3, FormResubmitted = 4, Other = 5 };

struct NavigationAction {
    URLRequest request;  // carries "Referer" when the engine sends one
    NavigationType type = NavigationType::Other;
    bool mainFrame = true;
    bool userGesture = false;
    std::string targetFrameName;  // the link's or window.open's target name, when there is one
    // The page did not say in time whether the navigation is one of its frames': it counts as the main frame's (a
    // busy page holds up no navigation), but it may be a frame's, so a refusal of it is not told.
    bool mainFrameGuessed = false;
};

// The answer to a navigation or new-window question. It may be kept and answered later, once; later answers are
// ignored. One dropped without an answer refuses: a navigation goes ahead only when someone allowed it.
class PolicyDecision {
public:
    explicit PolicyDecision(std::function<void(bool allow)> answer);
    ~PolicyDecision();
    PolicyDecision(const PolicyDecision&) = delete;
    PolicyDecision& operator=(const PolicyDecision&) = delete;

    void allow() { answer(true); }
    void refuse() { answer(false); }
    bool answered() const { return answered_; }
    // The answer given; empty while unanswered.
    std::optional<bool> allowed() const { return allowed_; }

private:
    void answer(bool allow);
    std::function<void(bool)> answer_;
    bool answered_ = false;
    std::optional<bool> allowed_;
};

enum class CredentialPersistence { None = 0, ForSession = 1, Permanent = 2 };

// An HTTP (or proxy) authentication question from a page. It may be answered later, once; one dropped without an
// answer is cancelled, so the engine never waits forever.
class AuthenticationChallenge {
public:
    struct Info {
        std::string host;
        int port = 0;
        std::string realm;
        std::string scheme;  // "Basic", "Digest", ...
        bool proxy = false;
        bool retry = false;  // a previous answer was refused
        std::string proposedUser;
    };
    AuthenticationChallenge(Info info, std::function<void(std::optional<std::pair<std::string, std::string>>,
                                                          CredentialPersistence)> answer);
    ~AuthenticationChallenge();
    AuthenticationChallenge(const AuthenticationChallenge&) = delete;
    AuthenticationChallenge& operator=(const AuthenticationChallenge&) = delete;

    const Info& info() const { return info_; }
    void useCredential(const std::string& user, const std::string& password, CredentialPersistence persistence);
    void cancel();
    bool answered() const { return answered_; }

private:
    Info info_;
    std::function<void(std::optional<std::pair<std::string, std::string>>, CredentialPersistence)> answer_;
    bool answered_ = false;
};

// What lies under the pointer when a context menu is asked for, in view coordinates.
struct ContextMenuTarget {
    double x = 0, y = 0;
    std::string linkURL;
    std::string imageURL;
    std::string mediaURL;
    bool editable = false;
    bool selection = false;
};

// One sub-request seen by the request filter in the page's process, with its outcome.
enum class RequestOutcome { Passed = 0, Blocked = 1, Replaced = 2 };
struct RequestReport {
    std::string url;
    RequestOutcome outcome = RequestOutcome::Passed;
    bool mainResource = false;  // the page's own document
};

// A print job: through the desktop's print dialog, or (with a file) straight into a PDF file without asking.
struct PrintJob {
    std::string jobName;
    std::string pdfFile;
};

// A response the engine refused to show.
struct RefusedResponse {
    std::string url;
    std::string mimeType;
    std::string suggestedFilename;  // from Content-Disposition, when the server gave one
    bool mainFrame = true;
};

// The head of a main-frame page's reply, before the engine shows the page.
struct ResponseHead {
    std::string url;
    int statusCode = 0;  // the HTTP status; 0 for an address without one (file:, data:)
};

// The engine's copy of a resource a page loaded: its bytes and the type its server gave it ("" when none).
struct PageResource {
    std::string bytes;
    std::string mimeType;
};

class WebView;

// The browser's side of a web view. Every method has a harmless default.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Every navigation of every frame. The default allows.
    virtual void shouldStartLoadWithRequest(WebView&, const NavigationAction&, std::shared_ptr<PolicyDecision> d) {
        d->allow();
    }
    // A page asks for a new window (target "_blank", window.open). No window is made by the engine; the browser
    // opens the request where it likes.
    virtual void decidePolicyForNewWindowAction(WebView&, const NavigationAction&) {}
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    // Called instead of webViewDidFinishLoad when the load fails.
    virtual void didFailLoadWithError(WebView&, const Error&) {}
    virtual void titleDidChange(WebView&) {}
    virtual void urlDidChange(WebView&) {}
    virtual void progressDidChange(WebView&, double /*fraction*/) {}
    // The default cancels.
    virtual void didReceiveAuthenticationChallenge(WebView&, std::shared_ptr<AuthenticationChallenge> c) {
        c->cancel();
    }
    // Return true when the browser shows its own menu; the engine's menu is then never shown.
    virtual bool contextMenuForTarget(WebView&, const ContextMenuTarget&) { return false; }
    virtual void didReportRequest(WebView&, const RequestReport&) {}
    // A response the engine cannot show (a file to save) was refused; the browser may fetch it itself. Comes before
    // the load's failure (frame load interrupted).
    virtual void didRefuseResponse(WebView&, const RefusedResponse&) {}
    // A main-frame page's reply has come: false keeps the engine from showing it (the load then ends as "frame load
    // interrupted"). The default shows every page.
    virtual bool shouldShowResponse(WebView&, const ResponseHead&) { return true; }
    // A page came with a certificate the engine took for its host but not for the page's own site (another port of
    // a host accepted): true when the browser trusts that certificate (its SHA-256 fingerprint) for that site, and
    // the page then shows. The default refuses it.
    virtual bool trustsCertificateForSite(WebView&, const std::string& /*address*/, const std::string& /*fingerprint*/) {
        return false;
    }
    // A field of the page that takes typing (a text input, a text area, a list) took or gave up the keyboard focus.
    // Told by a script of our own in a script world that the page's scripts cannot reach.
    virtual void formFieldFocusChanged(WebView&, bool /*focused*/) {}
    // The page came to rest after it showed, scrolled or changed size (told by the same script).
    virtual void pageDidEndScrolling(WebView&) {}
};

struct FindOptions {
    bool caseInsensitive = true;
    bool backwards = false;
    bool wrapAround = true;
    unsigned maxMatches = 1000;
};

class WebView {
public:
    using ScriptCompletion = std::function<void(const std::string& result, const std::optional<Error>& error)>;
    using CountCompletion = std::function<void(unsigned matches)>;
    using FileCompletion = std::function<void(const std::optional<Error>& error)>;
    using ResourceCompletion = std::function<void(std::optional<PageResource> resource)>;
    // Whether the page went to the printer (or the file), and the error when printing failed.
    using PrintCompletion = std::function<void(bool completed, const std::optional<Error>& error)>;

    virtual ~WebView() = default;

    virtual void setDelegate(WebViewDelegate* delegate) = 0;  // not owned
    virtual WebViewDelegate* delegate() const = 0;

    virtual void loadRequest(const URLRequest& request) = 0;
    virtual void loadHTMLString(const std::string& html, const std::string& baseURL) = 0;
    virtual void stopLoading() = 0;
    virtual void reload() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    // Lets a form's submission held for its certificate go (once the certificate is accepted). Otherwise goes again
    // where the latest navigation that would have sent a form again went (refused, or failed on its certificate), or
    // to the page a form brought that was ended (kSentWithForm): the engine asks about it again, as FormResubmitted,
    // and the form is sent if it is allowed. False, and nothing done, when there is none or its history entry is
    // gone; a page shown since forgets it, and a navigation of the view's main frame to another page drops a held
    // submission (one within the page keeps it).
    virtual bool sendFormAgain() = 0;
    // Whether sendFormAgain has a form to send: one held, or a history entry to go to.
    virtual bool canSendFormAgain() const = 0;
    // Drops a form's submission held for its certificate (the person refused it): it is never sent.
    virtual void forgetHeldForm() = 0;
    // Whether the page shown ended with its process and was not started again (kWebErrorPageProcessEnded, or a
    // failure marked kEndedPage): nothing of it runs, and what shows of it is dead, until another page shows.
    virtual bool pageEnded() const = 0;
    // Whether the page shown came of a post (its main frame's own request was one) and no other page is on its way:
    // reload() would send its form again, which the engine asks about first (FormResubmitted).
    virtual bool showsPostedPage() const = 0;
    // Whether the page on its way (its load started, the page not shown yet) comes of a post: a form's reply.
    virtual bool loadsPostedPage() const = 0;
    // From the moment a load is asked for (loadRequest, loadHTMLString) until a load ends: a load that a newer one
    // asked for replaces ends (cancelled) while the view is still loading; one stopped, or stopped by its page,
    // ends with the view at rest.
    virtual bool isLoading() const = 0;
    // The engine's current address and title, as last reported (the title may follow the end of the load).
    virtual std::string url() const = 0;
    virtual std::string title() const = 0;

    // Runs a script in the page's main frame; the continuation gets the completion value as text (strings as they
    // are, numbers and booleans as JavaScript prints them, null and undefined empty, objects as JSON) or the error.
    // It is never called after the web view is gone.
    virtual void evaluateJavaScript(const std::string& script, ScriptCompletion completion) = 0;

    // The bytes of a resource (a picture, a style sheet ...) the page shown loaded from `url` (its fragment aside),
    // as the engine holds them: what the page shows, without asking its server again. Nullopt when the page loaded
    // nothing from there, the engine no longer holds it or keeps no bytes of it (a frame's document, a picture it
    // could not decode, an empty reply), or it holds more than `maxBytes`. The continuation is never called after
    // the web view is gone.
    virtual void pageResource(const std::string& url, std::size_t maxBytes, ResourceCompletion completion) = 0;

    virtual void setUserAgent(const std::string& userAgent) = 0;
    virtual std::string userAgent() const = 0;

    // Room below the end of the page, in points (0: none), so that its last lines can be scrolled clear of what
    // floats over the view's bottom edge. It holds for every page the view shows from now on.
    virtual void setEndRoom(double points) = 0;
    virtual double endRoom() const = 0;

    // Text-only zoom: 1.0 is normal size, images keep theirs.
    virtual void setTextZoom(double factor) = 0;
    virtual double textZoom() const = 0;

    // Find in page: counting, highlighting the next match, and clearing the highlight. One count and one search
    // at a time: a newer call drops the continuation of an older one still waiting.
    virtual void countMatches(const std::string& text, const FindOptions& options, CountCompletion completion) = 0;
    virtual void findString(const std::string& text, const FindOptions& options, CountCompletion completion) = 0;
    virtual void findNext() = 0;
    virtual void findPrevious() = 0;
    virtual void finishFind() = 0;

    // Writes what is visible as a PNG file.
    virtual void snapshotToFile(const std::string& pngPath, FileCompletion completion) = 0;
    // Prints the page: with the desktop's print dialog, or into the job's PDF file without asking. Both go the same
    // way once the settings are chosen; a dialog the user cancels completes as not printed, without an error, and so
    // does a job for the dialog while a print dialog is up (one at a time).
    virtual void print(const PrintJob& job, PrintCompletion completion) = 0;

    // Takes up the certificate the last load of the address's site (its host and port) failed on, so that the next
    // load of the site goes ahead. False when no certificate of that site has been refused.
    virtual bool allowCertificateForSite(const std::string& address) = 0;

    // The engine's widget, for the UI layer to place (a container takes its own reference; take the widget out of
    // it when the view goes); null where there is none (the test double).
    virtual GtkWidget* nativeWidget() const = 0;

    // The browser's number for the view (its tag).
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // A dialog of the page's own (alert, confirm, prompt) shows in the view, waiting for its answer.
    virtual bool showsScriptDialog() const { return false; }

    // While held, the pages' own dialogs (alert, confirm, prompt) wait, their pages paused, and show once let go:
    // behind a lock screen the engine's dialog would take the keyboard from it. They also wait while the keyboard is
    // in one of the browser's own text fields, until it leaves them, for the same reason. A page gone meanwhile
    // (another page shown in its view, its process ended, its view closed) drops its dialog unanswered.
    static void setScriptDialogsHeld(bool held);

private:
    int tag_ = 0;
};

}  // namespace quiven
