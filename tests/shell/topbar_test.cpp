// The top bar and the main view: typing an address or a search, the edit modes and layouts of both form factors,
// the address shown for a page, "LoadURL" and the application commands, the start-up page and the load events.
#include <gmock/gmock.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "ShellTest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Popover.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Popover.h"
#include "settings/BrowserUserAgentSettings.h"
#include "settings/QuivenBrowserSettingsViewController.h"
#include "settings/SearchEngineController.h"
#include "shell/AdjustBrightnessViewController.h"
#include "shell/BrowserSettingsHost.h"
#include "shell/ColoredUINavigationController.h"
#include "shell/FsSearchViewController.h"
#include "shell/FSButton.h"
#include "shell/FsURLViewController.h"
#include "shell/RateApp.h"
#include "shell/TabBarViewController.h"
#include "shell/WebViewController.h"
#include "downloads/DownloadViewController.h"
#include "downloads/DownloadsHost.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Popover.h"

#include <filesystem>

using namespace quiven;
using testing::ElementsAre;

namespace {

class MainViewTest : public test::ShellTest {
protected:
    void make(bool tablet) {
        Device::setIsIpad(tablet);
        tabs_ = std::make_shared<test::RecordingTabs>();
        screens_.searchEngineEditor = [this](const std::string& name, const std::string& url) {
            presented_.push_back("engine " + name + " " + url);
            return std::make_shared<ViewController>();
        };
        screens_.challenge = [this](const Dictionary& info) {
            presented_.push_back("login " + info["URL"].toString() + " " + info["challenge"]["realm"].toString());
            return std::make_shared<ViewController>();
        };
        screens_.addBookmark = [this](const std::string& name, const std::string& url) {
            presented_.push_back("bookmark " + name + " " + url);
            return std::make_shared<ViewController>();
        };
        main_ = std::make_shared<QuivenBrowserViewController>(tabs_, screens_);
        window_ = std::make_shared<Window>(tablet ? Rect{0, 0, 768, 1024} : Rect{0, 0, 320, 480});
        window_->setRootViewController(main_);
        window_->makeKeyAndVisible();
        tabs_->journal.clear();
    }
    TopBarViewController& top() { return *main_->topBarViewController(); }
    // Resizes the window as the user does; the screen follows once GTK has given the window its new size.
    void resize(Size size) {
        window_->setFrame({0, 0, size.width, size.height});
        ASSERT_TRUE(waitFor([&] { return main_->view()->bounds().size() == size; }));
    }
    void post(Dictionary info) {
        main_->loadURL(Notification{"LoadURL", {}, std::move(info)});
    }
    void tearDownModal() {
        if (main_->modalViewController()) main_->dismissModalViewControllerAnimated(false);
    }
    void TearDown() override {
        if (main_) tearDownModal();
        main_.reset();
        window_.reset();
        ShellTest::TearDown();
    }

    std::shared_ptr<test::RecordingTabs> tabs_;
    BrowserScreens screens_;
    std::vector<std::string> presented_;
    std::shared_ptr<QuivenBrowserViewController> main_;
    std::shared_ptr<Window> window_;
};

TEST_F(MainViewTest, TypingAnAddressAndPressingGoLoadsItInTheCurrentTab) {
    for (bool tablet : {false, true}) {
        make(tablet);
        ASSERT_EQ(tabs_->pages.size(), 1u);
        TextField& field = *top().addressBar();
        field.becomeFirstResponder();
        EXPECT_EQ(top().editMode(), TopBarViewController::EditingAddress);
        field.typeText("127.0.0.1:8080/typed");
        field.pressReturn();
        EXPECT_THAT(tabs_->journal, ElementsAre("current 127.0.0.1:8080/typed")) << tablet;
        EXPECT_EQ(tabs_->pages.size(), 1u);  // no new tab, no search
        EXPECT_EQ(top().editMode(), TopBarViewController::NotEditing);
        EXPECT_TRUE(top().isReloadButtonShown());
        main_.reset();
        window_.reset();
    }
}

TEST_F(MainViewTest, TypingASearchUsesTheSelectedEngine) {
    SearchEngine engine("Loop", std::string("https://127.0.0.1/find?q=@search@"));
    ASSERT_TRUE(engine.addSearchEngine(false));
    SearchEngineController::unSelectDefaultSearchEngine();
    SearchEngineController::updateDefaultSearchEngine(engine.searchEngineID(), true);
    make(false);
    TextField& search = *top().searchBar();
    search.becomeFirstResponder();
    EXPECT_EQ(top().editMode(), TopBarViewController::EditingSearch);
    EXPECT_TRUE(top().isSearchIconShown());
    EXPECT_TRUE(top().searchEngineView()->view()->isDescendantOfView(top().view().get()));
    search.typeText("\xC3\xBC" "ber & co");
    search.pressReturn();
    EXPECT_THAT(tabs_->journal, ElementsAre("current https://127.0.0.1/find?q=%C3%BCber%20%26%20co"));
    EXPECT_EQ(top().editMode(), TopBarViewController::NotEditing);
    EXPECT_FALSE(top().isSearchIconShown());
}

TEST_F(MainViewTest, TheAddressListShowsMatchingVisitsAndAChoiceLoadsIt) {
    visit("http://127.0.0.1/older", "Kiwi older");
    visit("http://127.0.0.1/newer", "Kiwi newer");
    make(false);
    auto observer = NotificationCenter::defaultCenter().addObserver(
        this, "LoadURL", [this](const Notification& n) { main_->loadURL(n); });
    TextField& field = *top().addressBar();
    field.becomeFirstResponder();
    field.typeText("kiwi");
    auto table = top().searchView()->tableView();
    ASSERT_TRUE(waitFor([&] { return table->numberOfRowsInSection(0) == 2; }));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->detailText, "http://127.0.0.1/newer");
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->detailText, "http://127.0.0.1/older");
    EXPECT_TRUE(table->isDescendantOfView(top().view().get()));

    table->tapRowAtIndexPath({0, 1});
    NotificationCenter::defaultCenter().removeObserver(observer);
    EXPECT_THAT(tabs_->journal, ElementsAre("current http://127.0.0.1/older"));
    EXPECT_EQ(top().editMode(), TopBarViewController::NotEditing);
    EXPECT_EQ(field.text(), "http://127.0.0.1/older");  // the chosen address replaces what was typed
    EXPECT_FALSE(table->isDescendantOfView(top().view().get()));

    // With suggestions disabled typing never fills the list.
    defaults().setBool("disableAddressBarSuggestions", true);
    field.becomeFirstResponder();
    field.typeText("kiwi");
    MainQueue::runFor(0.2);
    EXPECT_EQ(table->numberOfRowsInSection(0), 0u);
}

