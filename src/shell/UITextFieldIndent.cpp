#include "shell/UITextFieldIndent.h"

#include "common/QuivenStrings.h"
#include "platform/foundation/UserDefaults.h"

namespace quiven {

Rect UITextFieldIndent::textRectForBounds(Rect bounds) const {
    if (UserDefaults::standardUserDefaults().integerForKey(kSTR_ADDRESSBAR_BUTTON_FUNCTION) == 0) return bounds;
    return {bounds.x + 33, bounds.y, bounds.width - 56, bounds.height};
}

void UITextFieldIndent::layoutSubviews() {
    Rect b = bounds();
    Rect text = textRectForBounds(b);
    setTextInsets(text.x - b.x, b.maxX() - text.maxX());
}

}  // namespace quiven
