#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "analytics/proto/MessageInfo.h"

namespace analytics {

// The routines that store one value into a slot or a repeated item, replacing what it
// held. Integer kinds go into the 64-bit cell: a bool as 0 or 1, a uint32 (also used for
// enum and int32 values) zero-extended. A null destination prints the routine's line
// to standard output ("<ERROR> Unable to set bool. Destination pointer is NULL", with
// "uint32", "uint64", "float" or "double" in place of "bool") and stores nothing.
void NanoSetBoolCell(Slot* slot, bool value);
void NanoSetBoolCell(Item* item, bool value);
void NanoSetUInt32Cell(Slot* slot, uint32_t value);
void NanoSetUInt32Cell(Item* item, uint32_t value);
void NanoSetUInt64Cell(Slot* slot, uint64_t value);
void NanoSetUInt64Cell(Item* item, uint64_t value);
void NanoSetFloatCell(Slot* slot, float value);
void NanoSetFloatCell(Item* item, float value);
void NanoSetDoubleCell(Slot* slot, double value);
void NanoSetDoubleCell(Item* item, double value);

// Stores a copy of `length` bytes as the string of a slot or item. Null destination ->
// "<ERROR> Unable to set string. Destination array is NULL"; null bytes with a non-zero
// length store an empty string.
void NanoSetStringBytes(Slot* slot, const void* bytes, size_t length);
void NanoSetStringBytes(Item* item, const void* bytes, size_t length);

// Empties a string and releases its memory. Null -> "<ERROR> Unable to dealloc string
// field. String struct is NULL".
void NanoFreeString(std::string* record);

// Drops every item of a repeated field. Null -> "<ERROR> Unable to initialize the
// array. Array pointer is NULL".
void NanoResetArray(Repeated* record);

}  // namespace analytics