// What a widget shows, drawn as GTK draws it on screen: the luminance of the pixel at (x, y).
double shownLuminance(GtkWidget* widget, int x, int y) {
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, gtk_widget_get_width(widget), gtk_widget_get_height(widget));
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget));
    double luminance = -1;
    if (node && renderer) {
        GdkTexture* texture = gsk_renderer_render_texture(renderer, node, nullptr);
        int width = gdk_texture_get_width(texture);
        std::vector<guchar> pixels(static_cast<std::size_t>(width) * gdk_texture_get_height(texture) * 4);
        gdk_texture_download(texture, pixels.data(), static_cast<gsize>(width) * 4);
        const guchar* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];  // B, G, R, A (premultiplied)
        luminance = (0.0722 * p[0] + 0.7152 * p[1] + 0.2126 * p[2]) / 255.0;
        g_object_unref(texture);
    }
    if (node) gsk_render_node_unref(node);
    g_object_unref(paintable);
    return luminance;
}

// On a phone the address list is white text on black: the black must show behind the rows, whatever the desktop's
// theme paints lists with.
TEST_F(MainViewTest, PhoneSuggestionsAreWhiteOnTheListsBlack) {
    visit("http://127.0.0.1/kiwi", "Kiwi");
    make(false);
    TextField& field = *top().addressBar();
    field.becomeFirstResponder();
    field.typeText("kiwi");
    auto table = top().searchView()->tableView();
    ASSERT_TRUE(waitFor([&] { return table->numberOfRowsInSection(0) == 1; }));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textColor, Color::white());
    MainQueue::runFor(0.2);  // drawn
    double behindRow = shownLuminance(table->widget(), static_cast<int>(table->frame().width) - 10, 18);
    double belowRows = shownLuminance(table->widget(), 10, 200);
    EXPECT_GE(behindRow, 0);
    EXPECT_LT(behindRow, 0.2);
    EXPECT_LT(belowRows, 0.2);
    top().textFieldLostFocus();
}

TEST_F(MainViewTest, EndingEditingRestoresThePageAddressOnlyWhenTheFieldIsEmpty) {
    make(false);
    tabs_->page(0)->url = "http://127.0.0.1/current";
    TextField& field = *top().addressBar();
    field.setText("about:blank");
    field.becomeFirstResponder();
    ASSERT_TRUE(waitFor([&] { return field.text().empty(); }));  // emptied a moment after editing began
    top().textFieldLostFocus();
    EXPECT_EQ(field.text(), "http://127.0.0.1/current");

    field.becomeFirstResponder();
    field.setText("half typed");
    top().textFieldLostFocus();
    EXPECT_EQ(field.text(), "half typed");
    EXPECT_TRUE(tabs_->journal.empty());  // nothing loads without Return
}

TEST_F(MainViewTest, TheAddressShownForAPage) {
    make(false);
    struct Case {
        bool displayIDN;
        bool compression;
        std::string url;
        std::string shown;
    };
    const Case cases[] = {
        {false, false, "about:blank", ""},
        {false, false, "http://127.0.0.1/a?b=c", "http://127.0.0.1/a?b=c"},
        {false, false, "http://b\xC3\xBC" "cher.test/", "http://xn--bcher-kva.test/"},
        {true, false, "http://xn--bcher-kva.test/", "http://b\xC3\xBC" "cher.test/"},
        {true, false, "http://b\xC3\xBC" "cher.test/", "http://b\xC3\xBC" "cher.test/"},
        {false, true, "http%3A%2F%2F127.0.0.1%2Fz", "http://127.0.0.1/z"},
    };
    for (const Case& c : cases) {
        defaults().setBool("displayIDN", c.displayIDN);
        defaults().setBool("useCompression", c.compression);
        top().updateAddressBar(c.url);
        EXPECT_EQ(top().addressBar()->text(), c.shown) << c.url;
    }
}

// While the person types an address, nothing a page does changes the text: its loads starting and ending, a
// redirect or a download, its title, an address it asks for, another tab's load. The typing goes on in the field;
// once the person leaves it, the page's address shows again with its next load. (A tab it opens that becomes
// current takes the typed text along with the tab it was typed in: the typed-text tests.)
TEST_F(MainViewTest, NothingAPageDoesChangesTheAddressBeingTyped) {
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        make(tablet);
        test::RecordingPage& page = *tabs_->page(0);
        page.url = "http://127.0.0.1:8000/start";
        tabs_->pages.push_back(std::make_unique<test::RecordingPage>());
        tabs_->page(1)->url = "http://127.0.0.1:8000/behind";
        top().updateAddressBar(page.url);
        TextField& field = *top().addressBar();
        field.becomeFirstResponder();
        MainQueue::runFor(0.1);  // (the whole address is selected a moment after editing begins)
        field.setText("");
        const std::string typed = "127.0.0.1:8000/pa";
        field.typeText(typed);
        auto fromPage = [&](const std::string& name, Dictionary info) {
            main_->loadURL(Notification{name, std::any(static_cast<BrowserPage*>(&page)), std::move(info)});
        };
        auto loading = [&](std::int64_t id, bool started, const char* error = "NO") {
            tabs_->page(static_cast<std::size_t>(id))->loading = started;
            Notification n{started ? "LoadingStarted" : "LoadingStopped", {}, {{"objID", id}, {"DidErrorOccur", error}}};
            started ? main_->loadingStarted(n) : main_->loadingStopped(n);
        };
        const std::pair<std::string, std::function<void()>> events[] = {
            {"the page starts a load by itself", [&] {
                 page.url = "http://127.0.0.1:8000/download-page";
                 loading(0, true);
             }},
            {"the load is redirected", [&] { page.url = "http://127.0.0.1:8000/file.bin"; }},
            {"the file becomes a download", [&] {
                 NotificationCenter::defaultCenter().postNotificationName(
                     kDownloadStarted, std::any(), Dictionary{{"objID", 0}, {"UserStarted", true}});
                 page.url = "http://127.0.0.1:8000/start";
                 loading(0, false, "YES");
             }},
            {"a load ends", [&] {
                 loading(0, true);
                 page.title = "Retitled";
                 loading(0, false);
             }},
            {"the title changes", [&] {
                 page.title = "Again";
                 tabs_->observer->currentTabTitleChanged();
             }},
            {"another tab loads", [&] {
                 loading(1, true);
                 loading(1, false);
             }},
            {"the page asks for an address", [&] { fromPage("LoadURL", {{"URL", "http://127.0.0.1:8000/asked"}}); }},
            {"the page asks for a request", [&] {
                 fromPage("LoadURL", {{"URL", ""}, {"REQUEST", Dictionary{{"url", "http://127.0.0.1:8000/posted"}}}});
             }},
        };
        for (const auto& [name, event] : events) {
            field.setText(typed);  // each on its own
            event();
            MainQueue::runFor(0.05);
            EXPECT_EQ(field.text(), typed) << name;
            EXPECT_TRUE(field.isEditing()) << name;
            EXPECT_EQ(top().editMode(), TopBarViewController::EditingAddress) << name;
        }
        EXPECT_EQ(main_->modalViewController(), nullptr);  // nor did the download take the screen
        field.typeText("ge");
        EXPECT_EQ(field.text(), typed + "ge");

        top().textFieldLostFocus();
        loading(0, true);
        EXPECT_EQ(field.text(), "http://127.0.0.1:8000/posted");
        TearDown();
        SetUp();
    }
}

