#include "platform/web/RequestFilter.h"

#include <cstring>

namespace quiven {

namespace {

constexpr std::string_view kMagic = "QFS1";

void putCount(std::string& out, std::uint32_t n) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
}

void putString(std::string& out, std::string_view s) {
    putCount(out, static_cast<std::uint32_t>(s.size()));
    out.append(s);
}

struct Reader {
    std::string_view in;
    bool ok = true;

    std::uint32_t count() {
        if (in.size() < 4) {
            ok = false;
            return 0;
        }
        std::uint32_t n = 0;
        for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
        in.remove_prefix(4);
        return n;
    }
    std::string string() {
        std::uint32_t n = count();
        if (!ok || n > in.size()) {
            ok = false;
            return {};
        }
        std::string s(in.substr(0, n));
        in.remove_prefix(n);
        return s;
    }
};

bool contains(const std::string& haystack, const std::string& needle) {
    return !needle.empty() && haystack.find(needle) != std::string::npos;
}

}  // namespace

std::string FilterSnapshot::encode() const {
    std::string out(kMagic);
    putCount(out, static_cast<std::uint32_t>(blockFragments.size()));
    for (const auto& f : blockFragments) putString(out, f);
    putCount(out, static_cast<std::uint32_t>(replacements.size()));
    for (const auto& r : replacements) {
        putString(out, r.fragment);
        putString(out, r.substitute);
    }
    return out;
}

bool FilterSnapshot::decode(std::string_view bytes, FilterSnapshot& out) {
    out = {};
    if (bytes.substr(0, kMagic.size()) != kMagic) return false;
    Reader r{bytes.substr(kMagic.size())};
    FilterSnapshot s;
    // Each entry takes at least four bytes, so a count larger than what is left is a damaged snapshot.
    std::uint32_t blocks = r.count();
    if (blocks > r.in.size() / 4) return false;
    for (std::uint32_t i = 0; r.ok && i < blocks; ++i) s.blockFragments.push_back(r.string());
    std::uint32_t replacements = r.count();
    if (replacements > r.in.size() / 8) return false;
    for (std::uint32_t i = 0; r.ok && i < replacements; ++i) {
        Replacement rep;
        rep.fragment = r.string();
        rep.substitute = r.string();
        s.replacements.push_back(std::move(rep));
    }
    if (!r.ok || !r.in.empty()) return false;
    out = std::move(s);
    return true;
}

std::string substituteURL(std::string_view name) {
    std::string url = kSubstituteScheme;
    url += ':';
    url += name;
    return url;
}

RequestDecision decideRequest(const FilterSnapshot& snapshot, const RequestInfo& request) {
    // A substitute is never filtered again, so a rule can never loop on its own answer.
    if (request.url.rfind(std::string(kSubstituteScheme) + ":", 0) == 0) return {};
    for (const auto& fragment : snapshot.blockFragments)
        if (contains(request.url, fragment)) return {RequestDecision::Kind::Block, {}};
    for (const auto& r : snapshot.replacements)
        if (contains(request.url, r.fragment)) return {RequestDecision::Kind::Replace, substituteURL(r.substitute)};
    return {};
}

}  // namespace quiven
