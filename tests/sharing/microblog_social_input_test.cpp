// The microblog and social-network screens as a person uses them, with real pointer clicks and keys through the X
// server: the share menu's "Twitter" row, the composer, the PIN sign-in over it with the service's page in the real
// engine, the post; then a social-network dialog closed with its close button. The path starts at the share menu's
// own screen (the journeys reach it from the browser window). The input goes through the shared display: this
// program runs alone. Screenshots go to build/artifacts/microblog-social/.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>

#include "../platform/ui/UiTestSupport.h"
#include "MicroblogFake.h"
#include "TestSupport.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "sharing/core/ShareMenu.h"
#include "sharing/services/SharerServices.h"
#include "sharing/services/microblog/MicroblogSettings.h"
#include "sharing/services/microblog/ShareTwitter.h"
#include "sharing/services/microblog/TwitterViewController.h"
#include "sharing/services/social/ShareFacebook.h"
#include "sharing/services/social/SocialSettings.h"

namespace microblog_social_input_test {
using namespace quiven;
using namespace quiven::test;

namespace {

const std::filesystem::path kShots = std::filesystem::path(QUIVEN_ARTIFACTS) / "microblog-social";

bool screenshot(Window& window, const std::string& name) {
    MainQueue::runFor(0.5);  // the frame the last change asked for
    return saveScreenshot(window, kShots / (name + ".png"));
}

struct DialogEnd : SocialDialogDelegate {
    std::vector<std::string> calls;
    void dialogDidNotComplete(SocialDialog&) override { calls.push_back("not complete"); }
    void dialogDidComplete(SocialDialog&) override { calls.push_back("complete"); }
};

class MicroblogSocialInputTest : public UiTest {
protected:
    bool click(GtkWidget* widget) { return clickWidget(title_, widget); }
    bool clickLabel(Window& window, const std::string& text) {
        return waitFor([&] { return middleOf(labelShowing(window.nativeWindow(), text)).has_value(); }) &&
               click(labelShowing(window.nativeWindow(), text));
    }
    static std::shared_ptr<ShareTwitter> shownSharer() {
        return std::dynamic_pointer_cast<ShareTwitter>(Share::currentHelper().currentView());
    }

