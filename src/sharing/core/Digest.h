#pragma once
// Digests, HMAC, Base64 and random identifiers (libcrypto).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace quiven {

using MD5Digest = std::array<std::uint8_t, 16>;

// The raw 16-byte MD5 digest.
MD5Digest md5Digest(std::string_view bytes);
MD5Digest md5Digest(const Data& bytes);
// The MD5 digest as 32 lower-case hexadecimal digits.
std::string md5(std::string_view bytes);
std::string md5(const Data& bytes);

// HMAC-SHA1 of text keyed with key (both as bytes): 20 bytes.
std::array<std::uint8_t, 20> hmacSha1(std::string_view key, std::string_view text);
// Standard Base64 with padding.
std::string base64Encode(const std::uint8_t* bytes, std::size_t length);

// A new random (version 4) UUID in its text form: 36 characters, upper-case hexadecimal with four hyphens.
std::string newUUIDString();

}  // namespace quiven
