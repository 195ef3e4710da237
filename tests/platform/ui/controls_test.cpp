// Controls: what the user's actions send (through the same GTK signals a click or a key press raises) and what
// setting a value in code does not send.
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace quiven {
namespace {

using ControlsTest = test::UiTest;

// Records the control events it hears, in order, by name.
struct EventLog {
    // Action names are appended in the order the control fires them, so tests compare whole
    // sequences rather than counts.
    std::vector<std::string> events;
    // Every action is registered with this log as its target, which is what lets
    // removeTarget(&log, ...) later drop just these actions and leave other targets' actions in
    // place.
    void listen(Control& control) {
        // Six control events are each mapped to a short name; any event not in this table goes
        // unrecorded.
        const std::pair<Control::Event, const char*> names[] = {
            {Control::TouchUpInside, "tap"},          {Control::ValueChanged, "value"},
            {Control::EditingDidBegin, "begin"},      {Control::EditingChanged, "changed"},
            {Control::EditingDidEnd, "end"},          {Control::EditingDidEndOnExit, "return"},
        };
        // One action per event; the name is copied into the lambda as a std::string, so each
        // action pushes its own label.
        for (auto [event, name] : names)
            control.addTarget(this, [this, n = std::string(name)](Control&) { events.push_back(n); }, event);
    }
};

// Records each delegate question as a line of text and accepts everything except the one
// replacement stored in refuse.
struct RecordingDelegate : TextFieldDelegate {
    std::vector<std::string> calls;
    std::string refuse;  // a replacement text this delegate refuses
    // Logged as "change location,length 'replacement'"; returning false makes the field drop that
    // typed text.
    bool textFieldShouldChangeCharactersInRange(TextField&, std::size_t location, std::size_t length,
                                                const std::string& replacement) override {
        calls.push_back("change " + std::to_string(location) + "," + std::to_string(length) + " '" + replacement + "'");
        return replacement != refuse;
    }
    // Records the field's text at the moment Return is pressed and always allows the return.
    bool textFieldShouldReturn(TextField& field) override {
        calls.push_back("return " + field.text());
        return true;
    }
    void textFieldDidBeginEditing(TextField&) override { calls.push_back("didBegin"); }
    void textFieldDidEndEditing(TextField&) override { calls.push_back("didEnd"); }
};

// Typing "d" asks about location 3 (the length of "abc"); the refused "!" changes nothing, so "é"
// is also offered at location 4. Only accepted typing sends EditingChanged, and EditingDidBegin
// comes once, with the first keystroke.
TEST_F(ControlsTest, TypingIntoATextFieldAsksTheDelegateAndReturnEndsEditing) {
    Window window({0, 0, 320, 200});
    auto field = std::make_shared<TextField>(Rect{10, 10, 200, 30});
    window.addSubview(field);
    window.makeKeyAndVisible();
    RecordingDelegate delegate;
    delegate.refuse = "!";
    field->setDelegate(&delegate);
    EventLog log;
    log.listen(*field);

    // setText does not start editing, so no begin event and no delegate question either.
    field->setText("abc");  // in code: no events, no questions
    EXPECT_TRUE(log.events.empty());
    EXPECT_TRUE(delegate.calls.empty());

    field->typeText("d");
    field->typeText("!");  // refused by the delegate
    field->typeText("é");
    EXPECT_EQ(field->text(), "abcdé");
    // The GTK entry holds the same text as the model, so the refused "!" never reached the widget.
    EXPECT_EQ(gtk_editable_get_text(GTK_EDITABLE(field->contentWidget())), std::string("abcdé"));
    EXPECT_TRUE(field->isEditing());

    field->pressReturn();
    EXPECT_FALSE(field->isEditing());
    // Return sends EditingDidEndOnExit before EditingDidEnd, and the delegate hears its return
    // question before didEnd.
    EXPECT_EQ(log.events, (std::vector<std::string>{"begin", "changed", "changed", "return", "end"}));
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"didBegin", "change 3,0 'd'", "change 4,0 '!'",
                                                        "change 4,0 'é'", "return abcdé", "didEnd"}));
}

