#include "StoredDataViewers.h"

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

#include "http/CookieStorage.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "settings/SettingsHost.h"
#include "store/AllowedDomains.h"
#include "store/FormFields.h"

namespace quiven {

// ---- The common screen ----------------------------------------------------------------------------------------------

void StoredDataViewer::viewDidLoad() {
    SettingsViewController::viewDidLoad();
    setTitle(screenTitle());
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
        "Clear", BarButtonItem::Style::Bordered, [this](BarButtonItem&) { didPressClearButton(); }));
    reload();
    whenReplaced_.emplace([this] { reload(); });
}

std::vector<SettingsSection> StoredDataViewer::makeContent() {
    SettingsSection section(entries_.empty() ? emptyListHeader() : "");
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        SettingsRow row = SettingsRow::actionRow(entries_[i].text, {});
        row.subtitle = entries_[i].detail;
        row.font = Font::systemFontOfSize(12);
        row.remove = [this, i] { deleteEntry(i); };
        section.rows.push_back(std::move(row));
    }
    return {std::move(section)};
}

void StoredDataViewer::reload(std::function<void()> done) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    readEntries([weak, done = std::move(done)](std::vector<Entry> entries) {
        auto self = std::static_pointer_cast<StoredDataViewer>(weak.lock());
        if (!self) return;
        self->entries_ = std::move(entries);
        self->reloadContent();
        if (done) done();
    });
}

void StoredDataViewer::deleteEntry(std::size_t index, std::function<void()> done) {
    if (index >= entries_.size()) return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    remove(index, [weak, done = std::move(done)]() mutable {
        if (auto self = std::static_pointer_cast<StoredDataViewer>(weak.lock())) self->reload(std::move(done));
    });
}

void StoredDataViewer::didPressClearButton(std::function<void()> done) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    removeAll([weak, done = std::move(done)]() mutable {
        if (auto self = std::static_pointer_cast<StoredDataViewer>(weak.lock())) self->reload(std::move(done));
    });
}

// ---- Cookies --------------------------------------------------------------------------------------------------------

namespace {

// The engine writes a domain set by the site with a leading "."; the HTTP library keeps a flag instead.
WebCookie fromHttpCookie(const HttpCookie& c) {
    WebCookie cookie;
    cookie.name = c.name;
    cookie.value = c.value;
    cookie.domain = c.hostOnly ? c.domain : "." + c.domain;
    cookie.path = c.path;
    if (c.expiresDate) cookie.expires = c.expiresDate->secondsSince1970;
    cookie.secure = c.secure;
    cookie.httpOnly = c.httpOnly;
    return cookie;
}

bool sameCookie(const WebCookie& a, const WebCookie& b) {
    return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

void deleteFromHttpStore(const WebCookie& cookie) {
    CookieStorage& storage = CookieStorage::sharedHTTPCookieStorage();
    for (const HttpCookie& stored : storage.cookies())
        if (sameCookie(fromHttpCookie(stored), cookie)) storage.deleteCookie(stored);
}

}  // namespace

std::string ViewCookies::formatedName(const WebCookie& cookie) { return cookie.domain + " " + cookie.path; }

void ViewCookies::getCookies(WebContext* engine, std::function<void(std::vector<WebCookie>)> done) {
    auto merge = [done = std::move(done)](std::vector<WebCookie> cookies) {
        for (const HttpCookie& c : CookieStorage::sharedHTTPCookieStorage().cookies()) {
            WebCookie cookie = fromHttpCookie(c);
            if (std::none_of(cookies.begin(), cookies.end(), [&](const WebCookie& e) { return sameCookie(e, cookie); }))
                cookies.push_back(std::move(cookie));
        }
        std::stable_sort(cookies.begin(), cookies.end(),
                         [](const WebCookie& a, const WebCookie& b) { return formatedName(a) < formatedName(b); });
        done(std::move(cookies));
    };
    if (!engine) {
        merge({});
        return;
    }
    engine->getAllCookies([merge = std::move(merge)](std::vector<WebCookie> cookies, bool) { merge(std::move(cookies)); });
}

void ViewCookies::readEntries(std::function<void(std::vector<Entry>)> loaded) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    getCookies(SettingsHost::shared().webContext(), [weak, loaded = std::move(loaded)](std::vector<WebCookie> cookies) {
        auto self = std::static_pointer_cast<ViewCookies>(weak.lock());
        if (!self) return;
        std::vector<Entry> entries;
        for (const WebCookie& c : cookies) entries.push_back({formatedName(c), c.name + "=" + c.value});
        self->cookies_ = std::move(cookies);
        loaded(std::move(entries));
    });
}

