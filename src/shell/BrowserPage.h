#pragma once
// The current page as the main view, the top bar and the search screens see it: LiveBrowserTabs implements it over
// the tab's web view controller.

#include <functional>
#include <optional>
#include <string>

#include "platform/web/WebView.h"

namespace quiven {

class BrowserPage {
public:
    virtual ~BrowserPage() = default;
    // The address last loaded or being loaded, and the address the engine shows now.
    virtual std::string currentUrl() const = 0;
    virtual std::string getUrl() const { return currentUrl(); }
    virtual std::string getTitle() const = 0;
    virtual bool isLoading() const = 0;
    virtual void stopLoading() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    // A reload of a page a form brought (shown, still loading, or ended and not loaded again) sends the form again,
    // once the person agrees, and one whose reply is on its way sends nothing (WebViewController::sendFormAgain);
    // false, and nothing done, for any other page: its reload loads its address.
    virtual bool sendFormAgain() { return false; }
    // Runs a page script; `done` gets its result as text (empty on failure).
    virtual void runScript(const std::string& script, std::function<void(std::string)> done = {}) = 0;
    // The engine's copy of a resource the page loaded (WebView::pageResource); none by default.
    virtual void pageResource(const std::string& /*url*/, std::size_t /*maxBytes*/,
                              std::function<void(std::optional<PageResource>)> done) {
        done(std::nullopt);
    }
    // Injects the find script, marks the word and shows its first match; `done` runs once the matches are marked.
    virtual void search(const std::string& word, std::function<void()> done) = 0;
    // Requests of the page still in flight; a load that stops while some remain changes nothing but the indicator.
    virtual int loadinRequestCount() const { return 0; }
    virtual void fillForm(bool /*submit*/) {}
    // Stores what the page's forms hold for this address.
    virtual void saveForm() {}
    // Whether a typing field of the page has the keyboard focus.
    virtual bool isFormFieldFocused() const { return false; }
    // A dialog of the page's own (alert, confirm, prompt) shows over it, waiting for its answer.
    virtual bool showsDialog() const { return false; }

    // Scrolling: to a fraction (0 top, 1 end) of what the page can scroll, by a screenful, to either end; and the
    // fraction it is scrolled to now.
    virtual void scrollToPercent(double /*fraction*/) {}
    virtual void scrollPageUp(bool /*up*/) {}
    virtual void scrollUp() {}
    virtual void scrollDown() {}
    virtual void currentScrollHeight(std::function<void(double)> /*done*/) {}
    // Room below the page's end (points), so that its last lines scroll clear of the floating buttons.
    virtual void setEndRoom(double /*points*/) {}
    // Text size, the reading view and automatic scrolling.
    virtual void increaseFont() {}
    virtual void decreaseFont() {}
    // The text size shown, in percent of the page's own.
    virtual int fontSizePercent() const { return 100; }
    virtual void readability() {}
    virtual void autoScroll() {}
    // Prints the page (the dialog, or a PDF file); `done` tells whether it printed and the error if it failed.
    virtual void print(const PrintJob& /*job*/, std::function<void(bool, const std::optional<Error>&)> /*done*/) {}
    // Loads an address in this page's tab (as typed: the tab's own launch rules apply).
    virtual void launchURL(const std::string& /*url*/) {}
    // What lies at a point of the page ("IMG[[TYPE]]..." and "A[[TYPE]]..." joined by "[[CHUNK]]"), or nothing.
    virtual void getLinkOrImage(long long /*x*/, long long /*y*/,
                                std::function<void(std::optional<std::string>)> done) {
        done(std::nullopt);
    }
    // Page points per view point.
    virtual double getPageScale() const { return 1; }
};

}  // namespace quiven
