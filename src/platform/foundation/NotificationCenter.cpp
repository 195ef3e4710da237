#include "NotificationCenter.h"

#include <algorithm>

namespace quiven {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const void* owner, const std::string& name, Handler handler) {
    std::lock_guard lock(mutex_);
    auto e = std::make_shared<Entry>();
    e->token = next_++;
    e->owner = owner;
    e->name = name;
    e->handler = std::move(handler);
    entries_.push_back(e);
    return e->token;
}

template <class Pred>
void NotificationCenter::eraseIfLocked(Pred pred) {
    for (auto& e : entries_)
        if (pred(*e)) e->alive = false;
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->alive; }),
                   entries_.end());
}

void NotificationCenter::removeObserver(const void* owner) {
    std::lock_guard lock(mutex_);
    eraseIfLocked([&](const Entry& e) { return e.owner == owner; });
}

void NotificationCenter::removeObserver(const void* owner, const std::string& name) {
    std::lock_guard lock(mutex_);
    eraseIfLocked([&](const Entry& e) { return e.owner == owner && e.name == name; });
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    eraseIfLocked([&](const Entry& e) { return e.token == token; });
}

void NotificationCenter::post(Notification notification) {
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_)
            if (e->name == notification.name) matching.push_back(e);
    }
    // An observer removed by an earlier one during this delivery is skipped.
    for (const auto& e : matching)
        if (e->alive) e->handler(notification);
}

void NotificationCenter::postNotificationName(const std::string& name, std::any object, Dictionary userInfo) {
    post(Notification{name, std::move(object), std::move(userInfo)});
}

}  // namespace quiven
