#include "Digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

#include "common/TextUtil.h"

namespace quiven {

MD5Digest md5Digest(std::string_view bytes) {
    MD5Digest out{};
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_md5(), nullptr) != 1 || len != out.size())
        throw std::runtime_error("MD5 digest failed");
    return out;
}

MD5Digest md5Digest(const Data& bytes) {
    return md5Digest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string md5(std::string_view bytes) {
    const MD5Digest d = md5Digest(bytes);
    return hexString(d.data(), d.size());
}

std::string md5(const Data& bytes) {
    const MD5Digest d = md5Digest(bytes);
    return hexString(d.data(), d.size());
}

std::array<std::uint8_t, 20> hmacSha1(std::string_view key, std::string_view text) {
    std::array<std::uint8_t, 20> out{};
    unsigned int len = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
              text.size(), out.data(), &len) ||
        len != out.size())
        throw std::runtime_error("HMAC-SHA1 failed");
    return out;
}

std::string base64Encode(const std::uint8_t* bytes, std::size_t length) {
    std::string out(4 * ((length + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(length));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string newUUIDString() {
    std::uint8_t b[16];
    if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random bytes");
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    char buf[37];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return buf;
}

}  // namespace quiven
