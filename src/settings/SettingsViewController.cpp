#include "SettingsViewController.h"

#include "common/Device.h"
#include "common/QuivenStrings.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "settings/SettingsHost.h"

namespace quiven {

namespace {

const Color kGrey = Color::gray(0.45);

}  // namespace

// ---- Rows -----------------------------------------------------------------------------------------------------------

SettingsRow SettingsRow::makeSwitch(std::string label, std::string key, std::function<void()> then) {
    SettingsRow row;
    row.kind = Kind::Switch;
    row.label = std::move(label);
    row.key = std::move(key);
    row.action = std::move(then);
    row.font = Font::boldSystemFontOfSize(15);
    return row;
}

SettingsRow SettingsRow::negatedSwitch(std::string label, std::string key, std::function<void()> then) {
    SettingsRow row = makeSwitch(std::move(label), std::move(key), std::move(then));
    row.negated = true;
    return row;
}

SettingsRow SettingsRow::description(std::string text) {
    SettingsRow row;
    row.kind = Kind::Description;
    row.source = std::move(text);
    row.font = Font::systemFontOfSize(12);
    return row;
}

SettingsRow SettingsRow::choice(std::string label, std::int64_t code) {
    SettingsRow row;
    row.kind = Kind::Choice;
    row.label = std::move(label);
    row.code = code;
    return row;
}

SettingsRow SettingsRow::menu(std::string label, PageFactory page) {
    SettingsRow row;
    row.kind = Kind::Menu;
    row.label = std::move(label);
    row.page = std::move(page);
    row.disclosure = true;
    return row;
}

SettingsRow SettingsRow::actionRow(std::string label, std::function<void()> action) {
    SettingsRow row;
    row.kind = Kind::Action;
    row.label = std::move(label);
    row.action = std::move(action);
    return row;
}

SettingsRow SettingsRow::value(std::string label, std::function<std::string()> detail) {
    SettingsRow row;
    row.kind = Kind::Value;
    row.label = std::move(label);
    row.detail = std::move(detail);
    return row;
}

SettingsRow SettingsRow::textField(std::string key, std::string placeholder) {
    SettingsRow row;
    row.kind = Kind::Text;
    row.key = std::move(key);
    row.placeholder = std::move(placeholder);
    return row;
}

SettingsRow SettingsRow::slider(std::string label, std::string key, double minimum, double maximum) {
    SettingsRow row;
    row.kind = Kind::Slider;
    row.label = std::move(label);
    row.key = std::move(key);
    row.minimum = minimum;
    row.maximum = maximum;
    row.font = Font::boldSystemFontOfSize(15);
    return row;
}

SettingsRow SettingsRow::segmented(std::string label, std::string key, std::vector<std::string> segments,
                                   std::vector<std::int64_t> values) {
    SettingsRow row;
    row.kind = Kind::Segmented;
    row.label = std::move(label);
    row.key = std::move(key);
    row.segments = std::move(segments);
    row.segmentValues = std::move(values);
    return row;
}

// ---- The page -------------------------------------------------------------------------------------------------------

SettingsViewController::SettingsViewController() = default;
SettingsViewController::~SettingsViewController() = default;

void SettingsViewController::setDataSourceArray(std::vector<SettingsSection> sections) {
    dataSourceArray_ = std::move(sections);
    controls_.clear();
    edited_.clear();
    if (tableView_) tableView_->reloadData();
}

void SettingsViewController::reloadContent() { setDataSourceArray(makeContent()); }

bool SettingsViewController::valid(IndexPath ip) const {
    return ip.section < dataSourceArray_.size() && ip.row < dataSourceArray_[ip.section].rows.size();
}

const SettingsRow& SettingsViewController::rowAt(IndexPath ip) const {
    return dataSourceArray_.at(ip.section).rows.at(ip.row);
}

SettingsRow& SettingsViewController::mutableRowAt(IndexPath ip) { return dataSourceArray_.at(ip.section).rows.at(ip.row); }

bool SettingsViewController::switchIsOn(IndexPath ip) const {
    const SettingsRow& row = rowAt(ip);
    if (row.state) return row.state();
    return userDefaults().boolForKey(row.key) != row.negated;
}

void SettingsViewController::switchChanged(IndexPath ip, bool on) {
    if (!valid(ip)) return;
    auto keep = shared_from_this();
    const SettingsRow& row = rowAt(ip);
    if (auto toggled = row.toggled) {
        toggled(on);
        // It shows what is stored now, whatever the flip asked for.
        if (valid(ip)) on = switchIsOn(ip);
    } else {
        userDefaults().setBool(row.key, on != row.negated);
    }
    if (auto control = std::dynamic_pointer_cast<Switch>(controlAt(ip)); control && control->isOn() != on)
        control->setOn(on);
    if (!valid(ip)) return;
    if (auto then = rowAt(ip).action) then();
}

bool SettingsViewController::isChecked(IndexPath ip) const {
    if (!valid(ip)) return false;
    const SettingsSection& section = dataSourceArray_[ip.section];
    if (section.choiceKey.empty()) return false;
    switch (section.store) {
        case SettingsSection::ChoiceStore::Code:
            return userDefaults().integerForKey(section.choiceKey) == section.rows[ip.row].code;
        case SettingsSection::ChoiceStore::Row:
            return userDefaults().integerForKey(section.choiceKey) == static_cast<std::int64_t>(ip.row);
        case SettingsSection::ChoiceStore::RowIsOne: return userDefaults().boolForKey(section.choiceKey) == (ip.row == 1);
    }
    return false;
}

void SettingsViewController::selectRow(IndexPath ip) {
    if (!valid(ip)) return;
    // A row's action may close the page, and the content may be rebuilt under it: keep both until the end.
    auto keep = shared_from_this();
    const SettingsSection& section = dataSourceArray_[ip.section];
    const SettingsRow& row = section.rows[ip.row];
    if (row.kind == SettingsRow::Kind::Choice && !section.choiceKey.empty()) {
        std::int64_t value = row.code;
        switch (section.store) {
            case SettingsSection::ChoiceStore::Code: userDefaults().setInteger(section.choiceKey, row.code); break;
            case SettingsSection::ChoiceStore::Row:
                value = static_cast<std::int64_t>(ip.row);
                userDefaults().setInteger(section.choiceKey, value);
                break;
            case SettingsSection::ChoiceStore::RowIsOne:
                value = ip.row == 1;
                userDefaults().setBool(section.choiceKey, ip.row == 1);
                break;
        }
        auto chosen = section.chosen;
        auto then = row.action;
        redrawSection(ip.section);
        if (chosen) chosen(value);
        if (then) then();
        return;
    }
    switch (row.kind) {
        case SettingsRow::Kind::Menu:
            if (auto page = row.page ? row.page() : nullptr)
                pushPage(std::move(page));
            else
                Logf("Settings: \"%s\" has no page yet", row.label.c_str());
            break;
        case SettingsRow::Kind::Action:
            if (auto then = row.action) then();
            break;
        case SettingsRow::Kind::Text:
            if (auto field = std::dynamic_pointer_cast<TextField>(controlAt(ip))) field->becomeFirstResponder();
            break;
        default: break;
    }
}

std::string SettingsViewController::textOf(IndexPath ip) const {
    if (auto it = edited_.find(ip); it != edited_.end()) return it->second;
    if (!valid(ip)) return {};
    const SettingsRow& row = rowAt(ip);
    return row.key.empty() ? row.text : userDefaults().stringForKey(row.key).value_or("");
}

void SettingsViewController::textChanged(IndexPath ip, const std::string& text) {
    if (!valid(ip)) return;
    edited_[ip] = text;
    if (auto field = std::dynamic_pointer_cast<TextField>(controlAt(ip)); field && field->text() != text)
        field->setText(text);
}

void SettingsViewController::storeText(IndexPath ip) {
    const SettingsRow& row = rowAt(ip);
    std::string text = textOf(ip);
    if (row.clean) {
        text = row.clean(text);
        textChanged(ip, text);
    }
    if (!row.key.empty()) userDefaults().setString(row.key, text);
}

void SettingsViewController::textDone(IndexPath ip) {
    // Giving up the focus ends the editing, which comes back here: once is enough.
    if (!valid(ip) || endingEdit_) return;
    auto keep = shared_from_this();
    endingEdit_ = true;
    if (!hasField(ip)) edited_[ip] = textOf(ip);
    if (auto field = std::dynamic_pointer_cast<TextField>(controlAt(ip)); field && field->isEditing())
        field->resignFirstResponder();
    endingEdit_ = false;
    const SettingsRow& row = rowAt(ip);
    if (row.storeOnDone) storeText(ip);
    if (auto then = row.action) then();
}

void SettingsViewController::storeFieldsOnLeave() {
    for (const auto& [ip, text] : std::map<IndexPath, std::string>(edited_))
        if (valid(ip) && rowAt(ip).storeOnLeave) storeText(ip);
}

double SettingsViewController::sliderValue(IndexPath ip) const { return userDefaults().floatForKey(rowAt(ip).key); }

void SettingsViewController::sliderChanged(IndexPath ip, double value) {
    if (!valid(ip)) return;
    auto keep = shared_from_this();
    const SettingsRow& row = rowAt(ip);
    userDefaults().setFloat(row.key, static_cast<float>(value));
    if (auto control = std::dynamic_pointer_cast<Slider>(controlAt(ip)); control && control->value() != value)
        control->setValue(value);
    if (auto then = row.action) then();
}

long SettingsViewController::selectedSegment(IndexPath ip) const {
    const SettingsRow& row = rowAt(ip);
    std::int64_t stored = userDefaults().integerForKey(row.key);
    for (std::size_t i = 0; i < row.segmentValues.size(); ++i)
        if (row.segmentValues[i] == stored) return static_cast<long>(i);
    return 0;
}

void SettingsViewController::segmentChosen(IndexPath ip, long segment) {
    if (!valid(ip)) return;
    const SettingsRow& row = rowAt(ip);
    if (segment < 0 || static_cast<std::size_t>(segment) >= row.segmentValues.size()) return;
    auto keep = shared_from_this();
    userDefaults().setInteger(row.key, row.segmentValues[static_cast<std::size_t>(segment)]);
    if (auto control = std::dynamic_pointer_cast<SegmentedControl>(controlAt(ip));
        control && control->selectedSegmentIndex() != segment)
        control->setSelectedSegmentIndex(segment);
    if (auto then = row.action) then();
}

// ---- Closing and turning --------------------------------------------------------------------------------------------

void SettingsViewController::didPressCloseButton() {
    SettingsHost::shared().reDraw();
    userDefaults().synchronize();
    dismissPage();
}

void SettingsViewController::dismissPage() {
    auto keep = shared_from_this();
    ViewController* presented = this;
    if (NavigationController* nav = navigationController()) presented = nav;
    presented->dismissModalViewControllerAnimated(true);
}

void SettingsViewController::pushPage(std::shared_ptr<ViewController> page) {
    if (NavigationController* nav = navigationController())
        nav->pushViewController(std::move(page), true);
    else
        Log("Settings: a page was opened outside a navigation controller");
}

void SettingsViewController::popPage(bool animated) {
    auto keep = shared_from_this();
    if (NavigationController* nav = navigationController()) nav->popViewControllerAnimated(animated);
}

double SettingsViewController::cellControlWidth(int orientation) {
    if (Device::isIpad()) return orientation == 1 ? 300.0 : 460.0;
    return orientation == 1 ? 715.0 : 1000.0;
}

bool SettingsViewController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    if (userDefaults().integerForKey("orientationLock") != 0)
        return orientation == userDefaults().integerForKey("screenOrientation");
    if (Device::isIpad()) return true;
    if (!SettingsHost::shared().isPasscodeScreenShown()) return orientation != 2;
    return orientation == 1;
}

