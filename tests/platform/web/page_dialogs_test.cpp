// A page's own dialogs on the real engine, in a window that also holds text fields of the browser's own: a dialog
// raised while one of those fields has the keyboard waits, its page paused, until the keyboard leaves them (the
// engine's dialog would take the rest of what is typed); a page gone meanwhile drops it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>

#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/web/WebContext.h"

namespace page_dialogs_test {
using namespace quiven;
using quiven::test::LoopbackHttpServer;

namespace {

constexpr double kTimeout = quiven::test::kWait;
// How long a dialog that is not held would take to show, at most, once its page asked for it.
constexpr double kWouldHaveShown = 2;

struct Recorder : WebViewDelegate {
    int finished = 0;
    void webViewDidFinishLoad(WebView&) override { ++finished; }
};

// The page raises the dialog its query names a moment after it loaded, and tells the server before and after.
constexpr const char* kDialogPage = R"(<!DOCTYPE html><html><head><title>Dialogs</title></head><body><script>
onload = function () { setTimeout(function () {
  var kind = location.search.slice(1);
  var raise = { alert: function () { return alert('Hello'); }, confirm: function () { return confirm('Sure?'); },
                prompt: function () { return prompt('Name?', 'x'); } }[kind];
  fetch('/raised-' + kind);
  raise();
  fetch('/answered-' + kind);
}, 50); };
</script></body></html>)";

class PageDialogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WebContext::Configuration configuration;
        configuration.ephemeral = true;
        context_ = new WebContext(configuration);
        view_ = context_->createWebView().release();
        window_ = GTK_WINDOW(gtk_window_new());
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        field_ = gtk_entry_new();
        otherField_ = gtk_entry_new();
        gtk_box_append(GTK_BOX(box), field_);
        gtk_box_append(GTK_BOX(box), otherField_);
        gtk_widget_set_vexpand(view_->nativeWidget(), TRUE);
        gtk_box_append(GTK_BOX(box), view_->nativeWidget());
        gtk_window_set_default_size(window_, 800, 600);
        gtk_window_set_child(window_, box);
        gtk_window_present(window_);
        server_ = new LoopbackHttpServer;
        server_->serve("/dialog", kDialogPage);
        server_->serve("/plain", "<!DOCTYPE html><title>Plain</title><p>plain</p>");
    }
    static void TearDownTestSuite() {
        delete view_;
        gtk_window_destroy(window_);
        delete server_;
        delete context_;
    }
    void SetUp() override { view_->setDelegate(&recorder_); }
    void TearDown() override {
        WebView::setScriptDialogsHeld(false);
        view_->setDelegate(nullptr);
    }

    static GtkWidget* focus() { return gtk_root_get_focus(GTK_ROOT(window_)); }
    static bool focusIn(GtkWidget* widget) { return focus() && gtk_widget_is_ancestor(focus(), widget); }
    static bool focusInPage() { return focusIn(view_->nativeWidget()); }
    static GtkWidget* page() { return view_->nativeWidget(); }

    // Loads the page that raises `kind` with the keyboard in `keyboard` (nullptr: nowhere), and waits until its
    // script is in the dialog.
    void raise(const std::string& kind, GtkWidget* keyboard) {
        server_->forget();
        if (keyboard)
            gtk_widget_grab_focus(keyboard);
        else
            gtk_root_set_focus(GTK_ROOT(window_), nullptr);
        view_->loadRequest(URLRequest{server_->url("/dialog?" + kind), {}});
        ASSERT_TRUE(MainQueue::runUntil([&] { return server_->saw("/raised-" + kind); }, kTimeout)) << kind;
    }
    // The dialog showing has the keyboard, and its last button (its only one, or OK after Cancel) answers it.
    void answer(const std::string& kind) {
        EXPECT_TRUE(focusInPage()) << kind;
        GtkWidget* last = nullptr;
        std::function<void(GtkWidget*)> find = [&](GtkWidget* widget) {
            if (GTK_IS_BUTTON(widget)) last = widget;
            for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) find(c);
        };
        find(page());
        ASSERT_TRUE(last) << kind;
        gtk_widget_activate(last);
        EXPECT_TRUE(MainQueue::runUntil([&] { return server_->saw("/answered-" + kind); }, kTimeout)) << kind;
        EXPECT_TRUE(MainQueue::runUntil([&] { return !view_->showsScriptDialog(); }, kTimeout)) << kind;
    }

    static WebContext* context_;
    static WebView* view_;
    static GtkWindow* window_;
    static GtkWidget* field_;
    static GtkWidget* otherField_;
    static LoopbackHttpServer* server_;
    Recorder recorder_;
};

