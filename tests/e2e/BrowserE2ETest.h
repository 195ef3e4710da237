#pragma once
// The real main view in a fresh QUIVEN_HOME against pages served on 127.0.0.1. One ephemeral engine serves the
// whole program: its page process is slow to start and large. The loading notifications reach the view as the
// application delegate routes them.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../platform/ui/UiTestSupport.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "common/Device.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Window.h"
#include "platform/web/WebContext.h"
#include "shell/BrowserPage.h"
#include "shell/LiveBrowserTabs.h"
#include "shell/QuivenBrowserViewController.h"
#include "store/DataBase.h"

namespace quiven::test {

class BrowserE2ETest : public UiTest {
protected:
    static void SetUpTestSuite() {
        UiTest::SetUpTestSuite();
        WebContext::Configuration configuration;
        configuration.ephemeral = true;
        context_ = new WebContext(configuration);
    }
    static void TearDownTestSuite() {
        delete context_;
        context_ = nullptr;
    }
    void SetUp() override {
        DataBase::finalizeStatements();
        home_ = std::make_unique<ScopedHome>();
        auto& center = NotificationCenter::defaultCenter();
        for (const char* name : {"LoadingStarted", "LoadingStopped", "LoadURL"})
            center.addObserver(this, name, [this](const Notification& n) {
                if (!main_) return;
                if (n.name == "LoadingStarted") main_->loadingStarted(n);
                if (n.name == "LoadingStopped") main_->loadingStopped(n);
                if (n.name == "LoadURL") main_->loadURL(n);
            });
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(this);
        closeBrowser();
        DataBase::finalizeStatements();
        home_.reset();
        Device::setIsIpad(false);
    }

    // The main view with tabs on the shared engine, in a window of that frame (the layout follows Device).
    void openBrowser(const Rect& frame, BrowserScreens screens = {}) {
        window_ = std::make_shared<Window>(frame);
        main_ = std::make_shared<QuivenBrowserViewController>(
            [this](View& container) {
                auto tabs = std::make_shared<LiveBrowserTabs>(container, [] { return context_->createWebView(); });
                tabs_ = tabs.get();
                return tabs;
            },
            std::move(screens));
        window_->setRootViewController(main_);
        window_->makeKeyAndVisible();
    }
    void closeBrowser() {
        if (!main_ && !window_) return;
        main_.reset();
        window_.reset();
        tabs_ = nullptr;
        MainQueue::runFor(0.9);  // closed web views are released a moment later
    }
    BrowserPage* current() { return main_->getCurrentWebView(); }
    bool showing(const std::string& title) {
        return waitFor([&] { return current() && !current()->isLoading() && current()->getTitle() == title; },
                       kWait);
    }

    static inline WebContext* context_ = nullptr;
    std::unique_ptr<ScopedHome> home_;
    LoopbackHttpServer server_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<QuivenBrowserViewController> main_;
    LiveBrowserTabs* tabs_ = nullptr;
};

}  // namespace quiven::test
