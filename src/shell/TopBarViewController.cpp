/*
 * Builds and lays out the browser's top bar: an address field holding a stop/reload button, a
 * search field holding the engine icon, and a cancel button, plus on tablets the back, forward,
 * bookmark, action, settings, home, downloads and full-screen buttons and a bookmark bar.
 * editMode_ is the shared state: expandUrlField and expandSearchField set it when a field begins
 * editing, textFieldLostFocusAnimation sets it back to NotEditing, and handleRotation redraws the
 * layout that matches it. On phones the address results and the engine list are added under the
 * bar, which grows to the height of the screen; on tablets they float in a popover. Loads and
 * button actions go to host_, which may be null.
 */
#include "shell/TopBarViewController.h"

#include <algorithm>
#include <cstdlib>

#include "common/BaseURL.h"
#include "common/Device.h"
#include "common/QuivenStrings.h"
#include "common/TextUtil.h"
#include "common/UnicodeURL.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "shell/AddressBarResultsViewController.h"
#include "shell/BookmarkBarViewController.h"
#include "shell/BrowserPage.h"
#include "shell/ColoredUINavigationBar.h"
#include "shell/FSButton.h"
#include "shell/UITextFieldIndent.h"
#include "shell/UIColorTheme.h"

namespace quiven {

namespace {

bool setting(const char* key) { return UserDefaults::standardUserDefaults().boolForKey(key); }

// A byte of 0x80 or above means a multi-byte UTF-8 character, so "café" is not ASCII.
bool isASCII(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

void setOrigin(View& view, double x, double y) {
    Rect f = view.frame();
    view.setFrame({x, y, f.width, f.height});
}

void setSize(View& view, double width, double height) {
    Rect f = view.frame();
    view.setFrame({f.x, f.y, width, height});
}

}  // namespace

// Orientations 1 and 2 are upright; any other swaps the sides, so an upright phone gets 320 by 480
// and a sideways one 480 by 320.
Size TopBarHost::screenSize(int orientation) const {
    bool portrait = orientation == 1 || orientation == 2;
    Size upright = Device::isIpad() ? Size{768, 1024} : Size{320, 480};
    return portrait ? upright : Size{upright.height, upright.width};
}

TopBarViewController::TopBarViewController(TopBarHost* host) : host_(host) {}

// Pending main-queue blocks tied to this bar (the delayed clear of the address) are cancelled, and
// the popover is closed without animation.
TopBarViewController::~TopBarViewController() {
    MainQueue::cancelPrevious(this);
    // A find scheduled by the engine list may outlive the bar.
    if (searchEngineView_ && searchEngineView_->delegate() == this) searchEngineView_->setDelegate(nullptr);
    NotificationCenter::defaultCenter().removeObserver(this);
    if (popover_) popover_->dismissPopoverAnimated(false);
}

// action is a member of TopBarHost; a null action gives a button with no target, and host_ is
// checked at press time, not when the button is made.
std::shared_ptr<Button> TopBarViewController::makeButton(Rect frame, const std::string& image,
                                                         void (TopBarHost::*action)()) {
    auto button = std::make_shared<Button>(Button::Type::Custom, frame);
    button->setImage(Image::imageNamed(image));
    if (action)
        button->addTarget(this, [this, action](Control&) {
            if (host_) (host_->*action)();
        }, Control::TouchUpInside);
    return button;
}

// The bar starts 42 high; the draw methods create the buttons that setThemeColor and
// updateSearchBar use, so they run first.
void TopBarViewController::loadView() {
    setView(std::make_shared<View>(Rect{0, 0, Device::isIpad() ? 768.0 : 320.0, 42}));
    NotificationCenter::defaultCenter().addObserver(this, "searchChanged", [this](const Notification&) {
        searchIcon_->setImage(searchEngineView_->searchEngineIcon());
        // The engine icon is hidden while the browser is in full screen.
        setSearchIconShown(!(host_ && host_->isFullScreen()), {1, 9, 16, 16});
    });
    if (Device::isIpad())
        drawForIpad();
    else
        drawForIphone();
    setThemeColor();
    updateSearchBar();
    editMode_ = NotEditing;
    NotificationCenter::defaultCenter().addObserver(this, "changeTheme",
                                                    [this](const Notification&) { setThemeColor(); });
}

void TopBarViewController::buildCommon(double width) {
    auto root = view();
    navBar_ = std::make_shared<ColoredUINavigationBar>(Rect{0, 0, width, 42});
    navBar_->setAutoresizingMask(View::FlexibleWidth);
    root->addSubview(navBar_);
    // determineHeight sizes the bar before the root takes its frame, so the root and the bar have
    // the same height.
    determineHeight();  // sizes the bar
    root->setFrame(navBar_->frame());

    // On tablets the field is the indented kind, because the home button is laid over its start.
    if (Device::isIpad())
        addressBar_ = std::make_shared<UITextFieldIndent>();
    else
        addressBar_ = std::make_shared<TextField>();
    addressBar_->setAccessibilityIdentifier("address");
    addressBar_->setBorderStyle(TextField::BorderStyle::RoundedRect);
    addressBar_->setKeyboardType(TextField::KeyboardType::URL);
    addressBar_->setReturnKeyType(TextField::ReturnKeyType::Go);
    addressBar_->setPlaceholder(LocalizedString("Enter Web Address"));
    addressBar_->setClearButtonMode(TextField::ClearButtonMode::WhileEditing);
    addressBar_->setAutocorrection(false);
    addressBar_->setAutocapitalization(TextField::Autocapitalization::None);
    addressBar_->addTarget(this, [this](Control&) { urlFieldDoneEditing(); }, Control::EditingDidEndOnExit);
    addressBar_->addTarget(this, [this](Control&) { updateHistorySearchResults(); }, Control::EditingChanged);
    addressBar_->addTarget(this, [this](Control&) { expandUrlField(); }, Control::EditingDidBegin);
    // Escape ends the editing, as the cancel button and a click outside do, and gives up what was typed: the field
    // names the page shown again.
    addressBar_->addTarget(this, [this](Control&) {
        textFieldLostFocus();
        if (BrowserPage* page = getCurrentWebView()) updateAddressBar(page->currentUrl());
    }, Control::EditingDidCancel);
    // On a tablet without a list up, leaving the field (a click elsewhere) ends the editing as a tap outside does.
    addressBar_->addTarget(this, [this](Control&) {
        if (Device::isIpad() && editMode_ == EditingAddress && !popover_) textFieldLostFocus();
    }, Control::EditingDidEnd);

    reloadButton_ = std::make_shared<Button>(Button::Type::Custom, Rect{0, 2, 20, 30});
    reloadButton_->setAccessibilityIdentifier("reload");
    reloadButton_->addTarget(this, [this](Control&) { didPressStopReloadButton(); }, Control::TouchUpInside);
    updateReloadButton(false);

    searchBar_ = std::make_shared<TextField>();
    searchBar_->setAccessibilityIdentifier("search");
    searchBar_->setBorderStyle(TextField::BorderStyle::RoundedRect);
    searchBar_->setReturnKeyType(TextField::ReturnKeyType::Search);
    searchBar_->setPlaceholder(LocalizedString("Search"));
    searchBar_->setClearButtonMode(TextField::ClearButtonMode::WhileEditing);
    searchBar_->setAutocapitalization(TextField::Autocapitalization::None);
    searchBar_->addTarget(this, [this](Control&) { searchFieldDoneEditing(); }, Control::EditingDidEndOnExit);
    searchBar_->addTarget(this, [this](Control&) { searchFieldChanged(); }, Control::EditingChanged);
    searchBar_->addTarget(this, [this](Control&) { expandSearchField(); }, Control::EditingDidBegin);
    searchBar_->addTarget(this, [this](Control&) { textFieldLostFocus(); }, Control::EditingDidCancel);
    searchIcon_ = std::make_shared<ImageView>(Rect{1, 1, 16, 16});
    searchIcon_->setHidden(true);

    searchView_ = std::make_shared<AddressBarResultsViewController>();
    // Choosing a result ends the editing and closes whatever modal screen the host shows.
    searchView_->setChoiceHandler([this] {
        textFieldLostFocus();
        if (host_ && host_->isPresentingModal()) host_->dismissModal();
    });
    searchView_->setRowsChangedHandler([this](std::size_t rows) { addressRowsChanged(rows); });
    searchView_->view()->setAccessibilityIdentifier("address.list");
    searchEngineView_ = std::make_shared<SearchEngineViewController>();
    searchEngineView_->setDelegate(this);
    searchEngineView_->view()->setAccessibilityIdentifier("search.list");
    // Both lists start just below the bar.
    double h = navBar_->frame().height;
    searchView_->view()->setFrame({0, h, 320, 192});
    searchEngineView_->view()->setFrame({0, h, 320, 192});

    // With a flexible left margin the cancel button keeps to the right edge when the width
    // changes.
    cancelButton_ = std::make_shared<Button>(Button::Type::Custom, Rect{282, 3, 40, 40});
    cancelButton_->setHidden(true);
    cancelButton_->setAccessibilityIdentifier("cancel");
    cancelButton_->setAutoresizingMask(View::FlexibleLeftMargin);
    cancelButton_->setImage(Image::imageNamed("cancel.png"));
    cancelButton_->addTarget(this, [this](Control&) { textFieldLostFocus(); }, Control::TouchUpInside);
}

// On a 320-wide phone: bookmark button 7 to 41, address 45 to 235, search 243 to 312. The reload
// button is placed last because it is positioned from the address field's size.
void TopBarViewController::drawForIphone() {
    buildCommon(view()->frame().width);
    addressBar_->setFrame({45, 8, 190, 28});
    searchBar_->setFrame({243, 8, 69, 28});
    searchBar_->setAutocorrection(false);
    bookmarkButton_ = makeButton({7, 2, 34, 38}, "bookmark-icon-WHITE.png", &TopBarHost::didPressBookMarkButton);
    bookmarkButton_->setAccessibilityIdentifier("bookmarks");
    navBar_->addSubview(bookmarkButton_);
    navBar_->addSubview(addressBar_);
    navBar_->addSubview(searchBar_);
    navBar_->addSubview(cancelButton_);
    addressBar_->addSubview(reloadButton_);
    searchBar_->addSubview(searchIcon_);
    placeReloadButton();
}

// These are starting frames; the layouts later recompute them from the window width through
// layTablet.
void TopBarViewController::drawForIpad() {
    buildCommon(view()->frame().width);
    view()->setAutoresizingMask(View::FlexibleWidth);
    addressBar_->setFrame({234, 5, 301, 32});
    addressBar_->setTag(999);
    addressBar_->setTextAlignment(TextAlignment::Left);
    double width = view()->frame().width;
    // On 768 points the search field runs from 538 to 683, just left of the downloads button at
    // 688.
    searchBar_->setFrame({width - 145 - 85, 5, 145, 32});
    searchEngineView_->gainFocus();
    setSearchIconShown(true, {1, 1, 16, 16});
    searchIcon_->setImage(searchEngineView_->searchEngineIcon());

    backButton_ = makeButton({9, 3, 36, 40}, "l_grey_disabled.png", &TopBarHost::didPressBackButton);
    fwdButton_ = makeButton({54, 3, 36, 40}, "r_grey_disabled.png", &TopBarHost::didPressForwardButton);
    bookmarkButton_ = makeButton({97, 2, 40, 36}, "bookmark_grey.png", &TopBarHost::didPressBookMarkButton);
    actionButton_ = makeButton({143, 2, 40, 36}, "plus_grey.png", &TopBarHost::didPressActionButton);
    settingsButton_ = makeButton({187, 3, 40, 36}, "settings_grey.png", &TopBarHost::didPressSettingsButton);
    homeButton_ = std::make_shared<FSButton>(Rect{236, 7, 30, 30});
    downloadsButton_ = makeButton({688, 2, 40, 36}, "download_grey.png", &TopBarHost::didPresDownloadsButton);
    fullScreenButton_ = makeButton({725, 2, 40, 36}, "fullscreen_grey.png", &TopBarHost::didPressFullScreenButton);
    const std::pair<Button*, const char*> names[] = {
        {backButton_.get(), "back"},          {fwdButton_.get(), "forward"},   {bookmarkButton_.get(), "bookmarks"},
        {actionButton_.get(), "action"},      {settingsButton_.get(), "settings"}, {homeButton_.get(), "home"},
        {downloadsButton_.get(), "downloads"}, {fullScreenButton_.get(), "fullscreen"}};
    for (auto [button, name] : names) button->setAccessibilityIdentifier(name);
    for (auto& b : {backButton_, fwdButton_, bookmarkButton_, actionButton_, settingsButton_, downloadsButton_,
                    fullScreenButton_})
        navBar_->addSubview(b);
    navBar_->addSubview(addressBar_);
    navBar_->addSubview(homeButton_);  // over the indented start of the address field
    changeHomeButton();
    navBar_->addSubview(searchBar_);
    navBar_->addSubview(cancelButton_);
    addressBar_->addSubview(reloadButton_);
    searchBar_->addSubview(searchIcon_);
    placeReloadButton();

    bookmarkBarController_ = std::make_shared<BookmarkBarViewController>();
    bookmarkBar_ = bookmarkBarController_->view();
    Rect bar = bookmarkBar_->frame();
    // The bookmark bar starts at y 42; determineHeight then moves it below the field rows and
    // shows or hides it according to "displayBookmarkBar".
    bookmarkBar_->setFrame({bar.x, 42, width, bar.height});
    determineHeight();
    navBar_->addSubview(bookmarkBar_);
}

void TopBarViewController::placeReloadButton(std::optional<Rect> frame) {
    Rect field = addressBar_->frame();
    // By default the button sits at the right end of the field, centred in height: a 190 by 28
    // field gives x 168 and y 0 (the negative offset is raised to 0), and a 32-high field gives y
    // 1.
    reloadButton_->setFrame(frame.value_or(Rect{field.width - 22, std::max(0.0, (field.height - 30) / 2), 20, 30}));
    // reloadShown_ is false while a field is being edited, which keeps the button hidden.
    reloadButton_->setHidden(!reloadShown_);
}

// Both the flag and the button's own hidden state must agree for it to count as shown.
bool TopBarViewController::isReloadButtonShown() const { return reloadShown_ && !reloadButton_->isHidden(); }
bool TopBarViewController::isSearchIconShown() const { return !searchIcon_->isHidden(); }

void TopBarViewController::setSearchIconShown(bool shown, Rect frame) {
    searchIcon_->setFrame(frame);
    searchIcon_->setHidden(!shown);
}

// A phone bar is always 42 high; a tablet bar takes the row height from tabletFrames (84 when the
// fields need a second row) plus 30 for the bookmark bar, so a narrow tablet window with bookmarks
// shown is 114 high.
int TopBarViewController::determineHeight() {
    bool bookmarks = Device::isIpad() && setting("displayBookmarkBar");
    // A narrow tablet window gives the fields a row of their own; the bookmark bar lies under the rows.
    double rows = Device::isIpad() ? tabletFrames(screen().width, portrait(), NotEditing).rowsHeight : 42;
    int height = static_cast<int>(rows) + (bookmarks ? 30 : 0);
    // The first call comes from buildCommon before the bookmark bar exists; later calls also move
    // it to sit below the rows.
    if (bookmarkBar_) {
        bookmarkBar_->setHidden(!bookmarks);
        Rect bar = bookmarkBar_->frame();
        bookmarkBar_->setFrame({bar.x, rows, bar.width, bar.height});
    }
    auto root = view();
    Rect f = root->frame();
    root->setFrame({f.x, f.y, f.width, static_cast<double>(height)});
    if (navBar_) {
        Rect n = navBar_->frame();
        navBar_->setFrame({n.x, n.y, n.width, static_cast<double>(height)});
    }
    return height;
}

// The desktop has no status bar, whatever "enableStatusBarRegularScreen" says: it takes no room.
double TopBarViewController::statusBarOffset() const { return 0; }

Size TopBarViewController::screen() const {
    // Without a host a default TopBarHost gives the device's screen size.
    return host_ ? host_->screenSize(currentOrientation_) : TopBarHost().screenSize(currentOrientation_);
}

void TopBarViewController::exitFullScreen() { setOrigin(*view(), 0, 0); }

// The bar moves up by its own height plus 20, so all of it leaves the top of the screen;
// exitFullScreen puts it back at 0, 0.
void TopBarViewController::goFullScreen() {
    Rect f = view()->frame();
    int height = determineHeight();
    setOrigin(*view(), f.x, f.y - height - 20);
}

void TopBarViewController::didPressStopReloadButton() {
    BrowserPage* page = getCurrentWebView();
    if (!page) return;
    // While loading, the button stops; otherwise a form is sent again if the page has one, and
    // only when it does not is the current address loaded anew.
    if (page->isLoading())
        page->stopLoading();
    else if (!page->sendFormAgain())
        launchInCurrentTab(page->currentUrl());
}

void TopBarViewController::updateReloadButton(bool loading) {
    // reloadImage_ records which image the button shows.
    reloadImage_ = loading ? "safari_stop.png" : "safari_reload.png";
    reloadButton_->setImage(Image::imageNamed(reloadImage_));
}

void TopBarViewController::updateAddressBar(const std::string& url) {
    // What the person is typing is theirs: no load, redirect, title, download or tab of a page replaces it. The
    // page's address shows again with its next load once the editing has ended.
    if (editMode_ == EditingAddress || addressBar_->isEditing()) return;
    std::string text = url;
    // A blank page shows an empty field rather than "about:blank".
    if (text == "about:blank") {
        addressBar_->setText("");
        return;
    }
    if (setting("useCompression") && text.starts_with("http%3A%2F%")) text = BaseURL::urlDecodeValue(text);
    if (!setting("displayIDN")) {
        // When conversion fails, value_or keeps the text as it was.
        if (!isASCII(text)) text = UnicodeURL::asciiString(text).value_or(text);
    } else {
        // The engine reports internationalised hosts in their ASCII form and letters beyond ASCII escaped; show what
        // the user reads. Return on the shown text loads the same address again.
        text = UnicodeURL::displayString(text).value_or(text);
    }
    addressBar_->setText(text);
    // The caret goes to position 0 so that the start of a long address stays in view.
    showAddressStart();
}

void TopBarViewController::clear() {
    addressBar_->setText("");
    searchBar_->setText("");
}

void TopBarViewController::clearAddressBar() { addressBar_->setText(""); }

// The layouts place everything by the screen's width W (the window's) as the device's layouts did by its own; while
// a field is edited on a phone its list reaches down to the bottom of the screen (the desktop has no on-screen
// keyboard to leave room for).
void TopBarViewController::drawPortrait() { drawIdle({130, 77, 69, 190}); }

// With W 480, the address field runs from 45 to 342 and the search field from 350 to 469, with an
// engine list 90 high; upright, W 320 gives the same frames as drawForIphone and a list 190 high.
void TopBarViewController::drawLandscape() { drawIdle({183, 130, 119, 90}); }

// Upright on W 768: room is 683 - 234 - 3 = 446, which leaves 145 for the search field (when
// kMinimumSearchWidth is no more than that) and 301 for the address field, the frames drawForIpad
// starts with.
TopBarViewController::TabletFrames TopBarViewController::tabletFrames(double W, bool upright, int editMode) {
    TabletFrames f;
    // The right-hand buttons keep to the window's edge (downloads 3 points further left than the device had it,
    // where it overlapped the full-screen button).
    f.fullScreen = {W - 43, 2, 40, 36};
    f.downloads = {W - 83, 2, 40, 36};
    const double gap = upright ? 3 : 4;
    const double deviceAddress = upright ? 301 : 501, deviceSearch = upright ? 145 : 200;
    // Both fields between `left` and `right`: the search field keeps the device's width while the address field has
    // at least the device's, and gives way first below that.
    double narrowest = kMinimumSearchWidth;
    auto idleSearch = [&](double room) { return std::clamp(room - deviceAddress, narrowest, deviceSearch); };
    double left = 234, right = W - 85, y = 5;
    double room = right - left - gap;
    // When the address field would fall under kMinimumAddressWidth, both fields move to a second
    // row from 9 to W - 9 at y 47.
    if (room - idleSearch(room) < kMinimumAddressWidth) {
        // On a row of their own the search field may give way further (it widens while it is edited).
        f.rowsHeight = 84;
        left = 9;
        right = W - 9;
        y = 47;
        room = right - left - gap;
        narrowest = kNarrowSearchWidth;
    }
    double search = idleSearch(room);
    // Editing the address upright shrinks the search field to at most 85.
    if (editMode == EditingAddress && upright) search = std::min(search, 85.0);
    // While searching, the address field keeps 101 and the search field takes the rest: 345 of
    // room 446.
    if (editMode == EditingSearch) search = room - 101;
    double address = room - search;
    f.address = {left, y, address, 32};
    f.search = {right - search, y, search, 32};
    f.home = {left + 2, y + 2, 30, 30};
    // This frame is relative to the address field: a 20 by 20 button at its right end.
    f.reloadWhileEditing = {address - 20, 0, 20, 20};
    return f;
}

void TopBarViewController::layTablet(int mode) {
    double W = screen().width;
    TabletFrames f = tabletFrames(W, portrait(), mode);
    // The height is settled first, so the row count and the bookmark bar follow the same width as
    // the fields.
    determineHeight();
    searchBar_->setFrame(f.search);
    addressBar_->setFrame(f.address);
    if (homeButton_) homeButton_->setFrame(f.home);
    if (bookmarkBar_) setSize(*bookmarkBar_, W, bookmarkBar_->frame().height);
    // On W 768 the full-screen button lands at 725 and downloads at 685.
    fullScreenButton_->setFrame(f.fullScreen);
    downloadsButton_->setFrame(f.downloads);
    if (mode == NotEditing)
        placeReloadButton();
    else
        placeReloadButton(f.reloadWhileEditing);
}

// Tablets are laid out by layTablet; on phones the address list is taken out of the bar, and the
// bar shrinks back from the screen height it had while a field was being edited.
void TopBarViewController::drawIdle(const IdleLayout& l) {
    double W = screen().width;
    if (Device::isIpad()) {
        layTablet(NotEditing);
        return;
    }
    int h = determineHeight();
    addressBar_->setFrame({45, 8, W - l.phoneAddressInset, 28});
    setOrigin(*bookmarkButton_, 7, 2);
    searchBar_->setFrame({W - l.phoneSearchInset, 8, l.phoneSearchWidth, 28});
    cancelButton_->setHidden(true);
    setSize(*view(), W, h);
    searchView_->view()->removeFromSuperview();
    searchEngineView_->view()->setFrame({0, static_cast<double>(h), W, l.engineListHeight});
    placeReloadButton();
}

void TopBarViewController::drawPortraitAddressBarPressed() { drawAddressBarPressed(true); }

void TopBarViewController::drawLandscapeAddressBarPressed() { drawAddressBarPressed(false); }

// On a phone the bookmark button moves off the left edge and the search field off the right;
// upright on 320 the address field runs from 7 to 281, just short of the cancel button at 282.
void TopBarViewController::drawAddressBarPressed(bool upright) {
    if (Device::isIpad()) {
        layTablet(EditingAddress);
        return;
    }
    // Upright and wide differ only in where the search field waits off screen and in the address field's margin.
    const double searchParked = upright ? 30 : 7, addressInset = upright ? 46 : 42;
    Size sc = screen();
    double W = sc.width;
    int h = determineHeight();
    double s = statusBarOffset();
    setOrigin(*bookmarkButton_, -32, 2);
    searchBar_->setFrame({W + searchParked, 8, searchBar_->frame().width, 28});
    addressBar_->setFrame({7, 8, W - addressInset, 28});
    cancelButton_->setHidden(false);
    // The list fills the screen from the bar down, 438 high upright on a phone, and the bar grows
    // to the screen height so that the list lies inside it.
    searchView_->view()->setFrame({0, static_cast<double>(h), W, sc.height - h - s});
    setSize(*view(), W, sc.height - s);
    placeReloadButton();
}

void TopBarViewController::drawPortraitSearchPressed() { drawSearchPressed(true); }

void TopBarViewController::drawLandscapeSearchPressed() { drawSearchPressed(false); }

// The address field moves off the left edge; the reload button goes with it, so it is not placed
// again.
void TopBarViewController::drawSearchPressed(bool upright) {
    if (Device::isIpad()) {
        layTablet(EditingSearch);
        return;
    }
    // Upright and wide differ only in where the address field and the bookmark button wait off screen and in the
    // search field's margin.
    Size sc = screen();
    double W = sc.width;
    int h = determineHeight();
    double s = statusBarOffset();
    Rect address = addressBar_->frame();
    addressBar_->setFrame({upright ? -350 : -250 - address.width, 8, address.width, 28});
    if (upright)
        setOrigin(*bookmarkButton_, -230, 2);
    else
        setOrigin(*bookmarkButton_, -15 - bookmarkButton_->frame().width, 3);
    searchBar_->setFrame({7, 8, W - (upright ? 46 : 42), 28});
    cancelButton_->setHidden(false);
    searchEngineView_->view()->setFrame({0, static_cast<double>(h), W, sc.height - h - s});
    setSize(*view(), W, sc.height - s);
}

void TopBarViewController::handleRotation(int orientation) {
    // The orientation is stored first, since screen() and portrait() read it.
    currentOrientation_ = orientation;
    bool upright = portrait();
    switch (editMode_) {
    case NotEditing: upright ? drawPortrait() : drawLandscape(); break;
    case EditingSearch: upright ? drawPortraitSearchPressed() : drawLandscapeSearchPressed(); break;
    case EditingAddress: upright ? drawPortraitAddressBarPressed() : drawLandscapeAddressBarPressed(); break;
    default: break;
    }
}

void TopBarViewController::presentPopover(std::shared_ptr<ViewController> content, TextField& from,
                                          std::optional<Size> size) {
    // Only one popover is up at a time: a new one replaces the last.
    dismissPopover();
    if (!view()->window()) return;  // a popover needs a window to float over
    popover_ = std::make_shared<Popover>(std::move(content));
    popover_->setDelegate(this);
    // The field stays the one being typed into while its list is up.
    popover_->setPassthroughViews({std::static_pointer_cast<View>(from.shared_from_this())});
    if (size) popover_->setPopoverContentSize(*size, true);
    popover_->presentPopoverFromRect(from.frame(), navBar_.get(), true);
}

void TopBarViewController::dismissPopover() {
    if (!popover_) return;
    popover_->dismissPopoverAnimated(true);
    popover_.reset();
}

void TopBarViewController::expandUrlField() {
    editMode_ = EditingAddress;
    // The delayed clear is tied to this bar, so ending the editing before it runs cancels it.
    // resuming_ skips the clear and the select-all, keeping text that resumeTyping has put back.
    if (!resuming_ && (addressBar_->text() == "about:blank" || setting("autoClearUrlBar")))
        MainQueue::after(0.05, [this] { clearAddressBar(); }, this);
    // A click puts the caret where it lands once this has run: the whole address is selected after it, so that what
    // is typed replaces it. That runs before the next input event (keys typed at once must not land first and be
    // selected in turn), and only while the text is still the address.
    std::weak_ptr<ViewController> weak = weak_from_this();
    if (!resuming_)
        MainQueue::post([weak, address = addressBar_->text()] {
            auto self = std::static_pointer_cast<TopBarViewController>(weak.lock());
            if (self && self->editMode_ == EditingAddress && self->addressBar_->isEditing() &&
                self->addressBar_->text() == address)
                self->addressBar_->selectAll();
        });
    updateHistorySearchResults();
    // The reload button stays hidden for as long as the editing lasts.
    reloadShown_ = false;
    reloadButton_->setHidden(true);
    if (Device::isIpad()) {
        if (homeButton_) homeButton_->setHidden(true);
        dismissPopover();  // the address list comes up once it has rows
    } else {
        if (host_) host_->hideTabBarAndScrollPad();
        view()->addSubview(searchView_->view());
        view()->bringSubviewToFront(searchView_->view().get());
        // The list is attached but hidden while the page shows a dialog.
        searchView_->view()->setHidden(pageShowsDialog());
    }
    // The layout runs after the list is attached, so the list takes its full-height frame.
    portrait() ? drawPortraitAddressBarPressed() : drawLandscapeAddressBarPressed();
    if (host_) host_->alertOrPopoverOccured();
}

void TopBarViewController::expandSearchField() {
    editMode_ = EditingSearch;
    searchEngineView_->gainFocus();
    if (Device::isIpad()) {
        // The engine list is sized by its own content, not by rows.
        if (!pageShowsDialog()) presentPopover(searchEngineView_, *searchBar_, std::nullopt);
    } else {
        searchIcon_->setImage(searchEngineView_->searchEngineIcon());
        setSearchIconShown(true, {1, 1, 16, 16});
        if (host_) host_->hideTabBarAndScrollPad();
        view()->addSubview(searchEngineView_->view());
        view()->bringSubviewToFront(searchEngineView_->view().get());
        searchEngineView_->view()->setHidden(pageShowsDialog());
    }
    portrait() ? drawPortraitSearchPressed() : drawLandscapeSearchPressed();
    if (host_) host_->alertOrPopoverOccured();
}

void TopBarViewController::textFieldLostFocusAnimation(bool animated) {
    // editMode_ is reset first, so that updateAddressBar is no longer held back once the field has
    // resigned.
    editMode_ = NotEditing;
    MainQueue::cancelPrevious(this);  // a pending clear belongs to the editing that ends now
    if (host_) host_->reDraw();
    hideKeyPad();
    searchView_->clearTable();
    if (Device::isIpad()) {
        // (Whether a list was up or not: the address list shows only while it has rows.)
        dismissPopover();
        reloadShown_ = true;
        reloadButton_->setHidden(false);
        searchIcon_->setHidden(true);
        changeHomeButton();
    } else {
        reloadShown_ = true;
        reloadButton_->setHidden(false);
        searchIcon_->setHidden(true);
        searchView_->lostFocus();
        searchEngineView_->lostFocus();
    }
    // A field left empty (cleared on entry and never typed into) shows the current page's address
    // again.
    if (addressBar_->text().empty())
        if (BrowserPage* page = getCurrentWebView()) addressBar_->setText(page->currentUrl());
    showAddressStart();
    // Without animation the idle layout is not redrawn here.
    if (animated) portrait() ? drawPortrait() : drawLandscape();
}

void TopBarViewController::showAddressStart() {
    if (!addressBar_->isEditing()) addressBar_->setCursorPosition(0);
}

bool TopBarViewController::pageShowsDialog() const {
    BrowserPage* page = getCurrentWebView();
    return page && page->showsDialog();
}

void TopBarViewController::addressRowsChanged(std::size_t rows) {
    if (editMode_ != EditingAddress) return;
    if (!Device::isIpad()) {
        searchView_->view()->setHidden(pageShowsDialog());
        return;
    }
    // No rows, or a dialog on the page, closes the popover instead of showing an empty list.
    if (rows == 0 || pageShowsDialog()) {
        dismissPopover();
        return;
    }
    // 45 points per row, up to 700: 3 rows give 135, and 16 or more give 700.
    Size size{500, std::min(700.0, 45.0 * static_cast<double>(rows))};
    if (popover_ && popover_->isPopoverVisible() && popover_->contentViewController() == searchView_)
        popover_->setPopoverContentSize(size, true);
    else
        presentPopover(searchView_, *addressBar_, size);
}

void TopBarViewController::hideKeyPad() {
    addressBar_->resignFirstResponder();
    searchBar_->resignFirstResponder();
}

void TopBarViewController::setFocusOnAddressBar() { addressBar_->becomeFirstResponder(); }

// The typed text is handed out with the field it came from, the editing ends, and the field is
// emptied; resumeTyping puts it back.
std::optional<TypedText> TopBarViewController::takeTypedText() {
    if (editMode_ == NotEditing) return std::nullopt;
    TextField& field = editMode_ == EditingSearch ? *searchBar_ : *addressBar_;
    TypedText typed{editMode_ == EditingSearch, field.text()};
    textFieldLostFocus();
    field.setText("");
    return typed;
}

void TopBarViewController::resumeTyping(const TypedText& typed) {
    TextField& field = typed.search ? *searchBar_ : *addressBar_;
    field.setText(typed.text);
    // resuming_ is true only while the field takes the keyboard; expandUrlField reads it to skip
    // its automatic clear and select-all.
    resuming_ = true;
    field.becomeFirstResponder();
    resuming_ = false;
    // The caret after the text (taking the keyboard selected it all), counted in characters.
    field.setCursorPosition(static_cast<std::size_t>(std::count_if(
        typed.text.begin(), typed.text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; })));
}

void TopBarViewController::updateHistorySearchResults() {
    if (setting("disableAddressBarSuggestions")) return;
    searchView_->updateTable(addressBar_->text());
}

void TopBarViewController::urlFieldDoneEditing() {
    std::string text = addressBar_->text();
    // "quivenmod:" is exactly 10 characters, and the prefix is matched regardless of case.
    if (lower(text.substr(0, 10)) == "quivenmod:") {
        // An application command the user typed: it goes to the main view as the user's own, not through a page.
        NotificationCenter::defaultCenter().postNotificationName(
            "LoadURL", static_cast<ViewController*>(this), Dictionary{{"URL", text}, {"UserGesture", true}});
    } else {
        launchInCurrentTab(text);
    }
    // The editing ends on both paths, after the load has been started.
    textFieldLostFocus();
}

void TopBarViewController::launchInCurrentTab(const std::string& url) {
    if (host_) host_->launchInCurrentTab(url);
}

void TopBarViewController::searchFieldChanged() { searchEngineView_->updateGoogleSuggestions(searchBar_->text()); }

void TopBarViewController::searchFieldDoneEditing() {
    searchEngineView_->performSearch(searchBar_->text());
    textFieldLostFocus();
}

std::string TopBarViewController::urlEncodeValue(const std::string& text) { return BaseURL::urlEncodeValue(text); }

void TopBarViewController::openSearchURL(const std::string& url, bool newTab) {
    if (!host_) return;
    newTab ? host_->newTabWithURL(url) : host_->launchInCurrentTab(url);
}

void TopBarViewController::suggestionChosen(const std::string& text) {
    searchBar_->setText(text);
    textFieldLostFocusAnimation(true);
    // Under a modal screen the search text is also cleared before the screen is dismissed.
    if (host_ && host_->isPresentingModal()) {
        searchBar_->setText("");
        host_->dismissModal();
    }
}

void TopBarViewController::webViewWordSearch(const std::string& word) {
    BrowserPage* page = getCurrentWebView();
    if (!page) return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The match count is read only after the search has finished, and from whatever page is
    // current at that moment.
    page->search(word, [weak, word] {
        auto self = std::static_pointer_cast<TopBarViewController>(weak.lock());
        BrowserPage* current = self ? self->getCurrentWebView() : nullptr;
        if (!current) return;
        current->runScript("quivenFind_a.length", [weak, word](std::string result) {
            auto self = std::static_pointer_cast<TopBarViewController>(weak.lock());
            if (!self) return;
            // A result that is not a number parses as 0 and is reported as no matches.
            long matches = std::strtol(result.c_str(), nullptr, 10);
            if (matches < 1) {
                auto alert = std::make_shared<AlertView>("", "No matches found for '" + word + "'. ", nullptr,
                                                         "Close");
                alert->setTag(3433);
                alert->show();
                return;
            }
            // Any earlier find bar is removed before the host makes a new one for this count.
            if (self->searchController_ && self->searchController_->isViewLoaded())
                self->searchController_->view()->removeFromSuperview();
            self->searchController_ = self->host_ ? self->host_->makeFindBar(static_cast<int>(matches)) : nullptr;
            if (self->searchController_) {
                Rect bar = self->view()->frame();
                // The find bar covers the top bar at y 0, with its width and height.
                self->searchController_->view()->setFrame({bar.x, 0, bar.width, bar.height});
                self->view()->addSubview(self->searchController_->view());
            }
        });
    });
}

void TopBarViewController::searchClose() {
    if (BrowserPage* page = getCurrentWebView()) page->runScript("quivenFindClose()");
    if (searchController_ && searchController_->isViewLoaded()) searchController_->view()->removeFromSuperview();
    searchController_.reset();
}

void TopBarViewController::searchPrev(std::function<void(long)> done) {
    BrowserPage* page = getCurrentWebView();
    if (!page) return;
    page->runScript("quivenFindPrev()");
    // The scripts run in order, so the index is read after the move; done gets 0 when the result
    // is not a number.
    page->runScript("quivenFind_i", [done](std::string r) {
        if (done) done(std::strtol(r.c_str(), nullptr, 10));
    });
}

void TopBarViewController::searchNext(std::function<void(long)> done) {
    BrowserPage* page = getCurrentWebView();
    if (!page) return;
    page->runScript("quivenFindNext()");
    page->runScript("quivenFind_i", [done](std::string r) {
        if (done) done(std::strtol(r.c_str(), nullptr, 10));
    });
}

void TopBarViewController::changeHomeButton() {
    if (!homeButton_) return;
    // An action without a picture (or none, "ABF" 0) hides the button.
    homeButton_->setupAddressBarType();
    // The home button stays hidden while the address is being edited.
    if (editMode_ == EditingAddress) homeButton_->setHidden(true);
    // The field's text makes room for the button (or takes it back) at once.
    addressBar_->setNeedsLayout();
}

void TopBarViewController::updateSearchBar() { searchBar_->setAutocorrection(!setting("disableAutoCorrectSearch")); }

void TopBarViewController::setThemeColor() {
    // Only the tablet bar has these buttons to recolour.
    if (!Device::isIpad()) return;
    bool grey = UserDefaults::standardUserDefaults().integerForKey("colorTheme") == 14;
    // Theme 14 uses the grey images, every other theme the white ones.
    const char* tone = grey ? "grey" : "white";
    bookmarkButton_->setImage(Image::imageNamed(grey ? "bookmrk_grey.png" : "bookmark_white.png"));
    fullScreenButton_->setImage(Image::imageNamed(std::string("fullscreen_") + tone + ".png"));
    fwdButton_->setImage(Image::imageNamed(std::string("r_") + tone + ".png"));
    downloadsButton_->setImage(Image::imageNamed(std::string("download_") + tone + ".png"));
    backButton_->setImage(Image::imageNamed(std::string("l_") + tone + ".png"));
    actionButton_->setImage(Image::imageNamed(std::string("plus_") + tone + ".png"));
    settingsButton_->setImage(Image::imageNamed(std::string("settings_") + tone + ".png"));
    BrowserPage* page = getCurrentWebView();
    // Back and forward are dimmed to 0.32 when the current page has no history in that direction,
    // or when there is no page.
    backButton_->setAlpha(page && page->canGoBack() ? 1.0 : 0.32);
    fwdButton_->setAlpha(page && page->canGoForward() ? 1.0 : 0.32);
}

}  // namespace quiven
