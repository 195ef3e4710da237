#pragma once
// The small dialog that adds one ad filter, typically from a page's image address. A saved filter is in force at
// once, in every page process.

#include <memory>
#include <string>

#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace quiven {

class AlertView;

class AdBlockMod : public ViewController, private TextFieldDelegate {
public:
    explicit AdBlockMod(std::string adFilter);

    const std::string& adFilter() const { return adFilter_; }
    void setAdFilter(const std::string& text) { adFilter_ = text; }
    std::shared_ptr<TextField> filter() const { return filter_; }

    void loadView() override;
    void viewDidLoad() override;
    // Stores the field's text as a new filter and closes; a blank text is refused with an alert.
    void didPressSaveButton();
    void doneEditing();
    void close();

private:
    bool textFieldShouldReturn(TextField&) override;

    std::string adFilter_;
    std::shared_ptr<TextField> filter_;
    std::shared_ptr<AlertView> alert_;
};

}  // namespace quiven