// Unlike the first test, there is no delegate and no target for EditingDidEndOnExit, and here
// Return leaves the field editing.
TEST_F(ControlsTest, ReturnWithoutAnExitActionKeepsEditingAndTheClearButtonEmptiesTheField) {
    Window window({0, 0, 320, 200});
    auto field = std::make_shared<TextField>(Rect{10, 10, 200, 30});
    window.addSubview(field);
    window.makeKeyAndVisible();
    std::vector<std::string> changes;
    field->addTarget(nullptr, [&](Control& c) { changes.push_back(static_cast<TextField&>(c).text()); },
                     Control::EditingChanged);
    // The whole string arrives as one EditingChanged, so changes gets "query" once rather than a
    // value per letter.
    field->typeText("query");
    field->pressReturn();
    EXPECT_TRUE(field->isEditing());

    field->setClearButtonMode(TextField::ClearButtonMode::WhileEditing);
    // Emits the entry's secondary-icon release, which is what clicking the clear icon raises;
    // clearing counts as an edit and sends EditingChanged with empty text.
    g_signal_emit_by_name(field->contentWidget(), "icon-release", GTK_ENTRY_ICON_SECONDARY);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(changes, (std::vector<std::string>{"query", ""}));
}

// Another window taking the keyboard ends no editing (as switching to another program and back); another field
// of the same window taking it does.
TEST_F(ControlsTest, EditingLastsWhileAnotherWindowHasTheKeyboard) {
    Window window({0, 0, 320, 200});
    auto field = std::make_shared<TextField>(Rect{10, 10, 200, 30});
    auto other = std::make_shared<TextField>(Rect{10, 50, 200, 30});
    window.addSubview(field);
    window.addSubview(other);
    window.makeKeyAndVisible();
    // Key-window state comes from the windowing system asynchronously, so it is polled; the test
    // stops here if it never arrives.
    ASSERT_TRUE(waitFor([&] { return window.isKeyWindow(); }));
    field->becomeFirstResponder();

    // A second window at x 400 takes the keyboard, and the first field must still be editing after
    // that.
    Window elsewhere({400, 0, 200, 100});
    elsewhere.makeKeyAndVisible();
    ASSERT_TRUE(waitFor([&] { return !window.isKeyWindow(); }));
    EXPECT_TRUE(field->isEditing());

    window.makeKeyAndVisible();
    // Not asserted: the field's editing state is checked next whether or not the window has become
    // key again.
    waitFor([&] { return window.isKeyWindow(); });
    EXPECT_TRUE(field->isEditing());
    // Focus is grabbed on the GTK widget directly, bypassing becomeFirstResponder, as a real click
    // would.
    gtk_widget_grab_focus(other->contentWidget());  // as a click into the other field
    EXPECT_FALSE(field->isEditing());
    EXPECT_TRUE(other->isEditing());
}

