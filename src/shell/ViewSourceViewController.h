#pragma once
// The source viewer: the current page's markup, escaped, in a web view of its own, with word wrap, a markup
// highlighter, search in the source and mailing. A link tapped in the viewer ("Get Full Source" among them) fetches
// that address again off the main thread and shows what the server sent.

#include <functional>
#include <memory>
#include <string>

#include "platform/web/WebView.h"
#include "shell/BetterUIViewController.h"
#include "shell/BetterWebView.h"

namespace quiven {

class BarButtonItem;
class BrowserPage;
class TextField;
class Toolbar;

inline constexpr const char* kGetSource = "GetSource";

// The viewer's web view: it shows what it is given and turns every link the user follows into "GetSource"
// (userInfo "request": {"URL", "headers"}) instead of loading it.
class ViewSourceWebView : public BetterWebView, public WebViewDelegate {
public:
    ViewSourceWebView(std::unique_ptr<WebView> webView, Rect frame);
    ~ViewSourceWebView() override;
    void shouldStartLoadWithRequest(WebView&, const NavigationAction& action, std::shared_ptr<PolicyDecision> d) override;
};

class ViewSourceViewController : public BetterUIViewController {
public:
    enum class Variant { Highlighted, Fetched, PageSource };
    static constexpr const char* kLoading = "<html><body>Loading...</body></html>";
    static constexpr const char* kFetchError = "Error retrieving the page source.";

    // `page` is the tab whose source is shown (not owned; the viewer covers the tabs while it is up).
    ViewSourceViewController(std::unique_ptr<WebView> sourceView, BrowserPage* page);
    ~ViewSourceViewController() override;

    void loadView() override;
    void viewDidLoad() override;

    // The text as it shows inside the "pre" block, or in an attribute (markupEscaped).
    static std::string escape(const std::string& source);
    // The whole page for a variant around an already escaped source; `pageURL` is the "Get Full Source" link.
    static std::string sourcePage(Variant variant, const std::string& escapedSource, const std::string& pageURL = {});
    // The address the pages are loaded under, so that the style sheet and the highlighter resolve.
    static std::string resourceBaseURL();
    // A fetched body as UTF-8: by the charset the reply names, else as UTF-8 when it is, else as Latin-1.
    static std::string decodeBody(const std::string& body, const std::string& contentType);
    // The user agent a refetch sends.
    static std::string refetchUserAgent(const std::string& requestAgent);
    // Fetches the address (blocking; any thread): the decoded body, or nothing on failure or an empty body.
    static std::optional<std::string> fetchSource(const URLRequest& request);

    void getCurrentSource();
    void getSource(const URLRequest& request);
    void updateWebView(const std::string& source);
    void didPressWordWrap();
    void didPressSyntaxhighlight();
    void didPressSearchButton();
    void searchPressed(const std::string& token);
    void didPressEmailButton();
    void didPressCloseButton();
    // Escape is the Done of the screen's own bar.
    bool pressEscape() override {
        didPressCloseButton();
        return true;
    }
    // Hands the source of the page at `url` to the mail program: in the body while the mail fits inline, else as
    // the file kSourceFileName, attached where the mail goes through xdg-email (the body says so), else named in
    // the body (many programs ignore a mailto: address's attachment). False when it could not be handed over;
    // `failed` runs later when the mail program turned it down after all.
    static bool mailSource(const std::string& url, const std::string& source, std::function<void()> failed = {});
    static constexpr const char* kSourceFileName = "Page Source.txt";
    static constexpr const char* kAttachedNote = "The page source is attached.";
    static constexpr const char* kFileNote = "The page source is in the file %@; attach it if your mail program has not.";

    ViewSourceWebView& webView() const { return *webView_; }
    const std::string& originalSource() const { return originalSource_; }
    std::shared_ptr<BarButtonItem> wordWrap() const { return wordWrap_; }
    std::shared_ptr<TextField> searchField() const { return searchField_; }

private:
    void show(const std::string& html);

    std::shared_ptr<ViewSourceWebView> webView_;
    BrowserPage* page_;
    std::string originalSource_;
    std::shared_ptr<Toolbar> toolbar_;
    std::shared_ptr<BarButtonItem> wordWrap_;
    std::shared_ptr<TextField> searchField_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quiven
