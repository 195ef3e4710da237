/*
 * Stores search engines in the "searchEngines" table and fetches their icons in the background.
 * The add and update methods first reject any address that is not an http or https template. They
 * write through a Session that is closed before the icon fetch is queued. The fetch runs on a copy
 * of the engine. It tries the host's favicon, falls back to the bundled favicon.ico, and writes
 * the result, or NULL if neither is found, into the favicon column.
 */
#include "SearchEngine.h"

#include <fstream>
#include <iterator>

#include "common/TextUtil.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "store/IconFetcher.h"
#include "store/Statement.h"

namespace quiven {

namespace {

// The installed fallback icon, empty when there is none.
Data resourceIcon() {
    // Reads the whole resource file as raw bytes. A missing file yields empty data, which callers
    // treat as having no fallback.
    std::ifstream in(Paths::resource("favicon.ico"), std::ios::binary);
    if (!in) return {};
    return Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool SearchEngine::isAcceptableTemplate(const std::optional<std::string>& url) {
    // A missing address is accepted, because it marks an engine that searches in the current page.
    if (!url) return true;
    return (startsWithNoCase(*url, "http://") && url->size() > 7) ||
           (startsWithNoCase(*url, "https://") && url->size() > 8);
}

std::string SearchEngine::iconURL(const std::string& templateURL) {
    std::string icon = IconFetcher::iconURLForPage(templateURL);
    for (const char* lead : {"://m.", "://search.", "://wap.", "://trkcnfrm1.smi."}) {
        std::string from(lead);
        for (std::size_t pos; (pos = icon.find(from)) != std::string::npos;) icon.replace(pos, from.size(), "://");
    }
    return icon;
}

bool SearchEngine::addSearchEngine(bool fetchIcon) {
    if (!isAcceptableTemplate(url_)) {
        Log("Refused a search engine whose address is not http or https");
        return false;
    }
    {
        Session db;
        if (!db) return false;
        // displayOrder 0 marks the row as the user's own. The list page shows only these rows.
        Statement st(db.handle(), "INSERT INTO searchEngines(name, url, displayOrder) VALUES(?, ?, 0)");
        if (!st.ok()) {
            Log("Something went wrong adding filter");
            return false;
        }
        st.bindText(1, name_).bindOptionalText(2, url_);
        if (!st.stepDone()) {
            Logf("Error while inserting data. '%s'", st.errorMessage().c_str());
            return false;
        }
        // The new row's id becomes searchEngineID_. startIconFetch below needs it to find the row
        // to update.
        const auto id = db.insertedID("searchEngines");
        if (!id) return false;
        searchEngineID_ = *id;
    }
    if (fetchIcon) startIconFetch();
    return true;
}

bool SearchEngine::deleteSearchEngine() const {
    Session db;
    if (!db) return false;
    Statement st(db.handle(), "DELETE FROM searchEngines WHERE id = ?");
    if (!st.ok()) {
        Logf("Error while creating delete statement. '%s'", st.errorMessage().c_str());
        return false;
    }
    // Deletes by id alone. An engine that was never inserted (id 0) matches no row.
    st.bindInt(1, searchEngineID_);
    if (st.stepDone()) return true;
    Logf("Error while deleting. '%s'", st.errorMessage().c_str());
    return false;
}

bool SearchEngine::updateSearchEngine() const {
    if (!isAcceptableTemplate(url_)) {
        Log("Refused a search engine whose address is not http or https");
        return false;
    }
    bool ok = false;
    {
        Session db;
        if (!db) return false;
        Statement st(db.handle(), "UPDATE searchEngines SET name = ?, url = ? WHERE id = ?");
        if (!st.ok()) {
            Log("Something went wrong updating filter");
            return false;
        }
        st.bindText(1, name_).bindOptionalText(2, url_).bindInt(3, searchEngineID_);
        ok = st.stepDone();
        if (!ok) Log("Failed to update filter");
    }
    // The icon fetch is queued after the Session scope closes, whatever the update returned.
    startIconFetch();
    return ok;
}

void SearchEngine::startIconFetch() const {
    // Nothing to store the icon in without a row, and nothing to fetch it from without an address.
    if (searchEngineID_ <= 0 || !url_) return;
    // The job gets its own copy of the engine, so it does not depend on this object still existing
    // when it runs.
    SearchEngine engine = *this;
    IconFetcher::enqueue([engine] { engine.updateImageThread(); });
}

void SearchEngine::updateImageThread() const {
    // Fetches the cleaned-up favicon address. If that fails, the bundled icon is used when it
    // exists.
    std::optional<Data> icon = IconFetcher::fetch(iconURL(*url_));
    if (!icon) {
        Data fallback = resourceIcon();
        if (!fallback.empty()) icon = std::move(fallback);
    }
    Session db;
    if (!db) return;
    Statement st(db.handle(), "UPDATE searchEngines SET favicon = ? WHERE id = ?");
    if (!st.ok()) {
        Logf("ERROR preparing database to update search engine icon '%s'", st.errorMessage().c_str());
        return;
    }
    // If no icon was found at all, NULL is stored, which clears any earlier icon.
    if (icon) {
        st.bindBlob(1, *icon);
    } else {
        st.bindNull(1);
    }
    st.bindInt(2, searchEngineID_);
    // Any step result other than SQLITE_DONE is only logged; the caller is not told.
    if (int rc = st.step(); rc != SQLITE_DONE) Logf("Not OK!!! %d", rc);
}

}  // namespace quiven
