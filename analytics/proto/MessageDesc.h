#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct pb_msgdesc_s;  // nanopb's generated field table of one message

namespace analytics {

class MessageInfo;
class NanoMessageBase;
struct MessageDesc;

// The three per-message functions that generic code (the by-slot accessors, the
// database, the engine) uses to handle a message of any type; fixed signatures.
//   init: makes *info an empty message of the function's type. Null -> false.
//   dealloc-field: empties one slot (a singular field becomes unset, a repeated field
//     empty). Null info, or info of another type -> false; a slot outside the message
//     prints "<ERROR> %s: Cannot deallocate field %d: Unknown field" and answers false.
//   copy: replaces *dst with a deep copy of *src. Null dst or src, or src of another
//     type -> false with *dst untouched.
using InitMessageInfoFn = bool (*)(MessageInfo* info);
using DeallocMessageFieldFn = bool (*)(MessageInfo* info, int32_t slot);
using CopyMessageInfoFn = bool (*)(std::unique_ptr<MessageInfo>* dst, const MessageInfo* src);

// One field of a message, addressed by its slot (its index in the message's slot
// table; the tag minus one for every message but MeasurementBundle). MessageSlots.h holds
// the measurement messages' tables and names their slots.
struct SlotDesc {
  uint32_t tag;             // field number on the wire
  uint32_t flags;           // type word, see FieldFlags.h
  const MessageDesc* sub;   // the sub-message or item type of a message slot, else null
  const char* fieldName;    // named in console lines about repeated fields
};

// Where one field lives in the generated nanopb structure, in field-table order.
struct FieldLayout {
  uint32_t tag;
  int32_t slot;            // the field's slot; -1 when the slot table lacks the tag
  uint32_t offset;         // of the value, or of the callback of a string or repeated field
  int32_t presenceOffset;  // of the has_ flag of a static field; -1 for a callback field
  uint32_t size;           // of the value (of the callback for callback fields)
};

// A message type. Exactly one descriptor exists per type and its address is the
// type's identity: a MessageInfo made from another descriptor is another type, even
// when the names read the same. Descriptors are constants, never copied.
struct MessageDesc {
  struct NotCopyable {
    constexpr NotCopyable() = default;
    NotCopyable(const NotCopyable&) = delete;
    NotCopyable& operator=(const NotCopyable&) = delete;
  };

  const char* id;                    // message name, e.g. "Audience"
  const char* className;             // the message class's name, e.g. "ZIVPBAudience"
  std::span<const SlotDesc> slots;   // in slot order
  const pb_msgdesc_s* nanopb;        // generated field table; null for types that never reach the wire
  std::span<const FieldLayout> layout;  // the generated structure's fields, in table order
  size_t structSize;                 // size and alignment of the generated structure
  size_t structAlign;
  InitMessageInfoFn init;
  DeallocMessageFieldFn deallocField;
  CopyMessageInfoFn copy;
  // Makes an object of the type's message class holding a deep copy of `info` (which
  // must be of this type); the accessors use it to hand out sub-messages.
  std::unique_ptr<NanoMessageBase> (*make)(const MessageInfo& info);
  NotCopyable notCopyable{};
};

// The slot of field number `tag` in a slot table, or -1 when no slot has that tag.
constexpr int32_t slotOfTag(std::span<const SlotDesc> slots, uint32_t tag) {
  // Most messages keep slot = tag - 1; try that before searching.
  if (tag >= 1 && tag <= slots.size() && slots[tag - 1].tag == tag) return static_cast<int32_t>(tag - 1);
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].tag == tag) return static_cast<int32_t>(i);
  }
  return -1;
}

// The slot of field number `tag`, or -1 when the message has no such field.
int32_t slotForTag(const MessageDesc& desc, uint32_t tag);

// `layout` with each entry's slot looked up by tag in `slots` (for constant tables).
template <size_t FieldCount>
constexpr std::array<FieldLayout, FieldCount> layoutWithSlots(std::span<const SlotDesc> slots,
                                                              std::array<FieldLayout, FieldCount> layout) {
  for (FieldLayout& field : layout) field.slot = slotOfTag(slots, field.tag);
  return layout;
}

// True when `slots` and the generated fields in `layout` (made by layoutWithSlots) pair
// up one to one: as many slots as fields, and every field's tag in a slot of its own.
constexpr bool slotsMatchFields(std::span<const SlotDesc> slots, std::span<const FieldLayout> layout) {
  if (slots.size() != layout.size()) return false;
  for (size_t i = 0; i < layout.size(); ++i) {
    if (layout[i].slot < 0) return false;
    for (size_t j = 0; j < i; ++j) {
      if (layout[j].slot == layout[i].slot) return false;
    }
  }
  return true;
}

}  // namespace analytics
