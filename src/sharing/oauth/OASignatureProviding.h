#pragma once
// Signature methods of OAuth 1.0.

#include <string>

namespace quiven {

class OASignatureProviding {
public:
    virtual ~OASignatureProviding() = default;
    virtual std::string name() const = 0;
    virtual std::string signClearText(const std::string& text, const std::string& secret) const = 0;
};

// Base64 of HMAC-SHA1 over the text keyed with the secret (28 characters).
class OAHMAC_SHA1SignatureProvider : public OASignatureProviding {
public:
    std::string name() const override { return "HMAC-SHA1"; }
    std::string signClearText(const std::string& text, const std::string& secret) const override;
};

// The secret itself; only for use over TLS.
class OAPlaintextSignatureProvider : public OASignatureProviding {
public:
    std::string name() const override { return "PLAINTEXT"; }
    std::string signClearText(const std::string&, const std::string& secret) const override { return secret; }
};

}  // namespace quiven