TEST_F(ControlsTest, ClicksAndFlipsSendActionsButCodeDoesNot) {
    auto button = Button::buttonWithType(Button::Type::RoundedRect);
    auto sw = std::make_shared<Switch>();
    auto slider = std::make_shared<Slider>();
    EventLog log;
    log.listen(*button);
    log.listen(*sw);
    log.listen(*slider);

    // A GTK "clicked" signal and tap() each send TouchUpInside; setOn, setMaximumValue and
    // setValue send nothing, leaving just the two taps.
    g_signal_emit_by_name(button->contentWidget(), "clicked");  // what a mouse click raises
    button->tap();
    sw->setOn(true);
    slider->setMaximumValue(10);
    slider->setValue(4);
    EXPECT_EQ(log.events, (std::vector<std::string>{"tap", "tap"}));

    // toggle flips the switch from the on state set in code to off and sends ValueChanged; each
    // slideTo sends one too, three value events in all.
    sw->toggle();
    slider->slideTo(7);
    // 12 exceeds the maximum of 10 set above, so the value becomes 10, still a change from 7 that
    // sends an event.
    slider->slideTo(12);  // held at the maximum
    EXPECT_FALSE(sw->isOn());
    // The GTK switch follows the model's state.
    EXPECT_FALSE(gtk_switch_get_active(GTK_SWITCH(sw->contentWidget())));
    EXPECT_DOUBLE_EQ(slider->value(), 10);
    EXPECT_EQ(log.events, (std::vector<std::string>{"tap", "tap", "value", "value", "value"}));

    // Removing one target's actions leaves the others; a disabled control sends nothing.
    int other = 0;
    // A distinct target pointer, so removing the log's actions below leaves this one.
    button->addTarget(&other, [&](Control&) { ++other; }, Control::TouchUpInside);
    // Drops only the log's TouchUpInside action; its other five registrations on the button
    // remain.
    button->removeTarget(&log, Control::TouchUpInside);
    button->tap();
    EXPECT_EQ(other, 1);
    // Once disabled, tap runs no action at all, so other stays at 1 and the log stays at five
    // entries.
    button->setEnabled(false);
    button->tap();
    EXPECT_EQ(other, 1);
    EXPECT_EQ(log.events.size(), 5u);
}

TEST_F(ControlsTest, SegmentedControlSelectsOnTapsOnly) {
    SegmentedControl segments({"HTML", "Archive", "PDF"});
    std::vector<long> sent;
    segments.addTarget(nullptr, [&](Control& c) { sent.push_back(static_cast<SegmentedControl&>(c).selectedSegmentIndex()); },
                       Control::ValueChanged);
    // Selecting in code sends no ValueChanged.
    segments.setSelectedSegmentIndex(1);
    EXPECT_TRUE(sent.empty());
    // The content widget's last child is the third toggle button, "PDF"; activating it sends
    // ValueChanged with index 2.
    GtkWidget* pdf = gtk_widget_get_last_child(segments.contentWidget());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(pdf), TRUE);  // what a click on "PDF" does
    EXPECT_EQ(sent, (std::vector<long>{2}));
    EXPECT_EQ(segments.selectedSegmentIndex(), 2);
    // Inserting before the selection shifts it by one: 2 becomes 3, and "PDF" is now at index 3.
    segments.insertSegmentWithTitle("Text", 0);
    EXPECT_EQ(segments.selectedSegmentIndex(), 3);
    EXPECT_EQ(segments.titleForSegmentAtIndex(3), "PDF");
    // Removing the selected segment leaves no segment selected.
    segments.removeSegmentAtIndex(3);
    EXPECT_EQ(segments.selectedSegmentIndex(), SegmentedControl::kNoSegment);
    // In momentary mode a tap sends ValueChanged while segment 0 is selected (so the action reads
    // 0), and the selection is cleared afterwards.
    segments.setMomentary(true);
    segments.tapSegment(0);
    EXPECT_EQ(sent, (std::vector<long>{2, 0}));
    EXPECT_EQ(segments.selectedSegmentIndex(), SegmentedControl::kNoSegment);
}

// The first action removes the button from holder, which after the reset below holds the last
// strong reference; the second action must still run.
TEST_F(ControlsTest, AnActionMayReleaseItsControl) {
    auto holder = std::make_shared<View>();
    auto button = std::make_shared<Button>();
    holder->addSubview(button);
    bool ran = false;
    button->addTarget(nullptr, [&](Control& c) { c.removeFromSuperview(); }, Control::TouchUpInside);
    button->addTarget(nullptr, [&](Control&) { ran = true; }, Control::TouchUpInside);
    std::weak_ptr<Button> weak = button;
    button.reset();
    // The shared_ptr temporary from lock() keeps the button alive until this statement ends;
    // afterwards nothing owns it, so its actions hold no reference to it.
    weak.lock()->tap();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(weak.expired());
}

