// A page shared as a person shares it, with real pointer clicks and keys through the X server: a page loaded from
// 127.0.0.1 in the real engine, the share menu over it listing the services, a click on one, its login form filled
// in and sent with Return, the bookmark form sent with its button, and the check mark of the activity display.
// The path starts at the share menu's own screen (the journeys reach it from the browser window). The input goes
// through the shared display: this program runs alone. Screenshots go to build/artifacts/share-menu/.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>

#include "../platform/ui/UiTestSupport.h"
#include "BookmarkingFake.h"
#include "SharingTestSupport.h"
#include "TestSupport.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "platform/web/WebContext.h"
#include "sharing/core/ShareActivityIndicator.h"
#include "sharing/core/ShareMenu.h"
#include "sharing/services/SharerServices.h"
#include "sharing/services/bookmarking/SharePinboard.h"

using namespace quiven;
using namespace quiven::test;

namespace {

const std::filesystem::path kShots = std::filesystem::path(QUIVEN_ARTIFACTS) / "share-menu";

bool screenshot(Window& window, const std::string& name) { return saveScreenshot(window, kShots / (name + ".png")); }

class ShareMenuServicesTest : public UiTest {
protected:
    bool click(GtkWidget* widget) { return clickWidget(title_, widget); }

    const std::string title_ = "Share journey " + std::to_string(::getpid());
};

TEST_F(ShareMenuServicesTest, APageGoesToABookmarkingServiceFromTheShareMenu) {
    Keychain::useMemoryKeychain();
    BookmarkingFake fake;
    LoopbackHttpServer site;
    site.serve("/article", "<!DOCTYPE html><html><head><title>Slow Reading &amp; Tea</title></head>"
                           "<body><h1>Slow Reading &amp; Tea</h1><p>A page worth keeping.</p></body></html>");
    UserDefaults::standardUserDefaults().setString(SharePinboard::kAPIHostSetting, fake.host());
    Share::setConnectivityCheck([] { return true; });
    FakeScheduler clock;
    ShareScheduler::setCurrent(&clock);
    registerSharerServices();

    // The page, loaded in the real engine.
    auto window = std::make_shared<Window>(Rect{0, 0, 1000, 760});
    window->setTitle(title_);
    WebContext context(WebContext::Configuration{true, {}, {}, {}});
    auto page = context.createWebView();
    auto root = std::make_shared<ViewController>();
    root->setView(View::adoptNative(page->nativeWidget(), {0, 0, 1000, 760}));
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    page->loadRequest(URLRequest{site.url("/article"), {}});
    ASSERT_TRUE(waitFor([&] { return page->title() == "Slow Reading & Tea" && !page->isLoading(); }, 60));
    const ShareItem item = ShareItem::URL(page->url(), page->title());

    // The share menu lists the services that take a page.
    auto menu = std::make_shared<CustomShareMenu>();
    menu->setItem(item);
    Share::currentHelper().showViewController(menu);
    std::vector<std::string> services;
    for (const auto& row : menu->tableData().at(1)) services.push_back(row.name);
    for (const char* name : {"Delicious", "Google Reader", "Instapaper", "Pinboard", "Read It Later"})
        EXPECT_NE(std::find(services.begin(), services.end(), name), services.end()) << name << " is not listed";
    EXPECT_TRUE(std::is_sorted(services.begin(), services.end()));
    ASSERT_TRUE(waitFor([&] { return middleOf(labelShowing(window->nativeWindow(), "Pinboard")).has_value(); }));
    screenshot(*window, "1-share-menu");

    // A click on the service asks for its login.
    ASSERT_TRUE(click(labelShowing(window->nativeWindow(), "Pinboard")));
    ASSERT_TRUE(waitFor([] { return shownForm() && shownForm()->title() == "Login"; }));
    auto login = shownForm();
    ASSERT_TRUE(waitFor([&] { return middleOf(login->cellAt({0, 1})->getTextField()->contentWidget()).has_value(); }));
    screenshot(*window, "2-login");
    ASSERT_TRUE(click(login->cellAt({0, 0})->getTextField()->contentWidget()));
    ASSERT_TRUE(typeText(fake.username));
    ASSERT_TRUE(click(login->cellAt({0, 1})->getTextField()->contentWidget()));
    ASSERT_TRUE(typeText(fake.password));
    ASSERT_TRUE(waitFor([&] { return login->formValues() == Dictionary{{"username", fake.username}, {"password", fake.password}}; }))
        << describe(Value(login->formValues()));
    ASSERT_TRUE(pressKeys(title_, "Return"));

    // Logged in: the bookmark form, started with the page's title; its button sends it.
    ASSERT_TRUE(waitFor([&] { return shownForm() && shownForm() != login; }, 10)) << AlertView::visibleAlerts().size();
    auto form = shownForm();
    EXPECT_TRUE(fake.requests("/v1/posts/get").at(0).credentialsAccepted);
    EXPECT_EQ(form->formValues().find("title")->toString(), "Slow Reading & Tea");
    auto send = form->navigationItem().rightBarButtonItem();
    ASSERT_EQ(send->title(), "Send to Pinboard");
    ASSERT_TRUE(waitFor([&] { return middleOf(send->widget()).has_value(); }));
    screenshot(*window, "3-bookmark-form");
    MainQueue::runFor(0.3);
    EXPECT_TRUE(fake.requests("/v1/posts/add").empty()) << "nothing goes before the user sends it";
    ASSERT_TRUE(click(send->widget()));

    // The page's title and address reach the service, and the display shows the check mark.
    ASSERT_TRUE(waitFor([&] { return !fake.requests("/v1/posts/add").empty(); }, 10));
    const auto add = fake.requests("/v1/posts/add").at(0);
    EXPECT_TRUE(add.credentialsAccepted);
    EXPECT_EQ(valueOf(add.params, "url"), site.url("/article"));
    EXPECT_EQ(valueOf(add.params, "description"), "Slow Reading & Tea");
    ASSERT_TRUE(waitFor([] {
        auto indicator = ShareActivityIndicator::existingIndicator();
        return indicator && indicator->centerMessageLabel() && indicator->centerMessageLabel()->text() == "\u2713";
    }));
    clock.advance(ShareActivityIndicator::kShowDuration);
    auto indicator = ShareActivityIndicator::existingIndicator();
    EXPECT_EQ(indicator->subMessageLabel()->text(), "Saved!");
    EXPECT_EQ(indicator->superview(), window.get());
    EXPECT_DOUBLE_EQ(indicator->alpha(), 1);
    MainQueue::runFor(0.2);
    EXPECT_TRUE(screenshot(*window, "4-saved"));
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_EQ(Share::currentHelper().currentView(), nullptr);

    clock.advance(5);
    ShareScheduler::setCurrent(nullptr);
    Share::setConnectivityCheck(nullptr);
    window->setRootViewController(nullptr);
    page.reset();
    window->close();
}

}  // namespace
