#include "Passcode.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "common/TextUtil.h"
#include "platform/foundation/UserDefaults.h"

namespace quiven {

namespace {

constexpr const char* kPrefix = "pbkdf2_sha256$";
constexpr int kIterations = 100000;
static_assert(kIterations >= Passcode::kMinIterations && kIterations <= Passcode::kMaxIterations);
constexpr std::size_t kSaltDigits = 32;  // randomHex(16)
constexpr std::size_t kHashDigits = 64;  // SHA-256

bool allHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return hexDigitValue(c) >= 0; });
}

// A hash as this program writes them: "pbkdf2_sha256$<iterations>$<salt>$<hash>".
struct StoredHash {
    int iterations = 0;
    std::string salt;
};

// The parts of a stored hash; none for any value this program does not write.
std::optional<StoredHash> parseHash(const std::string& value) {
    if (!Passcode::isHashed(value)) return std::nullopt;
    const std::vector<std::string> parts = split(std::string_view(value).substr(std::string_view(kPrefix).size()), "$");
    if (parts.size() != 3 || parts[0].empty() || parts[0].size() > 9 || parts[0][0] == '0' ||
        parts[1].size() != kSaltDigits || parts[2].size() != kHashDigits || !allHex(parts[1]) || !allHex(parts[2]))
        return std::nullopt;
    StoredHash hashed{0, parts[1]};
    for (char c : parts[0]) {
        if (c < '0' || c > '9') return std::nullopt;
        hashed.iterations = hashed.iterations * 10 + (c - '0');
    }
    if (hashed.iterations < Passcode::kMinIterations || hashed.iterations > Passcode::kMaxIterations)
        return std::nullopt;
    return hashed;
}

// An earlier release kept the code in clear: four ASCII digits, the only thing its lock screen takes.
bool isClearCode(std::string_view value) {
    return value.size() == 4 && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The stored value. One that is neither a hash this program wrote nor a code in clear (an earlier release's) is
// damage: the passcode file is set aside (told once at start-up) and the lock is off. Anything else would lock
// for good a browser whose lock screen takes four digits; a count from outside the range would make every code
// typed at the lock cost minutes. An empty text is how an earlier release switched the lock off.
std::string stored() {
    UserDefaults& store = passcodeStore();
    std::optional<Value> value = store.objectForKey(Passcode::kKey);
    if (!value) return {};
    if (value->isString() && (value->asString().empty() || isClearCode(value->asString()) ||
                              parseHash(value->asString())))
        return value->asString();
    store.setAside("holds no passcode this program wrote");
    return {};
}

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

std::optional<std::filesystem::path> Passcode::takeSetAsideNotice() {
    stored();
    return passcodeStore().takeDamagedFileNotice();
}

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
    auto hashed = parseHash(value);
    if (!hashed) return false;
    std::string expected = hash(code, hashed->salt, hashed->iterations);
    return expected.size() == value.size() && CRYPTO_memcmp(expected.data(), value.data(), value.size()) == 0;
}

}  // namespace quiven
