#include "ActionSheet.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Popover.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace quiven {

namespace {
// Never destroyed: a sheet up at exit must not free its widgets after GTK is gone.
std::vector<std::shared_ptr<ActionSheet>>& visible() {
    static auto* sheets = new std::vector<std::shared_ptr<ActionSheet>>();
    return *sheets;
}
constexpr double kButtonHeight = 44;
constexpr double kGap = 8;
constexpr double kPopoverWidth = 272;
}  // namespace

// A tap outside the sheet's popover counts as its cancel button.
struct ActionSheet::PopoverWatcher : PopoverDelegate {
    ActionSheet* sheet;
    explicit PopoverWatcher(ActionSheet* s) : sheet(s) {}
    void popoverControllerDidDismissPopover(Popover&) override {
        auto keep = sheet->shared_from_this();
        sheet->popover_.reset();
        if (sheet->delegate_ && sheet->cancelIndex_ >= 0) sheet->delegate_->clickedButtonAtIndex(*sheet, sheet->cancelIndex_);
        sheet->dismissWithClickedButtonIndex(sheet->cancelIndex_, true);
    }
};

ActionSheet::ActionSheet(const std::string& title, ActionSheetDelegate* delegate, const std::string& cancelButtonTitle,
                         const std::string& destructiveButtonTitle, const std::vector<std::string>& otherButtonTitles)
    : title_(title), delegate_(delegate) {
    if (!destructiveButtonTitle.empty()) destructiveIndex_ = addButtonWithTitle(destructiveButtonTitle);
    for (const auto& t : otherButtonTitles) addButtonWithTitle(t);
    if (!cancelButtonTitle.empty()) cancelIndex_ = addButtonWithTitle(cancelButtonTitle);
}

ActionSheet::~ActionSheet() { teardown(); }

long ActionSheet::addButtonWithTitle(const std::string& title) {
    titles_.push_back(title);
    return static_cast<long>(titles_.size()) - 1;
}

std::string ActionSheet::buttonTitleAtIndex(long index) const {
    return index >= 0 && index < numberOfButtons() ? titles_[static_cast<std::size_t>(index)] : std::string();
}

long ActionSheet::firstOtherButtonIndex() const {
    for (long i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_ && i != destructiveIndex_) return i;
    return -1;
}

std::shared_ptr<Button> ActionSheet::buttonAtIndex(long index) const {
    return index >= 0 && static_cast<std::size_t>(index) < buttons_.size() ? buttons_[static_cast<std::size_t>(index)] : nullptr;
}

// Lays the title and the buttons out in a column; in a popover the cancel button is left out.
void ActionSheet::build(bool inPopover, double width) {
    sheet_ = std::make_shared<View>();
    buttons_.clear();
    double y = kGap;
    if (!title_.empty()) {
        auto label = std::make_shared<Label>(Rect{kGap, y, width - 2 * kGap, 30}, title_);
        label->setTextAlignment(TextAlignment::Center);
        label->setNumberOfLines(1);  // the line its box has room for
        sheet_->addSubview(label);
        y += 30 + kGap;
    }
    std::weak_ptr<ActionSheet> weak = weak_from_this();
    for (long i = 0; i < numberOfButtons(); ++i) {
        auto button = std::make_shared<Button>(Button::Type::RoundedRect);
        button->setTitle(titles_[static_cast<std::size_t>(i)]);
        button->addTarget(this, [weak, i](Control&) {
            if (auto self = weak.lock()) self->clickButtonAtIndex(i);
        }, Control::TouchUpInside);
        if (i == destructiveIndex_) gtk_widget_add_css_class(button->contentWidget(), "destructive-action");
        buttons_.push_back(button);
        if (inPopover && i == cancelIndex_) continue;
        button->setFrame({kGap, y, width - 2 * kGap, kButtonHeight});
        sheet_->addSubview(button);
        y += kButtonHeight + kGap;
    }
    sheet_->setFrame({0, 0, width, y});
}

