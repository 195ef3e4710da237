// Sharing the current page: the share sheet, mail and text messages handed to the desktop's programs (stand-ins
// registered in this test's own desktop folders), the services reached through the sharer registry, and the
// engine's own link menu giving way to the browser's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "LoopbackHttpServer.h"
#include "ShellTestSupport.h"
#include "StandInDesktop.h"
#include "TestSupport.h"
#include "common/Device.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/MailComposer.h"
#include "platform/ui/Window.h"
#include "sharing/core/Share.h"
#include "sharing/core/Sharer.h"
#include "sharing/services/notes/ShareEvernote.h"
#include "shell/PageSharing.h"
#include "shell/SaveUIImage.h"

using namespace quiven;
using namespace quiven::test;
namespace fs = std::filesystem;

namespace {

const SharedPage kPage{"http://example.com/a?b=1&c=2", "Caf\u00e9 & cr\u00e8me = 1"};

TEST(PageSharing, TheShareSheetOffersTextMessagesOnlyWhenTheyCanBeSent) {
    struct Case {
        bool canSendText;
        std::vector<std::string> titles;
        long cancelIndex;
    };
    const Case cases[] = {
        {true, {"FaceBook", "Twitter", "E-mail", "SMS", "cancel"}, 4},
        {false, {"FaceBook", "Twitter", "E-mail", "cancel"}, 3},
    };
    for (const Case& c : cases) {
        SheetModel sheet = PageSharing::shareLinkSheet(c.canSendText);
        EXPECT_EQ(sheet.title, "Share webpage by");
        EXPECT_EQ(sheet.tag, 1);
        std::vector<std::string> titles;
        for (const auto& b : sheet.buttons) titles.push_back(b.title);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(sheet.cancelIndex, c.cancelIndex);
        // The cancel button sends nothing, even where it has the index of the message button.
        EXPECT_EQ(sheet.buttonAt(3).action, c.canSendText ? SheetAction::ShareSMS : SheetAction::None);
        EXPECT_EQ(sheet.buttonAt(0).action, SheetAction::ShareFacebook);
        EXPECT_EQ(sheet.buttonAt(2).action, SheetAction::ShareEmail);
    }
}

TEST(PageSharing, MailAndMessageAddressesCarryUTF8AndReservedCharactersIntact) {
    EXPECT_EQ(PageSharing::mailtoURL(kPage),
              "mailto:?to=&subject=Caf%C3%A9%20%26%20cr%C3%A8me%20%3D%201"
              "&body=http%3A%2F%2Fexample.com%2Fa%3Fb%3D1%26c%3D2");
    EXPECT_EQ(PageSharing::smsURL(kPage),
              "sms:?body=Caf%C3%A9%20%26%20cr%C3%A8me%20%3D%201%20http%3A%2F%2Fexample.com%2Fa%3Fb%3D1%26c%3D2");
}

TEST(PageSharing, WithoutAnSMSHandlerNoTextMessageIsOffered) {
    StandInDesktop desktop({"mailto"});
    EXPECT_FALSE(PageSharing::canSendText());
}

TEST(PageSharing, MailGoesToTheDesktopsMailProgram) {
    StandInDesktop desktop({"mailto"});
    ASSERT_TRUE(MailComposer::canSendMail());
    EXPECT_TRUE(PageSharing::mailCurrentUrl(kPage));
    EXPECT_EQ(desktop.handed(),
              "mailto:?subject=Caf%C3%A9%20%26%20cr%C3%A8me%20%3D%201&body=http%3A%2F%2Fexample.com%2Fa%3Fb%3D1%26c%3D2\n");
}

TEST(PageSharing, TextMessagesShortenLongAddressesOffTheMainThreadAndFallBackToTheFullOne) {
    StandInDesktop desktop({"sms"});
    ASSERT_TRUE(PageSharing::canSendText());

    std::vector<std::string> opened;
    std::vector<bool> shortenedOnMain;
    PageSharing::setOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    std::optional<std::string> answer;
    PageSharing::setShortener([&](const std::string& url) {
        shortenedOnMain.push_back(MainQueue::isMainThread());
        EXPECT_GT(url.size(), PageSharing::kSMSShortenAbove);
        return answer;
    });
    auto send = [&](const std::string& url) {
        bool done = false;
        PageSharing::sendSMS({url, "T"}, [&](bool ok) { done = ok; });
        EXPECT_TRUE(MainQueue::runUntil([&] { return done; }, 5));
    };
    const std::string sixty = "http://example.com/" + std::string(60 - 19, 'a');
    const std::string longer = sixty + "b";
    send(sixty);
    answer = "https://s.example/x";
    send(longer);
    answer = std::nullopt;  // the shortener gave nothing (or timed out)
    send(longer);
    EXPECT_EQ(shortenedOnMain, (std::vector<bool>{false, false}));
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], "sms:?body=T%20http%3A%2F%2Fexample.com%2F" + std::string(41, 'a'));
    EXPECT_EQ(opened[1], "sms:?body=T%20https%3A%2F%2Fs.example%2Fx");
    EXPECT_EQ(opened[2], "sms:?body=T%20http%3A%2F%2Fexample.com%2F" + std::string(41, 'a') + "b");

    // Without the stand-ins, the desktop's handler gets it.
    PageSharing::setOpener(nullptr);
    PageSharing::setShortener(nullptr);
    send(sixty);
    EXPECT_EQ(desktop.handed(), "sms:?body=T%20http%3A%2F%2Fexample.com%2F" + std::string(41, 'a') + "\n");
}

