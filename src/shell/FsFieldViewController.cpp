#include "shell/FsFieldViewController.h"

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationBar.h"
#include "shell/ColoredUINavigationBar.h"

namespace quiven {

namespace {
constexpr double kBarHeight = 42;
}  // namespace

void FsFieldViewController::loadBar(const std::string& placeholder, TextField::ReturnKeyType returnKey,
                                    std::function<void()> done, std::function<void()> changed) {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 480});
    setView(root);
    double width = root->frame().width;
    navBar_ = std::make_shared<ColoredUINavigationBar>(Rect{0, 0, width, kBarHeight});
    navBar_->setAutoresizingMask(View::FlexibleWidth);
    root->addSubview(navBar_);

    addressBar_ = std::make_shared<TextField>(Rect{5, 7, width - 50, 28});
    addressBar_->setBorderStyle(TextField::BorderStyle::RoundedRect);
    addressBar_->setReturnKeyType(returnKey);
    addressBar_->setPlaceholder(placeholder);
    addressBar_->setClearButtonMode(TextField::ClearButtonMode::WhileEditing);
    addressBar_->setAutocorrection(false);
    addressBar_->setAutocapitalization(TextField::Autocapitalization::None);
    addressBar_->setAutoresizingMask(View::FlexibleWidth);
    addressBar_->setAccessibilityIdentifier("screen.field");
    addressBar_->addTarget(this, [done = std::move(done)](Control&) { done(); }, Control::EditingDidEndOnExit);
    addressBar_->addTarget(this, [changed = std::move(changed)](Control&) { changed(); }, Control::EditingChanged);
    navBar_->addSubview(addressBar_);

    cancelButton_ = std::make_shared<Button>(Button::Type::Custom, Rect{width - 40, 2, 40, 40});
    cancelButton_->setAutoresizingMask(View::FlexibleLeftMargin);
    cancelButton_->setImage(Image::imageNamed("cancel.png"));
    cancelButton_->addTarget(this, [this](Control&) { didPressClose(); }, Control::TouchUpInside);
    navBar_->addSubview(cancelButton_);
}

void FsFieldViewController::placeList(std::shared_ptr<View> list, unsigned mask) {
    list->setFrame({0, kBarHeight, view()->frame().width, view()->frame().height - kBarHeight});
    list->setAutoresizingMask(mask);
    view()->addSubview(list);
    list_ = std::move(list);
}

void FsFieldViewController::viewDidAppear(bool) { addressBar_->becomeFirstResponder(); }

void FsFieldViewController::didPressClose() { dismissModalViewControllerAnimated(true); }

void FsFieldViewController::keyboardDidShow(double keyboardHeight) {
    Rect v = view()->frame();
    Rect list = list_->frame();
    list_->setFrame({list.x, list.y, list.width, v.height - kBarHeight - keyboardHeight});
}

}  // namespace quiven