TEST_F(ControlsTest, DisplayOnlyViewsShowTheirState) {
    Label label({0, 0, 100, 20}, "Title");
    label.setFont(Font::boldSystemFontOfSize(12));
    label.setText("Other");
    EXPECT_EQ(gtk_label_get_text(GTK_LABEL(label.contentWidget())), std::string("Other"));

    ProgressView progress({0, 0, 100, 10});
    // Progress is clamped into range: 1.5 is stored, and shown by the GTK bar, as 1.0.
    progress.setProgress(1.5);
    EXPECT_DOUBLE_EQ(progress.progress(), 1.0);
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(progress.contentWidget())), 1.0);

    // A tiny PNG made by GTK itself round-trips through an image view.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2);
    gdk_pixbuf_fill(pixbuf, 0xff0000ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
    // The bytes are copied into Data before g_free releases GTK's buffer.
    Data png(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
    g_free(buffer);
    g_object_unref(pixbuf);
    auto image = Image::imageWithData(png);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{3, 2}));
    // pngData encodes the image again; decoding that gives the same 3 by 2 size.
    EXPECT_EQ(Image::imageWithData(image->pngData())->size(), (Size{3, 2}));
    // Three bytes are no image, so decoding yields null rather than an empty image.
    EXPECT_EQ(Image::imageWithData(Data{1, 2, 3}), nullptr);
    test::TempDir dir;
    ASSERT_TRUE(image->writePNGToFile(dir.path() / "red.png"));
    // Writing to a file and reading it back gives byte-identical PNG data; a missing file gives
    // null.
    EXPECT_EQ(Image::imageWithContentsOfFile(dir.path() / "red.png")->pngData(), image->pngData());
    EXPECT_EQ(Image::imageWithContentsOfFile(dir.path() / "missing.png"), nullptr);
    ImageView view({0, 0, 30, 20}, image);
    // The image view shows the image through a GtkPicture that uses the image's own paintable
    // object.
    EXPECT_TRUE(GTK_IS_PICTURE(view.contentWidget()));
    EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(view.contentWidget())), image->paintable());
}

// A label of any number of lines wraps its text over as many as it needs, whole, in the height measured for them; one
// of a set number of lines stops at that many with an ellipsis; one of one line stays one.
TEST_F(ControlsTest, ALabelShowsAsManyLinesAsItIsGiven) {
    // Far wider than 120 points, so the text must wrap onto several lines.
    const std::string text = "This page stopped unexpectedly. Reload it to load it again, or go back to the page before.";
    Window window({0, 0, 320, 400});
    struct Case {
        int lines;
        int shown;  // lines shown; 0: more than two
        bool ellipsized;
    };
    // 0 lines means no limit: all lines shown, no ellipsis; 2 and 1 cut the text with an ellipsis.
    for (const Case& c : {Case{0, 0, false}, Case{2, 2, true}, Case{1, 1, true}}) {
        SCOPED_TRACE(c.lines);
        auto label = std::make_shared<Label>(Rect{0, 0, 120, 300}, text);
        label->setNumberOfLines(c.lines);
        window.addSubview(label);
        window.makeKeyAndVisible();
        PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label->contentWidget()));
        // The Pango layout only reflects the label's width once GTK has allocated it, so line
        // counts are read after this.
        ASSERT_TRUE(waitFor([&] { return gtk_widget_get_width(label->contentWidget()) > 0; }));
        const int shown = pango_layout_get_line_count(layout);
        if (c.shown == 0) {
            EXPECT_GT(shown, 2);
            // The height its lines take, as measured beforehand.
            int height = 0;
            pango_layout_get_pixel_size(layout, nullptr, &height);
            // heightOfText, computed without a widget, must match the laid-out pixel height at the
            // same 120-point width.
            EXPECT_EQ(Label::heightOfText(text, label->font(), 120), height);
        } else {
            EXPECT_EQ(shown, c.shown);
        }
        EXPECT_EQ(pango_layout_is_ellipsized(layout), c.ellipsized);
        // Removed so the next case's label is measured alone in the window.
        label->removeFromSuperview();
    }
}

