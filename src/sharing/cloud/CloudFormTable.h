#pragma once
// The grouped table both cloud-storage screens are: a column 320 points wide, with a header, one section (an
// optional header picture, a card of rows each holding a label and a text field, an optional footer) and a footer
// under it. It scrolls when the window is lower than the column, so every row stays reachable.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"

namespace quiven {

class Label;
class TextField;
class TouchView;

class CloudFormTable : public ScrollView {
public:
    static constexpr double kWidth = 320;
    static constexpr double kRowHeight = 44;

    // One row per label; each field stands at fieldX within its row, fieldWidth wide.
    CloudFormTable(const std::vector<std::string>& labels, double fieldX, double fieldWidth);

    std::size_t numberOfRows() const { return fields_.size(); }
    const std::shared_ptr<TextField>& field(std::size_t row) const { return fields_.at(row); }
    const std::shared_ptr<Label>& label(std::size_t row) const { return labels_.at(row); }
    // Where the row lies, in the table's content.
    Rect rectForRow(std::size_t row) const;

    // A click on a row (beside its field) selects it.
    void setSelectionHandler(std::function<void(std::size_t row)> handler) { onSelect_ = std::move(handler); }
    void selectRow(std::size_t row);

    // The pieces around the section, each at its own height (null: none). A section without a header picture still
    // keeps a small gap above its card.
    void setTableHeaderView(std::shared_ptr<View> view);
    void setSectionHeaderView(std::shared_ptr<View> view);
    void setSectionFooterView(std::shared_ptr<View> view);
    void setTableFooterView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableHeaderView() const { return header_; }
    const std::shared_ptr<View>& sectionHeaderView() const { return sectionHeader_; }
    const std::shared_ptr<View>& sectionFooterView() const { return sectionFooter_; }
    const std::shared_ptr<View>& tableFooterView() const { return footer_; }

    void setFrame(Rect frame) override;

private:
    void relayout();

    std::shared_ptr<View> header_, sectionHeader_, sectionFooter_, footer_;
    std::shared_ptr<View> card_;
    std::vector<std::shared_ptr<TouchView>> rows_;
    std::vector<std::shared_ptr<Label>> labels_;
    std::vector<std::shared_ptr<TextField>> fields_;
    std::function<void(std::size_t)> onSelect_;
};

}  // namespace quiven
