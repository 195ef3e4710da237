#include "AlertView.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Popover.h"
#include "platform/ui/Styling.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace quiven {

namespace {
// Never destroyed: an alert up at exit must not free its widgets after GTK is gone.
std::vector<std::shared_ptr<AlertView>>& visible() {
    static auto* alerts = new std::vector<std::shared_ptr<AlertView>>();
    return *alerts;
}
// Shown while alerts are held: kept alive until they show or are dismissed.
std::vector<std::shared_ptr<AlertView>>& waiting() {
    static auto* alerts = new std::vector<std::shared_ptr<AlertView>>();
    return *alerts;
}
bool g_held = false;
constexpr double kCardWidth = 300;
constexpr double kMargin = 16;

const char* kCss =
    ".quiven-alert-card { background: @window_bg_color; border-radius: 12px; "
    "box-shadow: 0 2px 12px rgba(0,0,0,0.4); }"
    ".quiven-alert-card .quiven-alert-title { font-weight: bold; font-size: 1.1em; }";

void installStyle() { styling::installDisplayStyle(kCss); }

GtkWidget* wrappedLabel(const std::string& text) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 30);
    gtk_widget_set_visible(label, !text.empty());
    return label;
}
}  // namespace

struct AlertSignals {
    static void clicked(GtkButton* button, gpointer data) {
        auto* self = static_cast<AlertView*>(data);
        long index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "quiven-index"));
        self->answer(index);
    }
    static gboolean key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) {
        auto* self = static_cast<AlertView*>(data);
        if (keyval != GDK_KEY_Escape) return FALSE;
        // Escape is the cancel button; an alert without one closes as no button (index -1, no click).
        if (self->cancelIndex_ >= 0)
            self->answer(self->cancelIndex_);
        else
            self->dismiss(-1);
        return TRUE;
    }
    // An alert shown inside a popover loses its place when the popover goes (an action sheet's row that brings an
    // alert is run before its popover is dismissed): it moves to the window, where it can still be answered.
    static void rootChanged(GtkWidget* cover, GParamSpec*, gpointer data) {
        auto* self = static_cast<AlertView*>(data);
        if (!self->visible_ || gtk_widget_get_root(cover)) return;
        // Not from inside the removal.
        auto weak = new std::weak_ptr<AlertView>(self->weak_from_this());
        g_idle_add_once([](gpointer data) {
            std::unique_ptr<std::weak_ptr<AlertView>> weak(static_cast<std::weak_ptr<AlertView>*>(data));
            if (auto alert = weak->lock()) alert->moveToWindow();
        }, weak);
    }
};

AlertView::AlertView(const std::string& title, const std::string& message, AlertViewDelegate* delegate,
                     const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles)
    : title_(title), message_(message), delegate_(delegate) {
    if (!cancelButtonTitle.empty()) cancelIndex_ = addButtonWithTitle(cancelButtonTitle);
    for (const auto& t : otherButtonTitles) addButtonWithTitle(t);
}

AlertView::~AlertView() { teardown(); }

void AlertView::setTitle(const std::string& title) {
    title_ = title;
    if (titleLabel_) {
        gtk_label_set_text(GTK_LABEL(titleLabel_), title.c_str());
        gtk_widget_set_visible(titleLabel_, !title.empty());
    }
}

void AlertView::setMessage(const std::string& message) {
    message_ = message;
    if (messageLabel_) {
        gtk_label_set_text(GTK_LABEL(messageLabel_), message.c_str());
        gtk_widget_set_visible(messageLabel_, !message.empty());
    }
}

