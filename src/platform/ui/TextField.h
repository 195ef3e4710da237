#pragma once
// A one-line text entry. Setting the text in code sends nothing; typing asks the delegate, changes the text and
// sends editing-changed; Return asks textFieldShouldReturn and sends editing-did-end-on-exit (and, when something
// listens for it, ends editing); Escape sends editing-did-cancel when something listens for it (which decides what
// ends). Editing begins with the focus (or becomeFirstResponder) and ends with its loss.
// Ranges are in characters.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

namespace quiven {

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    virtual bool textFieldShouldChangeCharactersInRange(TextField&, std::size_t /*location*/, std::size_t /*length*/,
                                                        const std::string& /*replacement*/) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

class TextField : public Control {
public:
    enum class BorderStyle { None, Line, Bezel, RoundedRect };
    enum class ClearButtonMode { Never, WhileEditing, UnlessEditing, Always };
    enum class KeyboardType { Default, URL, Email, Number };
    enum class ReturnKeyType { Default, Go, Search, Done, Next };
    enum class Autocapitalization { None, Words, Sentences, All };

    explicit TextField(Rect frame = {});
    ~TextField() override;

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& placeholder);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    TextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }

    BorderStyle borderStyle() const { return border_; }
    void setBorderStyle(BorderStyle style);
    ClearButtonMode clearButtonMode() const { return clearMode_; }
    void setClearButtonMode(ClearButtonMode mode);
    KeyboardType keyboardType() const { return keyboard_; }
    void setKeyboardType(KeyboardType type);
    ReturnKeyType returnKeyType() const { return returnKey_; }
    void setReturnKeyType(ReturnKeyType type) { returnKey_ = type; }
    bool autocorrection() const { return autocorrection_; }
    void setAutocorrection(bool on);
    Autocapitalization autocapitalization() const { return autocap_; }
    void setAutocapitalization(Autocapitalization mode);
    Font font() const { return font_; }
    void setFont(Font font);
    std::optional<Color> textColor() const { return textColor_; }
    void setTextColor(std::optional<Color> color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    void setEnabled(bool enabled) override;

    bool isEditing() const { return editing_; }
    bool becomeFirstResponder();
    bool resignFirstResponder();

    // What the keyboard does: insert at the cursor (as typed), Return, Escape, and the clear button.
    void typeText(const std::string& text);
    void pressReturn();
    void pressEscape();
    void clear();
    // The cursor position in characters; moving it to 0 shows the text's start in a field too narrow for all of it.
    std::size_t cursorPosition() const;
    void setCursorPosition(std::size_t position);
    // Selects the whole text (what is typed next replaces it).
    void selectAll();
    // The selected characters (empty when none are).
    std::pair<std::size_t, std::size_t> selectedRange() const;
    // Room kept free of text at the field's ends (for views laid over them).
    void setTextInsets(double left, double right);
    // Where the text area lies in the window, as the toolkit placed it (nullopt while not shown).
    std::optional<Rect> textAreaInWindow() const;

private:
    friend struct TextFieldSignals;
    void restyle();
    void updateInputHints();
    void updateClearButton();

    std::string text_;
    std::string placeholder_;
    bool secure_ = false;
    TextFieldDelegate* delegate_ = nullptr;
    BorderStyle border_ = BorderStyle::None;
    ClearButtonMode clearMode_ = ClearButtonMode::Never;
    KeyboardType keyboard_ = KeyboardType::Default;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    bool autocorrection_ = true;
    Autocapitalization autocap_ = Autocapitalization::Sentences;
    Font font_;
    std::optional<Color> textColor_;
    TextAlignment alignment_ = TextAlignment::Left;
    bool editing_ = false;
    bool settingInCode_ = false;
    bool resigning_ = false;
};

}  // namespace quiven
