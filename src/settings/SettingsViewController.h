#pragma once
// The settings page model. A page is an ordered list of sections (the "section dictionaries"), each a header and its
// rows; every control row reads and writes one user-defaults key at the moment it is touched, and nothing is cached.
// Pages are data plus their callbacks: the operations below (a switch flipped, a row tapped, text typed, the page
// left) run the same code whether the page is drawn or not, and the one renderer here shows any page as a table of
// ui-layer cells and controls.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace quiven {

class Image;
class TextField;

// The names of a section dictionary's parts, as the pages describe them.
inline constexpr const char* kSectionTitleKey = "sectionTitleKey";
inline constexpr const char* kLabelKey = "labelKey";
inline constexpr const char* kSourceKey = "sourceKey";
inline constexpr const char* kViewKey = "viewKey";
inline constexpr const char* kSubMenuArray = "subMenuArray";
inline constexpr const char* kColorValueKey = "ColorValueKey";

struct SettingsRow {
    enum class Kind {
        Switch,       // a title and a switch on a Bool key
        Description,  // a grey explanation, any number of lines
        Choice,       // one entry of the section's choice list
        Menu,         // opens another page
        Action,       // runs its action
        Text,         // a text field on a string key
        Slider,       // a slider on a float key
        Segmented,    // a segmented control on an integer key
        Value,        // a title and a value; no action
    };
    using PageFactory = std::function<std::shared_ptr<ViewController>()>;

    Kind kind = Kind::Action;
    std::string label;     // kLabelKey: the row's title
    std::string subtitle;  // kSectionTitleKey of a row in a switch list: the small grey line under the title
    std::string source;    // kSourceKey: a description row's text
    std::string key;       // the user-defaults key the control edits
    // A key that names a disabled feature: the switch shows, and stores, the opposite.
    bool negated = false;
    // A switch whose state is not one Bool key: what it shows, and what a flip does instead of storing.
    std::function<bool()> state;
    std::function<void(bool)> toggled;
    std::int64_t code = 0;  // kColorValueKey: a choice row's value
    // Segmented control: the titles and the value each segment stores.
    std::vector<std::string> segments;
    std::vector<std::int64_t> segmentValues;
    // Slider range.
    double minimum = 0, maximum = 1;
    // Text field: placeholder, keyboard, when the text is stored, how it is cleaned first, where it lies in the row
    // (unset: the whole row, inset).
    std::string placeholder;
    std::string text;  // the field's first text when it edits no key
    bool urlKeyboard = false;
    bool secure = false;  // a password: the text is hidden as it is typed
    bool storeOnDone = false;
    bool storeOnLeave = false;
    std::function<std::string(const std::string&)> clean;
    std::optional<Rect> fieldFrame;
    // A menu row's page (null while that page is not built).
    PageFactory page;
    // An action row's tap; for a control or choice row, what runs after the value was stored; for a text row, what
    // runs when editing ends.
    std::function<void()> action;
    // The value at the right of a value or menu row, asked each time the row is drawn.
    std::function<std::string()> detail;
    // A row of a stored-data list: its delete button at the right runs this.
    std::function<void()> remove;

    // Look.
    Font font;
    bool disclosure = false;
    std::shared_ptr<Image> image;
    bool checkmark = false;  // a mark at the right of a row that is not a choice
    TextAlignment alignment = TextAlignment::Left;
    std::optional<Color> background;
    double height = 0;  // 0: the table's row height
    std::int64_t tag = 1;

    static SettingsRow makeSwitch(std::string label, std::string key, std::function<void()> then = {});
    static SettingsRow negatedSwitch(std::string label, std::string key, std::function<void()> then = {});
    static SettingsRow description(std::string text);
    static SettingsRow choice(std::string label, std::int64_t code);
    static SettingsRow menu(std::string label, PageFactory page);
    static SettingsRow actionRow(std::string label, std::function<void()> action);
    static SettingsRow value(std::string label, std::function<std::string()> detail);
    static SettingsRow textField(std::string key, std::string placeholder);
    static SettingsRow slider(std::string label, std::string key, double minimum, double maximum);
    static SettingsRow segmented(std::string label, std::string key, std::vector<std::string> segments,
                                 std::vector<std::int64_t> values);
};

struct SettingsSection {
    // How a choice list stores the tapped row: its code, its row number, or "row is 1" as a Bool.
    enum class ChoiceStore { Code, Row, RowIsOne };

    SettingsSection() = default;
    explicit SettingsSection(std::string header, std::vector<SettingsRow> rowList = {})
        : title(std::move(header)), rows(std::move(rowList)) {}
    static SettingsSection choiceList(std::string header, std::string key, ChoiceStore store = ChoiceStore::Code) {
        SettingsSection section(std::move(header));
        section.choiceKey = std::move(key);
        section.store = store;
        return section;
    }

