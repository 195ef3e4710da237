#pragma once
// The saved-page screens' questions answered by the main view: its current tab's page, its tabs and its
// cloud-storage uploads (the same path the downloads screen uses).

#include "store/ui/SavedPagesHost.h"

namespace quiven {

class QuivenBrowserViewController;

class SavedPagesBrowserHost : public SavedPagesHost {
public:
    explicit SavedPagesBrowserHost(QuivenBrowserViewController& main) : main_(main) {}

    bool storeCurrentWebPage(const SavedPage& item, SavedPage::SaveObserver observer) override;
    void lauchSavedPageInCurrentTab(int savedPageID) override;
    bool cloudIsLinked() override;
    void uploadFile(const std::string& name, const std::string& toPath, const std::string& fromPath) override;
    void presentCloudLogin(ViewController& from, std::function<void()> loggedIn = {}) override;

private:
    QuivenBrowserViewController& main_;
};

}  // namespace quiven
