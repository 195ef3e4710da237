#include "BookmarkInportViewController.h"

#include "common/QuivenStrings.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "settings/ImportBookmarksScrollView.h"

namespace quiven {

namespace {

// The bookmark bar follows a changed tree; the alert tells the outcome.
std::shared_ptr<AlertView> announce(const BookmarkImportService::ImportResult& result) {
    if (result.ok()) NotificationCenter::defaultCenter().postNotificationName("resetBookmarkBar");
    auto alert = std::make_shared<AlertView>(result.alertTitle(), LocalizedString(result.alertMessage()), nullptr,
                                             kSTR_OK);
    alert->show();
    return alert;
}

}  // namespace

BookmarkInportViewController::~BookmarkInportViewController() {
    if (loadingActionSheet_) loadingActionSheet_->dismissWithClickedButtonIndex(0, false);
}

void BookmarkInportViewController::loadView() {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 480});
    caption_ = std::make_shared<Label>(Rect{20, 20, 280, 22}, LocalizedString("Account code:"));
    caption_->setAutoresizingMask(View::FlexibleWidth);
    keycode_ = std::make_shared<Label>(Rect{20, 46, 280, 30});
    keycode_->setFont(Font::boldSystemFontOfSize(20));
    keycode_->setAutoresizingMask(View::FlexibleWidth);
    keepOrDelete_ = std::make_shared<SegmentedControl>(
        std::vector<std::string>{LocalizedString("Keep Bookmarks"), LocalizedString("Replace Bookmarks")},
        Rect{20, 96, 280, 30});
    keepOrDelete_->setSelectedSegmentIndex(0);
    keepOrDelete_->setAutoresizingMask(View::FlexibleWidth);
    importButton_ = std::make_shared<Button>(Button::Type::RoundedRect, Rect{20, 146, 280, 44});
    importButton_->setTitle(LocalizedString("Import Bookmarks"));
    importButton_->setAutoresizingMask(View::FlexibleWidth);
    importButton_->addTarget(this, [this](Control&) { didPressInport(); }, Control::TouchUpInside);
    for (const std::shared_ptr<View>& v : std::vector<std::shared_ptr<View>>{caption_, keycode_, keepOrDelete_, importButton_})
        root->addSubview(v);
    setView(root);
}

void BookmarkInportViewController::viewDidLoad() {
    setTitle(LocalizedString("Import Bookmarks"));
    keycode_->setText(BookmarkImportService::accountCode());
    Rect frame = keepOrDelete_->frame();
    frame.height = 30;
    keepOrDelete_->setFrame(frame);
}

void BookmarkInportViewController::didPressInport() {
    if (loadingActionSheet_) return;  // one import at a time
    if (!BookmarkImportService::addressIsSet()) return;
    auto mode = keepOrDelete_->selectedSegmentIndex() == kReplaceSegment ? BookmarkImport::Mode::Replace
                                                                         : BookmarkImport::Mode::Keep;
    loadingActionSheet_ = ImportBookmarksScrollView::showLoadingSheet(*this, "Importing Bookmarks...");
    std::weak_ptr<ViewController> weak = weak_from_this();
    BookmarkImportService::importBookmarksAsync(mode, [weak](BookmarkImportService::ImportResult result) {
        if (auto self = std::static_pointer_cast<BookmarkInportViewController>(weak.lock()))
            self->importFinished(result);
        else
            announce(result);  // the screen was left meanwhile: the outcome is still told
    });
}

void BookmarkInportViewController::importFinished(const BookmarkImportService::ImportResult& result) {
    auto keep = shared_from_this();
    if (loadingActionSheet_) {
        loadingActionSheet_->dismissWithClickedButtonIndex(0, true);
        loadingActionSheet_.reset();
    }
    alert_ = announce(result);
}

}  // namespace quiven
