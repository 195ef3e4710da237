/*
 * Runs the Save Webpage dialog. Section 0 holds the name row and a "Save As:" row whose segmented
 * control reads and writes the savePageType default (1 is HTML Only, anything else WebArchive).
 * createBookmark adds a SavedPage row, then asks SavedPagesHost to store the current page, passing
 * an observer whose callbacks hold the dialog only weakly. While saving, an alert with a spinner
 * and a progress bar is shown, and removeTheLoadingSheet ends it and dismisses the dialog. The
 * editing constructor and updateBookmark rename or move a stored page and report the result
 * through the callback.
 */
#include "AddSavedPageViewController.h"

#include "common/QuivenStrings.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "store/ui/SavedPagesHost.h"
#include "store/ui/ScreenSupport.h"

namespace quiven {

AddSavedPageViewController::AddSavedPageViewController(int parent) : AddSavePageItem(parent) {}

AddSavedPageViewController::AddSavedPageViewController(const std::string& itemName, int savedPageID,
                                                       const std::string& urlString, int parent, int savedPageIndex)
    : AddSavePageItem(parent), path_(urlString) {
    prePopName_ = itemName;
    savedPageID_ = savedPageID;
    savedPageIndex_ = savedPageIndex;
}

AddSavedPageViewController::AddSavedPageViewController(const SavedPage& page,
                                                       std::function<void(const SavedPage&)> callback)
    : AddSavePageItem(page.parent()), path_(page.path()), callback_(std::move(callback)) {
    prePopName_ = page.name();
    savedPageID_ = page.savedPageID();
    // Edit mode is set here, so Save goes to updateBookmark without the caller having to set it.
    editMode_ = true;
}

void AddSavedPageViewController::viewDidLoad() {
    AddSavePageItem::viewDidLoad();
    // Two rows: the name and the format row that extraCell supplies.
    rowsInSectionZero_ = 2;
    setTitle(LocalizedString("Save Webpage"));
    saveTypeSegmentControl_ = std::make_shared<SegmentedControl>(
        std::vector<std::string>{"WebArchive", "HTML Only"}, Rect{0, 12, 240, 30});
    // Any stored value other than 1, including an unset 0, selects WebArchive.
    saveTypeSegmentControl_->setSelectedSegmentIndex(userDefaults().integerForKey(kSavePageTypeKey) == 1 ? 1 : 0);
    saveTypeSegmentControl_->addTarget(this, [](Control& control) {
        // The choice is written on every change, and createBookmark reads the default rather than
        // the control.
        userDefaults().setInteger(kSavePageTypeKey, static_cast<SegmentedControl&>(control).selectedSegmentIndex());
    }, Control::ValueChanged);
}

std::shared_ptr<TableViewCell> AddSavedPageViewController::extraCell(IndexPath) {
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "TypeCell");
    cell->selectionStyle = TableViewCell::SelectionStyle::None;
    cell->text = LocalizedString("Save As:");
    cell->font = Font::systemFontOfSize(17);
    cell->accessoryView = saveTypeSegmentControl_;
    return cell;
}

void AddSavedPageViewController::createBookmark() {
    hideKeyPad();
    SavedPage page;
    page.setName(typedName(kSTR_UNTITLED));
    // A stored 1 makes the page kHTMLOnly; any other value makes it kPending.
    page.setType(userDefaults().integerForKey(kSavePageTypeKey) == 1 ? SavedPage::kHTMLOnly : SavedPage::kPending);
    page.setParent(parentID_);
    page.setPath(path_);
    // The row is stored before the page is saved; if the save cannot start, the row is removed
    // again below.
    if (!page.add()) {
        storeFailed();
        return;
    }
    // weak_from_this is empty unless the dialog is owned by a shared_ptr. Without a shared_ptr
    // owner, and once the dialog is gone, the progress callbacks do nothing instead of keeping it
    // alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<AddSavedPageViewController>(weak.lock()); };
    SavedPage::SaveObserver observer;
    observer.updateProgressBar = [self](float fraction) {
        if (auto dialog = self()) dialog->updateProgressBar(fraction);
    };
    observer.removeTheLoadingSheet = [self] {
        if (auto dialog = self()) dialog->removeTheLoadingSheet();
    };
    // Set before the save starts, so savedPage() reports the page for as long as saving runs.
    savedPage_ = page;
    if (!SavedPagesHost::shared().storeCurrentWebPage(page, observer)) {
        // Nothing to save: the empty row goes again.
        page.remove();
        savedPage_.reset();
        storeFailed();
        return;
    }
    showSavingAlert();
}

void AddSavedPageViewController::showSavingAlert() {
    // Under the title: a running wheel over the progress bar.
    auto box = std::make_shared<View>(Rect{0, 0, 200, 64});
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::Gray);
    // The wheel is centred in the 200-wide box: a 40-wide wheel would start at x 80.
    Size spin = ActivityIndicatorView::sizeForStyle(ActivityIndicatorView::Style::WhiteLarge);
    spinner->setFrame({(200 - spin.width) / 2, 0, spin.width, spin.height});
    spinner->startAnimating();
    box->addSubview(spinner);
    // The 140-wide bar starting at x 30 leaves 30 on each side of the 200-wide box and sits below
    // the wheel.
    progressView_ = std::make_shared<ProgressView>(Rect{30, 50, 140, 9});
    box->addSubview(progressView_);
    // A previous alert is cut off from its delegate before it is replaced.
    if (alert_) alert_->setDelegate(nullptr);
    alert_ = std::make_shared<AlertView>(LocalizedString("Saving Webpage"), " ", nullptr, "");
    alert_->setAccessoryView(box);
    alert_->show();
}

void AddSavedPageViewController::updateProgressBar(float fraction) {
    if (progressView_) progressView_->setProgress(fraction);
}

void AddSavedPageViewController::removeTheLoadingSheet() {
    // Cleared first so that savedPage() reports none once saving has ended.
    savedPage_.reset();
    if (alert_) {
        alert_->dismissWithClickedButtonIndex(0, true);
        alert_.reset();
    }
    progressView_.reset();
    // After the alert is gone, the dialog itself is dismissed.
    storeui::dismissModal(*this);
}

void AddSavedPageViewController::updateBookmark() {
    hideKeyPad();
    auto page = SavedPage::getFileDownloadData(savedPageID_);
    if (!page) {
        storeFailed();
        return;
    }
    // A blank name falls back to kSTR_UNTITLED.
    page->setName(typedName(kSTR_UNTITLED));
    // As with folders, the position is found before the parent changes, so a move to another
    // folder gets kNewPosition.
    page->setPosition(positionAfterEdit(parentID_));
    page->setParent(parentID_);
    if (!page->update()) {
        storeFailed();
        return;
    }
    // The callback hears the page exactly as it was stored, before the dialog pops back.
    if (callback_) callback_(*page);
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace quiven