// The phone's bar is laid out for the window's width; while a field is edited its list reaches down to the
// window's bottom.
TEST_F(MainViewTest, PhoneLayoutsFollowTheWindowAndTheEditMode) {
    make(false);
    TopBarViewController& bar = top();
    struct Case {
        Size window;
        int mode;  // 0 address, 1 search, 2 none
        Rect address;
        Rect search;
        double viewHeight;
    };
    const Case cases[] = {
        {{320, 480}, 2, {45, 8, 190, 28}, {243, 8, 69, 28}, 42},
        {{320, 480}, 0, {7, 8, 274, 28}, {350, 8, 69, 28}, 480},
        {{320, 480}, 1, {-350, 8, 190, 28}, {7, 8, 274, 28}, 480},
        {{480, 320}, 2, {45, 8, 297, 28}, {350, 8, 119, 28}, 42},
        {{480, 320}, 0, {7, 8, 438, 28}, {487, 8, 119, 28}, 320},
        {{480, 320}, 1, {-547, 8, 297, 28}, {7, 8, 438, 28}, 320},
        {{400, 720}, 2, {45, 8, 270, 28}, {323, 8, 69, 28}, 42},
        {{400, 720}, 0, {7, 8, 354, 28}, {430, 8, 69, 28}, 720},
        {{400, 720}, 1, {-350, 8, 270, 28}, {7, 8, 354, 28}, 720},
    };
    for (const Case& c : cases) {
        resize(c.window);
        if (c.mode == 0) bar.addressBar()->becomeFirstResponder();
        if (c.mode == 1) bar.searchBar()->becomeFirstResponder();
        std::string what = std::to_string(c.window.width) + "x" + std::to_string(c.window.height) + "/" +
                           std::to_string(c.mode);
        EXPECT_EQ(bar.currentOrientation(), c.window.width > c.window.height ? 3 : 1) << what;
        EXPECT_EQ(bar.addressBar()->frame(), c.address) << what;
        EXPECT_EQ(bar.searchBar()->frame(), c.search) << what;
        EXPECT_EQ(bar.view()->frame(), (Rect{0, 0, c.window.width, c.viewHeight})) << what;
        EXPECT_EQ(!bar.cancelButton()->isHidden(), c.mode != 2) << what;
        if (c.mode != 2) {
            auto list = c.mode == 0 ? bar.searchView()->view() : bar.searchEngineView()->view();
            EXPECT_EQ(list->frame(), (Rect{0, 42, c.window.width, c.window.height - 42})) << what;
        }
        bar.textFieldLostFocusAnimation(false);
    }
}

TEST_F(MainViewTest, TabletLayoutsHaveTheButtonRowAndThePopover) {
    defaults().setBool("displayBookmarkBar", true);
    make(true);
    TopBarViewController& bar = top();
    EXPECT_EQ(bar.view()->frame().height, 72);
    EXPECT_FALSE(bar.bookmarkBar()->isHidden());
    for (auto& b : {bar.backButton(), bar.fwdButton(), bar.actionButton(), bar.settingsButton(),
                    bar.downloadsButton(), bar.fullScreenButton()})
        ASSERT_TRUE(b);
    EXPECT_EQ(bar.backButton()->frame(), (Rect{9, 3, 36, 40}));
    EXPECT_DOUBLE_EQ(bar.backButton()->alpha(), 0.32);  // the blank first page cannot go back

    resize({1024, 768});  // a window wider than high has the landscape layout
    EXPECT_EQ(bar.currentOrientation(), 3);
    EXPECT_EQ(bar.addressBar()->frame(), (Rect{234, 5, 501, 32}));
    EXPECT_EQ(bar.fullScreenButton()->frame(), (Rect{981, 2, 40, 36}));
    EXPECT_EQ(bar.bookmarkBar()->frame().width, 1024);
    resize({1280, 900});
    EXPECT_EQ(bar.searchBar()->frame(), (Rect{995, 5, 200, 32}));
    EXPECT_EQ(bar.addressBar()->frame(), (Rect{234, 5, 757, 32}));
    EXPECT_EQ(bar.downloadsButton()->frame(), (Rect{1197, 2, 40, 36}));

    resize({768, 1024});
    bar.searchBar()->becomeFirstResponder();
    EXPECT_EQ(bar.searchBar()->frame(), (Rect{338, 5, 345, 32}));
    EXPECT_EQ(bar.reloadButton()->frame(), (Rect{81, 0, 20, 20}));
    ASSERT_TRUE(bar.popoverController());
    EXPECT_TRUE(bar.popoverController()->isPopoverVisible());
    EXPECT_EQ(bar.popoverController()->contentViewController(), bar.searchEngineView());
    bar.textFieldLostFocus();
    EXPECT_FALSE(bar.popoverController());
    EXPECT_EQ(bar.searchBar()->frame(), (Rect{538, 5, 145, 32}));

    tabs_->page(0)->back = true;
    main_->updateButtons();
    EXPECT_DOUBLE_EQ(bar.backButton()->alpha(), 1.0);
}

// At the device's widths the tablet's fields lie where the device had them (but for the address list's editing
// layout upright, whose search field would lie over the downloads button).
TEST(TopBarRules, TabletFramesAtTheDevicesWidths) {
    using T = TopBarViewController;
    struct Case {
        double width;
        bool portrait;
        int mode;
        Rect address, search;
    };
    const Case cases[] = {
        {768, true, T::NotEditing, {234, 5, 301, 32}, {538, 5, 145, 32}},
        {1024, false, T::NotEditing, {234, 5, 501, 32}, {739, 5, 200, 32}},
        {768, true, T::EditingSearch, {234, 5, 101, 32}, {338, 5, 345, 32}},
        {1024, false, T::EditingSearch, {234, 5, 101, 32}, {339, 5, 600, 32}},
        {1024, false, T::EditingAddress, {234, 5, 501, 32}, {739, 5, 200, 32}},
        {768, true, T::EditingAddress, {234, 5, 361, 32}, {598, 5, 85, 32}},
    };
    for (const Case& c : cases) {
        T::TabletFrames f = T::tabletFrames(c.width, c.portrait, c.mode);
        std::string what = std::to_string(c.width) + "/" + std::to_string(c.mode);
        EXPECT_EQ(f.address, c.address) << what;
        EXPECT_EQ(f.search, c.search) << what;
        EXPECT_EQ(f.home, (Rect{236, 7, 30, 30})) << what;
        EXPECT_EQ(f.fullScreen, (Rect{c.width - 43, 2, 40, 36})) << what;
        EXPECT_EQ(f.rowsHeight, 42) << what;
    }
    EXPECT_EQ(T::tabletFrames(768, true, T::EditingSearch).reloadWhileEditing, (Rect{81, 0, 20, 20}));
}

