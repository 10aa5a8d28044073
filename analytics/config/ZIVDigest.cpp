/*
 * Computes MD5 digests through the platform security library. From them it derives a 64-bit
 * fingerprint taken from the last eight bytes, and a lower-case hex string for UTF-8 text.
 */
#include "analytics/config/ZIVDigest.h"

#include "analytics/config/ZIVUTF32.h"
#include "platform/foundation/Hex.h"
#include "platform/security/Digest.h"

namespace analytics {

std::vector<uint8_t> ziv_MD5Data(std::span<const uint8_t> bytes) {
  auto digest = security::md5(bytes);
  if (!digest) return {};
  return std::vector<uint8_t>(digest->begin(), digest->end());
}

int64_t ziv_64LeastSignificantBits(std::span<const uint8_t> bytes) {
  size_t count = bytes.size() < 8 ? bytes.size() : 8;
  uint64_t value = 0;
  // Only the last count bytes are folded in, most significant first. Bytes 01 02 03 give 0x010203,
  // and eight bytes with a high first bit give a negative result.
  for (uint8_t byte : bytes.subspan(bytes.size() - count)) value = (value << 8) | byte;
  return static_cast<int64_t>(value);
}

int64_t ziv_64LSBMD5(std::span<const uint8_t> bytes) {
  return ziv_64LeastSignificantBits(ziv_MD5Data(bytes));
}

std::optional<std::string> ziv_MD5String(std::string_view text) {
  if (!ziv_isValidUTF8(text)) return std::nullopt;
  auto digest = ziv_MD5Data(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (digest.empty()) return std::nullopt;
  return foundation::hexEncode(digest, foundation::HexCase::Lower);
}

}  // namespace analytics
