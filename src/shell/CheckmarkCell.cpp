#include "shell/CheckmarkCell.h"

#include "platform/foundation/NotificationCenter.h"

namespace quiven {

CheckmarkCell::CheckmarkCell(const std::string& reuseIdentifier) : TableViewCell(Style::Default, reuseIdentifier) {
    NotificationCenter::defaultCenter().addObserver(this, "aCellSelected", [this](const Notification& n) {
        if (n.userInfo["selectedID"].toInteger() != primaryKey_) accessoryType = Accessory::None;
    });
}

CheckmarkCell::~CheckmarkCell() { NotificationCenter::defaultCenter().removeObserver(this); }

}  // namespace quiven
