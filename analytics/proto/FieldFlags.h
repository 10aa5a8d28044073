#pragma once

#include <cstdint>

namespace analytics {

// Bits of a slot's type word. Every slot has exactly one label bit (singular or
// repeated) and exactly one type bit; a singular int32 slot is 0x82, a repeated
// sub-message 0x4008. The words are part of the messages' observable shape: they decide
// which by-slot accessor accepts a slot and appear in the accessors' log lines.
inline constexpr uint32_t kFieldSingular = 0x2;
inline constexpr uint32_t kFieldRepeated = 0x8;
inline constexpr uint32_t kFieldBool = 0x20;
inline constexpr uint32_t kFieldEnum = 0x40;
inline constexpr uint32_t kFieldInt32 = 0x80;
inline constexpr uint32_t kFieldUInt32 = 0x100;
inline constexpr uint32_t kFieldInt64 = 0x200;
inline constexpr uint32_t kFieldUInt64 = 0x400;
inline constexpr uint32_t kFieldFloat = 0x800;
inline constexpr uint32_t kFieldDouble = 0x1000;
inline constexpr uint32_t kFieldString = 0x2000;
inline constexpr uint32_t kFieldMessage = 0x4000;
inline constexpr uint32_t kFieldBytes = 0x8000;

// The kinds held in a 64-bit integer cell: bool (0 or 1), the three 32-bit kinds
// (zero-extended) and the two 64-bit kinds (the bit pattern).
inline constexpr uint32_t kFieldIntegerKinds =
    kFieldBool | kFieldEnum | kFieldInt32 | kFieldUInt32 | kFieldInt64 | kFieldUInt64;

// What a slot's value is held as in memory, derived from its type word.
enum class ValueKind { Integer, Float, Double, Text, Message, Unknown };

constexpr ValueKind valueKindOf(uint32_t flags) {
  if (flags & kFieldIntegerKinds) return ValueKind::Integer;
  if (flags & kFieldFloat) return ValueKind::Float;
  if (flags & kFieldDouble) return ValueKind::Double;
  if (flags & (kFieldString | kFieldBytes)) return ValueKind::Text;
  if (flags & kFieldMessage) return ValueKind::Message;
  return ValueKind::Unknown;
}

constexpr bool isRepeatedField(uint32_t flags) { return (flags & kFieldRepeated) != 0; }

}  // namespace analytics
