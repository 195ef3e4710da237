#pragma once
// Shared by the tab and web-view tests: web views on the test double inside a real container view, and a recorder
// of the browser's notifications.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../platform/ui/UiTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/web/FakeWebView.h"
#include "shell/WebViewController.h"

namespace quiven::test {

inline FakeWebView& fakeOf(WebViewController& controller) { return static_cast<FakeWebView&>(controller.webView()); }

// Records the notifications of the given names, in order.
class NotificationRecorder {
public:
    explicit NotificationRecorder(std::vector<std::string> names) {
        for (const auto& name : names)
            NotificationCenter::defaultCenter().addObserver(this, name, [this](const Notification& n) { seen.push_back(n); });
    }
    ~NotificationRecorder() { NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<Notification> named(const std::string& name) const {
        std::vector<Notification> out;
        for (const auto& n : seen)
            if (n.name == name) out.push_back(n);
        return out;
    }
    std::vector<Notification> seen;
};

// A fresh settings store per test, no alerts left over, and no address filter.
class ShellSettingsTest : public UiTest {
protected:
    void SetUp() override {
        for (const char* key : {"addDotCom", "TLD_SUFFIX", "useCompression", "transcoderPrefix", "keyboardFix",
                                "tabSameDomain", "tabOtherDomain", "privateMode", "PM_ClearSession", "savedTabs",
                                "NewTabAction", "homePage", "displayImage", "hideStatusBar", "maxZoom"})
            UserDefaults::standardUserDefaults().removeObjectForKey(key);
        savedTabsStore().removeObjectForKey("savedTabs");
        UserDefaults::standardUserDefaults().setBool("displayImage", true);
        BetterWebView::setAddressFilter(nullptr);
    }
    void TearDown() override {
        for (auto& alert : AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    }
    static std::vector<std::shared_ptr<AlertView>> alerts() { return AlertView::visibleAlerts(); }
};

}  // namespace quiven::test
