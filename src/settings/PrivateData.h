#pragma once
// What the browser keeps about the user's browsing, cleared one kind at a time. The privacy page clears one kind or
// everything in order, and private mode clears cookies and caches when the browser goes to the background or ends:
// both go through here, and every clear says whether it really cleared.

#include <functional>
#include <string>
#include <vector>

namespace quiven {

class WebContext;

class PrivateData {
public:
    enum class Kind {
        History,
        Cookies,        // the HTTP library's store and the engine's session
        Cache,          // the filtering cache and the engines' caches, then the pages' local databases
        ServiceLogins,  // every sharing service's stored login
        FormFields,     // saved form values and HTTP logins, keychain secrets included
    };
    using Done = std::function<void(bool ok)>;

    // The kinds "Clear All" clears, in its order.
    static const std::vector<Kind>& everything();
    // How a failure names the kind ("History", "Cookies" ...).
    static std::string name(Kind kind);

    // Clears one kind; `done` is told on the main thread once it is over (for the stores once nothing of it is on the
    // disk, for cookies and caches after the engine has answered). `engine` is the session whose cookies go (null: only
    // the HTTP library's).
    static void clear(Kind kind, WebContext* engine, Done done = {});
    // Clears every kind in order, each once the one before has finished; `done` gets the kinds that failed.
    static void clearAll(WebContext* engine, std::function<void(std::vector<Kind> failed)> done);
};

}  // namespace quiven
