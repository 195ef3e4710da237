#pragma once
// Ad blocking, images switched off and the local readability style sheet, for every request of every page. The
// decision itself runs in the page processes (the web extension asks RequestFilter for each request); this is the
// UI process's side: it keeps the rules (the enabled filters and the two switches) and hands them to every page
// process, serves the substitutes, answers the typed-address check, and turns each reported request into
// "CachedRequest" for the progress bars.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/web/RequestFilter.h"

namespace quiven {

class WebContext;

class FilteredCache {
public:
    static constexpr const char* kCachedRequestNotification = "CachedRequest";
    // The address the readability page script links its style sheet from; it is always served locally.
    static constexpr const char* kReadabilityStyleSheetURL =
        "http://readability.quiven.invalid/experiments/readability/css/quiven_readability.css";
    // Images whose address contains this are never blanked, blocked or not.
    static constexpr const char* kExemptImageFragment = "img.quiven.invalid/m/images";
    // Installed resources.
    static constexpr const char* kBlankImageResource = "blank_image.jpg";
    static constexpr const char* kReadabilityResource = "quiven_readability.css";
    static constexpr const char* kReadabilitySubstitute = "quiven_readability";

    // While it lives, the context's page processes follow the current rules, its substitutes are served and its
    // reported requests post "CachedRequest". It must go before the context. Main thread.
    class Attachment {
    public:
        explicit Attachment(WebContext& context);
        ~Attachment();
        Attachment(const Attachment&) = delete;
        Attachment& operator=(const Attachment&) = delete;

    private:
        WebContext& context_;
    };
    [[nodiscard]] static std::unique_ptr<Attachment> attach(WebContext& context);

    // Reads the enabled filters from the store and the switches from the defaults, and puts the new rules in force
    // here and in every page process at once. On the main thread (a call from another thread is carried there).
    static void updateFilters();

    // The blocking decision for an address the user typed or a caller asks about: "enableAdBlock" on, a filter
    // matches, and the address is not an impression report. Any thread.
    static bool shouldFilterURL(std::string_view address);
    static bool isImage(std::string_view address);
    static bool filterDoesMatch(std::string_view filter, std::string_view address);

    // The answer a request gets, the same one the page processes give (for callers outside a page).
    static RequestDecision cachedResponseForRequest(const RequestInfo& request);
    // Whether a page's own request for the address is answered here rather than by its server (a filter blocks it,
    // or it is a picture while pictures are off): a fetch the browser makes for a page (its icon, its source, a
    // saved copy) is then not made at all. Any thread.
    static bool answersLocally(std::string_view address);

    // Posts "CachedRequest" on the main thread, without waiting.
    static void sendNotification();

    // Re-reads "enableAdBlock" and "displayImage" into the rules and empties the engines' caches, so that nothing
    // loaded under the old rules comes back from a cache. On the main thread, like updateFilters. `done` is told on
    // the main thread once every engine has answered: false when anything could not be emptied.
    static void resetCache(std::function<void(bool ok)> done = {});
    // Deletes the pages' local databases. Main thread; `done` as for resetCache.
    static void resetDatabases(std::function<void(bool ok)> done = {});
    // "QuivenCache" in the temporary folder.
    static std::filesystem::path cachePath();

    // The rules now in force.
    static FilterSnapshot rules();
};

}  // namespace quiven
