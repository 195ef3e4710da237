/*
 * Matches a wildcard filter by cutting it at each star and finding the pieces left to right in the
 * address; isImage is a plain substring search for extensions.
 */
#include "platform/web/adblock/FilterMatch.h"

#include <array>

namespace quiven::adblock {

bool filterDoesMatch(std::string_view filter, std::string_view address) {
    const bool leadingStar = !filter.empty() && filter.front() == '*';
    const bool trailingStar = !filter.empty() && filter.back() == '*';
    std::string_view rest = address;
    bool first = true;
    size_t start = 0;
    // Looping while start equals the size still visits the last piece, and a star at the very end
    // then gives an empty piece that is skipped.
    while (start <= filter.size()) {
        size_t star = filter.find('*', start);
        if (star == std::string_view::npos)
            star = filter.size();
        const std::string_view piece = filter.substr(start, star - start);
        start = star + 1;
        if (piece.empty())
            continue;
        const size_t at = rest.find(piece);
        if (at == std::string_view::npos)
            return false;
        // Only the first piece is anchored, at offset 0, unless the filter begins with a star.
        if (first && at != 0 && !leadingStar)
            return false;
        first = false;
        rest.remove_prefix(at + piece.size());
    }
    return trailingStar || rest.empty();
}

bool isImage(std::string_view address) {
    static constexpr std::array<std::string_view, 7> kExtensions = {".jpg", ".png", ".bmp", ".gif",
                                                                    ".jpeg", ".ico", ".svg"};
    for (std::string_view ext : kExtensions)
        if (address.find(ext) != std::string_view::npos)
            return true;
    return false;
}

}  // namespace quiven::adblock
