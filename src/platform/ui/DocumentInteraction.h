#pragma once
// "Open with": the desktop's applications that take a file's type, offered as a menu at a rectangle of a view; the
// chosen one opens the file.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/Geometry.h"

namespace quiven {

class View;

class DocumentInteraction : public ActionSheetDelegate, public std::enable_shared_from_this<DocumentInteraction> {
public:
    explicit DocumentInteraction(std::string path);
    static std::shared_ptr<DocumentInteraction> interactionControllerWithURL(const std::string& path) {
        return std::make_shared<DocumentInteraction>(path);
    }
    ~DocumentInteraction() override;

    const std::string& path() const { return path_; }
    // The names of the applications that can open the file, in the desktop's order.
    std::vector<std::string> applicationNames() const;
    // Shows the menu; false (and nothing shown) when no application takes the file. The menu keeps this object
    // alive while it is up.
    bool presentOpenInMenuFromRect(Rect rect, View* view, bool animated);
    std::shared_ptr<ActionSheet> menu() const { return sheet_; }
    // Opens the file with the application at that index of applicationNames().
    bool openWithApplicationAtIndex(std::size_t index);

    void clickedButtonAtIndex(ActionSheet& sheet, long index) override;
    void didDismissWithButtonIndex(ActionSheet& sheet, long index) override;

private:
    std::vector<void*> applications() const;  // GAppInfo*, each a new reference
    std::string path_;
    std::shared_ptr<ActionSheet> sheet_;
    std::shared_ptr<DocumentInteraction> keepAlive_;
};

}  // namespace quiven
