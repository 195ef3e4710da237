#pragma once

#include <optional>

#include "platform/foundation/Value.h"
#include "sharing/core/URLRequest.h"

namespace quiven {

// A reply with the OAuth values read from its body.
struct CloudOAuthURLResponse {
    std::optional<HTTPURLResponse> urlResponse;
    Dictionary oauthParameters;
};

}  // namespace quiven
