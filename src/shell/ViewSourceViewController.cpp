#include "shell/ViewSourceViewController.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "common/BrowserUserAgents.h"
#include "common/Device.h"
#include "common/TextUtil.h"
#include "http/HttpDownloadCache.h"
#include "http/HttpRequest.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/HandOffAlert.h"
#include "platform/ui/MailComposer.h"
#include "platform/ui/TextField.h"
#include "shell/BrowserPage.h"
#include "shell/ColoredUIToolBar.h"
#include "shell/PageFetch.h"

namespace quiven {

namespace {

constexpr double kBarHeight = 44;
constexpr double kSearchHeight = 40;
constexpr const char* kOuterHTML = "document.getElementsByTagName('html')[0].outerHTML";
constexpr const char* kOldAgentMark = "Safari/528.16";

bool isUtf8(const std::string& s) {
    std::size_t i = 0, n = s.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = c < 0x80 ? 0 : (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2
                                         : (c >= 0xF0 && c <= 0xF4) ? 3 : 4;
        if (extra == 4 || n - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

std::optional<std::string> convert(const std::string& body, const std::string& charset) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(body.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(body.data());
    std::size_t inLeft = body.size(), outLeft = out.size();
    char* to = out.data();
    std::size_t r = iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

// The charset a reply names: its Content-Type first, else a meta element near the top of the document.
std::string charsetOf(const std::string& body, const std::string& contentType) {
    auto valueAfter = [](const std::string& text, std::size_t at) {
        std::size_t b = at;
        while (b < text.size() && (text[b] == '"' || text[b] == '\'' || text[b] == ' ')) ++b;
        std::size_t e = b;
        while (e < text.size() && (std::isalnum(static_cast<unsigned char>(text[e])) || text[e] == '-' || text[e] == '_' ||
                                   text[e] == ':' || text[e] == '.'))
            ++e;
        return text.substr(b, e - b);
    };
    std::string type = lower(contentType);
    if (std::size_t at = type.find("charset="); at != std::string::npos) return valueAfter(type, at + 8);
    std::string head = lower(body.substr(0, 2048));
    if (std::size_t at = head.find("charset="); at != std::string::npos) return valueAfter(head, at + 8);
    return {};
}

}  // namespace

// ---- ViewSourceWebView ----------------------------------------------------------------------------------------------

ViewSourceWebView::ViewSourceWebView(std::unique_ptr<WebView> webView, Rect frame)
    : BetterWebView(std::move(webView), frame) {
    this->webView().setDelegate(this);
}

ViewSourceWebView::~ViewSourceWebView() { webView().setDelegate(nullptr); }

void ViewSourceWebView::shouldStartLoadWithRequest(WebView&, const NavigationAction& action,
                                                   std::shared_ptr<PolicyDecision> d) {
    if (action.type == NavigationType::Other) {
        d->allow();
        return;
    }
    d->refuse();
    Dictionary headers;
    for (const auto& [name, value] : action.request.headers) headers.set(name, value);
    NotificationCenter::defaultCenter().postNotificationName(
        kGetSource, std::any(this), Dictionary{{"request", Dictionary{{"URL", action.request.url}, {"headers", headers}}}});
}

// ---- The page and the fetch -----------------------------------------------------------------------------------------

std::string ViewSourceViewController::escape(const std::string& source) { return markupEscaped(source); }

std::string ViewSourceViewController::sourcePage(Variant variant, const std::string& escapedSource,
                                                 const std::string& pageURL) {
    std::string tab = variant == Variant::Fetched ? "  " : "    ";
    std::string html =
        "<!DOCTYPE html PUBLIC \"-//WAPFORUM//DTD XHTML Mobile 1.0//EN\" "
        "\"http://www.wapforum.org/DTD/xhtml-mobile10.dtd\">\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\"><head><meta charset=\"utf-8\"/>"
        "<link rel=\"stylesheet\" href=\"default.css\"/><script src=\"highlight.pack.js\"></script>"
        "<script>hljs.tabReplace = '" + tab + "';";
    if (variant == Variant::Highlighted) html += "var zendo_syntax_highlight = 1; hljs.initHighlightingOnLoad();";
    html += "</script></head><body>";
    if (variant == Variant::PageSource) {
        const std::string href = escape(pageURL);
        html += "<p class=\"source-note\" style=\"font-size:11px\">Source obtained through JavaScript to save an "
                "additional request. <a href=\"" + href + "\">Get Full Source</a></p><hr/>";
    }
    html += "<pre><code>" + escapedSource + "</code></pre></body></html>";
    return html;
}

std::string ViewSourceViewController::resourceBaseURL() {
    return fileURL(std::filesystem::absolute(Paths::resourceDirectory()).string()) + "/";
}

std::string ViewSourceViewController::decodeBody(const std::string& body, const std::string& contentType) {
    std::string charset = charsetOf(body, contentType);
    if (!charset.empty()) {
        if (auto text = convert(body, charset)) return *text;
    }
    if (isUtf8(body)) return body;
    return convert(body, "ISO-8859-1").value_or(body);
}

std::string ViewSourceViewController::refetchUserAgent(const std::string& requestAgent) {
    if (auto chosen = BrowserUserAgents::getBrowserUserAgent()) return *chosen;
    if (requestAgent.find(kOldAgentMark) != std::string::npos) return requestAgent;
    return requestAgent.empty() ? std::string(kOldAgentMark) : requestAgent + " " + kOldAgentMark;
}

std::optional<std::string> ViewSourceViewController::fetchSource(const URLRequest& source) {
    auto request = pageFetchRequest(source.url);
    if (!request) return std::nullopt;
    for (const auto& [name, value] : source.headers)
        if (lower(name) != "user-agent") request->addRequestHeader(name, value);
    request->addRequestHeader("User-Agent", refetchUserAgent(source.header("User-Agent")));
    request->setCachePolicy(IgnoreCachePolicy);
    request->setShouldPresentAuthenticationDialog(false);
    request->setShouldPresentProxyAuthenticationDialog(false);
    request->startSynchronous();
    auto data = request->responseData();
    if (request->error() || !data || data->empty()) return std::nullopt;
    auto headers = request->responseHeaders();
    auto type = headers.find("Content-Type");
    return decodeBody(std::string(data->begin(), data->end()), type == headers.end() ? std::string() : type->second);
}

// ---- The screen -----------------------------------------------------------------------------------------------------

ViewSourceViewController::ViewSourceViewController(std::unique_ptr<WebView> sourceView, BrowserPage* page)
    : webView_(std::make_shared<ViewSourceWebView>(std::move(sourceView), Rect{0, kBarHeight, 320, 480 - kBarHeight})),
      page_(page) {}

ViewSourceViewController::~ViewSourceViewController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    MainQueue::cancelPrevious(this);
}

void ViewSourceViewController::loadView() {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 480});
    root->setBackgroundColor(Color::white());
    setView(root);
    toolbar_ = std::make_shared<ColoredUIToolBar>(Rect{0, 0, 320, kBarHeight});
    toolbar_->setAutoresizingMask(View::FlexibleWidth);
    auto item = [this](const std::string& title, void (ViewSourceViewController::*action)()) {
        return std::make_shared<BarButtonItem>(LocalizedString(title), BarButtonItem::Style::Bordered,
                                               [this, action](BarButtonItem&) { (this->*action)(); });
    };
    wordWrap_ = item("Word Wrap", &ViewSourceViewController::didPressWordWrap);
    wordWrap_->setTitle("Word Wrap");
    toolbar_->setItems({item("Done", &ViewSourceViewController::didPressCloseButton),
                        std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::FlexibleSpace, nullptr), wordWrap_,
                        item("Syntax Highlight", &ViewSourceViewController::didPressSyntaxhighlight),
                        item("Search", &ViewSourceViewController::didPressSearchButton),
                        item("Email", &ViewSourceViewController::didPressEmailButton)});
    root->addSubview(toolbar_);
    webView_->setFrame({0, kBarHeight, 320, 480 - kBarHeight});
    webView_->setAutoresizingMask(View::FlexibleSize);
    root->addSubview(webView_);
}

void ViewSourceViewController::viewDidLoad() {
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, kGetSource, [this](const Notification& n) {
        const auto* sender = std::any_cast<ViewSourceWebView*>(&n.object);
        if (!sender || *sender != webView_.get()) return;
        const Value& r = n.userInfo["request"];
        URLRequest request{r["URL"].toString(), {}};
        if (r["headers"].isDictionary()) {
            const Dictionary& headers = r["headers"].asDictionary();
            for (std::size_t i = 0; i < headers.size(); ++i)
                request.setHeader(headers.keys()[i], headers.values()[i].toString());
        }
        getSource(request);
    });
    show(kLoading);
    MainQueue::after(0.5, [this] { getCurrentSource(); }, this);
}

