/*
 * Generic bodies of every message type's function family, which the TF_DEFINE_MESSAGE_FAMILY
 * wrappers call with their own descriptor. Each function first checks that the MessageInfo was
 * made from that descriptor, then hands off to MessageInfo's clear, clearSlot or copy, or to
 * decodeMessage or encodeMessage.
 */
#include "analytics/proto/MessageFamily.h"

#include <string>

#include "analytics/proto/ConsoleLines.h"
#include "analytics/proto/MessageCodec.h"

namespace analytics {

namespace {
// Type identity is the descriptor's address, so a null info or one of another type fails every
// function here.
bool isOfType(const MessageDesc& desc, const MessageInfo* info) {
  return info != nullptr && &info->descriptor() == &desc;
}
}  // namespace

bool initMessageInfoAs(const MessageDesc& desc, MessageInfo* info) {
  if (!isOfType(desc, info)) return false;
  info->clear();
  return true;
}

bool deallocFieldAs(const MessageDesc& desc, MessageInfo* info, int32_t slot) {
  if (!isOfType(desc, info)) return false;
  return info->clearSlot(slot);
}

// The message is taken by value, so it is destroyed on return whatever is answered; only null
// yields false.
bool freeMessageInfoAs(const MessageDesc&, std::unique_ptr<MessageInfo> info) { return info != nullptr; }

bool copyMessageInfoAs(const MessageDesc& desc, std::unique_ptr<MessageInfo>* dst, const MessageInfo* src) {
  // Checked before assigning, so *dst keeps its old message on any failure.
  if (dst == nullptr || !isOfType(desc, src)) return false;
  *dst = std::make_unique<MessageInfo>(*src);
  return true;
}

bool decodeAs(const MessageDesc& desc, std::span<const uint8_t> bytes, MessageInfo* info) {
  if (info == nullptr) {
    printRuntimeLine(std::string("<ERROR> ") + desc.id + " decoder failed: message_info is NULL");
    return false;
  }
  if (!isOfType(desc, info)) return false;
  return decodeMessage(bytes, *info);
}

int32_t encodeAs(const MessageDesc& desc, const MessageInfo* info, std::vector<uint8_t>* buffer) {
  if (buffer == nullptr) return -1;
  // Cleared before the type check, so every -1 return leaves *buffer empty.
  buffer->clear();
  if (!isOfType(desc, info)) return -1;
  std::optional<std::vector<uint8_t>> bytes = encodeMessage(*info);
  if (!bytes) return -1;
  *buffer = std::move(*bytes);
  return static_cast<int32_t>(buffer->size());
}

}  // namespace analytics
