#pragma once
// "Import Bookmarks": shows the import account's code and fetches its bookmark file from the import service into
// the bookmark tree, either inside a new "Imported bookmarks" folder or in place of every bookmark.

#include <memory>

#include "platform/ui/ViewController.h"
#include "settings/BookmarkImportService.h"

namespace quiven {

class ActionSheet;
class AlertView;
class Button;
class ImportBookmarksScrollView;
class Label;
class SegmentedControl;

class BookmarkInportViewController : public ViewController {
public:
    static constexpr long kReplaceSegment = 1;

    ~BookmarkInportViewController() override;

    std::shared_ptr<Label> keycode() const { return keycode_; }
    std::shared_ptr<SegmentedControl> keepOrDelete() const { return keepOrDelete_; }
    std::shared_ptr<Button> importButton() const { return importButton_; }
    std::shared_ptr<ActionSheet> loadingActionSheet() const { return loadingActionSheet_; }
    void addCallback(ImportBookmarksScrollView* callback) { callback_ = callback; }

    void loadView() override;
    void viewDidLoad() override;

    // Starts the import in the chosen mode; a second press while one runs does nothing.
    void didPressInport();
    // The import's outcome: the sheet goes, an alert tells it, and the bookmark bar follows a change.
    void importFinished(const BookmarkImportService::ImportResult& result);

private:
    std::shared_ptr<Label> caption_;
    std::shared_ptr<Label> keycode_;
    std::shared_ptr<SegmentedControl> keepOrDelete_;
    std::shared_ptr<Button> importButton_;
    std::shared_ptr<ActionSheet> loadingActionSheet_;
    std::shared_ptr<AlertView> alert_;
    ImportBookmarksScrollView* callback_ = nullptr;
};

}  // namespace quiven