void SettingsViewController::willRotateToInterfaceOrientation(int orientation, double duration) {
    SettingsHost::shared().willRotateToInterfaceOrientation(orientation, duration);
}

int SettingsViewController::interfaceOrientation() {
    if (!isViewLoaded()) return 1;
    Rect f = view()->frame();
    return f.width > f.height ? 3 : 1;
}

// ---- Drawing --------------------------------------------------------------------------------------------------------

void SettingsViewController::loadView() {
    tableView_ = loadTableRootView(this, this, tableStyle_);
}

void SettingsViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    reloadContent();
}

void SettingsViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (reloadsOnAppear_ && tableView_) tableView_->reloadData();
}

void SettingsViewController::viewWillDisappear(bool animated) {
    storeFieldsOnLeave();
    ViewController::viewWillDisappear(animated);
}

void SettingsViewController::redrawSection(std::size_t section) {
    if (!tableView_ || section >= tableView_->numberOfSections()) return;
    std::vector<IndexPath> rows;
    for (std::size_t r = 0; r < tableView_->numberOfRowsInSection(section); ++r) rows.push_back({section, r});
    tableView_->reloadRowsAtIndexPaths(rows);
}

void SettingsViewController::redrawRow(IndexPath ip) {
    if (tableView_) tableView_->reloadRowsAtIndexPaths({ip});
}

