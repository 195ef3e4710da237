#pragma once
// What the saved-page screens need of the browser around them (the main view controller): the current tab's page
// to save, a tab to show a saved item in, and the cloud storage. The built-in one has no tabs and no cloud storage.

#include <functional>
#include <string>

#include "store/SavedPage.h"

namespace quiven {

class ViewController;

class SavedPagesHost {
public:
    virtual ~SavedPagesHost() = default;
    static SavedPagesHost& shared();
    // Not owned; null restores the built-in one.
    static void setShared(SavedPagesHost* host);

    // Saves the page of the current tab into the item (whose row exists); the observer hears of the progress and
    // the end. False, with the observer never told, when there is no page to save.
    virtual bool storeCurrentWebPage(const SavedPage& /*item*/, SavedPage::SaveObserver /*observer*/) { return false; }
    // Shows a saved item in the current tab.
    virtual void lauchSavedPageInCurrentTab(int /*savedPageID*/) {}
    // Cloud storage: whether an account is linked, the upload, and the login (`loggedIn` runs after a link).
    virtual bool cloudIsLinked() { return false; }
    virtual void uploadFile(const std::string& /*name*/, const std::string& /*toPath*/, const std::string& /*fromPath*/) {}
    virtual void presentCloudLogin(ViewController& /*from*/, std::function<void()> /*loggedIn*/ = {}) {}
    // The cloud folder uploads go to.
    virtual std::string dropBoxFolder();
};

}  // namespace quiven
