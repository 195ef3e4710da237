#include "ScreenSupport.h"

#include <any>

#include "common/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"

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

}  // namespace quiven::storeui
