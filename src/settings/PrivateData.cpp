#include "PrivateData.h"

#include <memory>

#include "http/CookieStorage.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"
#include "platform/web/WebContext.h"
#include "settings/SettingsHost.h"
#include "store/DataBase.h"
#include "store/FilteredCache.h"
#include "store/FormFields.h"
#include "store/History.h"

namespace quiven {

namespace {

void clearCookies(WebContext* engine, PrivateData::Done done) {
    CookieStorage& storage = CookieStorage::sharedHTTPCookieStorage();
    for (const HttpCookie& cookie : storage.cookies()) storage.deleteCookie(cookie);
    bool ok = storage.cookies().empty();
    if (!engine) {
        done(ok);
        return;
    }
    engine->deleteAllCookies([ok, done = std::move(done)](bool engineOk) { done(ok && engineOk); });
}

void clearCache(PrivateData::Done done) {
    // Both start at once: when the browser is ending, there may be no time to wait for the engine in between.
    struct Both {
        PrivateData::Done done;
        int waiting = 2;
        bool ok = true;
        void answer(bool partOk) {
            ok = ok && partOk;
            if (--waiting == 0) done(ok);
        }
    };
    auto both = std::make_shared<Both>(Both{std::move(done)});
    FilteredCache::resetCache([both](bool ok) { both->answer(ok); });
    FilteredCache::resetDatabases([both](bool ok) { both->answer(ok); });
}

void clearNext(std::shared_ptr<std::size_t> next, WebContext* engine, std::shared_ptr<std::vector<PrivateData::Kind>> failed,
               std::function<void(std::vector<PrivateData::Kind>)> done) {
    const auto& steps = PrivateData::everything();
    if (*next == steps.size()) {
        done(std::move(*failed));
        return;
    }
    PrivateData::Kind kind = steps[(*next)++];
    PrivateData::clear(kind, engine, [=](bool ok) {
        if (!ok) failed->push_back(kind);
        clearNext(next, engine, failed, done);
    });
}

}  // namespace

const std::vector<PrivateData::Kind>& PrivateData::everything() {
    static const std::vector<Kind> order{Kind::History, Kind::Cookies, Kind::Cache, Kind::ServiceLogins,
                                         Kind::FormFields};
    return order;
}

std::string PrivateData::name(Kind kind) {
    switch (kind) {
        case Kind::History: return "History";
        case Kind::Cookies: return "Cookies";
        case Kind::Cache: return "Cache";
        case Kind::ServiceLogins: return "Service logins";
        case Kind::FormFields: return "Saved Form Fields";
    }
    return {};
}

void PrivateData::clear(Kind kind, WebContext* engine, Done done) {
    Done report = [kind, done = std::move(done)](bool ok) {
        if (!ok) Logf("Privacy: %s could not be cleared", name(kind).c_str());
        if (done) done(ok);
    };
    switch (kind) {
        case Kind::History: History::clearHistory(std::move(report)); return;
        case Kind::Cookies: clearCookies(engine, std::move(report)); return;
        case Kind::Cache: clearCache(std::move(report)); return;
        case Kind::ServiceLogins: {
            // The log-outs delete the stored logins from the keychain; one it refused is a login still kept.
            const std::uint64_t refused = Keychain::refusedRemovals();
            SettingsHost::shared().logOutOfAllServices();
            report(Keychain::refusedRemovals() == refused);
            return;
        }
        case Kind::FormFields:
            // Cleared once the log no longer holds the keys either.
            if (FormFields::clearFields())
                DataBase::emptyLog(std::move(report));
            else
                report(false);
            return;
    }
}

void PrivateData::clearAll(WebContext* engine, std::function<void(std::vector<Kind> failed)> done) {
    clearNext(std::make_shared<std::size_t>(0), engine, std::make_shared<std::vector<Kind>>(), std::move(done));
}

}  // namespace quiven
