#pragma once
// Read-only text.

#include <optional>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace quiven {

class Label : public View {
public:
    explicit Label(Rect frame = {}, const std::string& text = {});

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    Font font() const { return font_; }
    void setFont(Font font);
    std::optional<Color> textColor() const { return textColor_; }
    void setTextColor(std::optional<Color> color);
    // The colour of a shadow one point above the text; none by default.
    std::optional<Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    // 1: one line, cut with an ellipsis; 0: as many lines as the text needs.
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int lines);

    // The size the text takes on one line in the font.
    static Size sizeOfText(const std::string& text, Font font);
    // The height a label of any number of lines takes to show the text in the font within the width.
    static double heightOfText(const std::string& text, Font font, double width);

private:
    void restyle();
    std::string text_;
    Font font_;
    std::optional<Color> textColor_;
    std::optional<Color> shadowColor_;
    void* shadowStyle_ = nullptr;  // GtkCssProvider
    TextAlignment alignment_ = TextAlignment::Left;
    int lines_ = 1;
};

}  // namespace quiven
