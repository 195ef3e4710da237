#include "ShareFormController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/View.h"
#include "sharing/core/Share.h"

namespace quiven {

namespace {

// The outlined entry's own height in the theme, centred in its row.
constexpr double kFieldHeight = 34;
const Font kLabelFont = Font::boldSystemFontOfSize(17);

}  // namespace

// The row's own area: it lays the field or the switch out whenever its size changes.
class ShareFormFieldCell::Content : public View {
public:
    explicit Content(ShareFormFieldCell* cell) : cell_(cell) {}
    void layoutSubviews() override {
        if (cell_) cell_->layoutSubviews();
    }
    ShareFormFieldCell* cell_;
};

ShareFormFieldCell::ShareFormFieldCell(ShareFormController* form) : TableViewCell(Style::Default, "Cell"), form_(form) {
    auto content = std::make_shared<Content>(this);
    content->setFrame(contentView()->bounds());
    content->setAutoresizingMask(View::FlexibleSize);
    contentView()->addSubview(content);
    content_ = content;
    font = kLabelFont;
    selectionStyle = SelectionStyle::None;
}

ShareFormFieldCell::~ShareFormFieldCell() {
    static_cast<Content&>(*content_).cell_ = nullptr;
    if (textField_) textField_->setDelegate(nullptr);
}

void ShareFormFieldCell::setSettings(ShareFormFieldSettings settings) {
    settings_ = std::move(settings);
    text = settings_->label;
    if (settings_->type == ShareFormFieldSettings::Toggle) {
        if (textField_) textField_->removeFromSuperview();
        if (!toggle_) {
            toggle_ = std::make_shared<Switch>(Rect{0, 0, 51, 31});
            if (tmpValue_) toggle_->setOn(*tmpValue_ == "1");
        }
        content_->addSubview(toggle_);
    } else {
        if (toggle_) toggle_->removeFromSuperview();
        content_->addSubview(getTextField());
        textField_->setSecureTextEntry(settings_->type == ShareFormFieldSettings::Password);
    }
    layoutSubviews();
}

void ShareFormFieldCell::setLabelWidth(double width) {
    labelWidth_ = width;
    layoutSubviews();
}

std::optional<std::string> ShareFormFieldCell::getValue() const {
    if (settings_ && settings_->type == ShareFormFieldSettings::Toggle)
        return toggle_ ? std::optional<std::string>(toggle_->isOn() ? "1" : "0") : tmpValue_;
    return textField_ ? std::optional<std::string>(textField_->text()) : tmpValue_;
}

void ShareFormFieldCell::setValue(const std::string& value) {
    tmpValue_ = value;
    if (settings_ && settings_->type == ShareFormFieldSettings::Toggle) {
        if (toggle_) toggle_->setOn(value == "1");
    } else {
        getTextField()->setText(value);
    }
}

std::shared_ptr<TextField> ShareFormFieldCell::getTextField() {
    if (!textField_) {
        textField_ = std::make_shared<TextField>(Rect{0, 0, 0, kFieldHeight});
        textField_->setReturnKeyType(TextField::ReturnKeyType::Done);
        // Outlined: a borderless empty field is invisible here until it takes the focus.
        textField_->setBorderStyle(TextField::BorderStyle::Line);
        textField_->setFont(Font::systemFontOfSize(17));
        textField_->setTextColor(Color::gray(0.33));
        textField_->setAutocapitalization(TextField::Autocapitalization::None);
        textField_->setAutocorrection(false);
        textField_->setDelegate(form_);
        if (tmpValue_) textField_->setText(*tmpValue_);
    }
    return textField_;
}

void ShareFormFieldCell::layoutSubviews() {
    if (!settings_) return;
    const Rect b = content_->bounds();
    if (settings_->type == ShareFormFieldSettings::Toggle) {
        const Size s = toggle_->frame().size();
        toggle_->setFrame({b.width - s.width - 10, std::round(b.height / 2 - s.height / 2), s.width, s.height});
    } else {
        textField_->setFrame({labelWidth_ + 24, std::round(b.height / 2 - kFieldHeight / 2),
                              std::max(0.0, b.width - 10 - 24 - labelWidth_), kFieldHeight});
        content_->bringSubviewToFront(textField_.get());
    }
}

void ShareFormFieldCell::setSelected(bool selected) {
    if (!textField_ || (settings_ && settings_->type == ShareFormFieldSettings::Toggle)) return;
    if (selected)
        textField_->becomeFirstResponder();
    else
        textField_->resignFirstResponder();
}

// ---- The form

ShareFormController::ShareFormController(TableView::Style style, const std::string& title,
                                         const std::string& rightButtonTitle)
    : style_(style) {
    setTitle(title);
    navigationItem().setLeftBarButtonItem(
        std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Cancel, [this](BarButtonItem&) { cancel(); }));
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
        rightButtonTitle, BarButtonItem::Style::Done, [this](BarButtonItem&) { validateForm(); }));
}

ShareFormController::~ShareFormController() {
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
    for (auto& section : cells_)
        for (auto& cell : section)
            if (cell && cell->textField()) cell->textField()->setDelegate(nullptr);
}

void ShareFormController::setDelegate(std::shared_ptr<void> delegate, Action validate, Action save,
                                      Action cancelled) {
    delegate_ = std::move(delegate);
    validate_ = std::move(validate);
    save_ = std::move(save);
    cancelled_ = std::move(cancelled);
}

