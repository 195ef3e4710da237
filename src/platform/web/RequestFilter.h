#pragma once
// The decision taken for every request a page makes, in the page's own process. The UI process sends a snapshot of
// the rules (at start-up of each page process and again whenever they change); the extension asks decideRequest()
// for each request. Plain C++ so that the page process and the tests share it without the engine.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quiven {

// The scheme the UI process serves substitutes on; "quiven-substitute:NAME" gives the bytes stored under NAME.
inline constexpr const char* kSubstituteScheme = "quiven-substitute";

struct FilterSnapshot {
    // A request whose address contains one of these is not sent.
    std::vector<std::string> blockFragments;
    // A request whose address contains `fragment` is answered with the substitute called `substitute`.
    struct Replacement {
        std::string fragment;
        std::string substitute;
        bool operator==(const Replacement&) const = default;
    };
    std::vector<Replacement> replacements;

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
    enum class Kind { Pass, Block, Replace };
    Kind kind = Kind::Pass;
    std::string substituteURL;  // for Replace: where the substitute is served
};

// The one decision point: blocking wins over replacing, and the first matching replacement wins.
RequestDecision decideRequest(const FilterSnapshot& snapshot, const RequestInfo& request);

// "quiven-substitute:NAME" for a substitute's name.
std::string substituteURL(std::string_view name);

}  // namespace quiven