class PageSharingScreens : public ShellSettingsTest {};

TEST_F(PageSharingScreens, AShareCallReachesItsSharerThroughTheRegistry) {
    auto window = std::make_shared<Window>(Rect{0, 0, 800, 600});
    window->setRootViewController(std::make_shared<ViewController>());
    window->makeKeyAndVisible();
    Keychain::useMemoryKeychain();
    registerNoteSharers();
    // The service has an address (nothing is sent before the login is typed).
    UserDefaults::standardUserDefaults().setString("NoteSvcUserStoreURL", "http://127.0.0.1:9/user");
    UserDefaults::standardUserDefaults().setString("NoteSvcNoteStoreURLBase", "http://127.0.0.1:9/note/");
    auto sharer = PageSharing::shareWith("ShareEvernote", kPage);
    ASSERT_TRUE(sharer);
    EXPECT_EQ(sharer->sharerId(), "ShareEvernote");
    EXPECT_EQ(sharer->item().URL(), kPage.url);
    EXPECT_EQ(sharer->item().title(), kPage.title);
    EXPECT_EQ(Share::favoriteSharersForType(ShareType::URL).front(), "ShareEvernote");
    // Not signed in: the login form is what comes up.
    EXPECT_TRUE(waitFor([] { return Share::currentHelper().currentView() != nullptr; }));
    EXPECT_EQ(PageSharing::shareWith("ShareNothing", kPage), nullptr);
    Share::currentHelper().hideCurrentViewControllerAnimated(false);
    MainQueue::runFor(0.1);
    window->close();
}

// The tab model's answer: the program replaces the engine's link menus.
class FilteringHost : public WebViewHost {
public:
    bool canFilterMenues() override { return true; }
};

TEST_F(PageSharingScreens, TheEnginesLinkMenuGivesWayToTheBrowsersOwn) {
    auto controller = WebViewController::create(std::make_unique<FakeWebView>(), {0, 0, 800, 600});
    NotificationRecorder gestures({"gestureOccured"});
    ContextMenuTarget onLink;
    onLink.linkURL = "http://example.com/";
    onLink.x = 40;
    onLink.y = 50;
    ContextMenuTarget inField;
    inField.editable = true;

    // Without the browser's menus (no host) the engine keeps its own.
    EXPECT_FALSE(fakeOf(*controller).showContextMenu(onLink));

    FilteringHost host;
    controller->setHost(&host);
    EXPECT_FALSE(fakeOf(*controller).showContextMenu(inField)) << "text fields keep the engine's editing menu";
    Device::setIsIpad(false);
    EXPECT_TRUE(fakeOf(*controller).showContextMenu(onLink)) << "phones: suppressed, the hold shows ours";
    EXPECT_TRUE(gestures.seen.empty());
    Device::setIsIpad(true);
    EXPECT_TRUE(fakeOf(*controller).showContextMenu(onLink));
    ASSERT_EQ(gestures.seen.size(), 1u);
    const Dictionary& info = gestures.seen[0].userInfo;
    EXPECT_EQ(info["count"].toDouble(), 1);
    EXPECT_EQ(info["x"].toDouble(), 40);
    EXPECT_EQ(info["y"].toDouble(), 50);
    EXPECT_EQ(info["viewTag"].toDouble(), 0);
    controller->setHost(nullptr);
    Device::setIsIpad(false);
}

