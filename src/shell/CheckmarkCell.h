#pragma once
// A table row that drops its accessory when another row's key is announced under "aCellSelected".

#include <cstdint>

#include "platform/ui/TableViewCell.h"

namespace quiven {

class CheckmarkCell : public TableViewCell {
public:
    explicit CheckmarkCell(const std::string& reuseIdentifier = {});
    ~CheckmarkCell();
    // It observes with its own address, so it is never copied.
    CheckmarkCell(const CheckmarkCell&) = delete;
    CheckmarkCell& operator=(const CheckmarkCell&) = delete;

    std::int64_t primaryKey() const { return primaryKey_; }
    void setPrimaryKey(std::int64_t key) { primaryKey_ = key; }

private:
    std::int64_t primaryKey_ = 0;
};

}  // namespace quiven