// In every window from 360 points wide up, in every edit mode, no two of the tablet's controls overlap, each lies
// inside the window, the address field keeps room for a site's address and the search field gives way first.
TEST(TopBarRules, TabletControlsNeverOverlap) {
    using T = TopBarViewController;
    const Rect fixed[] = {{9, 3, 36, 40}, {54, 3, 36, 40}, {97, 2, 40, 36}, {143, 2, 40, 36}, {187, 3, 40, 36}};
    for (double width = 360; width <= 1600; width += 4) {
        for (bool portrait : {true, false}) {
            for (int mode : {T::NotEditing, T::EditingAddress, T::EditingSearch}) {
                T::TabletFrames f = T::tabletFrames(width, portrait, mode);
                std::string what = std::to_string(width) + (portrait ? " upright " : " turned ") + std::to_string(mode);
                std::vector<Rect> controls(std::begin(fixed), std::end(fixed));
                for (Rect r : {f.address, f.search, f.downloads, f.fullScreen}) controls.push_back(r);
                EXPECT_LE(f.address.maxY(), f.rowsHeight) << what;
                EXPECT_LE(f.search.maxY(), f.rowsHeight) << what;
                for (std::size_t i = 0; i < controls.size(); ++i) {
                    EXPECT_GE(controls[i].x, 0) << what;
                    EXPECT_LE(controls[i].maxX(), width) << what;
                    for (std::size_t k = i + 1; k < controls.size(); ++k)
                        EXPECT_FALSE(controls[i].intersects(controls[k])) << what << ": " << controls[i] << " " << controls[k];
                }
                EXPECT_TRUE(f.address.x < f.home.x && f.home.maxX() < f.address.maxX()) << what;
                if (mode == T::NotEditing) {
                    EXPECT_GE(f.address.width, T::kMinimumAddressWidth) << what;
                    EXPECT_GE(f.search.width, f.rowsHeight > 42 ? T::kNarrowSearchWidth : T::kMinimumSearchWidth) << what;
                    // The search field is narrower than the device's only while the address field is too.
                    if (f.search.width < (portrait ? 145 : 200)) {
                        EXPECT_LE(f.address.width, portrait ? 301 : 501) << what;
                    }
                }
            }
        }
    }
    // A window too narrow for both fields beside the buttons gives them a row of their own.
    EXPECT_EQ(T::tabletFrames(360, false, T::NotEditing).rowsHeight, 84);
    EXPECT_EQ(T::tabletFrames(800, false, T::NotEditing).rowsHeight, 42);
}

// The window's size decides the tablet's rows: a narrow window's taller bar pushes the bookmark bar and the page
// down, and a click in the address field selects the address, which an unfocused field shows from its start.
TEST_F(MainViewTest, ANarrowTabletWindowGivesTheFieldsARowOfTheirOwn) {
    defaults().setBool("displayBookmarkBar", true);
    defaults().setBool("displayTabs", false);
    make(true);
    TopBarViewController& bar = top();
    resize({360, 300});
    EXPECT_EQ(bar.view()->frame().height, 84 + 30);
    EXPECT_EQ(bar.bookmarkBar()->frame().y, 84);
    EXPECT_EQ(bar.addressBar()->frame(), (Rect{9, 47, 248, 32}));
    EXPECT_EQ(tabs_->frame.y, 114);
    resize({1024, 768});
    EXPECT_EQ(bar.view()->frame().height, 72);
    EXPECT_EQ(tabs_->frame.y, 72);

    const std::string address = "http://127.0.0.1:8080/a/rather/long/path/to/a/secret.html";
    bar.updateAddressBar(address);
    EXPECT_EQ(bar.addressBar()->cursorPosition(), 0u);
    bar.addressBar()->becomeFirstResponder();
    const std::pair<std::size_t, std::size_t> whole{0, address.size()};
    // The selection follows the focus on a later turn of the loop, late on a busy machine.
    MainQueue::runUntil([&] { return bar.addressBar()->selectedRange() == whole; }, 5);
    EXPECT_EQ(bar.addressBar()->selectedRange(), whole);
    bar.addressBar()->setCursorPosition(address.size());
    bar.textFieldLostFocus();
    EXPECT_EQ(bar.addressBar()->cursorPosition(), 0u);
}

// On a tablet the address list floats under the field only while it has rows, as tall as they are.
TEST_F(MainViewTest, TheTabletsAddressListShowsOnlyWithRows) {
    visit("http://127.0.0.1/kiwi-one", "Kiwi one");
    visit("http://127.0.0.1/kiwi-two", "Kiwi two");
    make(true);
    TopBarViewController& bar = top();
    TextField& field = *bar.addressBar();
    auto settled = [] { return AddressBarResultsViewController::pendingLookups() == 0; };
    field.becomeFirstResponder();
    field.typeText("nothing like it");
    ASSERT_TRUE(waitFor(settled));
    EXPECT_FALSE(bar.popoverController());
    field.setText("");
    field.typeText("kiwi");
    ASSERT_TRUE(waitFor([&] { return bar.popoverController() != nullptr; }));
    EXPECT_TRUE(bar.popoverController()->isPopoverVisible());
    EXPECT_EQ(bar.popoverController()->contentViewController(), bar.searchView());
    EXPECT_EQ(bar.popoverController()->popoverContentSize(), (Size{500, 90}));
    field.typeText(" zzz");
    ASSERT_TRUE(waitFor(settled));
    EXPECT_FALSE(bar.popoverController());
    EXPECT_EQ(bar.editMode(), TopBarViewController::EditingAddress);  // still typing
    // Leaving the field without a list up ends the editing, as a tap outside the list does.
    field.resignFirstResponder();
    EXPECT_EQ(bar.editMode(), TopBarViewController::NotEditing);
    EXPECT_TRUE(bar.isReloadButtonShown());
}

// With an address-bar button function ("ABF") the tablet's address text starts after the button, and takes the
// room back when the function is taken away.
TEST_F(MainViewTest, TheAddressTextLeavesRoomForTheAddressBarButton) {
    defaults().setInteger("ABF", 12);
    make(true);
    TopBarViewController& bar = top();
    bar.updateAddressBar("http://127.0.0.1/home");
    auto text = [&] { return bar.addressBar()->textAreaInWindow(); };
    auto home = [&] { return bar.homeButton()->allocationInWindow(); };
    ASSERT_TRUE(waitFor([&] { return text() && home(); }));
    EXPECT_FALSE(bar.homeButton()->isHidden());
    EXPECT_GE(text()->x, home()->maxX());
    defaults().setInteger("ABF", 0);
    bar.changeHomeButton();
    EXPECT_TRUE(bar.homeButton()->isHidden());
    Rect field = *bar.addressBar()->allocationInWindow();
    EXPECT_TRUE(waitFor([&] { return text() && text()->x < field.x + 20; }));
    defaults().setInteger("ABF", 12);
    bar.changeHomeButton();
    EXPECT_TRUE(waitFor([&] { return text() && home() && text()->x >= home()->maxX(); }));
}

