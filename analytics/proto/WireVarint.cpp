/*
 * Reads, sizes and writes base-128 varints: seven value bits per byte, lowest group first, with
 * the high bit set on every byte but the last.
 */
#include "analytics/proto/WireVarint.h"

namespace analytics {

std::optional<uint64_t> readWireVarint(std::span<const uint8_t> bytes, size_t* at, bool shortest) {
  uint64_t value = 0;
  for (int shift = 0, length = 1; length <= 10; shift += 7, ++length) {
    if (*at >= bytes.size()) return std::nullopt;
    const uint8_t byte = bytes[(*at)++];
    // A tenth byte starts at bit 63, so any value above 1 would overflow 64 bits.
    if (length == 10 && byte > 1) return std::nullopt;  // beyond 64 bits
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) {
      // A closing zero byte after the first adds no bits: 0x80 0x00 is a two-byte 0.
      if (shortest && length > 1 && byte == 0) return std::nullopt;
      return value;
    }
  }
  return std::nullopt;
}

size_t wireVarintSize(uint64_t value) {
  size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

void appendWireVarint(uint64_t value, std::vector<uint8_t>& out) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

}  // namespace analytics
