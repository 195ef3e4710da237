#include "BookmarkBarViewController.h"

#include <any>
#include <cmath>

#include "common/UIColorTheme.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Label.h"
#include "shell/BookmarkButton.h"
#include "shell/ColoredUINavigationController.h"
#include "store/Bookmark.h"
#include "store/ui/BookmarkViewController.h"

namespace quiven {

BookmarkBarViewController::BookmarkBarViewController() = default;

BookmarkBarViewController::~BookmarkBarViewController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    MainQueue::cancelPrevious(this);
    if (popover_) {
        popover_->setDelegate(nullptr);
        popover_->dismissPopoverAnimated(false);
    }
}

void BookmarkBarViewController::loadView() {
    auto root = std::make_shared<View>(Rect{0, 0, 768, kHeight});
    scrollView_ = std::make_shared<ScrollView>(root->bounds());
    scrollView_->setAutoresizingMask(View::FlexibleWidth);
    root->addSubview(scrollView_);
    setView(root);
}

void BookmarkBarViewController::viewDidLoad() {
    scrollView_->setDelegate(this);
    containerView_ = std::make_shared<View>();
    scrollView_->addSubview(containerView_);
    for (View* v : {static_cast<View*>(scrollView_.get()), containerView_.get(), view().get()}) v->setBackgroundColor(Color::clear());
    auto& center = NotificationCenter::defaultCenter();
    // The tree may change on any thread (a worker's delete reports on the main thread, a settings page as well).
    auto rebuild = [this](const Notification&) {
        if (MainQueue::isMainThread()) {
            reset();
            return;
        }
        MainQueue::post([weak = weak_from_this()] {
            if (auto self = weak.lock()) static_cast<BookmarkBarViewController&>(*self).reset();
        });
    };
    center.addObserver(this, "changeTheme", rebuild);
    center.addObserver(this, "resetBookmarkBar", rebuild);
    // A damaged database replaced: the bar read through the damage, or while the new file was built, may be short.
    center.addObserver(this, DataBase::kDatabaseSetAside, [weak = weak_from_this()](const Notification&) {
        MainQueue::post([weak] {
            if (auto self = weak.lock()) static_cast<BookmarkBarViewController&>(*self).reset();
        });
    });
    auto close = [this](const Notification&) {
        if (MainQueue::isMainThread()) closePopOver();
    };
    center.addObserver(this, "LoadURL", close);
    // A folder's list asks the browser to close its popover when it is done (all its links opened as tabs).
    center.addObserver(this, "RemovePopOver", close);
    reset();
}

std::vector<std::shared_ptr<BookmarkButton>> BookmarkBarViewController::buttons() const {
    std::vector<std::shared_ptr<BookmarkButton>> out;
    if (!containerView_) return out;
    for (const auto& v : containerView_->subviews())
        if (auto b = std::dynamic_pointer_cast<BookmarkButton>(v); b && b->tag() >= kFirstTag) out.push_back(b);
    return out;
}

std::string BookmarkBarViewController::titleFor(const Bookmark& item) {
    return item.type() == Bookmark::kFolder ? item.name() + " \u25BC" : item.name();
}

Color BookmarkBarViewController::titleColor(long long theme) {
    if (theme == UIColorTheme::kUntinted) return Color::gray(1.0 / 3);
    if (theme == 0) return Color::gray(0.855);
    return Color::white();
}

void BookmarkBarViewController::reset() {
    view();
    for (const auto& b : buttons()) b->removeFromSuperview();
    auto& defaults = UserDefaults::standardUserDefaults();
    auto items = Bookmark::getInitialDataToDisplay(static_cast<int>(defaults.integerForKey("bookmarkBarFolder")));
    const Color colour = titleColor(defaults.integerForKey("colorTheme"));
    const Font font = Font::boldSystemFontOfSize(12);
    totalWidth_ = kFirstX;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string title = titleFor(items[i]);
        double width = std::min(std::ceil(Label::sizeOfText(title, font).width), kMaxButtonWidth);
        auto button = std::make_shared<BookmarkButton>(Rect{totalWidth_, 0, width, kHeight});
        button->setFont(font);
        button->setTitle(title);
        button->setTitleColor(colour);
        button->setBookmarkID(items[i].bookmarkID());
        button->setTag(kFirstTag + static_cast<std::int64_t>(i));
        addAction(*button);
        containerView_->addSubview(button);
        totalWidth_ += width + kGap;
    }
    adjustFrame();
    setColors();
}