// The page fills what the bars leave of the window, whatever its size; a window that turns from higher to wider
// is a rotation.
TEST_F(MainViewTest, ThePageFillsTheWindowAndFollowsItsSize) {
    defaults().setBool("displayTabs", true);
    struct Case {
        bool tablet;
        Size window;
        double angle;  // told to the page when the window turned
    };
    const Case cases[] = {
        {false, {400, 720}, 0}, {false, {720, 400}, -90}, {false, {360, 640}, 0},
        {true, {1024, 768}, -90}, {true, {800, 1000}, 0}, {true, {1280, 900}, -90},
    };
    for (const Case& c : cases) {
        if (!main_ || Device::isIpad() != c.tablet) make(c.tablet);
        tabs_->angles.clear();
        bool turned = main_->interfaceOrientation() != (c.window.width > c.window.height ? 3 : 1);
        resize(c.window);
        double W = c.window.width, H = c.window.height;
        double bottom = c.tablet ? 0 : 44;
        std::string what = std::string(c.tablet ? "tablet " : "phone ") + std::to_string(W) + "x" + std::to_string(H);
        EXPECT_EQ(tabs_->frame, (Rect{0, 42 + 30, W, H - 42 - 30 - bottom})) << what;
        EXPECT_EQ(main_->getWebFrame(), tabs_->frame) << what;
        EXPECT_EQ(main_->tabBarViewController()->view()->frame(), (Rect{0, 42, W, 30})) << what;
        EXPECT_EQ(top().view()->frame().width, W) << what;
        if (c.tablet) {
            EXPECT_FALSE(main_->bottomBar()) << what;
        } else {
            ASSERT_TRUE(main_->bottomBar());
            EXPECT_EQ(main_->bottomBar()->frame(), (Rect{0, H - 44, W, 44})) << what;
        }
        if (turned) {
            EXPECT_THAT(tabs_->angles, ElementsAre(c.angle)) << what;
        } else {
            EXPECT_TRUE(tabs_->angles.empty()) << what;
        }

        // In full screen the page takes the whole height (under the strip only with "fullScreenTabBar") and the
        // phone's tool bar goes below the window.
        defaults().setBool("fullScreenTabBar", c.tablet);
        main_->goFullScreen();
        const double strip = c.tablet ? 30 : 0;
        EXPECT_EQ(tabs_->frame, (Rect{0, strip, W, H - strip})) << what;
        EXPECT_TRUE(tabs_->fullScreen);
        if (!c.tablet) {
            EXPECT_EQ(main_->bottomBar()->frame().y, H) << what;
        }
        main_->didPressExitFullScreenButton();
        EXPECT_EQ(tabs_->frame, (Rect{0, 72, W, H - 72 - bottom})) << what;
    }
}

// A click into either field on a tablet drops its list down under it; the keyboard stays in the field, so what the
// user types goes on into it.
TEST_F(MainViewTest, TabletListsLeaveTheKeyboardInTheirField) {
    visit("http://127.0.0.1/kiwi", "Kiwi");
    make(true);
    auto keyboardIn = [&](TextField& field) {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_->nativeWindow()));
        return focus && (focus == field.contentWidget() || gtk_widget_is_ancestor(focus, field.contentWidget()));
    };
    waitFor([&] { return window_->isKeyWindow(); });
    for (auto field : {top().addressBar(), top().searchBar()}) {
        field->becomeFirstResponder();
        // (The address list comes up once it has rows.)
        if (field == top().addressBar()) field->typeText("kiwi");
        ASSERT_TRUE(waitFor([&] { return top().popoverController() != nullptr; }));
        Popover& popover = *top().popoverController();
        EXPECT_TRUE(popover.isPopoverVisible());
        EXPECT_THAT(popover.passthroughViews(), ElementsAre(field));
        MainQueue::runFor(0.3);  // the list is up and drawn
        EXPECT_TRUE(field->isEditing());
        EXPECT_TRUE(keyboardIn(*field));
        // The list lies in the window below the field.
        Rect bubble = popover.bubbleFrame();
        Rect below = field->convertRectToView(field->bounds(), nullptr);
        EXPECT_GE(bubble.y, below.y + below.height);
        top().textFieldLostFocus();
        EXPECT_FALSE(top().popoverController());
    }
}

TEST_F(MainViewTest, TheSettingsOpenFromTheSettingsButtonAndTheAgentChooserClosesOnAChoice) {
    make(true);
    // The quick menu first: its last row opens the settings; "Adjust Brightness" the slider under the button.
    auto quickMenu = [&] {
        top().settingsButton()->tap();
        auto sheets = ActionSheet::visibleSheets();
        return sheets.size() == 1 ? sheets.front() : nullptr;
    };
    auto choose = [&](const std::string& title) {
        auto sheet = quickMenu();
        ASSERT_TRUE(sheet);
        for (long i = 0; i < sheet->numberOfButtons(); ++i)
            if (sheet->buttonTitleAtIndex(i) == title) sheet->clickButtonAtIndex(i);
    };
    {
        auto sheet = quickMenu();
        ASSERT_TRUE(sheet);
        std::vector<std::string> titles;
        for (long i = 0; i < sheet->numberOfButtons(); ++i) titles.push_back(sheet->buttonTitleAtIndex(i));
        EXPECT_THAT(titles, ElementsAre("Enable Private Mode", "Lock Rotation", "Increase Font", "Decrease Font Size",
                                        "Save Font for Site", "Display Tab Bar", "Adjust Brightness",
                                        "Identify Browser As", "Settings", "Cancel"));
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    }
    choose("Adjust Brightness");
    ASSERT_TRUE(MainQueue::runUntil([&] { return main_->popoverController() != nullptr; }, 5));
    EXPECT_TRUE(dynamic_cast<AdjustBrightnessViewController*>(main_->popoverController()->contentViewController().get()));
    main_->removePopOver();
    choose("Enable Private Mode");
    EXPECT_TRUE(MainQueue::runUntil([&] { return defaults().boolForKey("privateMode"); }, 5));
    choose("Settings");
    ASSERT_TRUE(MainQueue::runUntil([&] { return main_->modalViewController() != nullptr; }, 5));
    auto nav = std::dynamic_pointer_cast<ColoredUINavigationController>(main_->modalViewController());
    ASSERT_TRUE(nav);
    EXPECT_TRUE(dynamic_cast<QuivenBrowserSettingsViewControllerIpad*>(nav->topViewController()));
    EXPECT_EQ(nav->navigationBar().titleText(), "Settings");
    tearDownModal();

    // Tablet: a popover under the settings button; a choice applies the agent to every tab and closes it.
    main_->LaunchChangeUAView();
    auto popover = main_->settingsHost().popover();
    ASSERT_TRUE(popover && popover->isPopoverVisible());
    EXPECT_EQ(popover->anchorView(), top().view().get());
    EXPECT_EQ(popover->anchorRect(), top().settingsButton()->frame().offsetBy(-2, -19));
    auto chooserNav = std::dynamic_pointer_cast<NavigationController>(popover->contentViewController());
    auto* chooser = dynamic_cast<BrowserUserAgentSettings*>(chooserNav->topViewController());
    ASSERT_TRUE(chooser && chooser->quickView());
    chooser->tableView()->tapRowAtIndexPath({0, 3});
    EXPECT_EQ(defaults().integerForKey("browserUserAgent"), 1);
    EXPECT_FALSE(main_->settingsHost().popover());
    EXPECT_THAT(tabs_->journal, ElementsAre("changeUAs", "resetCurrentTab"));
}

