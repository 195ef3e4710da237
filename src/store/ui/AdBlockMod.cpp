/*
 * Builds and runs the add-filter dialog. loadView makes a root view holding one URL-style text
 * field, and viewDidLoad adds the Save and Close buttons and fills the field with the text given
 * at construction. Save turns the field's text into an AdFilter, and when it is added the filter
 * set and the filtered cache are refreshed. The dialog is then dismissed modally whether or not
 * the filter was added; only a blank field keeps it open, with an alert.
 */
#include "AdBlockMod.h"

#include "platform/foundation/LocalizedString.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/View.h"
#include "store/AdFilter.h"
#include "store/FilteredCache.h"

namespace quiven {

AdBlockMod::AdBlockMod(std::string adFilter) : adFilter_(std::move(adFilter)) {}

void AdBlockMod::loadView() {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 416});
    root->setAutoresizingMask(View::FlexibleSize);
    filter_ = std::make_shared<TextField>(Rect{10, 20, 300, 31});
    filter_->setAutoresizingMask(View::FlexibleWidth);
    filter_->setBorderStyle(TextField::BorderStyle::RoundedRect);
    filter_->setKeyboardType(TextField::KeyboardType::URL);
    filter_->setAutocorrection(false);
    filter_->setAutocapitalization(TextField::Autocapitalization::None);
    filter_->setReturnKeyType(TextField::ReturnKeyType::Done);
    filter_->setDelegate(this);
    root->addSubview(filter_);
    setView(root);
}

void AdBlockMod::viewDidLoad() {
    setTitle(LocalizedString("New Filter"));
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
        LocalizedString("Save"), BarButtonItem::Style::Bordered, [this](BarButtonItem&) { didPressSaveButton(); }));
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(
        LocalizedString("Close"), BarButtonItem::Style::Bordered, [this](BarButtonItem&) { close(); }));
    filter_->setText(adFilter_);
    // The field takes focus straight away, so typing can start without a tap.
    filter_->becomeFirstResponder();
}

void AdBlockMod::didPressSaveButton() {
    // view() comes first so that loadView, the only place filter_ is created, has run before
    // filter_ is dereferenced below.
    view();
    if (filter_->text().empty()) {
        // The alert is held in alert_ so that it stays alive while it is shown; the dialog itself
        // stays open for another try.
        alert_ = std::make_shared<AlertView>("", LocalizedString("Error: filter is blank"), nullptr, "OK");
        alert_->show();
        return;
    }
    AdFilter added(filter_->text());
    // A filter that addFilter refuses still closes the dialog, but without touching the filter set
    // or the cache.
    if (added.addFilter()) {
        // In force now, not at the next start.
        FilteredCache::updateFilters();
        FilteredCache::resetCache();
    }
    close();
}

void AdBlockMod::doneEditing() {
    // filter_ is null until loadView has run, so closing the keyboard before then does nothing.
    if (filter_) filter_->resignFirstResponder();
}

void AdBlockMod::close() { dismissModalViewControllerAnimated(true); }

bool AdBlockMod::textFieldShouldReturn(TextField&) {
    doneEditing();
    return true;
}

}  // namespace quiven
