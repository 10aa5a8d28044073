/*
 * Encodes bytes as two hexadecimal digits each, high half first, and decodes single digits.
 * hexEncode reserves the exact length, then appends through appendHex.
 */
#include "platform/foundation/Hex.h"

namespace foundation {

std::string hexEncode(std::span<const uint8_t> bytes, HexCase letterCase) {
  std::string out;
  out.reserve(bytes.size() * 2);
  appendHex(out, bytes, letterCase);
  return out;
}

void appendHex(std::string& out, std::span<const uint8_t> bytes, HexCase letterCase) {
  const char* digits = letterCase == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (uint8_t byte : bytes) {
    // The high half indexes the digit table first. For example, 0xA0 gives 'a' then '0' in Lower.
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
  }
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace foundation