void ViewSourceViewController::show(const std::string& html) { webView_->webView().loadHTMLString(html, resourceBaseURL()); }

void ViewSourceViewController::getCurrentSource() {
    if (!page_) return;
    std::weak_ptr<bool> alive = alive_;
    std::string url = page_->getUrl();
    page_->runScript(kOuterHTML, [this, alive, url](std::string source) {
        if (!alive.lock()) return;
        originalSource_ = source;
        show(sourcePage(Variant::PageSource, escape(source), url));
    });
}

void ViewSourceViewController::getSource(const URLRequest& request) {
    show(kLoading);
    std::weak_ptr<bool> alive = alive_;
    Worker::detach([this, alive, request] {
        auto source = fetchSource(request);
        MainQueue::post([this, alive, source] {
            if (!alive.lock()) return;
            if (source)
                updateWebView(*source);
            else
                updateWebView(kFetchError);
        });
    });
}

void ViewSourceViewController::updateWebView(const std::string& source) {
    wordWrap_->setTitle("Word Wrap");
    if (source != kFetchError) originalSource_ = source;
    show(sourcePage(Variant::Fetched, escape(source)));
}

void ViewSourceViewController::didPressWordWrap() {
    bool wrap = wordWrap_->title() == "Word Wrap";
    wordWrap_->setTitle(wrap ? "Remove Word Wrap" : "Word Wrap");
    // Breaking long words is not enough inside "pre": the block must also be allowed to wrap.
    webView_->webView().evaluateJavaScript(
        wrap ? "  var p = document.getElementsByTagName('pre')[0]; p.style.wordWrap = 'break-word'; p.style.whiteSpace = 'pre-wrap';"
             : "  var p = document.getElementsByTagName('pre')[0]; p.style.wordWrap = ''; p.style.whiteSpace = '';",
        {});
}

