// A new user's first browse, in the real main view with the real engine, against pages on 127.0.0.1: type an
// address and see the page and its title, open a link in a new tab, search with the chosen engine, go back and
// forward, then start again and find the tabs. Screenshots of the phone and tablet layouts are kept in
// build/artifacts/.
#include <gtest/gtest.h>

#include <filesystem>

#include "BrowserE2ETest.h"
#include "TestSupport.h"
#include "common/Device.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/TextField.h"
#include "settings/SearchEngineController.h"
#include "shell/TabViewController.h"
#include "platform/ui/Label.h"

using namespace quiven;

namespace {

std::string page(const std::string& title, const std::string& body = "") {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body><h1>" + title + "</h1>" + body +
           "</body></html>";
}

class BrowseE2E : public test::BrowserE2ETest {
protected:
    void SetUp() override {
        BrowserE2ETest::SetUp();
        server_.server().Get("/a", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(page("Page A", "<a id=l href='" + server_.url("/b") + "'>b</a>"), "text/html");
        });
        server_.serve("/b", page("Page B"));
        server_.server().Get("/search", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(page("Results for " + req.get_param_value("q")), "text/html");
        });
    }
    void open(bool tablet) {
        Device::setIsIpad(tablet);
        openBrowser(tablet ? Rect{0, 0, 768, 1024} : Rect{0, 0, 320, 480});
    }
};

TEST_F(BrowseE2E, ANewUsersFirstBrowseAndARestart) {
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setInteger("startupType", 2);
    defaults.setBool("displayTabs", true);  // the last session comes back
    SearchEngine engine("Loop", server_.url("/search?q=@search@"));
    ASSERT_TRUE(engine.addSearchEngine(false));
    SearchEngineController::unSelectDefaultSearchEngine();
    SearchEngineController::updateDefaultSearchEngine(engine.searchEngineID(), true);

    open(false);
    ASSERT_EQ(tabs_->tabController().count(), 1u);
    TextField& address = *main_->topBarViewController()->addressBar();
    address.becomeFirstResponder();
    address.typeText(server_.url("/a"));
    address.pressReturn();
    ASSERT_TRUE(showing("Page A"));
    EXPECT_EQ(address.text(), server_.url("/a"));
    // The title reaches the tab and its view in the strip once the engine reports it.
    ASSERT_TRUE(waitFor([&] {
        return tabs_->tabViews().size() == 1 && tabs_->tabViews()[0]->tabTitle()->text() == "Page A";
    }, test::kWait));
    MainQueue::runFor(0.5);
    EXPECT_TRUE(test::saveScreenshot(*window_, std::filesystem::path(QUIVEN_ARTIFACTS) / "phone-layout.png"));

    // A link opened in a new tab (as the link menu does).
    NotificationCenter::defaultCenter().postNotificationName("LoadURL", {},
                                                             Dictionary{{"URL", server_.url("/b")}, {"NewTab", 1}});
    ASSERT_TRUE(showing("Page B"));
    EXPECT_EQ(tabs_->tabController().count(), 2u);

    // A search with the chosen engine, in the current tab.
    TextField& search = *main_->topBarViewController()->searchBar();
    search.becomeFirstResponder();
    search.typeText("two words");
    search.pressReturn();
    ASSERT_TRUE(showing("Results for two words"));

    // Back and forward.
    main_->didPressBackButton();
    ASSERT_TRUE(showing("Page B"));
    main_->didPressForwardButton();
    ASSERT_TRUE(showing("Results for two words"));

    // Start again: both tabs come back.
    closeBrowser();
    open(true);
    ASSERT_TRUE(waitFor([&] { return tabs_->tabController().count() == 2; }, test::kWait));
    EXPECT_EQ(tabs_->tabController().tabs()[0]->address().value_or(""), server_.url("/a"));
    ASSERT_TRUE(waitFor([&] {
        auto* p = current();
        return p && !p->isLoading() && p->getTitle().starts_with("Results for");
    }, test::kWait)) << (current() ? current()->currentUrl() : "no tab");
    MainQueue::runFor(0.5);
    EXPECT_TRUE(test::saveScreenshot(*window_, std::filesystem::path(QUIVEN_ARTIFACTS) / "tablet-layout.png"));
}

// The print action takes the page to a PDF file along the road of the print dialog, under the browser's job name.
TEST_F(BrowseE2E, ThePrintActionPrintsThePageToAPdfFile) {
    open(true);
    TextField& address = *main_->topBarViewController()->addressBar();
    address.becomeFirstResponder();
    address.typeText(server_.url("/a"));
    address.pressReturn();
    ASSERT_TRUE(showing("Page A"));
    const std::filesystem::path pdf = home_->path() / "page.pdf";
    main_->setPrintFile(pdf.string());
    main_->printPage();
    ASSERT_TRUE(waitFor([&] {
        std::error_code ec;
        return std::filesystem::file_size(pdf, ec) > 1000 && !ec;
    }, test::kWait));
    MainQueue::runFor(0.5);  // until the engine has finished writing
    EXPECT_EQ(test::readFile(pdf).substr(0, 5), "%PDF-");
}

}  // namespace