void ActionSheet::showInView(View* view) {
    if (!view || visible_) return;
    View* host = view;
    while (host->superview()) host = host->superview();
    Rect bounds = host->bounds();
    double width = std::min(bounds.width, 320.0);
    build(false, width);
    cover_ = std::make_shared<View>(bounds);
    cover_->setAutoresizingMask(View::FlexibleSize);
    cover_->setBackgroundColor(Color::gray(0, 0.4));
    Rect f = sheet_->frame();
    sheet_->setFrame({(bounds.width - width) / 2, bounds.height - f.height, width, f.height});
    sheet_->setBackgroundColor(Color::gray(0.95));
    sheet_->setAutoresizingMask(View::FlexibleTopMargin | View::FlexibleLeftMargin | View::FlexibleRightMargin);
    cover_->addSubview(sheet_);
    if (delegate_) delegate_->willPresentActionSheet(*this);
    host->addSubview(cover_);
    presented();
}

void ActionSheet::showFromRect(Rect rect, View* view, bool animated) {
    if (!view || visible_) return;
    build(true, kPopoverWidth);
    auto controller = std::make_shared<ViewController>();
    controller->setView(sheet_);
    popover_ = std::make_shared<Popover>(controller);
    popover_->setPopoverContentSize(sheet_->frame().size());
    watcher_ = std::make_unique<PopoverWatcher>(this);
    popover_->setDelegate(watcher_.get());
    if (delegate_) delegate_->willPresentActionSheet(*this);
    popover_->presentPopoverFromRect(rect, view, animated);
    presented();
}

void ActionSheet::showFromBarButtonItem(BarButtonItem& item, bool animated) {
    if (visible_) return;
    build(true, kPopoverWidth);
    auto controller = std::make_shared<ViewController>();
    controller->setView(sheet_);
    popover_ = std::make_shared<Popover>(controller);
    popover_->setPopoverContentSize(sheet_->frame().size());
    watcher_ = std::make_unique<PopoverWatcher>(this);
    popover_->setDelegate(watcher_.get());
    if (delegate_) delegate_->willPresentActionSheet(*this);
    popover_->presentPopoverFromBarButtonItem(item, animated);
    presented();
}

void ActionSheet::presented() {
    visible_ = true;
    visible().push_back(shared_from_this());
    if (delegate_) delegate_->didPresentActionSheet(*this);
}

void ActionSheet::teardown() {
    if (popover_) {
        popover_->setDelegate(nullptr);
        popover_->dismissPopoverAnimated(false);
        popover_.reset();
    }
    if (cover_) {
        cover_->removeFromSuperview();
        cover_.reset();
    }
    visible_ = false;
}

void ActionSheet::dismissWithClickedButtonIndex(long index, bool) {
    if (!visible_) return;
    auto keep = shared_from_this();
    if (delegate_) delegate_->willDismissWithButtonIndex(*this, index);
    teardown();
    std::erase(visible(), keep);
    if (delegate_) delegate_->didDismissWithButtonIndex(*this, index);
}

void ActionSheet::clickButtonAtIndex(long index) {
    if (!visible_ || index < 0 || index >= numberOfButtons()) return;
    auto keep = shared_from_this();
    if (delegate_) delegate_->clickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

std::vector<std::shared_ptr<ActionSheet>> ActionSheet::visibleSheets() { return visible(); }

std::shared_ptr<ActionSheet> ActionSheet::sheetCovering(const View* root) {
    for (auto it = visible().rbegin(); it != visible().rend(); ++it) {
        const View* top = (*it)->cover_.get();
        if (!top) continue;
        while (top->superview()) top = top->superview();
        if (top == root) return *it;
    }
    return nullptr;
}

void ActionSheet::pressEscape() {
    if (cancelIndex_ >= 0) clickButtonAtIndex(cancelIndex_);
}

}  // namespace quiven
