#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "analytics/proto/FieldFlags.h"
#include "analytics/proto/MessageDesc.h"

namespace analytics {

class MessageInfo;

// One item of a repeated field: a 64-bit integer cell (bool, enum, int32, uint32,
// int64, uint64), a float, a double, the bytes of a string or bytes field, or a
// sub-message (never null).
using Item = std::variant<uint64_t, float, double, std::string, std::unique_ptr<MessageInfo>>;

// The items of a repeated field, in wire order.
struct Repeated {
  std::vector<Item> items;
};

// The value of one slot: unset, a singular value (as for Item), or the repeated field.
// A repeated slot always holds a Repeated; a singular slot never does.
using Slot = std::variant<std::monostate, uint64_t, float, double, std::string,
                          std::unique_ptr<MessageInfo>, Repeated>;

// The in-memory form of one protocol message: one Slot per field of its type.
//
// Integer kinds live in a 64-bit cell: a bool as 0 or 1, a 32-bit kind zero-extended,
// a 64-bit kind as its bit pattern; readers of a 32-bit field take the low 32 bits and
// readers of a bool the low byte. A string slot that holds an empty string is set.
// Everything a MessageInfo holds is its own: copying is a deep copy, and no two
// messages share a value.
class MessageInfo {
 public:
  // An empty message of type `desc`: every singular slot unset, every repeated slot an
  // empty Repeated.
  explicit MessageInfo(const MessageDesc& desc);
  // A deep copy. A message's type never changes, so there is no assignment.
  MessageInfo(const MessageInfo& other);
  MessageInfo& operator=(const MessageInfo&) = delete;
  ~MessageInfo();
  // A message holding `other`'s fields, taken without copying; `other` is left an empty
  // message of its type.
  static std::unique_ptr<MessageInfo> takeFields(MessageInfo& other);

  const MessageDesc& descriptor() const { return *desc_; }
  const char* messageID() const { return desc_->id; }
  int32_t slotCount() const { return static_cast<int32_t>(slots_.size()); }
  bool isValidSlot(int32_t slot) const { return slot >= 0 && slot < slotCount(); }

  // The slot's description, type word and value. Precondition: isValidSlot(slot).
  const SlotDesc& slotDesc(int32_t slot) const { return desc_->slots[static_cast<size_t>(slot)]; }
  uint32_t fieldType(int32_t slot) const { return slotDesc(slot).flags; }
  Slot& slot(int32_t slot) { return slots_[static_cast<size_t>(slot)]; }
  const Slot& slot(int32_t slot) const { return slots_[static_cast<size_t>(slot)]; }

  // True for every repeated slot (even an empty one) and for a set singular slot; false
  // for an unset or out-of-range slot.
  bool has(int32_t slot) const;

  // Empties every slot, as a new message of the same type.
  void clear();

  // Empties one slot: a singular field becomes unset, a repeated field holds no items.
  // A slot outside the message prints "<ERROR> %s: Cannot deallocate field %d: Unknown
  // field" to standard output and answers false.
  [[nodiscard]] bool clearSlot(int32_t slot);

  // The repeated field of a repeated slot; null for any other slot.
  Repeated* repeated(int32_t slot);
  const Repeated* repeated(int32_t slot) const;

 private:
  const MessageDesc* desc_;
  std::vector<Slot> slots_;
};

}  // namespace analytics
