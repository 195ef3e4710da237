// Ad-block filter lists (the user's own and imported ones) and the addresses pages ask for. The part before the
// first zero byte is the list, one filter a line; the rest, one address a line. The index always decides as the
// plain walk over every filter does.
#include "FuzzSupport.h"
#include "platform/web/adblock/FilterMatch.h"
#include "platform/web/adblock/FilterSnapshot.h"

using namespace quiven;

namespace {

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t start = 0;;) {
        std::size_t end = text.find('\n', start);
        out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    auto [list, rest] = fuzz::splitAtZero(fuzz::text(data, size));
    const auto filters = lines(list);
    adblock::FilterSnapshot snapshot(filters);
    auto addresses = lines(rest);
    // The filters' own texts, and the first filter inside a longer address, make matches likely.
    for (const auto& f : filters) {
        addresses.push_back(f);
        addresses.push_back("http://x.example/" + f + "/y.gif?z");
    }
    for (const auto& a : addresses) {
        bool scan = snapshot.decideByScan(a);
        FUZZ_CHECK(snapshot.decideByIndex(a) == scan, a);
        FUZZ_CHECK(snapshot.shouldFilterURL(a) == scan, a);
        (void)adblock::isImage(a);
    }
    return 0;
}
