#pragma once
// A bar showing how far something has come (0 to 1).

#include "platform/ui/View.h"

namespace quiven {

class ProgressView : public View {
public:
    explicit ProgressView(Rect frame = {});
    double progress() const { return progress_; }
    void setProgress(double progress);

private:
    double progress_ = 0;
};

}  // namespace quiven
