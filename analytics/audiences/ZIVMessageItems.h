#pragma once

#include <memory>
#include <variant>
#include <vector>

#include "analytics/proto/FieldAccessors.h"

namespace analytics {

// The messages of a repeated message slot of `owner` (none, null: empty), as objects of T.
template <class T>
std::vector<std::unique_ptr<T>> messageItems(const NanoMessageBase* owner, int32_t slot) {
  std::vector<std::unique_ptr<T>> out;
  if (!owner) return out;
  if (auto items = NanoGetArray<T>(owner, slot)) {
    for (auto& item : *items) {
      if (auto* held = std::get_if<std::unique_ptr<NanoMessageBase>>(&item); held && *held) {
        out.emplace_back(static_cast<T*>(held->release()));
      }
    }
  }
  return out;
}

// Replaces a repeated message slot of `owner` with `messages`.
template <class T>
void setMessageItems(NanoMessageBase& owner, int32_t slot, std::vector<std::unique_ptr<T>> messages) {
  std::vector<ArrayItem> items;
  items.reserve(messages.size());
  for (auto& message : messages) items.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(message)));
  NanoSetArray(&owner, slot, items);
}

}  // namespace analytics