void ShareFormController::addSection(std::vector<ShareFormFieldSettings> fields, std::optional<std::string> header,
                                     std::optional<std::string> footer) {
    if (sections_.empty()) {
        labelWidth_ = 0;
        for (const auto& field : fields)
            if (field.type != ShareFormFieldSettings::Toggle)
                labelWidth_ = std::max(labelWidth_, Label::sizeOfText(field.label, kLabelFont).width);
    }
    sections_.push_back({std::move(fields), std::move(header), std::move(footer)});
    if (tableView_) tableView_->reloadData();
}

Dictionary ShareFormController::formValuesForSection(std::size_t section) {
    Dictionary values;
    if (section >= sections_.size()) return values;
    const auto& rows = sections_[section].rows;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string& key = rows[r].key;
        auto cell = cellAt({section, r});
        std::optional<std::string> value;
        if (cell && cell->settings() && cell->settings()->key == key) value = cell->getValue();
        if (value)
            values.set(key, *value);
        else if (const Value* kept = values_.find(key))
            values.set(key, *kept);
    }
    return values;
}

std::string ShareFormController::formValue(std::string_view key) {
    const Dictionary values = formValues();
    const Value* value = values.find(key);
    return value ? value->toString() : std::string();
}

std::shared_ptr<TextField> ShareFormController::activeField() const {
    return std::static_pointer_cast<TextField>(activeField_.lock());
}

void ShareFormController::validateForm() {
    if (auto field = activeField()) field->resignFirstResponder();
    auto keep = delegate_;
    if (auto validate = validate_) validate(*this);
}

void ShareFormController::saveForm() {
    if (closed_) return;
    auto keepSelf = shared_from_this();
    auto keep = delegate_;
    if (auto save = save_) save(*this);
    close();
}

void ShareFormController::cancel() {
    auto keepSelf = shared_from_this();
    auto keep = delegate_;
    if (auto cancelled = std::exchange(cancelled_, nullptr)) cancelled(*this);
    close();
}

void ShareFormController::close() {
    auto keepSelf = shared_from_this();
    closed_ = true;
    // The screen shown by now may be another share's.
    const auto& current = Share::currentHelper().currentView();
    bool shown = current.get() == this;
    if (auto* nav = current ? current->asNavigationController() : nullptr)
        for (const auto& controller : nav->viewControllers()) shown = shown || controller.get() == this;
    if (shown) Share::currentHelper().hideCurrentViewControllerAnimated(true);
    // Done: the sharer this form served need not live for it any longer.
    delegate_.reset();
    validate_ = nullptr;
    save_ = nullptr;
    cancelled_ = nullptr;
}

std::shared_ptr<TableView> ShareFormController::tableView() {
    view();
    return tableView_;
}

std::shared_ptr<ShareFormFieldCell> ShareFormController::cellAt(IndexPath ip) const {
    if (ip.section >= cells_.size() || ip.row >= cells_[ip.section].size()) return nullptr;
    return cells_[ip.section][ip.row];
}

void ShareFormController::loadView() {
    tableView_ = loadTableRootView(this, this, style_, {320, 480});
    tableView_->reloadData();
}

void ShareFormController::viewDidAppear(bool) {
    if (!autoSelect_ || sections_.empty() || sections_.front().rows.empty()) return;
    tableView()->selectRowAtIndexPath(IndexPath{0, 0});
    if (auto cell = cellAt({0, 0})) cell->setSelected(true);
}

void ShareFormController::viewDidDisappear(bool) {
    Share::currentHelper().viewWasDismissed();
    delegate_.reset();
    validate_ = nullptr;
    save_ = nullptr;
    cancelled_ = nullptr;
}

std::size_t ShareFormController::numberOfRowsInSection(TableView&, std::size_t section) {
    return section < sections_.size() ? sections_[section].rows.size() : 0;
}

std::shared_ptr<TableViewCell> ShareFormController::cellForRowAtIndexPath(TableView&, IndexPath ip) {
    if (cells_.size() < sections_.size()) cells_.resize(sections_.size());
    auto& section = cells_[ip.section];
    if (section.size() < sections_[ip.section].rows.size()) section.resize(sections_[ip.section].rows.size());
    // A row made again keeps what was typed into the one it replaces.
    if (auto& old = section[ip.row]; old && old->settings())
        if (auto value = old->getValue()) values_.set(old->settings()->key, *value);
    const ShareFormFieldSettings& field = sections_[ip.section].rows[ip.row];
    auto cell = std::make_shared<ShareCustomFormFieldCell>(this);
    const Value* kept = values_.find(field.key);
    cell->setSettings(field);
    cell->setValue(kept ? kept->toString() : field.start);
    cell->setLabelWidth(labelWidth_);
    section[ip.row] = cell;
    return cell;
}

std::string ShareFormController::titleForHeaderInSection(TableView&, std::size_t section) {
    return section < sections_.size() ? sections_[section].header.value_or("") : "";
}

std::string ShareFormController::titleForFooterInSection(TableView&, std::size_t section) {
    return section < sections_.size() ? sections_[section].footer.value_or("") : "";
}

void ShareFormController::didSelectRowAtIndexPath(TableView&, IndexPath ip) {
    if (auto cell = cellAt(ip)) cell->setSelected(true);
}

void ShareFormController::didDeselectRowAtIndexPath(TableView&, IndexPath ip) {
    if (auto cell = cellAt(ip)) cell->setSelected(false);
}

void ShareFormController::textFieldDidBeginEditing(TextField& field) { activeField_ = field.weak_from_this(); }

bool ShareFormController::textFieldShouldReturn(TextField&) {
    validateForm();
    return true;
}

}  // namespace quiven
