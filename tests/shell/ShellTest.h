/*
 * Gives screen tests a gtest fixture and two fakes that stand in for the tab model and its pages.
 * RecordingTabs owns its RecordingPage objects by index, and each page answers the screens'
 * queries from plain fields that a test sets beforehand. Every action a screen asks for is
 * appended as a short text entry to the page's or the tabs' journal, so a test checks the calls by
 * comparing journals. ShellTest resets shared state around each test, and visit() puts history
 * rows into the current test's database.
 */
#pragma once
// Screen tests of the browser shell: the toolkit under the virtual display, a fresh database and user defaults per
// test, and a small in-memory tab model whose pages record what the screens ask of them.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../platform/ui/UiTestSupport.h"
#include "TestSupport.h"
#include "common/Device.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/AddressBarResultsViewController.h"
#include "shell/BrowserPage.h"
#include "shell/QuivenBrowserViewController.h"
#include "store/DataBase.h"
#include "store/History.h"
#include "store/IconFetcher.h"

namespace quiven::test {

struct RecordingPage : BrowserPage {
    std::string url;
    std::string title;
    bool loading = false;
    bool back = false, forward = false;
    int requestsInFlight = 0;
    int matches = 0;
    std::vector<std::string> journal;

    std::string currentUrl() const override { return url; }
    // What the engine shows, when it differs from the address the tab stands for.
    std::optional<std::string> shown;
    // Falls back to url while shown is empty, so with url "a" and shown "b", currentUrl() gives
    // "a" but getUrl() gives "b".
    std::string getUrl() const override { return shown.value_or(url); }
    std::string getTitle() const override { return title; }
    bool isLoading() const override { return loading; }
    void stopLoading() override { journal.push_back("stop"); }
    bool canGoBack() const override { return back; }
    bool canGoForward() const override { return forward; }
    void goBack() override { journal.push_back("back"); }
    void goForward() override { journal.push_back("forward"); }
    void runScript(const std::string& script, std::function<void(std::string)> done) override {
        journal.push_back("script " + script);
        // The callback runs before runScript returns. Only the exact script "quivenFind_a.length"
        // gets the matches count; any other script gets "0", and an empty done is skipped.
        if (done) done(script == "quivenFind_a.length" ? std::to_string(matches) : "0");
    }
    void search(const std::string& word, std::function<void()> done) override {
        journal.push_back("find " + word);
        // done is called unconditionally and synchronously, so an empty std::function throws
        // std::bad_function_call here.
        done();
    }
    int loadinRequestCount() const override { return requestsInFlight; }
    bool dialog = false;  // a dialog of the page's own shows
    bool showsDialog() const override { return dialog; }
};

// Tabs as a list of pages; loads only record the address, layouts the current tab's frame.
struct RecordingTabs : BrowserTabs {
    // A page's index in this vector is also its tab id for pageWithID and its key in typed.
    std::vector<std::unique_ptr<RecordingPage>> pages;
    // Must stay below pages.size() whenever pages is non-empty, since getCurrentTab indexes
    // without a bounds check.
    std::size_t current = 0;
    std::vector<std::string> journal;
    Rect frame;
    bool fullScreen = false;
    std::vector<double> angles;
    BrowserTabsObserver* observer = nullptr;

    void layoutCurrentTab(Rect f, bool full) override {
        frame = f;
        fullScreen = full;
    }
    Rect currentTabFrame() const override { return frame; }
    void orientationChanged(double angle) override { angles.push_back(angle); }
    std::size_t tabCount() const override { return pages.size(); }
    void setObserver(BrowserTabsObserver* o) override { observer = o; }

    RecordingPage* page(std::size_t i) { return pages.at(i).get(); }
    BrowserPage* getCurrentTab() override { return pages.empty() ? nullptr : pages[current].get(); }
    BrowserPage* pageWithID(std::int64_t id) override {
        // Negative ids and ids at or past the end give nullptr; with two pages, ids 0 and 1
        // resolve and -1 or 2 do not.
        return id >= 0 && static_cast<std::size_t>(id) < pages.size() ? pages[static_cast<std::size_t>(id)].get()
                                                                       : nullptr;
    }
    void lauchURLInCurrentTab(const std::string& url) override {
        journal.push_back("current " + url);
        // The load is journaled even with no tabs. The cast holds because pages only ever holds
        // RecordingPage objects.
        if (auto* p = static_cast<RecordingPage*>(getCurrentTab())) p->url = url;
    }
    void newTabWithURL(const std::string& url) override {
        journal.push_back("new " + url);
        pages.push_back(std::make_unique<RecordingPage>());
        pages.back()->url = url;
        // The new tab becomes current without any observer calls, unlike switchTo.
        current = pages.size() - 1;
    }
    void reloadSavedTabs() override { journal.push_back("saved tabs"); }
    void launchFileInNewTabWithPath(const std::string& path) override { journal.push_back("file " + path); }
    void loadBookmarkFolder() override { journal.push_back("bookmark folder"); }
    void loadBookmarkFolderWithID(long long folder) override { journal.push_back("bookmark folder " + std::to_string(folder)); }
    void saveTabPosition() override { journal.push_back("save"); }
    void updateTitle(std::int64_t id) override { journal.push_back("title " + std::to_string(id)); }
    void changeUAs() override { journal.push_back("changeUAs"); }
    void resetCurrentTab() override { journal.push_back("resetCurrentTab"); }
    // Typed text kept with each tab, by its index.
    std::map<std::size_t, TypedText> typed;
    void keepTypedText(TypedText text) override { typed[current] = std::move(text); }
    std::optional<TypedText> takeTypedText() override {
        // extract removes the entry, so a second take for the same tab gives nullopt. Keys are
        // indexes and do not follow a tab when another index becomes current.
        auto kept = typed.extract(current);
        return kept ? std::optional<TypedText>(std::move(kept.mapped())) : std::nullopt;
    }
    // Another tab becomes current, told as the tab model tells it.
    void switchTo(std::size_t index) {
        // The observer hears currentTabWillChange while the old index is still current, and
        // currentTabChanged only after the new index is set.
        if (observer) observer->currentTabWillChange();
        current = index;
        if (observer) observer->currentTabChanged();
    }
};

class ShellTest : public UiTest {
protected:
    void SetUp() override {
        DataBase::finalizeStatements();
        home_ = std::make_unique<ScopedHome>();
        IconFetcher::setFetcher(nullptr);
        Device::setIsIpad(false);
    }
    void TearDown() override {
        // Lookups still under way finish against this test's database, never the next one's.
        EXPECT_TRUE(waitFor([] { return AddressBarResultsViewController::pendingLookups() == 0 && IconFetcher::idle(); }));
        DataBase::finalizeStatements();
        home_.reset();
        Device::setIsIpad(false);
    }
    static UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }
    static void visit(const std::string& url, const std::string& name) {
        History h;
        h.setUrl(url);
        h.setName(name);
        // Writes through History into the database under this test's ScopedHome.
        h.addHistory();
    }

    std::unique_ptr<ScopedHome> home_;
};

}  // namespace quiven::test
