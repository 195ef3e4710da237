#pragma once
// The smallest main screen: one web view filling the window. Every address it is asked to load opens in that view.
// It stands in for the browser's full main view controller until that one is wired in.

#include <memory>

#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"
#include "shell/MainViewControllerInterface.h"

namespace quiven {

class WebContext;

class SimpleMainViewController : public ViewController, public MainViewControllerInterface, public WebViewDelegate {
public:
    // Without a context (no display) nothing is shown and loads are only remembered.
    explicit SimpleMainViewController(WebContext* context);
    ~SimpleMainViewController() override;

    ViewController& viewController() override { return *this; }
    void loadView() override;
    void loadURL(const Notification& n) override;
    bool didLoad() const override { return didLoad_; }
    Rect getWebFrame() const override;
    int webViewLoadingCount() const override { return loading_; }

    WebView* webView() const { return webView_.get(); }
    const std::string& lastRequestedURL() const { return lastRequested_; }

    void webViewDidStartLoad(WebView&) override;
    void webViewDidFinishLoad(WebView&) override;
    void didFailLoadWithError(WebView&, const Error&) override;
    void titleDidChange(WebView&) override;

private:
    WebContext* context_;
    std::unique_ptr<WebView> webView_;
    std::shared_ptr<View> webContainer_;
    std::string lastRequested_;
    bool didLoad_ = false;
    int loading_ = 0;
};

}  // namespace quiven
