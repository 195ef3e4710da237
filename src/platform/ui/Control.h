#pragma once
// A view that sends actions when the user acts on it: a tap, a changed value, the steps of editing.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace quiven {

class Control : public View {
public:
    enum Event : unsigned {
        TouchDown = 1u << 0,
        TouchUpInside = 1u << 6,
        ValueChanged = 1u << 12,
        EditingDidBegin = 1u << 16,
        EditingChanged = 1u << 17,
        EditingDidEnd = 1u << 18,
        EditingDidEndOnExit = 1u << 19,
        EditingDidCancel = 1u << 20,  // Escape in a text field
        AllEvents = 0xFFFFFFFFu,
    };
    using Action = std::function<void(Control& sender)>;

    explicit Control(Rect frame = {});

    // `target` names the action's owner for removeTarget (never dereferenced).
    void addTarget(const void* target, Action action, unsigned events);
    // Removes the target's actions for those events; a null target removes every target's.
    void removeTarget(const void* target, unsigned events);
    // Runs the actions registered for any of the events, in the order they were added.
    void sendActionsForControlEvents(unsigned events);
    // How many actions listen for any of the events.
    std::size_t actionCount(unsigned events) const;

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }

private:
    struct Target {
        const void* target;
        std::shared_ptr<Action> action;
        unsigned events;
    };
    std::vector<Target> targets_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
};

}  // namespace quiven
