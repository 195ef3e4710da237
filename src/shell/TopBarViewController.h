#pragma once
// The bar at the top of the browser window: the address field (Go loads in the current tab), the search field with
// its engine drop-down, stop/reload, and on tablets the navigation buttons and the bookmark bar. It keeps no
// browsing state: the current page is asked of the host each time.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/Popover.h"
#include "platform/ui/ViewController.h"
#include "shell/SearchEngineViewController.h"
#include "shell/TypedText.h"

namespace quiven {

class AddressBarResultsViewController;
class BookmarkBarViewController;
class BrowserPage;
class Button;
class FSButton;
class ImageView;
class NavigationBar;
class TextField;
class View;

// What the top bar asks of the main view controller.
class TopBarHost {
public:
    virtual ~TopBarHost() = default;
    virtual BrowserPage* getCurrentWebView() { return nullptr; }
    virtual void launchInCurrentTab(const std::string& /*url*/) {}
    virtual void newTabWithURL(const std::string& /*url*/) {}
    // Lay the main view out again for the current orientation (also shows the strip and the scroll pad again).
    virtual void reDraw() {}
    // The screen the bar lies on for an orientation (1, 2 portrait; 3, 4 landscape): by default the device's.
    virtual Size screenSize(int orientation) const;
    // Phone: the tab strip and the scroll pad make room for the suggestion list.
    virtual void hideTabBarAndScrollPad() {}
    virtual bool isFullScreen() const { return false; }
    virtual bool isPresentingModal() const { return false; }
    virtual void dismissModal() {}
    virtual void alertOrPopoverOccured() {}
    // The find bar over the top bar once a find has matches (nullptr: none is shown).
    virtual std::shared_ptr<ViewController> makeFindBar(int /*matches*/) { return nullptr; }
    virtual void didPressBackButton() {}
    virtual void didPressForwardButton() {}
    virtual void didPressBookMarkButton() {}
    virtual void didPressActionButton() {}
    virtual void didPressSettingsButton() {}
    virtual void didPresDownloadsButton() {}
    virtual void didPressFullScreenButton() {}
};

class TopBarViewController : public ViewController, public PopoverDelegate, public SearchEngineViewDelegate {
public:
    enum EditMode { EditingAddress = 0, EditingSearch = 1, NotEditing = 2 };

    explicit TopBarViewController(TopBarHost* host);
    ~TopBarViewController() override;

    void loadView() override;

    // Fields, buttons and lists.
    std::shared_ptr<TextField> addressBar() const { return addressBar_; }
    std::shared_ptr<TextField> searchBar() const { return searchBar_; }
    std::shared_ptr<Button> reloadButton() const { return reloadButton_; }
    std::shared_ptr<Button> cancelButton() const { return cancelButton_; }
    std::shared_ptr<Button> bookmarkButton() const { return bookmarkButton_; }
    std::shared_ptr<Button> backButton() const { return backButton_; }
    std::shared_ptr<Button> fwdButton() const { return fwdButton_; }
    std::shared_ptr<Button> actionButton() const { return actionButton_; }
    std::shared_ptr<Button> settingsButton() const { return settingsButton_; }
    // The address-bar button (tablets): the browser action stored for it, over the address field's start.
    std::shared_ptr<FSButton> homeButton() const { return homeButton_; }
    std::shared_ptr<Button> downloadsButton() const { return downloadsButton_; }
    std::shared_ptr<Button> fullScreenButton() const { return fullScreenButton_; }
    std::shared_ptr<ImageView> searchIconView() const { return searchIcon_; }
    // The bookmark bar's view and its controller (tablets only).
    std::shared_ptr<View> bookmarkBar() const { return bookmarkBar_; }
    std::shared_ptr<BookmarkBarViewController> bookmarkBarController() const { return bookmarkBarController_; }
    std::shared_ptr<NavigationBar> navBar() const { return navBar_; }
    std::shared_ptr<AddressBarResultsViewController> searchView() const { return searchView_; }
    std::shared_ptr<SearchEngineViewController> searchEngineView() const { return searchEngineView_; }
    std::shared_ptr<Popover> popoverController() const { return popover_; }
    std::shared_ptr<ViewController> searchController() const { return searchController_; }
    int editMode() const { return editMode_; }
    int currentOrientation() const { return currentOrientation_; }

