#include "platform/security/UUID.h"

#include <array>
#include <cstdint>

#include "platform/security/RandomSource.h"

namespace security {

std::string randomUUIDString() {
  std::array<uint8_t, 16> bytes{};
  if (SecRandomCopyBytes(bytes.size(), bytes.data()) != errSecSuccess) return "";
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace security