TEST_F(MainViewTest, OnPhonesTheAgentChooserIsAModalScreenWithCancel) {
    make(false);
    main_->LaunchChangeUAView();
    auto nav = std::dynamic_pointer_cast<NavigationController>(main_->modalViewController());
    ASSERT_TRUE(nav);
    auto cancel = nav->topViewController()->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->title(), "Cancel");
    cancel->tap();
    EXPECT_FALSE(main_->modalViewController());
    EXPECT_FALSE(defaults().hasKey("browserUserAgent"));
    EXPECT_TRUE(tabs_->journal.empty());
}

TEST_F(MainViewTest, LoadURLOpensInTheCurrentOrANewTab) {
    make(false);
    post({{"URL", "http://127.0.0.1/here"}});
    post({{"URL", "http://127.0.0.1/new"}, {"NewTab", 0}});  // any value, even 0
    post({{"URL", "http://127.0.0.1/ignored"}, {"REQUEST", Dictionary{{"URL", "http://127.0.0.1/request"}}}});
    post({{"REQUEST", Dictionary{{"URL", "http://127.0.0.1/req-tab"}}}, {"NewTab", true}});
    EXPECT_THAT(tabs_->journal, ElementsAre("current http://127.0.0.1/here", "new http://127.0.0.1/new",
                                            "current http://127.0.0.1/request", "new http://127.0.0.1/req-tab"));
    EXPECT_EQ(top().addressBar()->text(), "http://127.0.0.1/request");
    EXPECT_EQ(tabs_->pages.size(), 3u);
}

TEST_F(MainViewTest, ApplicationCommandsOnlyWhenTheUserStartedThem) {
    make(false);
    struct Case {
        std::string url;
        bool user;
        std::string presented;  // empty: nothing
    };
    const Case cases[] = {
        {"QuivenMod:Search:MineVALUE:http://127.0.0.1/?q=@search@", true, "engine Mine http://127.0.0.1/?q=@search@"},
        {"quivenmod:book:HomeVALUE:http://127.0.0.1/", true, "bookmark Home http://127.0.0.1/"},
        {"quivenmod:BOOK:VALUE:", true, "bookmark  "},
        {"quivenmod:search:MineVALUE:http://127.0.0.1/", false, ""},        // a page's own script
        {"quivenmod:search:XVALUE:javascript:alert(1)@search@", true, ""},  // not a web template
        {"quivenmod:search:MinevalueHttp://127.0.0.1/", true, ""},           // "VALUE:" only as written
        {"quivenmod:book:aVALUE:bVALUE:c", true, ""},                        // three parts
        {"quivenmod:other:aVALUE:b", true, ""},
    };
    for (const Case& c : cases) {
        presented_.clear();
        Dictionary info{{"URL", c.url}};
        if (c.user) info.set("UserGesture", true);
        post(info);
        if (c.presented.empty())
            EXPECT_TRUE(presented_.empty()) << c.url;
        else
            EXPECT_THAT(presented_, ElementsAre(c.presented)) << c.url;
        tearDownModal();
    }
    EXPECT_TRUE(tabs_->journal.empty());  // a command never loads as a page

    // Typed into the address field, a command is the user's own.
    auto observer = NotificationCenter::defaultCenter().addObserver(
        this, "LoadURL", [this](const Notification& n) { main_->loadURL(n); });
    presented_.clear();
    top().addressBar()->becomeFirstResponder();
    top().addressBar()->typeText("quivenmod:book:TypedVALUE:http://127.0.0.1/t");
    top().addressBar()->pressReturn();
    NotificationCenter::defaultCenter().removeObserver(observer);
    EXPECT_THAT(presented_, ElementsAre("bookmark Typed http://127.0.0.1/t"));
    EXPECT_TRUE(tabs_->journal.empty());
}

TEST_F(MainViewTest, TheStartUpPageFollowsTheSettings) {
    visit("http://127.0.0.1/last", "Last");
    struct Case {
        std::function<void()> prepare;
        std::string expected;
        bool didLoad;
    };
    const Case cases[] = {
        {[] { defaults().setInteger("startupType", 0); }, "new http://127.0.0.1/last", true},
        {[] { defaults().setInteger("startupType", 1); defaults().setString("homePage", "http://127.0.0.1/home"); },
         "new http://127.0.0.1/home", true},
        {[] { defaults().setInteger("startupType", 2); }, "new about:blank", true},
        {[] { defaults().setInteger("startupType", 2); savedTabsStore().setObject("savedTabs", Array{}); }, "saved tabs",
         true},
        {[] { defaults().setInteger("startupType", 3); }, "new about:blank", true},
        {[] { defaults().setInteger("startupType", 5); }, "bookmark folder", true},
        {[] { defaults().setInteger("startupType", 6); passcodeStore().setString("passcode", "1234"); }, "", false},
        {[] { defaults().setInteger("startupType", 1); defaults().setBool("RecoveryMode", true); },
         "new about:blank", true},
    };
    for (const Case& c : cases) {
        for (const char* key : {"startupType", "homePage", "savedTabs", "passcode", "RecoveryMode"})
            defaults().removeObjectForKey(key);
        savedTabsStore().removeObjectForKey("savedTabs");
        passcodeStore().removeObjectForKey("passcode");
        c.prepare();
        tabs_ = std::make_shared<test::RecordingTabs>();
        main_ = std::make_shared<QuivenBrowserViewController>(tabs_);
        main_->view();
        if (c.expected.empty())
            EXPECT_TRUE(tabs_->journal.empty());
        else
            EXPECT_THAT(tabs_->journal, ElementsAre(c.expected)) << c.expected;
        EXPECT_EQ(main_->didLoad(), c.didLoad);
    }
    EXPECT_FALSE(defaults().boolForKey("RecoveryMode"));
}

TEST_F(MainViewTest, AFirstStartShowsTheWelcomePageShippedWithTheProgram) {
    defaults().removeObjectForKey("firstStartURL");
    tabs_ = std::make_shared<test::RecordingTabs>();
    main_ = std::make_shared<QuivenBrowserViewController>(tabs_);
    main_->setFirstTime(true);
    main_->view();
    ASSERT_EQ(tabs_->journal.size(), 1u);
    const std::string& opened = tabs_->journal[0];
    ASSERT_TRUE(opened.starts_with("new file:///")) << opened;
    std::string path = opened.substr(std::string("new file://").size());
    EXPECT_EQ(path, std::filesystem::absolute(Paths::resource(QuivenBrowserViewController::kFirstStartPage)).string());
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    // The setting keeps its key: a chosen page replaces the shipped one.
    defaults().setString("firstStartURL", "http://127.0.0.1/welcome");
    EXPECT_EQ(QuivenBrowserViewController::firstStartURL(), "http://127.0.0.1/welcome");
    defaults().removeObjectForKey("firstStartURL");
    // The review page is a placeholder that never resolves.
    EXPECT_NE(RateApp::reviewPageURL().find(".invalid/"), std::string::npos);
}

