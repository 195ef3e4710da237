#pragma once
// The login and share forms: grouped table screens built from field descriptions. The right button and the Return
// key ask the delegate to validate; the delegate saves the form when the values are good, which closes it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace quiven {

class ShareFormController;
class Switch;

struct ShareFormFieldSettings {
    enum Type : std::int32_t { Text = 0, Password = 1, Toggle = 2 };

    std::string label;
    std::string key;
    Type type = Text;
    // The first value; "1" or "0" for a switch.
    std::string start;

};

// The row that edits one value: a text or password field right of the label, or a switch at the right end.
class ShareFormFieldCell : public TableViewCell {
public:
    explicit ShareFormFieldCell(ShareFormController* form);
    ~ShareFormFieldCell();

    const std::optional<ShareFormFieldSettings>& settings() const { return settings_; }
    void setSettings(ShareFormFieldSettings settings);
    double labelWidth() const { return labelWidth_; }
    void setLabelWidth(double width);

    // "1" or "0" for a switch, else the field's text; none before any value was given.
    std::optional<std::string> getValue() const;
    void setValue(const std::string& value);
    // Made on first use.
    std::shared_ptr<TextField> getTextField();
    const std::shared_ptr<TextField>& textField() const { return textField_; }
    const std::shared_ptr<Switch>& toggle() const { return toggle_; }

    // Places the field or the switch in the row as its settings say (the row's content size).
    void layoutSubviews();
    // Selecting a row gives its text field the keyboard; deselecting takes it away.
    void setSelected(bool selected);

private:
    class Content;
    ShareFormController* form_;  // not owned: the form owns its cells
    std::optional<ShareFormFieldSettings> settings_;
    double labelWidth_ = 0;
    std::shared_ptr<TextField> textField_;
    std::shared_ptr<Switch> toggle_;
    std::optional<std::string> tmpValue_;
    std::shared_ptr<View> content_;
};

// The class a build may restyle the rows in; sharers make these.
class ShareCustomFormFieldCell : public ShareFormFieldCell {
public:
    using ShareFormFieldCell::ShareFormFieldCell;
};

class ShareFormController : public ViewController,
                            public TableViewDataSource,
                            public TableViewDelegate,
                            public TextFieldDelegate {
public:
    using Action = std::function<void(ShareFormController&)>;

    struct Section {
        std::vector<ShareFormFieldSettings> rows;
        std::optional<std::string> header;
        std::optional<std::string> footer;
    };

    ShareFormController(TableView::Style style, const std::string& title, const std::string& rightButtonTitle);
    ~ShareFormController() override;

    // The delegate is held while the form is up (it is the sharer the form serves); the actions are its validate
    // and save operations, and what it does when the user cancels.
    void setDelegate(std::shared_ptr<void> delegate, Action validate, Action save, Action cancelled = nullptr);
    bool hasDelegate() const { return delegate_ != nullptr; }

    void addSection(std::vector<ShareFormFieldSettings> fields, std::optional<std::string> header,
                    std::optional<std::string> footer);
    const std::vector<Section>& sections() const { return sections_; }
    double labelWidth() const { return labelWidth_; }
    bool autoSelect() const { return autoSelect_; }
    void setAutoSelect(bool on) { autoSelect_ = on; }

    // Key to value for the fields of a section, in order; fields without a value are left out.
    Dictionary formValues() { return formValuesForSection(0); }
    Dictionary formValuesForSection(std::size_t section);
    // The text of a field of the first section ("" when it has none): what a sign-in form sends.
    std::string formValue(std::string_view key);

    void validateForm();
    // Saves and closes; a form already closed takes no save (an answer that came too late).
    void saveForm();
    void cancel();
    // Hides the sharing screen only while it is the one showing this form.
    void close();
    bool isClosed() const { return closed_; }

    std::shared_ptr<TableView> tableView();
    // The row showing a field (null before the view is made).
    std::shared_ptr<ShareFormFieldCell> cellAt(IndexPath indexPath) const;
    std::shared_ptr<TextField> activeField() const;

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // TableViewDataSource / TableViewDelegate
    std::size_t numberOfSectionsInTableView(TableView&) override { return sections_.size(); }
    std::size_t numberOfRowsInSection(TableView&, std::size_t section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    std::string titleForHeaderInSection(TableView&, std::size_t section) override;
    std::string titleForFooterInSection(TableView&, std::size_t section) override;
    bool canEditRowAtIndexPath(TableView&, IndexPath) override { return false; }
    void didSelectRowAtIndexPath(TableView&, IndexPath indexPath) override;
    void didDeselectRowAtIndexPath(TableView&, IndexPath indexPath) override;

    // TextFieldDelegate
    void textFieldDidBeginEditing(TextField& field) override;
    bool textFieldShouldReturn(TextField& field) override;

private:
    TableView::Style style_;
    std::shared_ptr<void> delegate_;
    Action validate_;
    Action save_;
    Action cancelled_;
    bool closed_ = false;
    std::vector<Section> sections_;
    // Values of rows whose cells were replaced (a rebuilt row keeps what was typed).
    Dictionary values_;
    double labelWidth_ = 0;
    std::weak_ptr<View> activeField_;
    bool autoSelect_ = false;
    std::shared_ptr<TableView> tableView_;
    std::vector<std::vector<std::shared_ptr<ShareFormFieldCell>>> cells_;
};

// The class a build may restyle the forms in; sharers make these.
class ShareCustomFormController : public ShareFormController {
public:
    using ShareFormController::ShareFormController;
};

}  // namespace quiven