void BookmarkBarViewController::adjustFrame() {
    containerView_->setFrame({0, 0, totalWidth_, kHeight});
    scrollView_->setContentSize(containerView_->frame().size());
}

void BookmarkBarViewController::adjustFrame2() {
    containerView_->setFrame({0, 0, totalWidth_ + 1, kHeight});
    scrollView_->setContentSize(containerView_->frame().size());
}

void BookmarkBarViewController::setColors() {
    for (const auto& v : view()->subviews()) v->setBackgroundColor(Color::clear());
}

void BookmarkBarViewController::forgetPopover() {
    if (!popover_) return;
    // The list that asked may still be running: the popover goes after this turn of the loop.
    auto popover = std::move(popover_);
    popover->setDelegate(nullptr);
    MainQueue::keepAliveUntilPostedWorkRuns(popover);
}

void BookmarkBarViewController::closePopOver() {
    if (!popover_) return;
    popover_->dismissPopoverAnimated(true);
    forgetPopover();
}

void BookmarkBarViewController::bookmarkButtonPressed(BookmarkButton& button) {
    std::optional<std::string> address = Bookmark::urlFromID(button.bookmarkID());
    if (address) {
        if (address->empty()) {
            // The row went meanwhile: there is nothing to load, and the strip is out of date.
            Log("Bookmark bar: the bookmark is gone");
            MainQueue::after(0, [this] { reset(); }, this);
            return;
        }
        Dictionary info;
        info.set("URL", *address);
        NotificationCenter::defaultCenter().postNotificationName("LoadURL", std::any(static_cast<ViewController*>(this)), std::move(info));
        return;
    }
    closePopOver();
    auto list = std::make_shared<BookmarkViewController>(button.bookmarkID(),
                                                         Bookmark::folderName(button.bookmarkID()).value_or(""));
    popover_ = std::make_shared<Popover>(std::make_shared<ColoredUINavigationController>(list));
    popover_->setDelegate(this);
    popover_->presentPopoverFromRect(button.frame(), containerView_.get(), true);
}

void BookmarkBarViewController::addAction(BookmarkButton& button) {
    button.removeTarget(this, Control::TouchUpInside);
    button.addTarget(this, [this](Control& c) { bookmarkButtonPressed(static_cast<BookmarkButton&>(c)); },
                     Control::TouchUpInside);
}

void BookmarkBarViewController::bookmarkButtonLongPressed(std::int64_t tag) {
    for (const auto& button : buttons()) {
        if (button->tag() != tag) continue;
        std::optional<std::string> address = Bookmark::urlFromID(button->bookmarkID());
        if (!address || address->empty()) return;
        Dictionary info;
        info.set("URL", *address);
        info.set("NewTab", 1);
        NotificationCenter::defaultCenter().postNotificationName("LoadURL", std::any(static_cast<ViewController*>(this)), std::move(info));
        // The lift that ends the hold only gives the button its tap back, so the link does not open here as well;
        // the tap comes back anyway should no lift reach the button.
        button->removeTarget(this, Control::TouchUpInside);
        button->addTarget(this, [this](Control& c) { addAction(static_cast<BookmarkButton&>(c)); },
                          Control::TouchUpInside);
        std::weak_ptr<BookmarkButton> held = button;
        MainQueue::after(7.0, [this, held] {
            if (auto b = held.lock()) addAction(*b);
        }, this);
        return;
    }
}

}  // namespace quiven