void ViewCookies::remove(std::size_t index, std::function<void()> removed) {
    if (index >= cookies_.size()) return;
    WebCookie cookie = cookies_[index];
    deleteFromHttpStore(cookie);
    if (WebContext* engine = SettingsHost::shared().webContext())
        engine->deleteCookie(cookie, [removed = std::move(removed)](bool) { removed(); });
    else
        removed();
}

void ViewCookies::removeAll(std::function<void()> removed) {
    CookieStorage& storage = CookieStorage::sharedHTTPCookieStorage();
    for (const HttpCookie& cookie : storage.cookies()) storage.deleteCookie(cookie);
    if (WebContext* engine = SettingsHost::shared().webContext())
        engine->deleteAllCookies([removed = std::move(removed)](bool) { removed(); });
    else
        removed();
}

// ---- Saved forms and logins -----------------------------------------------------------------------------------------

void SavedFormFieldSettings::readEntries(std::function<void(std::vector<Entry>)> loaded) {
    std::vector<Entry> entries;
    for (const std::string& key : FormFields::getInitialDataToDisplay(false)) entries.push_back({key, ""});
    loaded(std::move(entries));
}

void SavedFormFieldSettings::remove(std::size_t index, std::function<void()> removed) {
    FormFields::deletePath(entries().at(index).text);
    removed();
}

void SavedFormFieldSettings::removeAll(std::function<void()> removed) {
    // As the privacy settings' clear says it.
    if (!FormFields::clearFields()) showOKAlert(LocalizedString("Saved Form Fields could not be cleared"));
    removed();
}

void HtAuthSettings::readEntries(std::function<void(std::vector<Entry>)> loaded) {
    const std::string prefix = FormFields::htAuthPrefix();
    std::vector<Entry> entries;
    for (const std::string& key : FormFields::getInitialDataToDisplay(true))
        entries.push_back({key.starts_with(prefix) ? key.substr(prefix.size()) : key, ""});
    loaded(std::move(entries));
}

void HtAuthSettings::remove(std::size_t index, std::function<void()> removed) {
    FormFields::deletePath(FormFields::htAuthPrefix() + entries().at(index).text);
    removed();
}

// ---- Trusted sites --------------------------------------------------------------------------------------------------

void TrustedCertificateSettings::readEntries(std::function<void(std::vector<Entry>)> loaded) {
    std::vector<Entry> entries;
    for (const std::string& site : AllowedDomains::getInitialDataToDisplay()) entries.push_back({site, ""});
    loaded(std::move(entries));
}

namespace {

// The person hears when a site's sockets could not be refused: its pages could still reach it that way.
void tellSocketsNotRefused(const std::string& sites) {
    std::make_shared<AlertView>("Secure Sockets Not Blocked",
                                "The browser could not block secure sockets (WebSockets) to " + sites +
                                    ". Until it is started again, pages may still open them with the certificate "
                                    "accepted before.",
                                nullptr, "OK")
        ->show();
}

}  // namespace

// The engine goes on taking a certificate it accepted for as long as its session lives, so the web layer is told:
// a page of the site asks about its certificate again, and what other pages fetch from it securely is refused, until
// it is accepted again.
void TrustedCertificateSettings::remove(std::size_t index, std::function<void()> removed) {
    const std::string key = entries().at(index).text;
    AllowedDomains::deleteDomain(key);
    // The site alone (its host and port): the host's other ports keep their trust.
    if (WebContext* engine = SettingsHost::shared().webContext(); engine && !AllowedDomains::siteHost(key).empty())
        engine->withdrawCertificate(key, [key](bool refused) {
            if (!refused) tellSocketsNotRefused(key);
        });
    removed();
}

void TrustedCertificateSettings::removeAll(std::function<void()> removed) {
    AllowedDomains::deleteAll();
    if (WebContext* engine = SettingsHost::shared().webContext())
        engine->withdrawAllCertificates([](bool refused) {
            if (!refused) tellSocketsNotRefused("the sites that were trusted");
        });
    removed();
}

}  // namespace quiven
