/*
 * Builds one tab of the tab strip in code: loadView makes the body button, the title and the close
 * button, and viewDidLoad adds the favicon and gives the tab its unselected look. setSelected and
 * setUnselected swap the body image, its transparency (by "colorTheme") and the title colour, and
 * record the state. Presses are not handled here: they are posted as "tabViewAction" with action 1
 * (close) or 2 (select) and tabViewId_, the tab's position plus 10000, which updateTabViewId also
 * writes as the tag of every subview.
 */
#include "shell/TabViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace quiven {

TabViewController::TabViewController() = default;

void TabViewController::loadView() {
    auto root = std::make_shared<View>(Rect{0, 0, kWidth, kHeight});
    chooseTabButton_ = std::make_shared<Button>(Button::Type::Custom, Rect{0, 0, kWidth, kHeight});
    chooseTabButton_->addTarget(this, [this](Control&) { didPressChooseTabButton(); }, Control::TouchUpInside);
    // The strip takes the pointer's presses on the body (TabBarViewController::pressAt); the close button keeps its.
    chooseTabButton_->setPassesPointerThrough(true);
    root->setPassesPointerThrough(true);
    // With kWidth 150 the title runs from 28 to 122, clear of the favicon (7 to 23) and of the
    // close button (124 to 146).
    tabTitle_ = std::make_shared<Label>(Rect{28, 4, kWidth - 56, kHeight - 8});
    tabTitle_->setUserInteractionEnabled(false);
    closeButton_ = std::make_shared<Button>(Button::Type::Custom, Rect{kWidth - 26, 4, 22, 22});
    closeButton_->setImage(Image::imageNamed("closeTab.png"));
    closeButton_->addTarget(this, [this](Control&) { didPressCloseButton(); }, Control::TouchUpInside);
    root->addSubview(chooseTabButton_);
    root->addSubview(tabTitle_);
    root->addSubview(closeButton_);
    setView(root);
}

void TabViewController::viewDidLoad() {
    // 10000 is the tag for position 0, the value tabViewId_ starts with, until updateTabViewId
    // gives the real position.
    view()->setTag(10000);
    tabTitle_->setFont(Font::boldSystemFontOfSize(12));
    favicon_ = std::make_shared<ImageView>(Rect{7, 8, 16, 16});
    favicon_->setTag(10000);
    favicon_->setUserInteractionEnabled(false);
    view()->addSubview(favicon_);
    setUnselected();
}

void TabViewController::setSelected() {
    // view() is called first so that the subviews built by loadView exist when the selection is
    // set before the tab is shown.
    view();
    chooseImage_ = "TabSelected.png";
    chooseTabButton_->setImage(Image::imageNamed(chooseImage_));
    // Theme 14 draws the selected body almost opaque (0.99), the other themes at 0.8.
    chooseTabButton_->setAlpha(UserDefaults::standardUserDefaults().integerForKey("colorTheme") == 14 ? 0.99 : 0.8);
    tabTitle_->setTextColor(Color::black());
    selected_ = true;
}

void TabViewController::setUnselected() {
    view();
    chooseImage_ = "unselectedTab.png";
    chooseTabButton_->setImage(Image::imageNamed(chooseImage_));
    auto theme = UserDefaults::standardUserDefaults().integerForKey("colorTheme");
    // Unselected: 0.5 for theme 0, 0.3 for theme 14, 0.4 for any other.
    chooseTabButton_->setAlpha(theme == 0 ? 0.5 : theme == 14 ? 0.3 : 0.4);
    tabTitle_->setTextColor(Color::white());
    selected_ = false;
}

void TabViewController::didPressCloseButton() {
    // The shared reference keeps this controller alive while observers run, since closing the tab
    // may release it.
    auto self = shared_from_this();
    NotificationCenter::defaultCenter().postNotificationName(
        "tabViewAction", static_cast<ViewController*>(this), Dictionary{{"action", 1}, {"tabView", tabViewId_}});
}

void TabViewController::didPressChooseTabButton() {
    auto self = shared_from_this();
    NotificationCenter::defaultCenter().postNotificationName(
        "tabViewAction", static_cast<ViewController*>(this), Dictionary{{"action", 2}, {"tabView", tabViewId_}});
}

void TabViewController::setFaviconImage(const Data& data) {
    view();
    // A tab's every change (its selection too) sets its icon again: the same bytes are not decoded again.
    if (faviconShown_ == data) return;
    faviconShown_ = data;
    // Empty data, or bytes that do not decode, show "no_favicon.png".
    std::shared_ptr<Image> image = data.empty() ? nullptr : Image::imageWithData(data);
    favicon_->setImage(image ? image : Image::imageNamed("no_favicon.png"));
}

// Position 3 gives 10003; every subview carries the same tag, so whichever one is hit names the
// same tab.
void TabViewController::updateTabViewId(std::int64_t position) {
    view();
    tabViewId_ = position + 10000;
    for (View* v : {view().get(), static_cast<View*>(favicon_.get()), static_cast<View*>(closeButton_.get()),
                    static_cast<View*>(tabTitle_.get()), static_cast<View*>(chooseTabButton_.get())})
        v->setTag(tabViewId_);
}

}  // namespace quiven