long AlertView::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    return static_cast<long>(buttons_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(long index) const {
    return index >= 0 && index < numberOfButtons() ? buttons_[static_cast<std::size_t>(index)] : std::string();
}

long AlertView::firstOtherButtonIndex() const {
    for (long i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_) return i;
    return -1;
}

GtkWidget* AlertView::nativeButtonAtIndex(long index) const {
    return index >= 0 && static_cast<std::size_t>(index) < nativeButtons_.size()
               ? nativeButtons_[static_cast<std::size_t>(index)]
               : nullptr;
}

void AlertView::setTextField(std::shared_ptr<TextField> field) {
    textField_ = std::move(field);
    if (textField_ && textField_->frame().width <= 0) textField_->setFrame({0, 0, 245, 30});
}

// The card is a native column (texts, the field, the buttons) measured for its width, centred on a cover that
// fills the window and follows its size.
void AlertView::build(Window& window, View& host) {
    installStyle();
    Rect bounds = host.bounds();
    double width = std::min(kCardWidth, std::max(120.0, bounds.width - 2 * kMargin));

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_add_css_class(column, "quiven-alert-card");
    titleLabel_ = wrappedLabel(title_);
    gtk_widget_add_css_class(titleLabel_, "quiven-alert-title");
    gtk_widget_set_margin_top(titleLabel_, 18);
    gtk_widget_set_margin_start(titleLabel_, 16);
    gtk_widget_set_margin_end(titleLabel_, 16);
    gtk_box_append(GTK_BOX(column), titleLabel_);
    messageLabel_ = wrappedLabel(message_);
    gtk_widget_set_margin_start(messageLabel_, 16);
    gtk_widget_set_margin_end(messageLabel_, 16);
    if (title_.empty()) gtk_widget_set_margin_top(messageLabel_, 18);
    gtk_box_append(GTK_BOX(column), messageLabel_);
    if (textField_) {
        textField_->removeFromSuperview();
        GtkWidget* field = textField_->widget();
        gtk_widget_set_halign(field, GTK_ALIGN_CENTER);
        gtk_box_append(GTK_BOX(column), field);
    }
    if (accessoryView_) {
        accessoryView_->removeFromSuperview();
        GtkWidget* accessory = accessoryView_->widget();
        Rect frame = accessoryView_->frame();
        gtk_widget_set_size_request(accessory, static_cast<int>(frame.width), static_cast<int>(frame.height));
        gtk_widget_set_halign(accessory, GTK_ALIGN_CENTER);
        gtk_box_append(GTK_BOX(column), accessory);
    }

    // Two buttons side by side (cancel on the left), more in a column with cancel last.
    bool row = numberOfButtons() == 2;
    GtkWidget* buttons = gtk_box_new(row ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL, 6);
    gtk_box_set_homogeneous(GTK_BOX(buttons), row);
    gtk_widget_set_margin_top(buttons, 8);
    gtk_widget_set_margin_bottom(buttons, 12);
    gtk_widget_set_margin_start(buttons, 12);
    gtk_widget_set_margin_end(buttons, 12);
    std::vector<long> order;
    for (long i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_) order.push_back(i);
    if (cancelIndex_ >= 0) order.insert(row ? order.begin() : order.end(), cancelIndex_);
    nativeButtons_.assign(static_cast<std::size_t>(numberOfButtons()), nullptr);
    for (long i : order) {
        GtkWidget* button = gtk_button_new_with_label(buttons_[static_cast<std::size_t>(i)].c_str());
        g_object_set_data(G_OBJECT(button), "quiven-index", GINT_TO_POINTER(static_cast<int>(i)));
        g_signal_connect(button, "clicked", G_CALLBACK(AlertSignals::clicked), this);
        gtk_widget_set_hexpand(button, TRUE);
        gtk_box_append(GTK_BOX(buttons), button);
        nativeButtons_[static_cast<std::size_t>(i)] = button;
    }
    gtk_box_append(GTK_BOX(column), buttons);

    int minimum = 0, natural = 0;
    gtk_widget_measure(column, GTK_ORIENTATION_VERTICAL, static_cast<int>(width), &minimum, &natural, nullptr, nullptr);
    double height = std::max(natural, minimum);

    cover_ = std::make_shared<View>(bounds);
    cover_->setAutoresizingMask(View::FlexibleSize);
    cover_->setBackgroundColor(Color::gray(0, 0.4));
    card_ = View::adoptNative(column, {(bounds.width - width) / 2, std::max(0.0, (bounds.height - height) / 2), width,
                                       height});
    card_->setAutoresizingMask(View::FlexibleLeftMargin | View::FlexibleRightMargin | View::FlexibleTopMargin |
                               View::FlexibleBottomMargin);
    cover_->addSubview(card_);

    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(AlertSignals::key), this);
    gtk_widget_add_controller(cover_->widget(), keys);

    // (An alert moved out of a popover keeps the focus it found when first shown.)
    GtkWidget* native = window.nativeWindow();
    if (!previousFocus_) {
        previousFocus_ = native ? gtk_window_get_focus(GTK_WINDOW(native)) : nullptr;
        if (previousFocus_)
            g_object_add_weak_pointer(G_OBJECT(previousFocus_), reinterpret_cast<gpointer*>(&previousFocus_));
    }
    host.addSubview(cover_);
    if (&host != &window) g_signal_connect(cover_->widget(), "notify::root", G_CALLBACK(AlertSignals::rootChanged), this);

    // The keyboard goes to the alert: its field, else the default button (the first other one when there is a
    // cancel button, as the platform's bold button).
    if (textField_) {
        textField_->becomeFirstResponder();
    } else {
        long first = firstOtherButtonIndex();
        GtkWidget* focus = nativeButtonAtIndex(first >= 0 ? first : cancelIndex_);
        if (focus) {
            gtk_widget_add_css_class(focus, "suggested-action");
            gtk_widget_grab_focus(focus);
        }
    }
}

