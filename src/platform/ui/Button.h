#pragma once
// A push button with a title and/or an image. A click sends its touch-up-inside actions; a press held for a moment
// runs the long-press action instead, when there is one (the release that ends the hold taps nothing). A button
// that taps on press sends them as a mouse's button goes down.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

namespace quiven {

class Image;

class Button : public Control {
public:
    // Custom: no frame, only the title or image. RoundedRect: the toolkit's ordinary button. The others show a
    // fitting icon of the theme.
    enum class Type { Custom, RoundedRect, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

    explicit Button(Type type = Type::RoundedRect, Rect frame = {});
    static std::shared_ptr<Button> buttonWithType(Type type) { return std::make_shared<Button>(type); }

    Type buttonType() const { return type_; }
    // The title shown (normal state), and the one shown while selected if set.
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    const std::string& selectedTitle() const { return selectedTitle_; }
    void setSelectedTitle(const std::string& title);
    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    // The picture shown instead while the button is held down (drawn pictures only).
    std::shared_ptr<Image> pressedImage() const { return pressedImage_; }
    void setPressedImage(std::shared_ptr<Image> image);
    std::optional<Color> titleColor() const { return titleColor_; }
    void setTitleColor(std::optional<Color> color);
    Font font() const { return font_; }
    void setFont(Font font);
    void setSelected(bool selected) override;

    // What a click does.
    void tap() { sendActionsForControlEvents(TouchUpInside); }

    // The action of a held press (null: a held press is an ordinary click).
    void setLongPressAction(std::function<void(Button&)> action);
    bool hasLongPressAction() const { return static_cast<bool>(longPress_); }
    // What a held press does.
    void longPress();

private:
    void rebuild();
    std::function<void(Button&)> longPress_;
    bool longPressWatched_ = false;
    Type type_;
    std::string title_;
    std::string selectedTitle_;
    std::shared_ptr<Image> image_;
    std::shared_ptr<Image> pressedImage_;
    std::optional<Color> titleColor_;
    Font font_;
};

}  // namespace quiven
