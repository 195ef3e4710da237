#pragma once
// A view showing one engine web view, with the page queries every web view of the browser answers (address, title,
// source) and the last step of launching an address.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/View.h"
#include "platform/web/WebView.h"

namespace quiven {

class BetterWebView : public View {
public:
    BetterWebView(std::unique_ptr<WebView> webView, Rect frame);
    ~BetterWebView() override;

    WebView& webView() const { return *webView_; }
    // A touch lands on the page, not on this frame around it.
    std::int64_t touchTag() const override { return 0; }

    // The page's address, trimmed; "/" reads as "about:blank".
    std::string getUrlBasic() const;
    // As getUrlBasic, with the compression proxy taken off and the host in its Unicode form; nullopt when the page
    // has no address.
    std::optional<std::string> getUrl() const;
    // The page's title, trimmed.
    std::string getTitle() const;
    void getSource(std::function<void(const std::string&)> completion);

    // Find in page: puts the find script into the page, marks every occurrence of the word and shows the first;
    // `done` runs once the marks are made.
    void search(const std::string& word, std::function<void()> done);
    // Marks the token inside the first element with the tag and jumps to its first occurrence ("body" for
    // wordSearch). The token is only ever compared with the text, never written into the markup.
    void wordSearchWithTag(const std::string& tag, const std::string& token);
    void wordSearch(const std::string& token) { wordSearchWithTag("body", token); }

    // What launching a text loads: `blocked` when the ad filter refuses it, `refusedHost` (as written) when its host
    // name cannot be converted, so that no other name is reached.
    struct LaunchPlan {
        bool blocked = false;
        std::string url;  // the loadable (ASCII) address
        std::optional<std::string> refusedHost;
    };
    // `transcoderPrefix`: the compression proxy in force (empty: none).
    static LaunchPlan planLaunch(const std::optional<std::string>& text, const std::string& transcoderPrefix);
    // Stops a running load and loads the text as an address (see planLaunch); a blocked address shows its alert. An
    // address with a refused host loads nothing and stops nothing: the caller tells why.
    LaunchPlan launchURL(const std::optional<std::string>& text);

    // The decision whether the ad filter refuses a typed address; by default nothing is refused.
    static void setAddressFilter(std::function<bool(const std::string&)> filter);
    static bool addressIsFiltered(const std::string& url);

    // Percent-escapes an address for the compression proxy, keeping the characters the proxy reads as they are.
    static std::string urlEncodeValue(const std::string& text);

private:
    std::unique_ptr<WebView> webView_;
};

}  // namespace quiven
