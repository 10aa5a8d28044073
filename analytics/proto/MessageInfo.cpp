/*
 * Builds, deep-copies, empties and inspects MessageInfo values, whose slots_ vector runs parallel
 * to the descriptor's slot table, one Slot per SlotDesc. The local helpers keep a repeated slot
 * holding a Repeated and a singular one not, and recurse through sub-messages by way of the copy
 * constructor, so a copy shares nothing with its source. Index-taking members check the index
 * against slotCount before touching slots_.
 */
#include "analytics/proto/MessageInfo.h"

#include <string>

#include "analytics/proto/ConsoleLines.h"

namespace analytics {

namespace {

Slot emptySlot(const SlotDesc& desc) {
  if (isRepeatedField(desc.flags)) return Repeated{};
  return std::monostate{};
}

Item copyItem(const Item& item) {
  return std::visit(
      [](const auto& value) -> Item {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::unique_ptr<MessageInfo>>) {
          // A null item stays null. Any other item is copied through the MessageInfo copy
          // constructor, which recurses into that message's own slots.
          return value ? std::make_unique<MessageInfo>(*value) : nullptr;
        } else {
          return value;
        }
      },
      item);
}

Slot copySlot(const Slot& slot) {
  return std::visit(
      [](const auto& value) -> Slot {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::unique_ptr<MessageInfo>>) {
          // A null sub-message pointer is copied as unset, so has() reports the slot as absent in
          // the copy.
          if (!value) return std::monostate{};
          return std::make_unique<MessageInfo>(*value);
        } else if constexpr (std::is_same_v<T, Repeated>) {
          Repeated copy;
          copy.items.reserve(value.items.size());
          for (const Item& item : value.items) copy.items.push_back(copyItem(item));
          return copy;
        } else {
          return value;
        }
      },
      slot);
}

}  // namespace

MessageInfo::MessageInfo(const MessageDesc& desc) : desc_(&desc), slots_(desc.slots.size()) {
  // Every slot starts unset; only the repeated ones need their (empty) item list.
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (isRepeatedField(desc.slots[i].flags)) slots_[i].emplace<Repeated>();
  }
}

MessageInfo::MessageInfo(const MessageInfo& other) : desc_(other.desc_) {
  slots_.reserve(other.slots_.size());
  for (const Slot& slot : other.slots_) slots_.push_back(copySlot(slot));
}

MessageInfo::~MessageInfo() = default;

std::unique_ptr<MessageInfo> MessageInfo::takeFields(MessageInfo& other) {
  auto taken = std::make_unique<MessageInfo>(*other.desc_);
  // The new message starts with the empty slots of other's type, so swapping hands other's values
  // over with no copy and leaves other with those empty slots.
  taken->slots_.swap(other.slots_);
  return taken;
}

void MessageInfo::clear() {
  for (size_t i = 0; i < slots_.size(); ++i) slots_[i] = emptySlot(desc_->slots[i]);
}

bool MessageInfo::has(int32_t slotIndex) const {
  if (!isValidSlot(slotIndex)) return false;
  // A repeated slot counts as present even when it has no items.
  if (isRepeatedField(fieldType(slotIndex))) return true;
  return !std::holds_alternative<std::monostate>(slot(slotIndex));
}

bool MessageInfo::clearSlot(int32_t slotIndex) {
  if (!isValidSlot(slotIndex)) {
    printRuntimeLine(std::string("<ERROR> ") + messageID() + ": Cannot deallocate field " +
                     std::to_string(slotIndex) + ": Unknown field");
    return false;
  }
  slot(slotIndex) = emptySlot(slotDesc(slotIndex));
  return true;
}

Repeated* MessageInfo::repeated(int32_t slotIndex) {
  if (!isValidSlot(slotIndex)) return nullptr;
  return std::get_if<Repeated>(&slot(slotIndex));
}

const Repeated* MessageInfo::repeated(int32_t slotIndex) const {
  if (!isValidSlot(slotIndex)) return nullptr;
  return std::get_if<Repeated>(&slot(slotIndex));
}

// The run-time form of the search slotNamed makes at compile time: an unknown tag gives a negative
// slot here rather than failing the build.
int32_t slotForTag(const MessageDesc& desc, uint32_t tag) { return slotOfTag(desc.slots, tag); }

}  // namespace analytics
