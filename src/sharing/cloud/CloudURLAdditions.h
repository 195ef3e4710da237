#pragma once
// Small operations on texts, addresses and replies that the cloud-storage OAuth layer needs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CloudURLRequestParameter.h"
#include "platform/foundation/Value.h"

namespace quiven {

// Percent-escapes the UTF-8 text so that only letters, digits and "-._~" stay as they are.
std::string stringByAddingURIPercentEscapes(std::string_view text);
// Exactly four "."-separated parts of digits, each at most 254.
bool isIPAddress(std::string_view text);

// The address with "/" added when both its path and its query are empty.
std::string absoluteNormalizedString(std::string_view url);
// The address cut before the first "?".
std::string urlByRemovingQuery(std::string_view url);
// The existing query parameters followed by the given ones, as "address?query".
std::string urlByAddingParameters(std::string_view url, const std::vector<CloudURLRequestParameter>& parameters);
// The given entries merged with the existing query's (existing entries win); without a query the entries are
// appended when there are any.
std::string urlByAddingParameterDictionary(std::string_view url, const Dictionary& parameters);
// Whether the address's host lies in the domain: the same host (ignoring case), a host below the domain at a "."
// boundary, or, for an IP address, the same address. A domain may start with ".".
bool domainMatches(std::string_view url, std::string_view domain);

// The character set named by a reply's text-encoding name in its canonical form; "UTF-8" when the name is
// missing or unknown.
std::string textEncodingForName(const std::optional<std::string>& ianaName);

}  // namespace quiven
