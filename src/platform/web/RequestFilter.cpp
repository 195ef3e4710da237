/*
 * Decides, for each request a page makes, whether it passes, is blocked, or is answered by a local
 * substitute, and carries the rules for that decision between processes as a compact byte string.
 * readWebAddress splits an http, https, ws or wss address into scheme, host and port. secureSite
 * turns such an address into the "host:port" text that refusedSecureSites holds.
 * FilterSnapshot::encode writes little-endian four-byte counts and length-prefixed strings after a
 * header and a flags byte, and decode reads them back in the same order. RequestFilter keeps the
 * rules and their built matcher together in one immutable State behind a shared_ptr, which
 * setRules swaps under a mutex while decide works on whatever State it copied out.
 */
#include "platform/web/RequestFilter.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/web/adblock/FilterMatch.h"

namespace quiven {

namespace {

// Every encoded snapshot begins with these bytes and decode refuses any buffer that does not; the
// flags byte follows right after them.
constexpr std::string_view kMagic = "QFS3";  // the rules with the ad filters, switches and refused hosts

// Writes n as four bytes, least significant first: 258 becomes 02 01 00 00.
void putCount(std::string& out, std::uint32_t n) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
}

// A string is written as its length as a count, then its raw bytes with no terminator, so it may
// hold any byte, zero included.
void putString(std::string& out, std::string_view s) {
    putCount(out, static_cast<std::uint32_t>(s.size()));
    out.append(s);
}

// Reads counts and strings from the front of `in`, consuming what it reads; once a read runs
// short, `ok` stays false and later reads give zeros or empty strings, so callers need check only
// once at the end.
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
        // A length beyond the bytes left marks the input as damaged instead of reading past its
        // end.
        if (!ok || n > in.size()) {
            ok = false;
            return {};
        }
        std::string s(in.substr(0, n));
        in.remove_prefix(n);
        return s;
    }
};

// An empty needle never matches, so an empty imageExemption exempts no image.
bool contains(const std::string& haystack, const std::string& needle) {
    return !needle.empty() && haystack.find(needle) != std::string::npos;
}

// ASCII only: every other byte passes unchanged, whatever the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<WebAddress> readWebAddress(std::string_view url) {
    size_t colon = url.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    WebAddress out;
    for (char c : url.substr(0, colon)) out.scheme += lower(c);
    if (out.scheme != "http" && out.scheme != "https" && out.scheme != "ws" && out.scheme != "wss") return std::nullopt;
    std::string_view rest = url.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority, port;
    // A bracketed host ends at the first "]"; anything after it other than ":port" makes the
    // address unreadable.
    if (!host.empty() && host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') return std::nullopt;
        if (!after.empty()) port = after.substr(1);
    } else if (size_t sep = host.find(':'); sep != std::string_view::npos) {
        port = host.substr(sep + 1);
        host = host.substr(0, sep);
    }
    // A ":" with no digits after it leaves port at -1, as if none were named; more than five
    // digits is refused before the value could overflow an int.
    if (host.empty() || port.size() > 5) return std::nullopt;
    for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        // port starts at -1, so taking the max with 0 makes the first digit start from zero.
        out.port = std::max(out.port, 0) * 10 + (c - '0');
    }
    if (out.port > 65535) return std::nullopt;
    // A final "." stays: the engine keeps "h." and "h" apart (a certificate accepted for one is not for the other),
    // and the name system may too ("h" can be searched for in a local domain).
    for (char c : host) out.host += lower(c);
    return out;
}

int WebAddress::effectivePort() const {
    if (port >= 0) return port;
    return scheme == "https" || scheme == "wss" ? 443 : 80;
}

std::string secureSite(std::string_view url) {
    auto address = readWebAddress(url);
    if (!address || (address->scheme != "https" && address->scheme != "wss")) return {};
    const bool v6 = address->host.find(':') != std::string::npos;
    return (v6 ? "[" + address->host + "]" : address->host) + ":" + std::to_string(address->effectivePort());
}

// The flags byte holds ad blocking in bit 1 and images in bit 2. After it come the filters, the
// replacement pairs, the image exemption and the refused sites, each list led by its count; decode
// must read them in this same order.
std::string FilterSnapshot::encode() const {
    std::string out(kMagic);
    out.push_back(static_cast<char>((adBlockEnabled ? 1 : 0) | (displayImages ? 2 : 0)));
    putCount(out, static_cast<std::uint32_t>(adFilters.size()));
    for (const auto& f : adFilters) putString(out, f);
    putCount(out, static_cast<std::uint32_t>(replacements.size()));
    for (const auto& r : replacements) {
        putString(out, r.url);
        putString(out, r.substitute);
    }
    putString(out, imageExemption);
    putCount(out, static_cast<std::uint32_t>(refusedSecureSites.size()));
    for (const auto& h : refusedSecureSites) putString(out, h);
    return out;
}

