#pragma once
// A WebView without an engine, for the browser's logic tests: it records what it was asked to do and lets the test
// play the engine's part (navigation questions, load events, script results, find counts, requests).

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/web/WebView.h"

namespace quiven {

class FakeWebView final : public WebView {
public:
    FakeWebView() = default;

    // What the browser asked for, in order.
    struct Load {
        enum class Kind { Request, HTML } kind;
        URLRequest request;   // Request: the request
        std::string html;     // HTML: the text
        std::string baseURL;  // HTML: its base address
    };
    const std::vector<Load>& loads() const { return loads_; }
    const std::vector<std::string>& evaluatedScripts() const { return scripts_; }
    int stopCount() const { return stops_; }
    int reloadCount() const { return reloads_; }
    int printCount() const { return static_cast<int>(printJobs_.size()); }
    const std::vector<PrintJob>& printJobs() const { return printJobs_; }

    // Playing the engine. Each calls the delegate as the engine would.
    // Asks the delegate about a navigation; returns the decision so the test can see (or await) the answer.
    std::shared_ptr<PolicyDecision> navigate(const NavigationAction& action);
    // The usual success path of a navigation that was allowed: start, address and title, finish.
    void startLoad(const std::string& url);
    void finishLoad(const std::string& title = {});
    // The load fails; the view is left on the page it showed before the load started.
    void failLoad(const Error& error);
    // The page on its way fails as it shows (refused for its certificate): the view keeps its address, the page ended.
    void failLoadAsItShows(const Error& error);
    void requestNewWindow(const NavigationAction& action);
    void reportRequest(const RequestReport& report);
    // A response the engine cannot show: the delegate hears of it, then the load fails as interrupted.
    void refuseResponse(const RefusedResponse& response);
    std::shared_ptr<AuthenticationChallenge> challenge(const AuthenticationChallenge::Info& info);
    bool showContextMenu(const ContextMenuTarget& target);
    void setTitle(const std::string& title);
    void setURL(const std::string& url);
    void setHistory(bool canGoBack, bool canGoForward);
    // Whether sendFormAgain has an entry to go to; how often it was asked.
    void setFormEntry(bool kept) { formEntry_ = kept; }
    // Whether the page shown came of a post (showsPostedPage; a load started is another page on its way, as the fake
    // shows no page before its load ends), and whether the page on its way does (loadsPostedPage).
    void setPostedPage(bool posted) { postedPage_ = posted; }
    void setPostedPageOnItsWay(bool posted) { postedPageOnItsWay_ = posted; }
    int formsSentAgain() const { return formsSentAgain_; }
    // How often a held form was dropped (forgetHeldForm); the fake then has no form to send.
    int heldFormsForgotten() const { return heldFormsForgotten_; }
    // Whether the page shown ended with its process (pageEnded).
    void setPageEnded(bool ended) { pageEnded_ = ended; }
    // The page's own script telling that a typing field took (or lost) the focus, or that the page came to rest.
    void focusFormField(bool focused);
    void endScrolling();

    // Script results: an exact script text answers with its result; any other script answers with the empty string.
    // Answers are delivered when the test calls answerScripts() (the engine is asynchronous too).
    void setScriptResult(const std::string& script, const std::string& result);
    void setScriptError(const std::string& script, const Error& error);
    // Delivers every pending script answer; returns how many.
    size_t answerScripts();
    size_t pendingScripts() const { return pending_.size(); }

    // The engine's copy of a resource the page loaded, given at once to pageResource (other addresses: none).
    void setPageResource(const std::string& url, PageResource resource) { pageResources_[url] = std::move(resource); }

    // Find counts for a searched text (others count 0), delivered at once.
    void setMatchCount(const std::string& text, unsigned count);
    const std::string& lastSearch() const { return lastSearch_; }