TEST_F(MainViewTest, AFinishedLoadOfTheCurrentTabShowsItAndSavesTheTabs) {
    make(false);
    test::RecordingPage& page = *tabs_->page(0);
    page.url = "http://127.0.0.1/done";
    page.title = "Done";
    page.loading = true;
    main_->loadingStarted(Notification{"LoadingStarted", {}, {{"objID", 0}}});
    EXPECT_TRUE(main_->networkActivityIndicatorVisible());
    EXPECT_EQ(top().reloadImageName(), "safari_stop.png");

    // Other requests of the page still counted: only the indicator is looked at.
    page.requestsInFlight = 1;
    main_->loadingStopped(Notification{"LoadingStopped", {}, {{"objID", 0}, {"DidErrorOccur", "NO"}}});
    EXPECT_TRUE(tabs_->journal.empty());

    page.requestsInFlight = 0;
    page.loading = false;
    page.back = true;
    defaults().setBool("autoFullScreen", true);
    main_->loadingStopped(Notification{"LoadingStopped", {}, {{"objID", 0}, {"DidErrorOccur", "NO"}}});
    EXPECT_THAT(tabs_->journal, ElementsAre("title 0", "save"));
    EXPECT_EQ(top().addressBar()->text(), "http://127.0.0.1/done");
    EXPECT_EQ(top().reloadImageName(), "safari_reload.png");
    EXPECT_TRUE(main_->backEnabled());
    EXPECT_TRUE(main_->isFullScreen());
    EXPECT_FALSE(main_->networkActivityIndicatorVisible());

    // A load that did not go through (failed or stopped) saves the list too, as the tab stands for the page it
    // shows again; "about:blank" never enters full screen.
    main_->didPressExitFullScreenButton();
    tabs_->journal.clear();
    page.url = "about:blank";
    main_->loadingStopped(Notification{"LoadingStopped", {}, {{"objID", 0}, {"DidErrorOccur", "YES"}}});
    EXPECT_THAT(tabs_->journal, ElementsAre("title 0", "save"));
    main_->loadingStopped(Notification{"LoadingStopped", {}, {{"objID", 0}, {"DidErrorOccur", "NO"}}});
    EXPECT_FALSE(main_->isFullScreen());

    // A link that became a download, or a typed address that failed, leaves the tab on the page it shows: the field
    // shows that page's address again, and is left alone while the person types in it.
    page.url = "http://127.0.0.1/done";
    for (const char* left : {"http://127.0.0.1/file.zip", "http://127.0.0.1:1/"}) {
        top().updateAddressBar(left);
        main_->loadingStopped(Notification{"LoadingStopped", {}, {{"objID", 0}, {"DidErrorOccur", "YES"}}});
        EXPECT_EQ(top().addressBar()->text(), "http://127.0.0.1/done") << left;
    }
    // A tab whose first page did not come is a blank tab, though the engine shows nothing at all.
    page.url = "about:blank";
    page.shown = "";
    top().updateAddressBar("http://127.0.0.1:1/");
    main_->loadingStopped(Notification{"LoadingStopped", {}, {{"objID", 0}, {"DidErrorOccur", "YES"}}});
    EXPECT_EQ(top().addressBar()->text(), "");
    TextField& field = *top().addressBar();
    field.becomeFirstResponder();
    ASSERT_TRUE(waitFor([&] { return top().editMode() == TopBarViewController::EditingAddress; }));
    field.setText("127.0.0.1:1/half");
    main_->loadingStopped(Notification{"LoadingStopped", {}, {{"objID", 0}, {"DidErrorOccur", "YES"}}});
    EXPECT_EQ(field.text(), "127.0.0.1:1/half");
    top().textFieldLostFocus();
}

TEST_F(MainViewTest, NewTabActionAndFindInPage) {
    make(false);
    defaults().setInteger("NewTabAction", 2);
    main_->newTabButtonPressed();
    EXPECT_THAT(tabs_->journal, ElementsAre("new about:blank"));
    ASSERT_TRUE(waitFor([&] { return top().editMode() == TopBarViewController::EditingAddress; }));
    top().textFieldLostFocus();

    test::RecordingPage& page = *tabs_->page(tabs_->current);
    page.matches = 0;
    top().webViewWordSearch("absent");
    auto alerts = AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(), "No matches found for 'absent'. ");
    EXPECT_EQ(alerts[0]->tag(), 3433);
    alerts[0]->dismissWithClickedButtonIndex(0, false);
    EXPECT_THAT(page.journal, ElementsAre("find absent", "script quivenFind_a.length"));
}

TEST_F(MainViewTest, FullScreenAddressAndSearchScreens) {
    SearchEngine engine("Loop", std::string("http://127.0.0.1/q=@search@"));
    ASSERT_TRUE(engine.addSearchEngine(false));
    SearchEngineController::unSelectDefaultSearchEngine();
    SearchEngineController::updateDefaultSearchEngine(engine.searchEngineID(), true);
    visit("http://127.0.0.1/start", "Start");
    make(false);
    auto observer = NotificationCenter::defaultCenter().addObserver(
        this, "LoadURL", [this](const Notification& n) { main_->loadURL(n); });
    tabs_->page(0)->url = "http://127.0.0.1/start";

    main_->enterUrlPressed();
    auto address = std::dynamic_pointer_cast<FsURLViewController>(main_->modalViewController());
    ASSERT_TRUE(address);
    EXPECT_EQ(address->addressBar()->text(), "http://127.0.0.1/start");
    ASSERT_TRUE(waitFor([&] { return address->searchView()->tableView()->numberOfRowsInSection(0) == 1; }));
    address->keyboardDidShow(200);
    EXPECT_EQ(address->searchView()->view()->frame().height, 480 - 42 - 200);
    address->addressBar()->setText("127.0.0.1/typed");
    address->addressBar()->pressReturn();
    EXPECT_FALSE(main_->modalViewController());
    EXPECT_THAT(tabs_->journal, ElementsAre("current 127.0.0.1/typed"));

    // Choosing a suggestion in the screen closes it and loads the page in the current tab.
    tabs_->page(0)->url = "http://127.0.0.1/start";
    tabs_->journal.clear();
    main_->enterUrlPressed();
    address = std::dynamic_pointer_cast<FsURLViewController>(main_->modalViewController());
    ASSERT_TRUE(waitFor([&] { return address->searchView()->tableView()->numberOfRowsInSection(0) == 1; }));
    address->searchView()->tableView()->tapRowAtIndexPath({0, 0});
    EXPECT_FALSE(main_->modalViewController());
    EXPECT_THAT(tabs_->journal, ElementsAre("current http://127.0.0.1/start"));

    tabs_->journal.clear();
    main_->searchPressed();
    auto search = std::dynamic_pointer_cast<FsSearchViewController>(main_->modalViewController());
    ASSERT_TRUE(search);
    EXPECT_FALSE(search->searchView()->searchEngineArray().empty());
    search->addressBar()->setText("two words");
    search->addressBar()->pressReturn();
    EXPECT_FALSE(main_->modalViewController());
    EXPECT_THAT(tabs_->journal, ElementsAre("current http://127.0.0.1/q=two%20words"));
    NotificationCenter::defaultCenter().removeObserver(observer);
}

