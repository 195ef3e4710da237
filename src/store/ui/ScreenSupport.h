#pragma once
// Small pieces the bookmark and history screens share.

#include <memory>
#include <string>

namespace quiven {

class Image;
class ViewController;

namespace storeui {

// A picture of the resources, else the theme's icon standing in for it.
std::shared_ptr<Image> picture(const std::string& resource, const std::string& themeIcon);
// Closes the list the screen lies in: tablets ask the browser to close its popover ("RemovePopOver", object the
// screen), phones dismiss the modal screen.
void closeView(ViewController& screen);
// Dismisses the modal screen that holds the screen (its navigation controller, or itself).
void dismissModal(ViewController& screen);

}  // namespace storeui
}  // namespace quiven