    // Certificates the browser accepted.
    const std::vector<std::string>& acceptedCertificateHosts() const { return acceptedHosts_; }
    // Hosts whose certificate was refused, so allowCertificateForSite() succeeds for their addresses.
    void refuseCertificate(const std::string& host) { refusedHosts_.push_back(host); }

    // WebView
    void setDelegate(WebViewDelegate* delegate) override { delegate_ = delegate; }
    WebViewDelegate* delegate() const override { return delegate_; }
    void loadRequest(const URLRequest& request) override;
    void loadHTMLString(const std::string& html, const std::string& baseURL) override;
    void stopLoading() override;
    void reload() override { ++reloads_; }
    void goBack() override { ++backs_; }
    void goForward() override { ++forwards_; }
    bool canGoBack() const override { return canGoBack_; }
    bool canGoForward() const override { return canGoForward_; }
    bool sendFormAgain() override {
        ++formsSentAgain_;
        return formEntry_;
    }
    bool canSendFormAgain() const override { return formEntry_; }
    void forgetHeldForm() override {
        ++heldFormsForgotten_;
        formEntry_ = false;
    }
    bool pageEnded() const override { return pageEnded_; }
    bool showsPostedPage() const override { return postedPage_ && !started_; }
    bool loadsPostedPage() const override { return postedPageOnItsWay_; }
    bool isLoading() const override { return loading_ || asked_; }
    std::string url() const override { return url_; }
    std::string title() const override { return title_; }
    void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override;
    void pageResource(const std::string& url, std::size_t maxBytes, ResourceCompletion completion) override;
    void setUserAgent(const std::string& userAgent) override { userAgent_ = userAgent; }
    std::string userAgent() const override { return userAgent_; }
    void setEndRoom(double points) override { endRoom_ = points; }
    double endRoom() const override { return endRoom_; }
    void setTextZoom(double factor) override { zoom_ = factor; }
    double textZoom() const override { return zoom_; }
    void countMatches(const std::string& text, const FindOptions& options, CountCompletion completion) override;
    void findString(const std::string& text, const FindOptions& options, CountCompletion completion) override;
    void findNext() override {}
    void findPrevious() override {}
    void finishFind() override { lastSearch_.clear(); }
    void snapshotToFile(const std::string& pngPath, FileCompletion completion) override;
    // Records the job; a job with a file completes as printed, one for the dialog as cancelled.
    void print(const PrintJob& job, PrintCompletion completion) override;
    bool allowCertificateForSite(const std::string& address) override;
    GtkWidget* nativeWidget() const override { return nullptr; }

    int backCount() const { return backs_; }
    int forwardCount() const { return forwards_; }

private:
    WebViewDelegate* delegate_ = nullptr;
    std::vector<Load> loads_;
    std::vector<std::string> scripts_;
    std::deque<std::pair<std::string, ScriptCompletion>> pending_;
    std::map<std::string, std::string> scriptResults_;
    std::map<std::string, Error> scriptErrors_;
    std::map<std::string, unsigned> matchCounts_;
    std::map<std::string, PageResource> pageResources_;
    std::vector<std::string> refusedHosts_;
    std::vector<std::string> acceptedHosts_;
    std::string lastSearch_;
    std::string url_, title_, userAgent_;
    std::string urlBeforeLoad_;
    double zoom_ = 1.0;
    double endRoom_ = 0;
    bool loading_ = false;
    // A load was asked for and has not started yet (the engine counts it as loading).
    bool asked_ = false;
    // A load started and has not ended, though it may have been stopped.
    bool started_ = false;
    bool canGoBack_ = false, canGoForward_ = false;
    bool formEntry_ = false;
    bool postedPage_ = false;
    bool postedPageOnItsWay_ = false;
    bool pageEnded_ = false;
    int formsSentAgain_ = 0;
    int heldFormsForgotten_ = 0;
    int stops_ = 0, reloads_ = 0, backs_ = 0, forwards_ = 0;
    std::vector<PrintJob> printJobs_;
};

}  // namespace quiven
