/*
 * Stores each registered action with its owner tag and event bitmask, strips event bits on
 * removal, and runs a snapshot of the matching actions, in order, when events are sent while the
 * control is enabled.
 */
#include "Control.h"

#include <gtk/gtk.h>

namespace quiven {

Control::Control(Rect frame) : View(frame) {}

void Control::addTarget(const void* target, Action action, unsigned events) {
    // An empty action or a zero mask could never run, so nothing is stored.
    if (!action || !events) return;
    targets_.push_back({target, std::make_shared<Action>(std::move(action)), events});
}

void Control::removeTarget(const void* target, unsigned events) {
    for (auto& t : targets_)
        if (!target || t.target == target) t.events &= ~events;
    // Targets that lost every event bit are dropped; e.g. TouchDown|ValueChanged minus
    // ValueChanged keeps only TouchDown.
    std::erase_if(targets_, [](const Target& t) { return t.events == 0; });
}

void Control::sendActionsForControlEvents(unsigned events) {
    if (!enabled_) return;
    // An action may remove targets or release the control: run a snapshot and keep the control alive.
    std::vector<std::shared_ptr<Action>> actions;
    for (const auto& t : targets_)
        if (t.events & events) actions.push_back(t.action);
    if (actions.empty()) return;
    // The strong reference keeps this control alive until the loop ends, even if an action drops
    // its last outside owner.
    std::shared_ptr<View> keep = weak_from_this().lock();
    for (auto& a : actions) (*a)(*this);
}

std::size_t Control::actionCount(unsigned events) const {
    std::size_t n = 0;
    for (const auto& t : targets_)
        if (t.events & events) ++n;
    return n;
}

void Control::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (contentWidget()) gtk_widget_set_sensitive(contentWidget(), enabled);
}

}  // namespace quiven