// A resource picture is decoded once while its file stays the same, and anew once the file changes. A control given
// the picture it shows again builds nothing anew (each new widget lays the window out again); another picture,
// or another icon, it shows.
TEST_F(ControlsTest, PicturesAreDecodedAndBuiltOnceWhileTheyStayTheSame) {
    // The process id keeps concurrent test runs from sharing one resource file.
    const std::string name = "test-picture-" + std::to_string(getpid()) + ".png";
    // Its destructor deletes the file when the test leaves scope, even after a failed ASSERT
    // returns early.
    struct Removed {
        std::filesystem::path file;
        ~Removed() { std::filesystem::remove(file); }
    } resource{Paths::resource(name)};
    auto write = [&](int width, int height) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
        gdk_pixbuf_fill(pixbuf, 0x00ff00ff);
        ASSERT_TRUE(gdk_pixbuf_save(pixbuf, resource.file.c_str(), "png", nullptr, nullptr));
        g_object_unref(pixbuf);
    };
    write(3, 2);
    auto first = Image::imageNamed(name);
    ASSERT_TRUE(first);
    // While the file is unchanged, imageNamed returns the same object, not a new decode.
    EXPECT_EQ(Image::imageNamed(name), first);
    // Rewriting the file at 40 by 30 makes the next lookup decode it again with the new size.
    write(40, 30);
    auto changed = Image::imageNamed(name);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->size(), (Size{40, 30}));

    Button button(Button::Type::Custom, {0, 0, 40, 30});
    ImageView view({0, 0, 40, 30});
    // The button's child is the widget drawing its picture; a new child means the picture was
    // built again.
    auto child = [&] { return gtk_button_get_child(GTK_BUTTON(button.contentWidget())); };
    struct Step {
        std::shared_ptr<Image> picture;
        bool built;
    };
    // The second lookup returns the cached changed picture, so nothing is rebuilt; the same icon
    // name and size again also builds nothing, while a new size or name does.
    const Step steps[] = {
        {changed, true},
        {Image::imageNamed(name), false},
        {first, true},
        {Image::iconNamed("go-next-symbolic"), true},
        {Image::iconNamed("go-next-symbolic"), false},
        {Image::iconNamed("go-next-symbolic", 24), true},
        {Image::iconNamed("go-previous-symbolic", 24), true},
    };
    // Each step compares the widgets before and after setting the picture, for both the button and
    // the image view.
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        GtkWidget* drawn = child();
        GtkWidget* shown = view.contentWidget();
        button.setImage(steps[i].picture);
        view.setImage(steps[i].picture);
        EXPECT_EQ(child() != drawn, steps[i].built) << "button, step " << i;
        EXPECT_EQ(view.contentWidget() != shown, steps[i].built) << "image view, step " << i;
    }
}

// The string is read back through GDK's own clipboard, not the Pasteboard, to show it reached the
// desktop clipboard.
TEST_F(ControlsTest, PasteboardWritesTheDesktopClipboard) {
    Pasteboard& board = Pasteboard::generalPasteboard();
    board.setString("http://127.0.0.1/copied");
    EXPECT_EQ(board.string(), "http://127.0.0.1/copied");
    std::string read;
    bool done = false;
    // Passed as callback user data; it stays valid because the test waits below until the callback
    // has run.
    std::pair<std::string*, bool*> out{&read, &done};
    gdk_clipboard_read_text_async(gdk_display_get_clipboard(gdk_display_get_default()), nullptr,
                                  +[](GObject* source, GAsyncResult* result, gpointer data) {
                                      auto* out = static_cast<std::pair<std::string*, bool*>*>(data);
                                      // A failed read gives null text, which is recorded as an
                                      // empty string.
                                      char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
                                      *out->first = text ? text : "";
                                      g_free(text);
                                      *out->second = true;
                                  },
                                  &out);
    // Polls until the asynchronous read's callback has set done.
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(read, "http://127.0.0.1/copied");
}

}  // namespace
}  // namespace quiven