// Saving a picture from a page: only a reply that is a picture is written, and an alert says how it went.
TEST_F(PageSharingScreens, AnImageIsSavedOnlyWhenTheReplyIsAPicture) {
    test::ScopedHome home;
    const Data png = Image::imageWithPixels(4, 3, [](int, int) { return Color{0.8, 0.1, 0.1, 1}; }, false)->pngData();
    const std::string pngBytes(reinterpret_cast<const char*>(png.data()), png.size());
    test::LoopbackHttpServer server;
    server.serve("/red.png", pngBytes, "image/png");
    // An error page that claims to be a picture, a picture-sized nothing, and a missing picture.
    server.serve("/claims.png", "<html><body>Not here</body></html>", "image/png");
    server.serve("/empty.png", "", "image/png");
    struct Case {
        std::string path;
        bool saved;
    } cases[] = {{"/red.png", true}, {"/claims.png", false}, {"/empty.png", false}, {"/missing.png", false}};
    for (const auto& c : cases) {
        std::optional<std::optional<fs::path>> result;
        SaveUIImage::saveImageFromURLString(server.url(c.path), [&](const std::optional<fs::path>& saved) {
            result = saved;
        });
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }, 20)) << c.path;
        EXPECT_EQ(result->has_value(), c.saved) << c.path;
        ASSERT_EQ(alerts().size(), 1u) << c.path;
        EXPECT_EQ(alerts()[0]->title(), c.saved ? "The Image was saved successfully." : "Failed to save image.");
        EXPECT_EQ(alerts()[0]->message(), "");
        EXPECT_EQ(alerts()[0]->buttonTitleAtIndex(0), "OK");
        alerts()[0]->dismissWithClickedButtonIndex(0, false);
        if (c.saved) {
            EXPECT_EQ(test::readFile(**result), pngBytes);
        }
    }
    // Only the picture was written.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Paths::pictures())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"red.png"});
}

// A picture whose address ends in a name longer than the file system takes is saved under that name cut on a
// character boundary, its extension kept, and a second one beside it keeps its number too.
TEST_F(PageSharingScreens, ALongImageNameIsCutToWhatTheFileSystemTakes) {
    test::ScopedHome home;
    const Data png = Image::imageWithPixels(2, 2, [](int, int) { return Color{0.1, 0.8, 0.1, 1}; }, false)->pngData();
    const std::string pngBytes(reinterpret_cast<const char*>(png.data()), png.size());
    test::LoopbackHttpServer server;
    const std::string longName = std::string(300, 'g') + ".png";
    server.serve("/" + longName, pngBytes, "image/png");
    std::vector<fs::path> saved;
    for (int i = 0; i < 2; ++i) {
        std::optional<std::optional<fs::path>> result;
        SaveUIImage::saveImageFromURLString(server.url("/" + longName), [&](const std::optional<fs::path>& path) {
            result = path;
        });
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }, 20));
        ASSERT_TRUE(result->has_value()) << "attempt " << i;
        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_EQ(alerts()[0]->title(), "The Image was saved successfully.");
        alerts()[0]->dismissWithClickedButtonIndex(0, false);
        EXPECT_EQ(test::readFile(**result), pngBytes);
        saved.push_back(**result);
    }
    EXPECT_EQ(saved[0].filename(), std::string(251, 'g') + ".png");
    EXPECT_EQ(saved[1].filename(), std::string(249, 'g') + "-1.png");

    // Names in UTF-8 are cut between characters ("\u00e9" is two bytes).
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "\u00e9";
    const fs::path utf8 = SaveUIImage::destinationFor(Paths::pictures(), "http://example.com/a/" + accents + ".jpg?x=1");
    EXPECT_EQ(utf8.filename().string(), accents.substr(0, 250) + ".jpg");
    EXPECT_EQ(utf8.parent_path(), Paths::pictures());
}

}  // namespace
