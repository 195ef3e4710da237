#pragma once
// One tab of the strip: its favicon, its title, a body that selects it and a close button. Presses are posted as
// "tabViewAction" for the tab model.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"

namespace quiven {

class Button;
class ImageView;
class Label;

class TabViewController : public ViewController {
public:
    static constexpr double kWidth = 150;
    static constexpr double kHeight = 30;

    TabViewController();

    void loadView() override;
    void viewDidLoad() override;

    void setSelected();
    void setUnselected();
    bool selected() const { return selected_; }
    void didPressCloseButton();
    void didPressChooseTabButton();
    void setFaviconImage(const Data& data);
    void updateTabViewId(std::int64_t position);
    std::int64_t tabViewId() const { return tabViewId_; }

    std::shared_ptr<Button> chooseTabButton() const { return chooseTabButton_; }
    std::shared_ptr<Button> closeButton() const { return closeButton_; }
    std::shared_ptr<Label> tabTitle() const { return tabTitle_; }
    std::shared_ptr<ImageView> favicon() const { return favicon_; }
    // The name of the image the body shows ("TabSelected.png" or "unselectedTab.png").
    const std::string& chooseImageName() const { return chooseImage_; }

private:
    std::shared_ptr<Button> chooseTabButton_;
    std::shared_ptr<Button> closeButton_;
    std::shared_ptr<Label> tabTitle_;
    std::shared_ptr<ImageView> favicon_;
    std::string chooseImage_;
    std::optional<Data> faviconShown_;
    std::int64_t tabViewId_ = 10000;
    bool selected_ = false;
};

}  // namespace quiven
