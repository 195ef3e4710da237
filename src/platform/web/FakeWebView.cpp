#include "platform/web/FakeWebView.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/web/RequestFilter.h"

namespace quiven {

std::shared_ptr<PolicyDecision> FakeWebView::navigate(const NavigationAction& action) {
    auto decision = std::make_shared<PolicyDecision>(nullptr);
    if (delegate_)
        delegate_->shouldStartLoadWithRequest(*this, action, decision);
    else
        decision->allow();
    return decision;
}

void FakeWebView::startLoad(const std::string& url) {
    if (!started_) urlBeforeLoad_ = url_;
    started_ = true;
    loading_ = true;
    asked_ = false;
    if (delegate_) delegate_->webViewDidStartLoad(*this);
    setURL(url);
}

void FakeWebView::finishLoad(const std::string& title) {
    loading_ = false;
    started_ = false;
    if (!title.empty()) setTitle(title);
    if (delegate_) delegate_->webViewDidFinishLoad(*this);
}

void FakeWebView::failLoad(const Error& error) {
    // As the engine: a page that did not come (failed or stopped) leaves the view on the page before it (nothing
    // on a first load).
    if (std::exchange(started_, false)) setURL(urlBeforeLoad_);
    loading_ = false;
    if (delegate_) delegate_->didFailLoadWithError(*this, error);
}

void FakeWebView::failLoadAsItShows(const Error& error) {
    started_ = false;
    loading_ = false;
    pageEnded_ = true;
    if (delegate_) delegate_->didFailLoadWithError(*this, error);
}

void FakeWebView::requestNewWindow(const NavigationAction& action) {
    if (delegate_) delegate_->decidePolicyForNewWindowAction(*this, action);
}

void FakeWebView::reportRequest(const RequestReport& report) {
    if (delegate_) delegate_->didReportRequest(*this, report);
}

void FakeWebView::refuseResponse(const RefusedResponse& response) {
    if (delegate_) delegate_->didRefuseResponse(*this, response);
    if (response.mainFrame) failLoad(Error{kWebKitErrorDomain, kWebErrorFrameLoadInterrupted, "Frame load interrupted", {}});
}

std::shared_ptr<AuthenticationChallenge> FakeWebView::challenge(const AuthenticationChallenge::Info& info) {
    auto c = std::make_shared<AuthenticationChallenge>(info, nullptr);
    if (delegate_)
        delegate_->didReceiveAuthenticationChallenge(*this, c);
    else
        c->cancel();
    return c;
}

bool FakeWebView::showContextMenu(const ContextMenuTarget& target) {
    return delegate_ && delegate_->contextMenuForTarget(*this, target);
}

void FakeWebView::setTitle(const std::string& title) {
    title_ = title;
    if (delegate_) delegate_->titleDidChange(*this);
}

void FakeWebView::setURL(const std::string& url) {
    url_ = url;
    if (delegate_) delegate_->urlDidChange(*this);
}

void FakeWebView::setHistory(bool canGoBack, bool canGoForward) {
    canGoBack_ = canGoBack;
    canGoForward_ = canGoForward;
}

void FakeWebView::loadRequest(const URLRequest& request) {
    loads_.push_back({Load::Kind::Request, request, {}, {}});
    asked_ = true;
}

void FakeWebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    loads_.push_back({Load::Kind::HTML, {}, html, baseURL});
    asked_ = true;
}

void FakeWebView::stopLoading() {
    ++stops_;
    loading_ = false;
    asked_ = false;
}

void FakeWebView::pageResource(const std::string& url, std::size_t maxBytes, ResourceCompletion completion) {
    auto it = pageResources_.find(url.substr(0, url.find('#')));
    if (it == pageResources_.end() || it->second.bytes.size() > maxBytes)
        completion(std::nullopt);
    else
        completion(it->second);
}

void FakeWebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
    scripts_.push_back(script);
    pending_.emplace_back(script, std::move(completion));
}

void FakeWebView::setScriptResult(const std::string& script, const std::string& result) {
    scriptResults_[script] = result;
}

void FakeWebView::setScriptError(const std::string& script, const Error& error) { scriptErrors_[script] = error; }

size_t FakeWebView::answerScripts() {
    size_t answered = 0;
    // Answers may evaluate further scripts; those wait for the next call, as they would wait for the engine.
    auto batch = std::move(pending_);
    pending_.clear();
    for (auto& [script, completion] : batch) {
        ++answered;
        if (!completion) continue;
        if (auto e = scriptErrors_.find(script); e != scriptErrors_.end()) {
            completion({}, e->second);
            continue;
        }
        auto r = scriptResults_.find(script);
        completion(r == scriptResults_.end() ? std::string() : r->second, std::nullopt);
    }
    return answered;
}

void FakeWebView::setMatchCount(const std::string& text, unsigned count) { matchCounts_[text] = count; }

void FakeWebView::countMatches(const std::string& text, const FindOptions&, CountCompletion completion) {
    lastSearch_ = text;
    auto it = matchCounts_.find(text);
    if (completion) completion(it == matchCounts_.end() ? 0 : it->second);
}

void FakeWebView::findString(const std::string& text, const FindOptions& options, CountCompletion completion) {
    countMatches(text, options, std::move(completion));
}

void FakeWebView::snapshotToFile(const std::string&, FileCompletion completion) {
    if (completion) completion(Error{"SnapshotErrorDomain", 1, "The test web view draws nothing", {}});
}

void FakeWebView::print(const PrintJob& job, PrintCompletion completion) {
    printJobs_.push_back(job);
    if (completion) completion(!job.pdfFile.empty(), std::nullopt);
}

void FakeWebView::focusFormField(bool focused) {
    if (delegate_) delegate_->formFieldFocusChanged(*this, focused);
}

void FakeWebView::endScrolling() {
    if (delegate_) delegate_->pageDidEndScrolling(*this);
}

bool FakeWebView::allowCertificateForSite(const std::string& address) {
    auto read = readWebAddress(address);
    if (!read || std::find(refusedHosts_.begin(), refusedHosts_.end(), read->host) == refusedHosts_.end()) return false;
    acceptedHosts_.push_back(read->host);
    return true;
}

}  // namespace quiven
