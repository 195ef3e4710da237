#include "TableViewCell.h"

#include "platform/ui/View.h"

namespace quiven {

TableViewCell::TableViewCell(Style style, const std::string& reuseIdentifier)
    : style_(style), reuseIdentifier_(reuseIdentifier) {}

TableViewCell::~TableViewCell() = default;

std::shared_ptr<View> TableViewCell::contentView() {
    if (!contentView_) contentView_ = std::make_shared<View>(Rect{0, 0, 320, 44});
    return contentView_;
}

}  // namespace quiven
