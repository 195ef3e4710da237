#pragma once
// A button that knows the table row it belongs to (a row's close or delete button).

#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"

namespace quiven {

class NumberedButton : public Button {
public:
    using Button::Button;
    IndexPath indexPath() const { return indexPath_; }
    void setIndexPath(IndexPath indexPath) { indexPath_ = indexPath; }

private:
    IndexPath indexPath_;
};

}  // namespace quiven