// The full-screen screens' bars take the colour theme and follow its changes; theme 14 leaves them untinted.
TEST_F(MainViewTest, TheFullScreenScreensBarsFollowTheTheme) {
    make(false);
    defaults().setInteger("colorTheme", 5);
    main_->enterUrlPressed();
    auto address = std::dynamic_pointer_cast<FsURLViewController>(main_->modalViewController());
    ASSERT_TRUE(address);
    EXPECT_EQ(address->navBar()->tintColor(), (Color{0.69f, 0, 0, 1}));
    defaults().setInteger("colorTheme", 14);
    NotificationCenter::defaultCenter().postNotificationName("changeTheme");
    EXPECT_FALSE(address->navBar()->tintColor().has_value());
    tearDownModal();

    defaults().setInteger("colorTheme", 3);
    main_->searchPressed();
    auto search = std::dynamic_pointer_cast<FsSearchViewController>(main_->modalViewController());
    ASSERT_TRUE(search);
    EXPECT_EQ(search->navBar()->tintColor(), (Color{0, 0.3f, 0, 1}));
    tearDownModal();
}

// A suggestion chosen in the full-screen search screen while the engine finds in the page: the find runs a moment
// later, when the screen is closed and gone, and still reaches the page.
TEST_F(MainViewTest, ASuggestionChosenInTheFullScreenSearchFindsInThePage) {
    SearchEngine find("Find in Page", std::nullopt);
    ASSERT_TRUE(find.addSearchEngine(false));
    SearchEngineController::unSelectDefaultSearchEngine();
    SearchEngineController::updateDefaultSearchEngine(find.searchEngineID(), true);
    make(false);
    tabs_->page(0)->matches = 2;
    main_->searchPressed();
    std::weak_ptr<ViewController> screen = main_->modalViewController();
    auto search = std::dynamic_pointer_cast<FsSearchViewController>(screen.lock());
    ASSERT_TRUE(search);
    search->searchView()->replaceSuggestionArray({"kiwi"});
    auto table = search->searchView()->tableView();
    search.reset();
    table->tapRowAtIndexPath({0, 0});
    EXPECT_FALSE(main_->modalViewController());
    ASSERT_TRUE(waitFor([&] { return screen.expired(); }));
    ASSERT_TRUE(waitFor([&] {
        const auto& journal = tabs_->page(0)->journal;
        return std::find(journal.begin(), journal.end(), "find kiwi") != journal.end();
    }));
    EXPECT_TRUE(top().searchController());  // the find bar with the matches
}

TEST_F(MainViewTest, AnAuthenticationChallengeOpensTheLoginScreen) {
    make(false);
    NotificationCenter::defaultCenter().postNotificationName(
        "challengeReceived", {},
        Dictionary{{"objID", 0}, {"URL", "http://127.0.0.1/private"}, {"challenge", Dictionary{{"realm", "Staff"}}}});
    EXPECT_THAT(presented_, ElementsAre("login http://127.0.0.1/private Staff"));
    EXPECT_TRUE(main_->modalViewController());
}

TEST_F(MainViewTest, AFileTheTabsCannotShowIsRefused) {
    make(false);
    EXPECT_FALSE(main_->launchFileInNewTabWithPath("/tmp/archive.xyz"));
    auto alerts = AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Unrecognized file");
    EXPECT_EQ(alerts[0]->message(), "The extention '.xyz' is not supported for viewing in the browser");
    alerts[0]->dismissWithClickedButtonIndex(0, false);

    main_->showNoConnectionAlert("offline");
    main_->showNoConnectionAlert("again");  // at most one until dismissed
    alerts = AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    alerts[0]->clickButtonAtIndex(0);
    main_->showNoConnectionAlert("later");
    alerts = AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(), "later");
    alerts[0]->dismissWithClickedButtonIndex(0, false);
}

// The downloads screen reaches the browser through its host: files open in a new tab and the screen closes, a file
// the tabs cannot show gets "Unrecognized file" and the screen stays; "Done" closes it (a popover on tablets).
TEST_F(MainViewTest, TheDownloadsScreenOpensFilesThroughTheBrowserAndDoneClosesIt) {
    for (bool tablet : {true, false}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        make(tablet);
        const auto documents = Paths::documents();
        std::filesystem::create_directories(documents);
        test::writeFile(documents / "a b#1.txt", "text");
        test::writeFile(documents / "blob.bin", "bytes");
        ASSERT_EQ(&DownloadsHost::shared(), static_cast<DownloadsHost*>(main_.get()));

        auto screen = [&]() -> DownloadViewController* {
            std::shared_ptr<ViewController> shown =
                tablet ? (main_->popoverController() ? main_->popoverController()->contentViewController() : nullptr)
                       : main_->modalViewController();
            auto* nav = shown ? shown->asNavigationController() : nullptr;
            return nav ? dynamic_cast<DownloadViewController*>(nav->topViewController()) : nullptr;
        };
        main_->didPresDownloadsButton();
        ASSERT_NE(screen(), nullptr);
        if (tablet) {
            EXPECT_EQ(main_->popoverController()->popoverContentSize(), (Size{400, 650}));
        }
        screen()->refresh();
        EXPECT_EQ(screen()->dataSourceArray(), (std::vector<std::string>{"a b#1.txt", "blob.bin"}));

        screen()->tableView()->tapRowAtIndexPath({1, 1});
        auto alerts = AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), "Unrecognized file");
        alerts[0]->dismissWithClickedButtonIndex(0, false);
        ASSERT_NE(screen(), nullptr);  // still open

        screen()->tableView()->tapRowAtIndexPath({1, 0});
        EXPECT_THAT(tabs_->journal, ElementsAre("file " + (documents / "a b#1.txt").string()));
        EXPECT_EQ(screen(), nullptr);

        main_->didPresDownloadsButton();
        ASSERT_NE(screen(), nullptr);
        screen()->navigationItem().leftBarButtonItem()->tap();
        EXPECT_EQ(screen(), nullptr);
        main_.reset();
        EXPECT_NE(&DownloadsHost::shared(), nullptr);
        TearDown();
        SetUp();
    }
}

}  // namespace
