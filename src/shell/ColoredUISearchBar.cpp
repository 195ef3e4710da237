#include "shell/ColoredUISearchBar.h"

#include "common/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextField.h"
#include "shell/ColoredUINavigationBar.h"

namespace quiven {

ColoredUISearchBar::ColoredUISearchBar(bool portrait) : portrait_(portrait) {}

void ColoredUISearchBar::loadView() {
    double width = Device::isIpad() ? (portrait_ ? 768 : 1024) : (portrait_ ? 320 : 480);
    auto root = std::make_shared<View>(Rect{0, 0, width, 40});
    root->setAutoresizingMask(View::FlexibleWidth);
    setView(root);

    bar_ = std::make_shared<ColoredUINavigationBar>(Rect{0, 0, width, 40});
    bar_->setAutoresizingMask(View::FlexibleWidth);
    root->addSubview(bar_);

    searchBar_ = std::make_shared<TextField>(Rect{10, 7, root->frame().width - 50, 28});
    searchBar_->setBorderStyle(TextField::BorderStyle::RoundedRect);
    searchBar_->setReturnKeyType(TextField::ReturnKeyType::Search);
    searchBar_->setPlaceholder("Search");
    searchBar_->setClearButtonMode(TextField::ClearButtonMode::WhileEditing);
    searchBar_->addTarget(this, [this](Control&) { performSearch(); }, Control::EditingDidEndOnExit);
    searchBar_->setAutocorrection(false);
    searchBar_->setAutocapitalization(TextField::Autocapitalization::None);
    searchBar_->setAutoresizingMask(View::FlexibleWidth);

    cancelButton_ = std::make_shared<Button>(Button::Type::Custom, Rect{root->frame().width - 40, 2, 40, 40});
    auto image = Image::imageNamed("cancel.png");
    cancelButton_->setImage(image ? image : Image::iconNamed("window-close-symbolic"));
    cancelButton_->addTarget(this, [this](Control&) { cancelPressed(); }, Control::TouchUpInside);
    cancelButton_->setAutoresizingMask(View::FlexibleLeftMargin);
    bar_->addSubview(cancelButton_);
    bar_->addSubview(searchBar_);
}

void ColoredUISearchBar::viewDidLoad() { searchBar_->becomeFirstResponder(); }

void ColoredUISearchBar::hideKeyPad() {
    for (const auto& sub : view()->subviews())
        if (auto* field = dynamic_cast<TextField*>(sub.get())) field->resignFirstResponder();
    // The field lies in the bar, not directly in the view: it gives up the keyboard too.
    if (searchBar_) searchBar_->resignFirstResponder();
    view()->removeFromSuperview();
}

void ColoredUISearchBar::performSearch() {
    hideKeyPad();
    NotificationCenter::defaultCenter().postNotificationName("PerformSearch", std::any(this),
                                                             Dictionary{{"token", searchBar_->text()}});
}

void ColoredUISearchBar::loadKeyBoard() { searchBar_->becomeFirstResponder(); }

}  // namespace quiven
