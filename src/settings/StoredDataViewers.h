#pragma once
// The lists of what the browser keeps about sites, each entry with a delete button and a "Clear" for all:
// cookies, saved forms, saved HTTP logins and sites whose certificates the user accepted. After every change the
// list is read again from its store.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/WebContext.h"
#include "settings/SettingsViewController.h"
#include "store/DataBase.h"

namespace quiven {

class StoredDataViewer : public SettingsViewController {
public:
    struct Entry {
        std::string text;
        std::string detail;  // a second, smaller line ("" for none)
    };

    void viewDidLoad() override;
    const std::vector<Entry>& entries() const { return entries_; }
    // Reads the list again from its store, then redraws; `done` runs once it shows.
    void reload(std::function<void()> done = {});
    // The delete button of entry `index`, and "Clear"; the list is read again afterwards (then `done`).
    void deleteEntry(std::size_t index, std::function<void()> done = {});
    void didPressClearButton(std::function<void()> done = {});

protected:
    // The screen's title and the header shown while the list is empty.
    virtual std::string screenTitle() const = 0;
    virtual std::string emptyListHeader() const = 0;
    // The store's entries, handed to `loaded` (at once, or when the store answers).
    virtual void readEntries(std::function<void(std::vector<Entry>)> loaded) = 0;
    virtual void remove(std::size_t index, std::function<void()> removed) = 0;
    virtual void removeAll(std::function<void()> removed) = 0;
    std::vector<SettingsSection> makeContent() override;

private:
    std::vector<Entry> entries_;
    // Reads the list again once a damaged file was replaced.
    std::optional<DataBase::WhenReplaced> whenReplaced_;
};

// The cookies of the engine's session and of the HTTP library's store, as one list sorted by "domain path".
class ViewCookies : public StoredDataViewer {
public:
    // "domain path": cookies of one domain stand together, ordered by path.
    static std::string formatedName(const WebCookie& cookie);
    // The cookies of both stores (a cookie both hold is listed once), sorted by formatedName; `done` gets them.
    static void getCookies(WebContext* engine, std::function<void(std::vector<WebCookie>)> done);
    const std::vector<WebCookie>& cookies() const { return cookies_; }

protected:
    std::string screenTitle() const override { return "Cookies"; }
    std::string emptyListHeader() const override { return "No cookies found"; }
    void readEntries(std::function<void(std::vector<Entry>)> loaded) override;
    void remove(std::size_t index, std::function<void()> removed) override;
    void removeAll(std::function<void()> removed) override;

private:
    std::vector<WebCookie> cookies_;
};

// Pages with saved form values.
class SavedFormFieldSettings : public StoredDataViewer {
protected:
    std::string screenTitle() const override { return "Saved Forms"; }
    std::string emptyListHeader() const override { return "No saved forms found"; }
    void readEntries(std::function<void(std::vector<Entry>)> loaded) override;
    void remove(std::size_t index, std::function<void()> removed) override;
    void removeAll(std::function<void()> removed) override;
};

// Saved HTTP logins, shown without their "HTAUTH:" prefix. "Clear" empties saved forms as well: both live in one
// table, and clearing is one operation.
class HtAuthSettings : public SavedFormFieldSettings {
protected:
    std::string screenTitle() const override { return "Authentications"; }
    std::string emptyListHeader() const override { return "No saved authentications found"; }
    void readEntries(std::function<void(std::vector<Entry>)> loaded) override;
    void remove(std::size_t index, std::function<void()> removed) override;
};

// Sites whose untrusted certificate the user accepted.
class TrustedCertificateSettings : public StoredDataViewer {
protected:
    std::string screenTitle() const override { return "Trusted Sites"; }
    std::string emptyListHeader() const override { return "No trusted sites found"; }
    void readEntries(std::function<void(std::vector<Entry>)> loaded) override;
    void remove(std::size_t index, std::function<void()> removed) override;
    void removeAll(std::function<void()> removed) override;
};

}  // namespace quiven
