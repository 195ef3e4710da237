#pragma once
// The wildcard filters of the ad blocker: "*" stands for any text, everything else is literal and case-sensitive.

#include <string_view>

namespace quiven::adblock {

// An address containing this text is never blocked, even when a filter matches it.
inline constexpr std::string_view kImpressionException = "ajax/ads/impression";

// Whether `filter` matches `address`. The filter is anchored at the start of the address unless it begins with "*",
// and at the end unless it ends with "*". Each literal piece takes its leftmost occurrence after the previous one and
// a failed piece is never retried further on, so "a*b" does not match "axbxb" (the first "b" leaves "xb" behind).
// "" matches only "", a filter of stars alone matches everything.
bool filterDoesMatch(std::string_view filter, std::string_view address);

// Whether the address names an image by one of the usual extensions, anywhere in it (query included, case-sensitive).
bool isImage(std::string_view address);

}  // namespace quiven::adblock
