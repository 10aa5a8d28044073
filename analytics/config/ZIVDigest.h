#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace analytics {

// The 16-byte MD5 digest (RFC 1321) of `bytes`; empty only when the crypto library
// refuses the algorithm.
std::vector<uint8_t> ziv_MD5Data(std::span<const uint8_t> bytes);

// The last min(8, size) bytes read as a big-endian unsigned integer, returned as int64
// (shorter data gives a smaller number; no data gives 0).
int64_t ziv_64LeastSignificantBits(std::span<const uint8_t> bytes);

// A 64-bit fingerprint: bytes 8 to 15 of the MD5 digest, read big-endian.
int64_t ziv_64LSBMD5(std::span<const uint8_t> bytes);

// The MD5 digest of the UTF-8 text as 32 lower-case hexadecimal digits; nothing when the
// text is not valid UTF-8.
[[nodiscard]] std::optional<std::string> ziv_MD5String(std::string_view text);

}  // namespace analytics
