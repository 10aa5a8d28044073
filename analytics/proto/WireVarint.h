#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The varints and wire types of the message encoding, for the readers and writers that
// work on the bytes directly instead of through message objects.
namespace analytics {

// The wire types a field's key carries in its low three bits.
inline constexpr uint32_t kWireVarint = 0;
inline constexpr uint32_t kWireFixed64 = 1;
inline constexpr uint32_t kWireLengthDelimited = 2;
inline constexpr uint32_t kWireFixed32 = 5;

// A varint read from `bytes` at `*at`: its value, with `*at` moved past it; nothing when
// it is cut off, longer than 10 bytes or overflows 64 bits, or, with `shortest`, not in
// its shortest form.
[[nodiscard]] std::optional<uint64_t> readWireVarint(std::span<const uint8_t> bytes, size_t* at, bool shortest);

// The number of bytes the varint of `value` takes.
size_t wireVarintSize(uint64_t value);

// Appends the varint of `value`.
void appendWireVarint(uint64_t value, std::vector<uint8_t>& out);

}  // namespace analytics
