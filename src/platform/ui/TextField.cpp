#include "TextField.h"

#include "platform/ui/Styling.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace quiven {

namespace {
GtkEntry* entryOf(const TextField& field) { return GTK_ENTRY(field.contentWidget()); }
GtkEditable* textOf(const TextField& field) { return gtk_editable_get_delegate(GTK_EDITABLE(field.contentWidget())); }
}  // namespace

struct TextFieldSignals {
    static void changed(GtkEditable* editable, gpointer data) {
        auto* self = static_cast<TextField*>(data);
        if (self->settingInCode_) return;
        self->text_ = gtk_editable_get_text(editable);
        self->sendActionsForControlEvents(Control::EditingChanged);
    }
    static void insertText(GtkEditable* editable, const char* text, int length, int* position, gpointer data) {
        auto* self = static_cast<TextField*>(data);
        if (self->settingInCode_ || !self->delegate_) return;
        std::string replacement = length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(length));
        if (!self->delegate_->textFieldShouldChangeCharactersInRange(*self, static_cast<std::size_t>(*position), 0, replacement))
            g_signal_stop_emission_by_name(editable, "insert-text");
    }
    static void deleteText(GtkEditable* editable, int start, int end, gpointer data) {
        auto* self = static_cast<TextField*>(data);
        if (self->settingInCode_ || !self->delegate_) return;
        if (end < 0) end = static_cast<int>(g_utf8_strlen(gtk_editable_get_text(editable), -1));
        if (!self->delegate_->textFieldShouldChangeCharactersInRange(*self, static_cast<std::size_t>(start),
                                                                    static_cast<std::size_t>(end - start), ""))
            g_signal_stop_emission_by_name(editable, "delete-text");
    }
    static void activate(GtkEntry*, gpointer data) {
        auto* self = static_cast<TextField*>(data);
        std::shared_ptr<View> keep = self->weak_from_this().lock();  // an action may release the field
        if (self->delegate_) self->delegate_->textFieldShouldReturn(*self);
        if (self->actionCount(Control::EditingDidEndOnExit) > 0) {
            self->sendActionsForControlEvents(Control::EditingDidEndOnExit);
            self->resignFirstResponder();
        }
    }
    static void iconReleased(GtkEntry*, GtkEntryIconPosition, gpointer data) { static_cast<TextField*>(data)->clear(); }
    static gboolean keyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
        auto* self = static_cast<TextField*>(data);
        if (keyval != GDK_KEY_Escape || (state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SHIFT_MASK))) return FALSE;
        if (self->actionCount(Control::EditingDidCancel) == 0) return FALSE;
        self->pressEscape();
        return TRUE;
    }
    static void focusEnter(GtkEventControllerFocus*, gpointer data) { static_cast<TextField*>(data)->becomeFirstResponder(); }
    static void focusLeave(GtkEventControllerFocus*, gpointer data) {
        auto* self = static_cast<TextField*>(data);
        // The keyboard going to another window ends no editing: the field is still its window's focus, and has the
        // keyboard again when the window comes back.
        GtkRoot* root = gtk_widget_get_root(self->contentWidget());
        GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
        if (focus && (focus == self->contentWidget() || gtk_widget_is_ancestor(focus, self->contentWidget()))) return;
        if (!self->resigning_) self->resignFirstResponder();
    }
};

TextField::TextField(Rect frame) : Control(frame) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_has_frame(GTK_ENTRY(entry), FALSE);
    setContentWidget(entry);
    GtkEditable* text = textOf(*this);
    g_signal_connect(entry, "changed", G_CALLBACK(TextFieldSignals::changed), this);
    g_signal_connect(text, "insert-text", G_CALLBACK(TextFieldSignals::insertText), this);
    g_signal_connect(text, "delete-text", G_CALLBACK(TextFieldSignals::deleteText), this);
    g_signal_connect(entry, "activate", G_CALLBACK(TextFieldSignals::activate), this);
    g_signal_connect(entry, "icon-release", G_CALLBACK(TextFieldSignals::iconReleased), this);
    GtkEventController* focus = gtk_event_controller_focus_new();
    g_signal_connect(focus, "enter", G_CALLBACK(TextFieldSignals::focusEnter), this);
    g_signal_connect(focus, "leave", G_CALLBACK(TextFieldSignals::focusLeave), this);
    gtk_widget_add_controller(entry, focus);
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(TextFieldSignals::keyPressed), this);
    gtk_widget_add_controller(entry, keys);
    updateInputHints();
}

