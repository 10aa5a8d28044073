#pragma once

#include "analytics/proto/FieldFlags.h"

// Shorthands for the slot tables of the message descriptors.
namespace analytics::slot_types {

inline constexpr uint32_t kBool = kFieldSingular | kFieldBool;        // 0x22
inline constexpr uint32_t kEnum = kFieldSingular | kFieldEnum;        // 0x42
inline constexpr uint32_t kInt32 = kFieldSingular | kFieldInt32;      // 0x82
inline constexpr uint32_t kUInt32 = kFieldSingular | kFieldUInt32;    // 0x102
inline constexpr uint32_t kInt64 = kFieldSingular | kFieldInt64;      // 0x202
inline constexpr uint32_t kUInt64 = kFieldSingular | kFieldUInt64;    // 0x402
inline constexpr uint32_t kFloat = kFieldSingular | kFieldFloat;      // 0x802
inline constexpr uint32_t kDouble = kFieldSingular | kFieldDouble;    // 0x1002
inline constexpr uint32_t kString = kFieldSingular | kFieldString;    // 0x2002
inline constexpr uint32_t kMessage = kFieldSingular | kFieldMessage;  // 0x4002
inline constexpr uint32_t kBytes = kFieldSingular | kFieldBytes;      // 0x8002

inline constexpr uint32_t kRepeatedUInt32 = kFieldRepeated | kFieldUInt32;    // 0x108
inline constexpr uint32_t kRepeatedInt64 = kFieldRepeated | kFieldInt64;      // 0x208
inline constexpr uint32_t kRepeatedUInt64 = kFieldRepeated | kFieldUInt64;    // 0x408
inline constexpr uint32_t kRepeatedString = kFieldRepeated | kFieldString;    // 0x2008
inline constexpr uint32_t kRepeatedMessage = kFieldRepeated | kFieldMessage;  // 0x4008

}  // namespace analytics::slot_types
