#include "ScreenSupport.h"

#include <any>

#include "common/Device.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

namespace quiven::storeui {

std::shared_ptr<Image> picture(const std::string& resource, const std::string& themeIcon) {
    if (auto image = Image::imageNamed(resource)) return image;
    return Image::iconNamed(themeIcon);
}

void closeView(ViewController& screen) {
    if (Device::isIpad()) {
        NotificationCenter::defaultCenter().postNotificationName("RemovePopOver", std::any(&screen));
        return;
    }
    dismissModal(screen);
}

void dismissModal(ViewController& screen) {
    NavigationController* nav = screen.navigationController();
    ViewController* top = nav ? static_cast<ViewController*>(nav) : &screen;
    top->dismissModalViewControllerAnimated(true);
}

std::shared_ptr<BarButtonItem> toolbarButton(const std::string& title, std::function<void()> pressed) {
    return std::make_shared<BarButtonItem>(LocalizedString(title), BarButtonItem::Style::Bordered,
                                           [pressed = std::move(pressed)](BarButtonItem&) { pressed(); });
}

std::shared_ptr<BarButtonItem> closeButton(std::function<void()> pressed) {
    auto button = toolbarButton("Close", std::move(pressed));
    if (Device::isIpad()) {
        button->setStyle(BarButtonItem::Style::Plain);
        button->setTitle("");
        button->setEnabled(false);
    }
    return button;
}

std::vector<std::shared_ptr<BarButtonItem>> spacedItems(const std::vector<std::shared_ptr<BarButtonItem>>& items) {
    std::vector<std::shared_ptr<BarButtonItem>> spaced;
    for (const auto& item : items) {
        if (!spaced.empty())
            spaced.push_back(std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::FlexibleSpace, nullptr));
        spaced.push_back(item);
    }
    return spaced;
}

HistoryBars installHistoryBars(ViewController& screen, TableView& table, std::function<void(bool)> editing,
                               std::function<void()> clear, std::function<void()> close) {
    screen.navigationItem().setRightBarButtonItem(BarButtonItem::editButton(table, std::move(editing)));
    table.setAllowsSelectionDuringEditing(false);
    HistoryBars bars{toolbarButton("Clear History", std::move(clear)), closeButton(std::move(close))};
    screen.setToolbarItems(spacedItems({bars.clear, bars.close}));
    return bars;
}

}  // namespace quiven::storeui
