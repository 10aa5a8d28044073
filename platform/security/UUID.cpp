/*
 * Builds a version 4 UUID string from 16 bytes of the current random source. It sets the version
 * and variant bits, then writes the bytes as upper-case hex in groups of 4, 2, 2, 2 and 6 bytes,
 * joined by hyphens.
 */
#include "platform/security/UUID.h"

#include <array>
#include <cstdint>
#include <span>

#include "platform/foundation/Hex.h"
#include "platform/security/RandomSource.h"

namespace security {

std::string randomUUIDString() {
  std::array<uint8_t, 16> bytes{};
  if (SecRandomCopyBytes(bytes.size(), bytes.data()) != errSecSuccess) return "";
  // This makes the first digit of the third group always 4.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr size_t kGroupBytes[] = {4, 2, 2, 2, 6};  // 8-4-4-4-12 digits
  const std::span<const uint8_t> all(bytes);
  std::string text;
  text.reserve(36);
  size_t start = 0;
  for (size_t length : kGroupBytes) {
    if (start != 0) text += '-';
    foundation::appendHex(text, all.subspan(start, length), foundation::HexCase::Upper);
    start += length;
  }
  return text;
}

}  // namespace security
