#pragma once
// The tablet address field: with an address-bar button function set ("ABF"), its text leaves room at the left
// for the home button.

#include "platform/ui/TextField.h"

namespace quiven {

class UITextFieldIndent : public TextField {
public:
    using TextField::TextField;
    Rect textRectForBounds(Rect bounds) const;
    // The text keeps to textRectForBounds (asked again whenever the size or the button's function changes).
    void layoutSubviews() override;
};

}  // namespace quiven