TextField::~TextField() {
    // The entry may outlive this object for a moment (and lose the focus while it goes): no more calls into it.
    GtkWidget* entry = contentWidget();
    g_signal_handlers_disconnect_by_data(textOf(*this), this);
    g_signal_handlers_disconnect_by_data(entry, this);
    GListModel* controllers = gtk_widget_observe_controllers(entry);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        GObject* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        g_signal_handlers_disconnect_by_data(c, this);
        g_object_unref(c);
    }
    g_object_unref(controllers);
}

void TextField::setText(const std::string& text) {
    text_ = text;
    settingInCode_ = true;
    gtk_editable_set_text(GTK_EDITABLE(contentWidget()), text.c_str());
    gtk_editable_set_position(GTK_EDITABLE(contentWidget()), -1);  // typing goes on at the end
    settingInCode_ = false;
}

void TextField::setPlaceholder(const std::string& placeholder) {
    placeholder_ = placeholder;
    gtk_entry_set_placeholder_text(entryOf(*this), placeholder.c_str());
}

void TextField::setSecureTextEntry(bool secure) {
    secure_ = secure;
    gtk_entry_set_visibility(entryOf(*this), !secure);
    updateInputHints();
}

// A line is a thin outline around an unfilled field (the theme's frame fills it).
void TextField::setBorderStyle(BorderStyle style) {
    border_ = style;
    GtkWidget* entry = contentWidget();
    gtk_entry_set_has_frame(GTK_ENTRY(entry), style != BorderStyle::None);
    if (style == BorderStyle::Line) {
        styling::installDisplayStyle(
            "entry.quiven-line { background: none; box-shadow: inset 0 0 0 1px alpha(currentColor, 0.25); }\n"
            "entry.quiven-line:focus-within { outline: none; box-shadow: inset 0 0 0 1px @accent_color; }\n");
        gtk_widget_add_css_class(entry, "quiven-line");
    } else {
        gtk_widget_remove_css_class(entry, "quiven-line");
    }
}

void TextField::setClearButtonMode(ClearButtonMode mode) {
    clearMode_ = mode;
    updateClearButton();
}

void TextField::updateClearButton() {
    bool shown = clearMode_ == ClearButtonMode::Always || (clearMode_ == ClearButtonMode::WhileEditing && editing_) ||
                 (clearMode_ == ClearButtonMode::UnlessEditing && !editing_);
    gtk_entry_set_icon_from_icon_name(entryOf(*this), GTK_ENTRY_ICON_SECONDARY, shown ? "edit-clear-symbolic" : nullptr);
}

void TextField::setKeyboardType(KeyboardType type) {
    keyboard_ = type;
    updateInputHints();
}

void TextField::setAutocorrection(bool on) {
    autocorrection_ = on;
    updateInputHints();
}

void TextField::setAutocapitalization(Autocapitalization mode) {
    autocap_ = mode;
    updateInputHints();
}

void TextField::updateInputHints() {
    GtkInputPurpose purpose = secure_                            ? GTK_INPUT_PURPOSE_PASSWORD
                              : keyboard_ == KeyboardType::URL   ? GTK_INPUT_PURPOSE_URL
                              : keyboard_ == KeyboardType::Email ? GTK_INPUT_PURPOSE_EMAIL
                              : keyboard_ == KeyboardType::Number ? GTK_INPUT_PURPOSE_NUMBER
                                                                  : GTK_INPUT_PURPOSE_FREE_FORM;
    unsigned hints = GTK_INPUT_HINT_NONE;
    hints |= autocorrection_ ? GTK_INPUT_HINT_SPELLCHECK : GTK_INPUT_HINT_NO_SPELLCHECK;
    if (autocap_ == Autocapitalization::Sentences) hints |= GTK_INPUT_HINT_UPPERCASE_SENTENCES;
    if (autocap_ == Autocapitalization::Words) hints |= GTK_INPUT_HINT_UPPERCASE_WORDS;
    if (autocap_ == Autocapitalization::All) hints |= GTK_INPUT_HINT_UPPERCASE_CHARS;
    gtk_entry_set_input_purpose(entryOf(*this), purpose);
    gtk_entry_set_input_hints(entryOf(*this), static_cast<GtkInputHints>(hints));
}

