#pragma once
// The decision taken for every request a page makes, in the page's own process. The UI process sends the rules
// (at start-up of each page process and again whenever they change); the extension asks its RequestFilter for each
// request. Plain C++ so that the page process and the tests share it without the engine.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/adblock/FilterSnapshot.h"

namespace quiven {

// The scheme the UI process serves substitutes on; "quiven-substitute:NAME" gives the bytes stored under NAME.
inline constexpr const char* kSubstituteScheme = "quiven-substitute";
// The substitutes the decision answers with; the UI process stores them under these names.
inline constexpr const char* kBlankImageSubstitute = "blank_image";  // blocked images, and images when they are off
inline constexpr const char* kBlockedSubstitute = "blocked";        // other blocked requests: one space
// Form posts of this type go out even when a filter matches them (a page's own form must never silently fail).
inline constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";

// What the page processes filter by.
struct FilterSnapshot {
    // The enabled ad filters in list order.
    std::vector<std::string> adFilters;
    bool adBlockEnabled = false;  // "enableAdBlock"
    bool displayImages = true;    // "displayImage"
    // A request for exactly `url` is answered with the substitute called `substitute`.
    struct Replacement {
        std::string url;
        std::string substitute;
        bool operator==(const Replacement&) const = default;
    };
    std::vector<Replacement> replacements;
    // An image whose address contains this (when not empty) is never blanked.
    std::string imageExemption;
    // Sites (secureSite()) whose secure sub-requests are cancelled: the browser withdrew the certificate it had
    // accepted for them, which the engine would go on taking without a question.
    std::vector<std::string> refusedSecureSites;

    bool operator==(const FilterSnapshot&) const = default;

    // A compact binary form for the trip between processes; decode() gives back an empty snapshot (and false) for
    // anything it did not write.
    std::string encode() const;
    static bool decode(std::string_view bytes, FilterSnapshot& out);
};

struct RequestInfo {
    std::string url;
    std::string method;       // "GET", "POST", ...
    std::string contentType;  // the request's own "Content-Type" header
    bool mainResource = false;
};

struct RequestDecision {
    // Block: an ad filter matched; Replace: answered locally for another reason. Either is answered by the
    // substitute at substituteURL (a Block without one is cancelled).
    enum class Kind { Pass, Block, Replace };
    Kind kind = Kind::Pass;
    std::string substituteURL;
    // False only for a blocked form post let through: it is not counted as a looked-up request.
    bool report = true;
};

// The one decision point. `filters` is the matcher built from rules.adFilters.
RequestDecision decideRequest(const FilterSnapshot& rules, const adblock::FilterSnapshot& filters,
                              const RequestInfo& request);

// The scheme, host and port of a web address (http, https, ws, wss) as the engine writes it: its authority ends at
// "/", "?", "#" or "\", its user part at the authority's last "@", and a ":" inside "[...]" is no port. An address
// the browser was given is first put in the engine's own form (its URL parser), so that every check reads the host
// the engine reaches. None for any other scheme, no host, or a port that is no number up to 65535.
struct WebAddress {
    std::string scheme;  // lower case
    std::string host;    // lower case, an IPv6 address bare, a final "." kept
    int port = -1;       // -1 when none is named
    int effectivePort() const;  // the scheme's own when none is named
};
std::optional<WebAddress> readWebAddress(std::string_view url);

// "host:port" ("[v6]:port") of an https or wss address, the scheme's own port when none is named: what a certificate
// is trusted for. Empty for any other address.
std::string secureSite(std::string_view url);

// "quiven-substitute:NAME" for a substitute's name.
std::string substituteURL(std::string_view name);

// The current rules with their matcher, read by any number of loading threads while the main thread replaces them.
class RequestFilter {
public:
    RequestFilter();
    // Builds the matcher for the new rules and swaps both in at once.
    void setRules(FilterSnapshot rules);
    RequestDecision decide(const RequestInfo& request) const;

    struct State {
        FilterSnapshot rules;
        std::shared_ptr<const adblock::FilterSnapshot> filters;
    };
    std::shared_ptr<const State> current() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const State> state_;
};

}  // namespace quiven