std::shared_ptr<View> SettingsViewController::controlAt(IndexPath ip) const {
    auto it = controls_.find(ip);
    return it == controls_.end() ? nullptr : it->second;
}

std::shared_ptr<View> SettingsViewController::makeControl(IndexPath ip) {
    if (auto existing = controlAt(ip)) return existing;
    const SettingsRow& row = rowAt(ip);
    std::shared_ptr<Control> control;
    switch (row.kind) {
        case SettingsRow::Kind::Switch: {
            auto sw = std::make_shared<Switch>(Rect{cellControlWidth(interfaceOrientation()) - 94, 12, 94, 27});
            sw->setOn(switchIsOn(ip));
            sw->addTarget(this, [this, ip](Control& c) { switchChanged(ip, static_cast<Switch&>(c).isOn()); },
                          Control::ValueChanged);
            control = sw;
            break;
        }
        case SettingsRow::Kind::Slider: {
            auto slider = std::make_shared<Slider>(Rect{0, 8, 200, 27});
            slider->setMinimumValue(row.minimum);
            slider->setMaximumValue(row.maximum);
            slider->setValue(sliderValue(ip));
            slider->addTarget(this, [this, ip](Control& c) { sliderChanged(ip, static_cast<Slider&>(c).value()); },
                              Control::ValueChanged);
            control = slider;
            break;
        }
        case SettingsRow::Kind::Segmented: {
            auto segmented = std::make_shared<SegmentedControl>(row.segments, Rect{0, 12, 164, 30});
            segmented->setSelectedSegmentIndex(selectedSegment(ip));
            segmented->addTarget(this, [this, ip](Control& c) {
                segmentChosen(ip, static_cast<SegmentedControl&>(c).selectedSegmentIndex());
            }, Control::ValueChanged);
            control = segmented;
            break;
        }
        case SettingsRow::Kind::Text: {
            double height = row.height > 0 ? row.height : (tableView_ ? tableView_->rowHeight() : 44);
            auto field = std::make_shared<TextField>(row.fieldFrame.value_or(Rect{9, 9, 320 - 29, height - 9}));
            field->setAutoresizingMask(View::FlexibleWidth);
            field->setBorderStyle(TextField::BorderStyle::RoundedRect);
            field->setPlaceholder(LocalizedString(row.placeholder));
            field->setClearButtonMode(TextField::ClearButtonMode::WhileEditing);
            if (row.urlKeyboard) field->setKeyboardType(TextField::KeyboardType::URL);
            if (row.secure) field->setSecureTextEntry(true);
            field->setAutocorrection(false);
            field->setAutocapitalization(TextField::Autocapitalization::None);
            field->setReturnKeyType(TextField::ReturnKeyType::Done);
            // The field exists from now on: leaving the page stores what it holds.
            edited_.try_emplace(ip, textOf(ip));
            field->setText(edited_[ip]);
            field->addTarget(this, [this, ip](Control& c) { textChanged(ip, static_cast<TextField&>(c).text()); },
                             Control::EditingChanged);
            field->addTarget(this, [this, ip](Control&) { textDone(ip); },
                             Control::EditingDidEndOnExit | Control::EditingDidEnd);
            control = field;
            break;
        }
        default: return nullptr;
    }
    control->setBackgroundColor(Color::clear());
    control->setTag(row.tag);
    controls_[ip] = control;
    return control;
}

