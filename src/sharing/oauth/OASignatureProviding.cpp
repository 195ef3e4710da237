#include "OASignatureProviding.h"

#include "sharing/core/Digest.h"

namespace quiven {

std::string OAHMAC_SHA1SignatureProvider::signClearText(const std::string& text, const std::string& secret) const {
    const auto mac = hmacSha1(secret, text);
    return base64Encode(mac.data(), mac.size());
}

}  // namespace quiven
