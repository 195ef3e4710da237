#include "Passcode.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>

#include "common/TextUtil.h"
#include "platform/foundation/UserDefaults.h"

namespace quiven {

namespace {

constexpr const char* kPrefix = "pbkdf2_sha256$";
constexpr int kIterations = 100000;

std::string stored() { return passcodeStore().stringForKey(Passcode::kKey).value_or(""); }

}  // namespace

std::string Passcode::hash(const std::string& code, const std::string& saltHex, int iterations) {
    unsigned char out[32];
    PKCS5_PBKDF2_HMAC(code.data(), static_cast<int>(code.size()),
                      reinterpret_cast<const unsigned char*>(saltHex.data()), static_cast<int>(saltHex.size()),
                      iterations, EVP_sha256(), sizeof out, out);
    return std::string(kPrefix) + std::to_string(iterations) + "$" + saltHex + "$" + hexString(out, sizeof out);
}

bool Passcode::isHashed(const std::string& value) { return value.rfind(kPrefix, 0) == 0; }

bool Passcode::isSet() { return !stored().empty(); }

std::string Passcode::storedValue() {
    migrateIfNeeded();
    return stored();
}

void Passcode::set(const std::string& code) {
    if (code.empty()) {
        clear();
        return;
    }
    passcodeStore().setString(kKey, hash(code, randomHex(16), kIterations));
}

void Passcode::clear() { passcodeStore().removeObjectForKey(kKey); }

bool Passcode::migrateIfNeeded() {
    std::string value = stored();
    if (value.empty() || isHashed(value)) return false;
    set(value);
    return true;
}

bool Passcode::verify(const std::string& code) {
    migrateIfNeeded();
    std::string value = stored();
    if (value.empty()) return false;
    // pbkdf2_sha256$<iterations>$<salt>$<hash>
    std::size_t a = value.find('$'), b = value.find('$', a + 1), c = value.find('$', b + 1);
    if (a == std::string::npos || b == std::string::npos || c == std::string::npos) return false;
    int iterations = std::atoi(value.substr(a + 1, b - a - 1).c_str());
    if (iterations <= 0) return false;
    std::string expected = hash(code, value.substr(b + 1, c - b - 1), iterations);
    return expected.size() == value.size() && CRYPTO_memcmp(expected.data(), value.data(), value.size()) == 0;
}

}  // namespace quiven
