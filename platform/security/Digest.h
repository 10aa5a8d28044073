#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace security {

inline constexpr size_t kMD5DigestLength = 16;
using MD5Digest = std::array<uint8_t, kMD5DigestLength>;

// The MD5 digest (RFC 1321) of `bytes`, for fingerprints and identifiers, never for
// security. Nothing only when the crypto library refuses the algorithm. Thread-safe.
[[nodiscard]] std::optional<MD5Digest> md5(std::span<const uint8_t> bytes);

inline constexpr size_t kSHA1DigestLength = 20;
using SHA1Digest = std::array<uint8_t, kSHA1DigestLength>;

// The SHA-1 digest (FIPS 180-4) of `bytes`, for formats that name it (a store receipt's
// device hash), never for new fingerprints. Nothing only when the crypto library refuses
// the algorithm. Thread-safe.
[[nodiscard]] std::optional<SHA1Digest> sha1(std::span<const uint8_t> bytes);

inline constexpr size_t kSHA256DigestLength = 32;
using SHA256Digest = std::array<uint8_t, kSHA256DigestLength>;

// The SHA-256 digest (FIPS 180-4) of `bytes`: content addresses that another content cannot
// be made to share. Nothing only when the crypto library refuses the algorithm. Thread-safe.
[[nodiscard]] std::optional<SHA256Digest> sha256(std::span<const uint8_t> bytes);

}  // namespace security