WebContext* PageDialogsTest::context_ = nullptr;
WebView* PageDialogsTest::view_ = nullptr;
GtkWindow* PageDialogsTest::window_ = nullptr;
GtkWidget* PageDialogsTest::field_ = nullptr;
GtkWidget* PageDialogsTest::otherField_ = nullptr;
LoopbackHttpServer* PageDialogsTest::server_ = nullptr;

}  // namespace

TEST_F(PageDialogsTest, ADialogRaisedWhileTheBrowsersFieldHasTheKeyboardWaitsUntilTheKeyboardLeavesIt) {
    for (const std::string kind : {"alert", "confirm", "prompt"}) {
        raise(kind, field_);
        EXPECT_FALSE(MainQueue::runUntil([&] { return view_->showsScriptDialog() || !focusIn(field_); }, kWouldHaveShown))
            << kind << ": the dialog took the keyboard from the field";
        EXPECT_FALSE(server_->saw("/answered-" + kind)) << kind << ": the page waits on its dialog";
        // Going to another of the browser's fields is still typing.
        gtk_widget_grab_focus(otherField_);
        EXPECT_FALSE(MainQueue::runUntil([&] { return view_->showsScriptDialog(); }, 0.3)) << kind;
        // A click on the page.
        gtk_widget_grab_focus(page());
        EXPECT_TRUE(MainQueue::runUntil([&] { return view_->showsScriptDialog() && focusInPage(); }, kTimeout)) << kind;
        answer(kind);
    }
    // Without a field in use a dialog shows at once, and the view tells it.
    raise("alert", nullptr);
    EXPECT_TRUE(MainQueue::runUntil([&] { return view_->showsScriptDialog(); }, kTimeout));
    answer("alert");
}

// The lock going while the person types lets no dialog out: the field keeps the keyboard until its editing ends.
TEST_F(PageDialogsTest, TheLockGoingWhileAFieldHasTheKeyboardStillHoldsTheDialog) {
    WebView::setScriptDialogsHeld(true);
    raise("confirm", nullptr);
    EXPECT_FALSE(MainQueue::runUntil([&] { return view_->showsScriptDialog(); }, kWouldHaveShown));
    gtk_widget_grab_focus(field_);
    WebView::setScriptDialogsHeld(false);
    EXPECT_FALSE(MainQueue::runUntil([&] { return view_->showsScriptDialog() || !focusIn(field_); }, 0.5));
    gtk_root_set_focus(GTK_ROOT(window_), nullptr);
    EXPECT_TRUE(MainQueue::runUntil([&] { return view_->showsScriptDialog() && focusInPage(); }, kTimeout));
    answer("confirm");
}

// A page whose process ended while its dialog waited shows nothing afterwards: the view goes on to its next page.
TEST_F(PageDialogsTest, ADialogOfAPageThatWentAwayNeverShows) {
    raise("alert", field_);
    EXPECT_FALSE(MainQueue::runUntil([&] { return view_->showsScriptDialog(); }, kWouldHaveShown));
    webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(page()));
    gtk_widget_grab_focus(page());
    EXPECT_FALSE(MainQueue::runUntil([&] { return view_->showsScriptDialog() || focusInPage(); }, kWouldHaveShown));
    view_->loadRequest(URLRequest{server_->url("/plain"), {}});
    EXPECT_TRUE(MainQueue::runUntil([&] { return view_->title() == "Plain"; }, kTimeout)) << view_->title();
    EXPECT_FALSE(view_->showsScriptDialog());
    EXPECT_FALSE(server_->saw("/answered-alert"));
}

}  // namespace page_dialogs_test
