#pragma once
// Shared by the sharing tests: a manual clock, a sharer of a loopback service, what the sharing screens show, and
// what the services' fakes share (ServiceFakeSupport.h).

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ServiceFakeSupport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "sharing/core/Share.h"
#include "sharing/core/ShareFormController.h"
#include "sharing/core/ShareRequest.h"
#include "sharing/core/ShareScheduler.h"
#include "sharing/core/Sharer.h"

namespace quiven::test {

// Time that moves only when the test says so.
class FakeScheduler : public ShareScheduler {
public:
    TimerId after(double seconds, std::function<void()> block) override {
        const TimerId id = ++next_;
        timers_[id] = Timer{now_ + seconds, id, std::move(block)};
        return id;
    }
    void cancel(TimerId id) override { timers_.erase(id); }
    // Runs what falls due, in time order, up to now + seconds.
    void advance(double seconds) {
        const double end = now_ + seconds;
        while (true) {
            auto due = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (it->second.at <= end + 1e-9 &&
                    (due == timers_.end() || it->second.at < due->second.at - 1e-12))
                    due = it;
            if (due == timers_.end()) break;
            now_ = std::max(now_, due->second.at);
            auto block = std::move(due->second.block);
            timers_.erase(due);
            block();
        }
        now_ = end;
    }
    double now() const { return now_; }
    std::size_t pending() const { return timers_.size(); }

private:
    struct Timer {
        double at;
        TimerId id;
        std::function<void()> block;
    };
    std::map<TimerId, Timer> timers_;
    TimerId next_ = 0;
    double now_ = 0;
};

// The sharer of a form service on 127.0.0.1 (the address is its setting "ShareLoopbackURL"). It records the flow
// steps it passes through. The service answers 2xx (finished), 401 (relogin) or anything else (failed).
class LoopbackSharer : public Sharer {
public:
    static inline std::vector<std::string> calls;
    static inline bool offlineCapable = true;
    static inline std::optional<bool> lastTryToSend;

    explicit LoopbackSharer(std::string id = "ShareLoopback") : Sharer(std::move(id)) {}
    std::string sharerTitle() const override { return "Loopback"; }
    bool canShareURL() const override { return true; }
    bool canShareFile() const override { return true; }
    bool canShareOffline() const override { return offlineCapable; }

    void promptAuthorization() override {
        calls.push_back("promptAuthorization");
        Sharer::promptAuthorization();
    }
    void show() override {
        calls.push_back("show");
        Sharer::show();
    }
    bool tryToSend() override {
        calls.push_back("tryToSend");
        const bool result = Sharer::tryToSend();
        lastTryToSend = result;
        return result;
    }
    // The service would check the login first; this one takes any.
    void authorizationFormValidate(ShareFormController& form) override { form.saveForm(); }

    bool send() override {
        calls.push_back("send");
        if (!validateItem()) return false;
        sendDidStart();
        std::string params = "url=" + ShareEncode(item().URL()) + "&title=" + ShareEncode(item().title()) +
                             "&user=" + ShareEncode(getAuthValueForKey("username"));
        if (item().data()) params += "&file=" + ShareEncode(std::string(item().data()->begin(), item().data()->end()));
        auto self = std::static_pointer_cast<LoopbackSharer>(shared_from_this());
        setRequest(ShareRequest::requestWithURL(
            Share::serviceSetting("ShareLoopbackURL", "https://loopback.invalid/add"), params,
            [self](ShareRequest& r) {
                if (r.success())
                    self->sendDidFinish();
                else if (r.statusCode() == 401)
                    self->sendDidFailShouldRelogin();
                else
                    self->sendDidFailWithError(Share::error("The service answered " + std::to_string(r.statusCode())));
            },
            "POST", true));
        return true;
    }
};

// Records the four sharer notifications by short name ("start", "finish", "cancel", "fail").
class SharerNotifications {
public:
    SharerNotifications() {
        const std::pair<const char*, const char*> names[] = {{kShareSendDidStartNotification, "start"},
                                                             {kShareSendDidFinishNotification, "finish"},
                                                             {kShareSendDidCancelNotification, "cancel"},
                                                             {kShareSendDidFailNotification, "fail"}};
        for (const auto& [name, shortName] : names) {
            std::string s = shortName;
            NotificationCenter::defaultCenter().addObserver(this, name, [this, s](const Notification& n) {
                seen.push_back(s);
                if (const auto* sharer = std::any_cast<std::shared_ptr<Sharer>>(&n.object)) senders.push_back(sharer->get());
            });
        }
    }
    ~SharerNotifications() { NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<std::string> seen;
    std::vector<const Sharer*> senders;
};

// Puts every sharing screen and alert away.
inline void clearScreens() {
    for (int i = 0; i < 3; ++i) {
        for (auto& alert : AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        Share::currentHelper().hideCurrentViewControllerAnimated(false);
        MainQueue::runFor(0.05);
    }
}

// The screen on top of what the sharing manager shows, below its navigation controller, if it is a Screen.
template <class Screen>
std::shared_ptr<Screen> shownScreen() {
    auto current = Share::currentHelper().currentView();
    auto* nav = current ? current->asNavigationController() : nullptr;
    if (!nav || nav->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<Screen>(nav->viewControllers().back());
}
inline std::shared_ptr<ShareFormController> shownForm() { return shownScreen<ShareFormController>(); }

// The newest alert up, as "title: message"; "" when there is none.
inline std::string shownAlert() {
    auto alerts = AlertView::visibleAlerts();
    return alerts.empty() ? "" : alerts.back()->title() + ": " + alerts.back()->message();
}
// Every alert up, oldest first, as "title / message".
inline std::vector<std::string> alertTexts() {
    std::vector<std::string> out;
    for (auto& alert : AlertView::visibleAlerts()) out.push_back(alert->title() + " / " + alert->message());
    return out;
}
// Answers every alert up with its first button.
inline void dismissAlerts() {
    for (auto& alert : AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
}

}  // namespace quiven::test
