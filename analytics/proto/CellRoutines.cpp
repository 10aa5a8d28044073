/*
 * Writes values into Slot and Item cells, and empties strings and repeated arrays. When the target
 * pointer is null, each routine prints an <ERROR> line through printRuntimeLine and changes
 * nothing.
 */
#include "analytics/proto/CellRoutines.h"

#include <string_view>

#include "analytics/proto/ConsoleLines.h"

namespace analytics {

namespace {

// Assigns value through cell; kind is used only to name the type in the error line.
template <class Cell, class Value>
void store(Cell* cell, const Value& value, std::string_view kind) {
  if (cell == nullptr) {
    printRuntimeLine(std::string("<ERROR> Unable to set ") + std::string(kind) +
                     ". Destination pointer is NULL");
    return;
  }
  *cell = value;
}

template <class Cell>
void storeBytes(Cell* cell, const void* bytes, size_t length) {
  if (cell == nullptr) {
    printRuntimeLine("<ERROR> Unable to set string. Destination array is NULL");
    return;
  }
  // A null source stores an empty string whatever length is given, so (nullptr, 5) yields ""
  // instead of reading through null.
  if (bytes == nullptr) length = 0;
  *cell = std::string(static_cast<const char*>(bytes), length);
}

}  // namespace

// Bool and uint32 values are widened to uint64_t before storing, so true is stored as the integer
// 1 and these cells hold the same type as a uint64 set.
void NanoSetBoolCell(Slot* slot, bool value) { store(slot, uint64_t{value ? 1u : 0u}, "bool"); }
void NanoSetBoolCell(Item* item, bool value) { store(item, uint64_t{value ? 1u : 0u}, "bool"); }
void NanoSetUInt32Cell(Slot* slot, uint32_t value) { store(slot, uint64_t{value}, "uint32"); }
void NanoSetUInt32Cell(Item* item, uint32_t value) { store(item, uint64_t{value}, "uint32"); }
void NanoSetUInt64Cell(Slot* slot, uint64_t value) { store(slot, value, "uint64"); }
void NanoSetUInt64Cell(Item* item, uint64_t value) { store(item, value, "uint64"); }
void NanoSetFloatCell(Slot* slot, float value) { store(slot, value, "float"); }
void NanoSetFloatCell(Item* item, float value) { store(item, value, "float"); }
void NanoSetDoubleCell(Slot* slot, double value) { store(slot, value, "double"); }
void NanoSetDoubleCell(Item* item, double value) { store(item, value, "double"); }

void NanoSetStringBytes(Slot* slot, const void* bytes, size_t length) { storeBytes(slot, bytes, length); }
void NanoSetStringBytes(Item* item, const void* bytes, size_t length) { storeBytes(item, bytes, length); }

void NanoFreeString(std::string* record) {
  if (record == nullptr) {
    printRuntimeLine("<ERROR> Unable to dealloc string field. String struct is NULL");
    return;
  }
  // Swapping with a new empty string releases the old buffer, which clear() alone need not do.
  std::string().swap(*record);
}

void NanoResetArray(Repeated* record) {
  if (record == nullptr) {
    printRuntimeLine("<ERROR> Unable to initialize the array. Array pointer is NULL");
    return;
  }
  // Swapping with an empty vector drops both the items and the storage they occupied.
  std::vector<Item>().swap(record->items);
}

}  // namespace analytics