    void exitFullScreen();
    void goFullScreen();
    void didPressStopReloadButton();
    void updateReloadButton(bool loading);
    // The name of the stop/reload image shown.
    const std::string& reloadImageName() const { return reloadImage_; }
    void updateAddressBar(const std::string& url);
    void clear();
    void drawPortraitAddressBarPressed();
    void drawLandscapeAddressBarPressed();
    void drawAddressBarPressed(bool upright);
    void drawSearchPressed(bool upright);
    void drawPortraitSearchPressed();
    void drawLandscapeSearchPressed();
    void drawPortrait();
    void drawLandscape();
    // The fields while nothing is edited; the two orientations differ only in these measures.
    struct IdleLayout {
        double phoneAddressInset, phoneSearchInset, phoneSearchWidth, engineListHeight;
    };
    void drawIdle(const IdleLayout& layout);
    // The tablet's fields and right-hand buttons for a bar `width` points wide. At the device's widths (768 upright,
    // 1024 turned) the fields lie in the button row as the device had them; in a narrower window the search field
    // gives up width first, then the address field, and when the address field would get too narrow to show a
    // site's address the fields take a second row under the buttons.
    struct TabletFrames {
        Rect address, search, home, downloads, fullScreen;
        Rect reloadWhileEditing;  // in the address field
        double rowsHeight = 42;   // the bar without the bookmark bar
    };
    static TabletFrames tabletFrames(double width, bool portrait, int editMode);
    // The address field's least width shows a site's scheme, host and port beside the address-bar button.
    static constexpr double kMinimumAddressWidth = 240;
    static constexpr double kMinimumSearchWidth = 120;
    static constexpr double kNarrowSearchWidth = 90;  // on the fields' own row
    double statusBarOffset() const;
    void handleRotation(int orientation);
    void setOrientation(int orientation) { currentOrientation_ = orientation; }
    void expandSearchField();
    void expandUrlField();
    void clearAddressBar();
    void searchClose();
    void searchPrev(std::function<void(long)> done);
    void searchNext(std::function<void(long)> done);
    void searchFieldChanged();
    void searchFieldDoneEditing();
    static std::string urlEncodeValue(const std::string& text);
    void updateHistorySearchResults();
    void urlFieldDoneEditing();
    void launchInCurrentTab(const std::string& url);
    void hideKeyPad();
    void textFieldLostFocus() { textFieldLostFocusAnimation(true); }
    void textFieldLostFocusAnimation(bool animated);
    void setFocusOnAddressBar();
    // Ends the editing of either field and hands what was typed in it over (nullopt when neither was edited); the
    // field keeps none of it.
    std::optional<TypedText> takeTypedText();
    // Gives typed text back to its field, which takes the keyboard again with the caret after it.
    void resumeTyping(const TypedText& typed);
    void updateSearchBar();
    // The address-bar button follows its stored action and theme (hidden while the address is edited).
    void changeHomeButton();
    void setThemeColor();
    int determineHeight();
    void loadingStopped() {}
    void loadingStarted() {}
    void setTitle(const std::string&) override {}
    BrowserPage* getCurrentWebView() const { return host_ ? host_->getCurrentWebView() : nullptr; }

    // Whether the address field's stop/reload button and the search field's engine icon are shown.
    bool isReloadButtonShown() const;
    bool isSearchIconShown() const;

    // SearchEngineViewDelegate
    void webViewWordSearch(const std::string& word) override;
    void openSearchURL(const std::string& url, bool newTab) override;
    void suggestionChosen(const std::string& text) override;
    // PopoverDelegate
    void popoverControllerDidDismissPopover(Popover&) override { textFieldLostFocus(); }

private:
    void drawForIpad();
    void drawForIphone();
    void buildCommon(double width);
    void placeReloadButton(std::optional<Rect> frame = std::nullopt);
    void layTablet(int editMode);
    // The address list floats under the field only while it has rows, as tall as they are.
    void addressRowsChanged(std::size_t rows);
    // An address not being edited shows its start (the scheme and the host).
    void showAddressStart();
    // A dialog of the current page shows, under where the lists would lie: no list covers it.
    bool pageShowsDialog() const;
    void setSearchIconShown(bool shown, Rect frame);
    void presentPopover(std::shared_ptr<ViewController> content, TextField& from, std::optional<Size> size);
    void dismissPopover();
    bool portrait() const { return currentOrientation_ == 1 || currentOrientation_ == 2; }
    Size screen() const;
    std::shared_ptr<Button> makeButton(Rect frame, const std::string& image, void (TopBarHost::*action)());

    TopBarHost* host_;
    std::shared_ptr<NavigationBar> navBar_;
    std::shared_ptr<TextField> addressBar_;
    std::shared_ptr<TextField> searchBar_;
    std::shared_ptr<Button> reloadButton_, cancelButton_, bookmarkButton_, backButton_, fwdButton_, actionButton_,
        settingsButton_, downloadsButton_, fullScreenButton_;
    std::shared_ptr<FSButton> homeButton_;
    std::shared_ptr<ImageView> searchIcon_;
    std::shared_ptr<View> bookmarkBar_;
    std::shared_ptr<BookmarkBarViewController> bookmarkBarController_;
    std::shared_ptr<AddressBarResultsViewController> searchView_;
    std::shared_ptr<SearchEngineViewController> searchEngineView_;
    std::shared_ptr<Popover> popover_;
    std::shared_ptr<ViewController> searchController_;
    std::string reloadImage_;
    int editMode_ = NotEditing;
    int currentOrientation_ = 1;
    bool reloadShown_ = true;
    bool resuming_ = false;  // typed text coming back: neither selected nor cleared
};

}  // namespace quiven
