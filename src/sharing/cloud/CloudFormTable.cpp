/*
 * Builds a scrolling 320-point column that holds a rounded card of label-and-field rows, with
 * optional header and footer views stacked around the card. The constructor makes every row, label
 * and field at once, picks one bold label font for all labels, and wires each row's touch to
 * selectRow, which passes the index on to the selection handler. Each setter swaps in its view and
 * calls relayout, which stacks the pieces from top to bottom and sets the content height. The rows
 * never change after construction.
 */
#include "CloudFormTable.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TouchView.h"

namespace quiven {

namespace {

constexpr double kInset = 10;  // the card's margin in the column, and the labels' in the card
// The space above the card when there is no section header, twice this below it when there is no
// section footer, and once more at the very bottom.
constexpr double kGap = 10;
// The card and its rows keep their own light colours whatever the desktop's theme, like the pictures around them.
constexpr Color kCardEdge{0.67, 0.71, 0.76, 1};
constexpr Color kSeparator{0.82, 0.85, 0.89, 1};
constexpr Color kText{0.12, 0.12, 0.12, 1};

// The largest bold size, down to 12 points, at which every label fits its width.
Font labelFont(const std::vector<std::string>& labels, double width) {
    // Tries 17 down to 13; 12 is the fallback below. Example: a label 90 points wide at 15 points
    // and 84 at 14, with width 86, gives 14.
    for (double size = 17; size > 12; size -= 1) {
        const Font font = Font::boldSystemFontOfSize(size);
        if (std::all_of(labels.begin(), labels.end(),
                        [&](const std::string& l) { return Label::sizeOfText(l, font).width <= width; }))
            return font;
    }
    // Returned without checking whether the labels fit.
    return Font::boldSystemFontOfSize(12);
}

}  // namespace

CloudFormTable::CloudFormTable(const std::vector<std::string>& texts, double fieldX, double fieldWidth)
    : ScrollView(Rect{0, 0, kWidth, 480}) {
    const double cardWidth = kWidth - 2 * kInset;
    // The card is 300 points wide in the 320 column, and its height is 44 per row; relayout sets
    // its y.
    card_ = std::make_shared<View>(Rect{kInset, 0, cardWidth, kRowHeight * static_cast<double>(texts.size())});
    card_->setBackgroundColor(kCardEdge);
    card_->setCornerRadius(10);
    // Insetting the white view by one point leaves a one-point border in kCardEdge; radius 9
    // follows the card's 10 less that point.
    auto inner = std::make_shared<View>(Rect{1, 1, card_->frame().width - 2, card_->frame().height - 2});
    inner->setBackgroundColor(Color::white());
    inner->setCornerRadius(9);
    card_->addSubview(inner);
    addSubview(card_);

    // Labels run from their inset to 4 points before the field: fieldX 100 gives 86 points.
    const Font font = labelFont(texts, fieldX - kInset - 4);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The inner view starts one point down the card, so subtracting 1 puts row i at card y +
        // 44·i; row 1 lies at inner y 43.
        const double y = kRowHeight * static_cast<double>(i) - 1;
        auto row = std::make_shared<TouchView>(Rect{0, y, inner->frame().width, kRowHeight});
        // Only a touch that ends on the row selects it; the index is captured by value.
        row->setTouchHandler([this, i](TouchView&, TouchView::Phase phase, Point) {
            if (phase == TouchView::Phase::Ended) selectRow(i);
        });
        inner->addSubview(row);
        // Separators go only between rows and start at kInset, so they stop short of the card's
        // left edge.
        if (i > 0) {
            auto line = std::make_shared<View>(Rect{kInset, y, inner->frame().width - kInset, 1});
            line->setBackgroundColor(kSeparator);
            inner->addSubview(line);
        }
        auto label = std::make_shared<Label>(Rect{kInset - 1, y, fieldX - kInset - 4, kRowHeight}, texts[i]);
        label->setFont(font);
        label->setTextColor(kText);
        label->setUserInteractionEnabled(false);
        inner->addSubview(label);
        // The toolkit's entry is 34 points high at least: it stands in the middle of its row.
        auto field = std::make_shared<TextField>(Rect{fieldX - 1, y + (kRowHeight - 34) / 2, fieldWidth, 34});
        field->setTextColor(kText);
        field->setFont(Font::systemFontOfSize(16));
        inner->addSubview(field);
        // The three vectors stay index-aligned: entry i holds the row, label and field for
        // texts[i].
        rows_.push_back(row);
        labels_.push_back(label);
        fields_.push_back(field);
    }
    relayout();
}

Rect CloudFormTable::rectForRow(std::size_t row) const {
    const Rect card = card_->frame();
    // Content coordinates, so the result follows relayout moving the card; row is not
    // range-checked.
    return {card.x, card.y + kRowHeight * static_cast<double>(row), card.width, kRowHeight};
}

void CloudFormTable::selectRow(std::size_t row) {
    // An out-of-range row or a missing handler does nothing.
    if (row < fields_.size() && onSelect_) onSelect_(row);
}

void CloudFormTable::setTableHeaderView(std::shared_ptr<View> view) {
    // The old view leaves the content before the new one is added, so replacing a header never
    // leaves both.
    if (header_) header_->removeFromSuperview();
    header_ = std::move(view);
    if (header_) addSubview(header_);
    relayout();
}

void CloudFormTable::setSectionHeaderView(std::shared_ptr<View> view) {
    if (sectionHeader_) sectionHeader_->removeFromSuperview();
    sectionHeader_ = std::move(view);
    if (sectionHeader_) addSubview(sectionHeader_);
    relayout();
}

void CloudFormTable::setSectionFooterView(std::shared_ptr<View> view) {
    if (sectionFooter_) sectionFooter_->removeFromSuperview();
    sectionFooter_ = std::move(view);
    if (sectionFooter_) addSubview(sectionFooter_);
    relayout();
}

void CloudFormTable::setTableFooterView(std::shared_ptr<View> view) {
    if (footer_) footer_->removeFromSuperview();
    footer_ = std::move(view);
    if (footer_) addSubview(footer_);
    relayout();
}

void CloudFormTable::setFrame(Rect frame) {
    ScrollView::setFrame(frame);
    // The layout depends only on kWidth and the pieces' heights; it runs again so the content size
    // is set after each frame change.
    relayout();
}

void CloudFormTable::relayout() {
    // Nothing to lay out before the constructor has made the card.
    if (!card_) return;
    double y = 0;
    // Pieces narrower than the column stand in its middle.
    auto place = [&](const std::shared_ptr<View>& view) {
        const Size size = view->frame().size();
        // A 264-wide piece gets x = floor(56 / 2) = 28.
        view->setFrame({std::floor((kWidth - size.width) / 2), y, size.width, size.height});
        y += size.height;
    };
    if (header_) place(header_);
    if (sectionHeader_)
        place(sectionHeader_);
    else
        y += kGap;
    Rect card = card_->frame();
    card.y = y;
    card_->setFrame(card);
    y += card.height;
    // A zero-height section footer counts as none and gets the 2·kGap space instead.
    if (sectionFooter_ && sectionFooter_->frame().height > 0)
        place(sectionFooter_);
    else
        y += 2 * kGap;
    if (footer_) place(footer_);
    // Example: header 152 + section header 53 + two rows 88 + gap 20 + footer 36 + 10 = 359
    // content height.
    y += kGap;
    setContentSize({kWidth, y});
}

}  // namespace quiven