bool FilterSnapshot::decode(std::string_view bytes, FilterSnapshot& out) {
    // Clearing out first means every failing return leaves an empty snapshot rather than a
    // half-read one.
    out = {};
    if (bytes.size() < kMagic.size() + 1 || bytes.substr(0, kMagic.size()) != kMagic) return false;
    unsigned char flags = static_cast<unsigned char>(bytes[kMagic.size()]);
    // Only the two known bits may be set; any other flags byte counts as damage.
    if (flags > 3) return false;
    Reader r{bytes.substr(kMagic.size() + 1)};
    FilterSnapshot s;
    s.adBlockEnabled = flags & 1;
    s.displayImages = flags & 2;
    // Each entry takes at least four bytes, so a count larger than what is left is a damaged snapshot.
    std::uint32_t filters = r.count();
    if (filters > r.in.size() / 4) return false;
    s.adFilters.reserve(filters);
    for (std::uint32_t i = 0; r.ok && i < filters; ++i) s.adFilters.push_back(r.string());
    std::uint32_t replacements = r.count();
    // A replacement holds two strings, so it takes at least eight bytes.
    if (replacements > r.in.size() / 8) return false;
    for (std::uint32_t i = 0; r.ok && i < replacements; ++i) {
        Replacement rep;
        rep.url = r.string();
        rep.substitute = r.string();
        s.replacements.push_back(std::move(rep));
    }
    s.imageExemption = r.string();
    std::uint32_t hosts = r.count();
    if (hosts > r.in.size() / 4) return false;
    for (std::uint32_t i = 0; r.ok && i < hosts; ++i) s.refusedSecureSites.push_back(r.string());
    // Trailing bytes are refused as well, so the buffer must be exactly one encoded snapshot.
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

// The checks run in a fixed order and the first that applies gives the answer: substitute address,
// refused secure site, exact replacement, ad filter, then images switched off. Example: with
// images off, an image matched by no filter is replaced by the blank image. The same image matched
// by a filter while ad blocking is on is blocked with the blank image instead. A form post matched
// by a filter passes unreported.
RequestDecision decideRequest(const FilterSnapshot& rules, const adblock::FilterSnapshot& filters,
                              const RequestInfo& request) {
    const std::string& url = request.url;
    // A substitute is never filtered again, so a rule can never loop on its own answer.
    if (url.rfind(std::string(kSubstituteScheme) + ":", 0) == 0) return {};
    // The page's own document is the view's to refuse, with the certificate's own error.
    if (!request.mainResource && !rules.refusedSecureSites.empty()) {
        // Sites are compared as secureSite strings; a non-secure address gives an empty site,
        // which matches no entry.
        std::string site = secureSite(url);
        for (const auto& refused : rules.refusedSecureSites)
            if (!site.empty() && site == refused) return {RequestDecision::Kind::Block, {}};
    }
    for (const auto& r : rules.replacements)
        if (url == r.url) return {RequestDecision::Kind::Replace, substituteURL(r.substitute)};
    bool image = adblock::isImage(url);
    bool exempt = image && contains(url, rules.imageExemption);
    if (rules.adBlockEnabled && filters.shouldFilterURL(url)) {
        if (image) {
            if (exempt) return {};
            return {RequestDecision::Kind::Block, substituteURL(kBlankImageSubstitute)};
        }
        // The type is compared as a prefix, so a header with parameters after a ";", such as a
        // charset, still counts as a form post.
        if (std::string_view(request.contentType).substr(0, kFormContentType.size()) == kFormContentType)
            return {RequestDecision::Kind::Pass, {}, false};
        return {RequestDecision::Kind::Block, substituteURL(kBlockedSubstitute)};
    }
    if (!rules.displayImages && image && !exempt)
        return {RequestDecision::Kind::Replace, substituteURL(kBlankImageSubstitute)};
    return {};
}

// Starts with default rules and a matcher built from no filters, so current() never hands out a
// null state and decide works before any setRules.
RequestFilter::RequestFilter()
    : state_(std::make_shared<const State>(State{{}, adblock::FilterSnapshot::make({})})) {}

void RequestFilter::setRules(FilterSnapshot rules) {
    // The matcher is built outside the lock: readers keep deciding on the old rules meanwhile.
    auto filters = adblock::FilterSnapshot::make(rules.adFilters);
    auto state = std::make_shared<const State>(State{std::move(rules), std::move(filters)});
    std::shared_ptr<const State> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(state_, std::move(state));
    }
    // The old rules go here, outside the lock, unless a reader still holds them.
}

// Only the shared_ptr copy happens under the lock; the caller then reads the immutable State
// freely, and that State stays alive as long as the copy does, even after setRules swaps in
// another.
std::shared_ptr<const RequestFilter::State> RequestFilter::current() const {
    std::lock_guard lock(mutex_);
    return state_;
}

RequestDecision RequestFilter::decide(const RequestInfo& request) const {
    auto state = current();
    return decideRequest(state->rules, *state->filters, request);
}

}  // namespace quiven
