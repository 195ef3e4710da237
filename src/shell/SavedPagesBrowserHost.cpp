/*
 * Each call is passed to the main view controller, which the host holds by reference and which
 * must therefore outlive it. Saving the current page hands that controller's current tab to
 * SavedPageLoader.
 */
#include "shell/SavedPagesBrowserHost.h"

#include "shell/QuivenBrowserViewController.h"
#include "shell/SavedPageLoader.h"

namespace quiven {

bool SavedPagesBrowserHost::storeCurrentWebPage(const SavedPage& item, SavedPage::SaveObserver observer) {
    BrowserPage* page = main_.tabController().getCurrentTab();
    // When there is no current tab, nothing is saved, false is returned and the observer is
    // dropped without being called.
    if (!page) return false;
    SavedPageLoader::storeCurrentPage(*page, item, std::move(observer));
    return true;
}

void SavedPagesBrowserHost::lauchSavedPageInCurrentTab(int savedPageID) {
    main_.tabController().lauchSavedPageInCurrentTab(savedPageID);
}

bool SavedPagesBrowserHost::cloudIsLinked() { return main_.cloudIsLinked(); }

void SavedPagesBrowserHost::uploadFile(const std::string& name, const std::string& toPath, const std::string& fromPath) {
    main_.uploadFile(name, toPath, fromPath);
}

void SavedPagesBrowserHost::presentCloudLogin(ViewController& from, std::function<void()> loggedIn) {
    main_.presentCloudLogin(from, std::move(loggedIn));
}

}  // namespace quiven