    std::string title;      // kSectionTitleKey: the header ("" for none)
    std::string footer;
    std::string choiceKey;  // set: the rows are a choice list on this key
    ChoiceStore store = ChoiceStore::Code;
    // After a choice was stored, with the stored value.
    std::function<void(std::int64_t)> chosen;
    std::vector<SettingsRow> rows;  // kSubMenuArray
};

class SettingsViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    SettingsViewController();
    ~SettingsViewController() override;

    // The page's content (built by viewDidLoad).
    const std::vector<SettingsSection>& dataSourceArray() const { return dataSourceArray_; }
    void setDataSourceArray(std::vector<SettingsSection> sections);
    // Builds the content again from the settings as they are now, and redraws.
    void reloadContent();
    const SettingsRow& rowAt(IndexPath indexPath) const;

    // What a person does on a row, drawn or not.
    bool switchIsOn(IndexPath indexPath) const;
    void switchChanged(IndexPath indexPath, bool on);
    bool isChecked(IndexPath indexPath) const;
    // A tap: a choice is stored, a page opens, an action runs.
    virtual void selectRow(IndexPath indexPath);
    // The field's text: what was typed, else the stored value.
    std::string textOf(IndexPath indexPath) const;
    void textChanged(IndexPath indexPath, const std::string& text);
    // The Done key, or the field losing the focus.
    void textDone(IndexPath indexPath);
    // Whether the row's field exists (it was shown or typed into).
    bool hasField(IndexPath indexPath) const { return edited_.count(indexPath) != 0; }
    double sliderValue(IndexPath indexPath) const;
    void sliderChanged(IndexPath indexPath, double value);
    long selectedSegment(IndexPath indexPath) const;
    void segmentChosen(IndexPath indexPath, long segment);

    // Closing a page that is itself presented: the browser lays itself out again (settings may have changed its
    // layout), the settings are flushed, the page goes.
    virtual void didPressCloseButton();
    // The x extent a row control is placed by.
    static double cellControlWidth(int orientation);
    // "orientationLock" allows only "screenOrientation"; else tablets turn every way, phones every way but upside
    // down, and only upright while the passcode screen is up.
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation) const;
    virtual void willRotateToInterfaceOrientation(int orientation, double duration);

    std::shared_ptr<TableView> tableView() const { return tableView_; }
    // The control a row shows (switch, field, slider, segmented control), once drawn.
    std::shared_ptr<View> controlAt(IndexPath indexPath) const;

    // ViewController
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // TableViewDataSource
    std::size_t numberOfSectionsInTableView(TableView&) override { return dataSourceArray_.size(); }
    std::size_t numberOfRowsInSection(TableView&, std::size_t section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    std::string titleForHeaderInSection(TableView&, std::size_t section) override;
    std::string titleForFooterInSection(TableView&, std::size_t section) override;
    // TableViewDelegate
    double heightForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    double heightForHeaderInSection(TableView&, std::size_t) override { return headerHeight_; }
    void didSelectRowAtIndexPath(TableView&, IndexPath indexPath) override;

protected:
    // The page's sections, from the settings as they are now.
    virtual std::vector<SettingsSection> makeContent() { return {}; }
    // Leaves the modal presentation the page is in (its navigation controller's, when it has one).
    virtual void dismissPage();
    // Opens a page on this page's navigation controller.
    void pushPage(std::shared_ptr<ViewController> page);
    // Leaves this page for the one below it.
    void popPage(bool animated = true);
    // Stores the texts of the fields that exist and store on leaving.
    void storeFieldsOnLeave();
    SettingsRow& mutableRowAt(IndexPath indexPath);
    // Redraws one section's rows (checkmarks moved) or one row.
    void redrawSection(std::size_t section);
    void redrawRow(IndexPath indexPath);
    // The page's current orientation (1 portrait, 3 landscape: wider than high).
    int interfaceOrientation();

    bool reloadsOnAppear_ = false;
    double headerHeight_ = 40.0;
    TableView::Style tableStyle_ = TableView::Style::Plain;

private:
    std::shared_ptr<View> makeControl(IndexPath indexPath);
    void storeText(IndexPath indexPath);
    bool valid(IndexPath indexPath) const;

    std::vector<SettingsSection> dataSourceArray_;
    std::shared_ptr<TableView> tableView_;
    std::map<IndexPath, std::shared_ptr<View>> controls_;
    std::map<IndexPath, std::string> edited_;
    bool endingEdit_ = false;
};

// How a settings screen answers an action: an alert with the texts as given, one OK button and no delegate.
void showOKAlert(const std::string& title, const std::string& message);
inline void showOKAlert(const std::string& message) { showOKAlert("", message); }

}  // namespace quiven