    const std::string title_ = "Microblog journey " + std::to_string(::getpid());
};

TEST_F(MicroblogSocialInputTest, APageIsPostedAfterAPinSignInAndADialogClosesWithItsButton) {
    MemoryKeychain& keychain = Keychain::useMemoryKeychain();
    MicroblogFake service;
    auto& d = UserDefaults::standardUserDefaults();
    for (const char* key : {MicroblogSettings::kHostKey, MicroblogSettings::kAPIHostKey, MicroblogSettings::kShortenerHostKey})
        d.setString(key, service.host());
    d.setString(MicroblogSettings::kConsumerKeyKey, kMicroblogKey);
    d.setString(MicroblogSettings::kConsumerSecretKey, kMicroblogSecret);
    registerSharerServices();

    auto window = std::make_shared<Window>(Rect{0, 0, 1000, 760});
    window->setTitle(title_);
    window->setRootViewController(std::make_shared<ViewController>());
    window->makeKeyAndVisible();

    // The share menu lists the microblog and the social network; a click on "Twitter" opens the composer.
    auto menu = std::make_shared<CustomShareMenu>();
    menu->setItem(ShareItem::URL("https://example.com/articles/slow-reading-and-tea", "Slow Reading"));
    Share::currentHelper().showViewController(menu);
    std::vector<std::string> services;
    for (const auto& row : menu->tableData().at(1)) services.push_back(row.name);
    for (const char* name : {"Facebook", "Twitter"})
        EXPECT_NE(std::find(services.begin(), services.end(), name), services.end()) << name << " is not listed";
    ASSERT_TRUE(clickLabel(*window, "Twitter"));
    ASSERT_TRUE(waitFor([] { return shownSharer() != nullptr; }));
    auto composer = std::dynamic_pointer_cast<TwitterViewController>(shownSharer()->viewControllers().front());
    ASSERT_TRUE(waitFor([&] { return composer->twitterMessageText()->text() == "Slow Reading - https://s.example/abc"; }));

    // The text takes the keyboard: typing goes on at its end, and the count follows.
    ASSERT_TRUE(typeText(" #tea"));
    ASSERT_TRUE(waitFor([&] { return composer->charCount()->text() == "99 characters left"; }))
        << composer->charCount()->text();
    ASSERT_TRUE(waitFor([&] { return labelShowing(window->nativeWindow(), "99 characters left") != nullptr; }));
    EXPECT_TRUE(screenshot(*window, "1-composer"));

    // Post: no sign-in yet, so the PIN sign-in comes up over the composer; Get PIN shows the service's page.
    ASSERT_TRUE(clickLabel(*window, "Post"));
    ASSERT_TRUE(waitFor([] { return shownSharer()->modalViewController() != nullptr; }));
    ASSERT_TRUE(clickLabel(*window, "Get PIN"));
    ASSERT_TRUE(waitFor([&] { return service.seen("authorize rt1") == 1; }, kWait));
    auto nav = std::dynamic_pointer_cast<NavigationController>(shownSharer()->modalViewController());
    auto popup = std::dynamic_pointer_cast<TwitterLoginPopup>(nav->viewControllers().front());
    ASSERT_TRUE(waitFor([&] { return !popup->webView()->isLoading(); }, kWait));
    MainQueue::runFor(1);
    EXPECT_TRUE(screenshot(*window, "2-authorize-page"));

    // Back to the PIN entry with the bar's back button, the PIN typed into its field, Return signs in and posts.
    ASSERT_TRUE(clickLabel(*window, "Enter PIN"));
    ASSERT_TRUE(waitFor([&] { return popup->pinField()->isEnabled() && popup->pinField()->isEditing(); }));
    ASSERT_TRUE(typeText(kMicroblogPIN));
    EXPECT_TRUE(screenshot(*window, "3-pin"));
    ASSERT_TRUE(pressKeys(title_, "Return"));
    ASSERT_TRUE(waitFor([&] { return service.statuses().size() == 1; }, 20));
    EXPECT_EQ(service.statuses()[0], "Slow Reading - https://s.example/abc #tea");
    ASSERT_TRUE(waitFor([] { return Share::currentHelper().currentView() == nullptr; }));
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_EQ(keychain.items().at({"SHARE_AUTH_ShareTwitter", "oauth_token"}), "at1");
    EXPECT_TRUE(screenshot(*window, "4-posted"));

    // A social-network dialog over the window: its close button, clicked, ends it as not completed.
    LoopbackHttpServer network;
    network.serve("/dialog/feed", "<html><head><title>Post to Wall</title></head><body><p>Say something</p></body></html>");
    d.setString(SocialSettings::kDialogHostKey, "127.0.0.1:" + std::to_string(network.port()));
    auto end = std::make_shared<DialogEnd>();
    ShareFacebook::facebook().dialog("feed", {{"link", "https://example.com/"}}, end);
    auto dialog = ShareFacebook::facebook().fbDialog();
    ASSERT_TRUE(waitFor([&] { return dialog->title() == "Post to Wall"; }, kWait));
    ASSERT_TRUE(waitFor([&] { return middleOf(dialog->closeButton()->contentWidget()).has_value(); }));
    EXPECT_TRUE(screenshot(*window, "5-dialog"));
    ASSERT_TRUE(click(dialog->closeButton()->contentWidget()));
    ASSERT_TRUE(waitFor([&] { return !end->calls.empty(); }));
    EXPECT_EQ(end->calls, (std::vector<std::string>{"not complete"}));
    EXPECT_TRUE(waitFor([&] { return !dialog->isShowing(); }));

    clearScreens();
    window->close();
}

}  // namespace

}  // namespace microblog_social_input_test
