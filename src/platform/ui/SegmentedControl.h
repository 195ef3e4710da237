#pragma once
// A row of mutually exclusive segments. Selecting in code sends nothing; the user's tap on a segment selects it and
// sends value-changed (a momentary control shows no lasting selection).

#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace quiven {

class SegmentedControl : public Control {
public:
    static constexpr long kNoSegment = -1;

    explicit SegmentedControl(const std::vector<std::string>& items = {}, Rect frame = {});
    ~SegmentedControl() override;

    long numberOfSegments() const { return static_cast<long>(titles_.size()); }
    std::string titleForSegmentAtIndex(long index) const;
    void setTitleForSegmentAtIndex(const std::string& title, long index);
    void insertSegmentWithTitle(const std::string& title, long index);
    void removeSegmentAtIndex(long index);
    void removeAllSegments();
    long selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(long index);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool momentary) { momentary_ = momentary; }

    // What a tap on segment i does.
    void tapSegment(long index);

private:
    friend struct SegmentedSignals;
    void rebuild();
    void showSelection();
    std::vector<std::string> titles_;
    long selected_ = kNoSegment;
    bool momentary_ = false;
    bool settingInCode_ = false;
};

}  // namespace quiven