void TextField::setFont(Font font) {
    font_ = font;
    restyle();
}

void TextField::setTextColor(std::optional<Color> color) {
    textColor_ = color;
    restyle();
}

void TextField::restyle() {
    PangoAttrList* list = styling::attributes(font_, textColor_);
    gtk_entry_set_attributes(entryOf(*this), list);
    pango_attr_list_unref(list);
}

void TextField::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    gtk_entry_set_alignment(entryOf(*this), styling::xalign(alignment));
}

void TextField::setEnabled(bool enabled) {
    if (!enabled) resignFirstResponder();
    Control::setEnabled(enabled);
}

bool TextField::becomeFirstResponder() {
    if (editing_) {
        // Asked again once the field is in its window: a first ask before that could not give it the keyboard.
        GtkRoot* root = gtk_widget_get_root(contentWidget());
        GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
        if (root && !(focus && (focus == contentWidget() || gtk_widget_is_ancestor(focus, contentWidget()))))
            gtk_widget_grab_focus(contentWidget());
        return true;
    }
    if (!isEnabled()) return false;
    if (delegate_ && !delegate_->textFieldShouldBeginEditing(*this)) return false;
    editing_ = true;
    gtk_widget_grab_focus(contentWidget());
    updateClearButton();
    if (delegate_) delegate_->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(EditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!editing_) return true;
    if (delegate_ && !delegate_->textFieldShouldEndEditing(*this)) return false;
    editing_ = false;
    resigning_ = true;
    if (GtkRoot* root = gtk_widget_get_root(contentWidget())) {
        GtkWidget* focus = gtk_root_get_focus(root);
        if (focus && gtk_widget_is_ancestor(focus, contentWidget())) gtk_root_set_focus(root, nullptr);
    }
    resigning_ = false;
    updateClearButton();
    if (delegate_) delegate_->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(EditingDidEnd);
    return true;
}

void TextField::typeText(const std::string& text) {
    if (!becomeFirstResponder()) return;
    GtkEditable* editable = GTK_EDITABLE(contentWidget());
    int position = gtk_editable_get_position(editable);
    gtk_editable_insert_text(editable, text.c_str(), -1, &position);
    gtk_editable_set_position(editable, position);
}

void TextField::pressReturn() { g_signal_emit_by_name(contentWidget(), "activate"); }

void TextField::pressEscape() {
    std::shared_ptr<View> keep = weak_from_this().lock();  // an action may release the field
    sendActionsForControlEvents(EditingDidCancel);
}

void TextField::clear() {
    if (delegate_ && !delegate_->textFieldShouldClear(*this)) return;
    setText("");
    sendActionsForControlEvents(EditingChanged);
}

std::size_t TextField::cursorPosition() const {
    return static_cast<std::size_t>(gtk_editable_get_position(GTK_EDITABLE(contentWidget())));
}

void TextField::setCursorPosition(std::size_t position) {
    gtk_editable_set_position(GTK_EDITABLE(contentWidget()), static_cast<int>(position));
}

void TextField::selectAll() { gtk_editable_select_region(GTK_EDITABLE(contentWidget()), 0, -1); }

std::pair<std::size_t, std::size_t> TextField::selectedRange() const {
    int start = 0, end = 0;
    if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(contentWidget()), &start, &end)) return {0, 0};
    return {static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
}

void TextField::setTextInsets(double left, double right) {
    GtkWidget* text = GTK_WIDGET(textOf(*this));
    gtk_widget_set_margin_start(text, std::max(0, static_cast<int>(left)));
    gtk_widget_set_margin_end(text, std::max(0, static_cast<int>(right)));
}

std::optional<Rect> TextField::textAreaInWindow() const {
    Window* root = window();
    GtkWidget* text = GTK_WIDGET(textOf(*this));
    if (!root || !gtk_widget_is_drawable(text)) return std::nullopt;
    graphene_rect_t b;
    if (!gtk_widget_compute_bounds(text, root->widget(), &b)) return std::nullopt;
    return Rect{b.origin.x, b.origin.y, b.size.width, b.size.height};
}

}  // namespace quiven