void AlertView::show() {
    if (visible_) return;
    if (g_held) {
        auto self = shared_from_this();
        if (std::find(waiting().begin(), waiting().end(), self) == waiting().end()) {
            waiting().push_back(self);
            LogDebugf("Alert held until the hold ends: %s", title_.c_str());
        }
        return;
    }
    if (delegate_) delegate_->willPresentAlertView(*this);
    Window* window = Application::sharedApplication().keyWindowOrFirst();
    // A popover floats above its window and holds the pointer: an alert that came up with one shows inside it.
    View* host = window;
    if (Popover* popover = Popover::visiblePopover(); popover && popover->contentViewController() &&
                                                      popover->contentViewController()->isViewLoaded())
        host = popover->contentViewController()->view().get();
    if (window && host) build(*window, *host);
    visible_ = true;
    visible().push_back(shared_from_this());
    if (delegate_) delegate_->didPresentAlertView(*this);
}

void AlertView::moveToWindow() {
    if (!visible_ || !cover_ || gtk_widget_get_root(cover_->widget())) return;
    Window* window = Application::sharedApplication().keyWindowOrFirst();
    removeViews();
    if (window) build(*window, *window);
}

void AlertView::teardown() {
    // The focus goes back where it was found, unless it has left the alert meanwhile: another alert, shown from one of
    // this one's buttons, has the keyboard.
    GtkRoot* root = cover_ ? gtk_widget_get_root(cover_->widget()) : nullptr;
    GtkWidget* now = root ? gtk_root_get_focus(root) : nullptr;
    const bool inAlert = !now || gtk_widget_is_ancestor(now, cover_->widget());
    removeViews();
    if (previousFocus_) {
        GtkWidget* focus = previousFocus_;
        g_object_remove_weak_pointer(G_OBJECT(focus), reinterpret_cast<gpointer*>(&previousFocus_));
        previousFocus_ = nullptr;
        if (inAlert && gtk_widget_get_root(focus) && gtk_widget_is_visible(focus)) gtk_widget_grab_focus(focus);
    }
    visible_ = false;
}

void AlertView::removeViews() {
    for (GtkWidget* b : nativeButtons_)
        if (b) g_signal_handlers_disconnect_by_data(b, this);
    nativeButtons_.clear();
    if (textField_) {
        textField_->resignFirstResponder();
        if (GtkWidget* w = textField_->widget(); w && gtk_widget_get_parent(w))
            gtk_box_remove(GTK_BOX(gtk_widget_get_parent(w)), w);
    }
    if (accessoryView_)
        if (GtkWidget* w = accessoryView_->widget(); w && gtk_widget_get_parent(w))
            gtk_box_remove(GTK_BOX(gtk_widget_get_parent(w)), w);
    titleLabel_ = messageLabel_ = nullptr;
    if (cover_) {
        g_signal_handlers_disconnect_by_data(cover_->widget(), this);
        cover_->removeFromSuperview();
        cover_.reset();
    }
    card_.reset();
}

void AlertView::dismissWithClickedButtonIndex(long index, bool) { dismiss(index); }

void AlertView::dismiss(long index) {
    if (!visible_) {
        auto it = std::find_if(waiting().begin(), waiting().end(), [this](const auto& a) { return a.get() == this; });
        if (it == waiting().end()) return;
        auto keep = *it;
        waiting().erase(it);
        if (delegate_) delegate_->willDismissWithButtonIndex(*this, index);
        if (delegate_) delegate_->didDismissWithButtonIndex(*this, index);
        return;
    }
    auto keep = shared_from_this();
    if (delegate_) delegate_->willDismissWithButtonIndex(*this, index);
    // The button that was clicked is inside what goes: it is removed after its own signal returns.
    if (cover_) {
        auto cover = cover_;
        g_idle_add_once([](gpointer data) { delete static_cast<std::shared_ptr<View>*>(data); },
                        new std::shared_ptr<View>(cover));
    }
    teardown();
    std::erase(visible(), keep);
    if (delegate_) delegate_->didDismissWithButtonIndex(*this, index);
}

void AlertView::answer(long index) {
    if (!visible_) return;
    auto keep = shared_from_this();
    if (delegate_ && index >= 0) delegate_->clickedButtonAtIndex(*this, index);
    dismiss(index);  // unless the delegate dismissed it already
}

void AlertView::clickButtonAtIndex(long index) {
    if (index < 0 || index >= numberOfButtons()) return;
    answer(index);
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return visible(); }

void AlertView::setHeld(bool held) {
    g_held = held;
    if (held) return;
    for (const auto& alert : std::exchange(waiting(), {})) alert->show();
}

}  // namespace quiven
