#pragma once
// A table row with a small grey explanation of up to two lines.

#include <memory>

#include "platform/ui/TableViewCell.h"

namespace quiven {

class Label;

class DescriptionCell : public TableViewCell {
public:
    explicit DescriptionCell(const std::string& reuseIdentifier = {});

    std::shared_ptr<Label> desc() const { return desc_; }
    void setDesc(std::shared_ptr<Label> label);

private:
    std::shared_ptr<Label> desc_;
};

}  // namespace quiven