std::size_t SettingsViewController::numberOfRowsInSection(TableView&, std::size_t section) {
    return section < dataSourceArray_.size() ? dataSourceArray_[section].rows.size() : 0;
}

std::string SettingsViewController::titleForHeaderInSection(TableView&, std::size_t section) {
    if (section >= dataSourceArray_.size() || dataSourceArray_[section].title.empty()) return {};
    return LocalizedString(dataSourceArray_[section].title);
}

std::string SettingsViewController::titleForFooterInSection(TableView&, std::size_t section) {
    if (section >= dataSourceArray_.size() || dataSourceArray_[section].footer.empty()) return {};
    return LocalizedString(dataSourceArray_[section].footer);
}

double SettingsViewController::heightForRowAtIndexPath(TableView&, IndexPath ip) {
    return valid(ip) && rowAt(ip).height > 0 ? rowAt(ip).height : -1;
}

std::shared_ptr<TableViewCell> SettingsViewController::cellForRowAtIndexPath(TableView&, IndexPath ip) {
    const SettingsRow& row = rowAt(ip);
    using Style = TableViewCell::Style;
    Style style = Style::Default;
    if (!row.subtitle.empty())
        style = Style::Subtitle;
    else if (row.detail && (row.kind == SettingsRow::Kind::Value || row.kind == SettingsRow::Kind::Menu))
        style = Style::Value1;
    auto cell = std::make_shared<TableViewCell>(style);
    cell->text = row.label.empty() ? std::string() : LocalizedString(row.label);
    cell->font = row.font;
    cell->image = row.image;
    cell->tag = row.tag;
    cell->textAlignment = row.alignment;
    cell->backgroundColor = row.background;
    if (!row.subtitle.empty()) {
        cell->detailText = LocalizedString(row.subtitle);
        cell->detailTextColor = kGrey;
    }
    if (row.detail) cell->detailText = row.detail();
    if (row.disclosure) cell->accessoryType = TableViewCell::Accessory::DisclosureIndicator;
    if (row.checkmark) cell->accessoryType = TableViewCell::Accessory::Checkmark;
    if (row.remove) {
        auto button = std::make_shared<Button>(Button::Type::Custom, Rect{0, 0, 30, 30});
        button->setImage(Image::iconNamed("window-close-symbolic", 20));
        button->addTarget(this, [this, ip](Control&) {
            if (!valid(ip)) return;
            auto keep = shared_from_this();
            if (auto remove = rowAt(ip).remove) remove();
        }, Control::TouchUpInside);
        cell->accessoryView = button;
        cell->selectionStyle = TableViewCell::SelectionStyle::None;
    }
    switch (row.kind) {
        case SettingsRow::Kind::Switch:
        case SettingsRow::Kind::Slider:
        case SettingsRow::Kind::Segmented:
            cell->accessoryView = makeControl(ip);
            cell->selectionStyle = TableViewCell::SelectionStyle::None;
            break;
        case SettingsRow::Kind::Description:
            cell->text = LocalizedString(row.source);
            cell->textColor = kGrey;
            cell->numberOfLines = 0;
            cell->selectionStyle = TableViewCell::SelectionStyle::None;
            break;
        case SettingsRow::Kind::Choice:
            cell->accessoryType = isChecked(ip) ? TableViewCell::Accessory::Checkmark : TableViewCell::Accessory::None;
            break;
        case SettingsRow::Kind::Text:
            cell->contentView()->addSubview(makeControl(ip));
            cell->selectionStyle = TableViewCell::SelectionStyle::None;
            break;
        case SettingsRow::Kind::Value: cell->selectionStyle = TableViewCell::SelectionStyle::None; break;
        default: break;
    }
    return cell;
}

void SettingsViewController::didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
    table.deselectRowAtIndexPath(ip, true);
    selectRow(ip);
}

void showOKAlert(const std::string& title, const std::string& message) {
    auto alert = std::make_shared<AlertView>(title, message, nullptr, kSTR_OK);
    alert->show();
}

}  // namespace quiven