void ViewSourceViewController::didPressSyntaxhighlight() {
    std::weak_ptr<bool> alive = alive_;
    webView_->webView().evaluateJavaScript(
        "typeof zendo_syntax_highlight === 'undefined' ? 0 : zendo_syntax_highlight",
        [this, alive](const std::string& result, const std::optional<Error>&) {
            if (!alive.lock() || std::atoi(result.c_str()) != 0) return;
            wordWrap_->setTitle("Word Wrap");
            show(sourcePage(Variant::Highlighted, escape(originalSource_)));
        });
}

void ViewSourceViewController::didPressSearchButton() {
    if (!searchField_) {
        searchField_ = std::make_shared<TextField>(Rect{0, kBarHeight, view()->frame().width, kSearchHeight});
        searchField_->setBorderStyle(TextField::BorderStyle::RoundedRect);
        searchField_->setPlaceholder(LocalizedString("Search"));
        searchField_->setAutocorrection(false);
        searchField_->setAutocapitalization(TextField::Autocapitalization::None);
        searchField_->setReturnKeyType(TextField::ReturnKeyType::Search);
        searchField_->setAutoresizingMask(View::FlexibleWidth);
        searchField_->addTarget(this, [this](Control&) { searchPressed(searchField_->text()); },
                                Control::EditingDidEndOnExit);
        view()->addSubview(searchField_);
        Rect f = webView_->frame();
        webView_->setFrame({f.x, kBarHeight + kSearchHeight, f.width, f.height - kSearchHeight});
    }
    searchField_->becomeFirstResponder();
}

void ViewSourceViewController::searchPressed(const std::string& token) { webView_->wordSearchWithTag("code", token); }

bool ViewSourceViewController::mailSource(const std::string& url, const std::string& source,
                                          std::function<void()> failed) {
    MailComposer mail;
    mail.setSubject("Page Source: " + url);
    mail.setMessageBody(source);
    std::optional<std::filesystem::path> folder;
    auto dropFolder = [&folder] {
        std::error_code ignored;
        if (folder) std::filesystem::remove_all(*folder, ignored);
    };
    if (!mail.fitsInline()) {
        folder = MailComposer::attachmentFolder();
        const std::filesystem::path file = folder ? *folder / kSourceFileName : std::filesystem::path();
        std::ofstream out;
        if (folder) out.open(file, std::ios::binary);
        out.write(source.data(), static_cast<std::streamsize>(source.size()));
        out.close();
        if (!folder || !out) {
            Log("View source: the page source could not be written for the mail");
            dropFolder();
            return false;
        }
        std::string note = LocalizedString(kFileNote);
        note.replace(note.find("%@"), 2, file.string());
        mail.setMessageBody(MailComposer::canAttach() ? LocalizedString(kAttachedNote) : note);
        mail.addAttachment(file.string(), "text/plain", kSourceFileName);
    }
    if (mail.send(std::move(failed))) return true;
    Log("View source: no mail program took the page source");
    dropFolder();
    return false;
}

void ViewSourceViewController::didPressEmailButton() {
    auto failed = [] { showNoMailProgramAlert("the page source"); };
    if (!mailSource(page_ ? page_->getUrl() : std::string(), originalSource_, failed)) failed();
}

void ViewSourceViewController::didPressCloseButton() {
    if (presentingViewController()) dismissModalViewControllerAnimated(true);
}

}  // namespace quiven
