#include "shell/DescriptionCell.h"

#include "platform/ui/Label.h"

namespace quiven {

DescriptionCell::DescriptionCell(const std::string& reuseIdentifier) : TableViewCell(Style::Default, reuseIdentifier) {
    auto label = std::make_shared<Label>(Rect{5, 0, 290, 35});
    label->setBackgroundColor(Color::clear());
    label->setTextColor(Color::gray(0.5));
    label->setNumberOfLines(2);
    label->setFont(Font::systemFontOfSize(10));
    setDesc(label);
}

void DescriptionCell::setDesc(std::shared_ptr<Label> label) {
    if (desc_) desc_->removeFromSuperview();
    desc_ = std::move(label);
    if (desc_) contentView()->addSubview(desc_);
}

}  // namespace quiven
