#pragma once
// Named broadcasts with a dictionary payload. Observers are called on the posting thread; an observer that must
// run on the main thread forwards itself (MainQueue::post / postAndWait).

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Value.h"

namespace quiven {

struct Notification {
    std::string name;
    // The sender or the object the notification is about; empty when there is none.
    std::any object;
    Dictionary userInfo;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    using Token = std::uint64_t;

    static NotificationCenter& defaultCenter();

    // `owner` identifies the observer for removal; it is never dereferenced.
    Token addObserver(const void* owner, const std::string& name, Handler handler);
    // Removes every observation of the owner (for every name), or only those of one name.
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, const std::string& name);
    void removeObserver(Token token);

    void post(Notification notification);
    void postNotificationName(const std::string& name, std::any object = {}, Dictionary userInfo = {});

private:
    struct Entry {
        Token token;
        const void* owner;
        std::string name;
        Handler handler;
        std::atomic<bool> alive{true};
    };
    std::mutex mutex_;
    template <class Pred>
    void eraseIfLocked(Pred pred);

    std::vector<std::shared_ptr<Entry>> entries_;
    Token next_ = 1;
};

}  // namespace quiven
