#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "analytics/proto/MessageDesc.h"
#include "analytics/proto/MessageInfo.h"
#include "analytics/proto/NanoMessageBase.h"

namespace analytics {

// Every message type M has a family of plain functions named after it, over its
// MessageInfo. TF_DECLARE_MESSAGE_FAMILY(M) declares them (in the header that declares
// kMDescriptor and the class ZIVPBM); TF_DEFINE_MESSAGE(M, slots, nanopb_struct)
// defines them over the generic functions below, together with kMDescriptor (from the
// slot table and the generated structure's name), in namespace analytics; a slot table
// that misses a field of the generated structure, or holds one the schema lacks or
// twice, fails the build:
//   bool initMMessageInfo(MessageInfo* info)
//   bool deallocMField(MessageInfo* info, int32_t slot)
//   bool freeMMessageInfo(std::unique_ptr<MessageInfo> info)
//   bool copyMMessageInfo(std::unique_ptr<MessageInfo>* dst, const MessageInfo* src)
//   bool decodeM(std::span<const uint8_t> bytes, MessageInfo* info)
//   int32_t encodeM(const MessageInfo* info, std::vector<uint8_t>* buffer)

// Empties *info, which must be of type `desc`. Null or of another type -> false.
[[nodiscard]] bool initMessageInfoAs(const MessageDesc& desc, MessageInfo* info);
// Empties one slot of *info (see MessageInfo::clearSlot). Null or of another type ->
// false.
[[nodiscard]] bool deallocFieldAs(const MessageDesc& desc, MessageInfo* info, int32_t slot);
// Destroys *info. Null -> false.
[[nodiscard]] bool freeMessageInfoAs(const MessageDesc& desc, std::unique_ptr<MessageInfo> info);
// *dst becomes a deep copy of *src (its old message is dropped). Null dst or src, or src
// of another type -> false with *dst untouched.
[[nodiscard]] bool copyMessageInfoAs(const MessageDesc& desc, std::unique_ptr<MessageInfo>* dst,
                                     const MessageInfo* src);
// Decodes `bytes` into *info (see decodeMessage). Null info -> "<ERROR> %s decoder
// failed: message_info is NULL"; info of another type -> false.
[[nodiscard]] bool decodeAs(const MessageDesc& desc, std::span<const uint8_t> bytes, MessageInfo* info);
// Encodes *info into *buffer and returns the byte count; -1 (and an empty *buffer) when
// info is null or of another type, buffer is null, or encoding fails.
[[nodiscard]] int32_t encodeAs(const MessageDesc& desc, const MessageInfo* info, std::vector<uint8_t>* buffer);

}  // namespace analytics

#define TF_DECLARE_MESSAGE_FAMILY(M)                                                                   \
  [[nodiscard]] bool init##M##MessageInfo(::analytics::MessageInfo* info);                             \
  [[nodiscard]] bool dealloc##M##Field(::analytics::MessageInfo* info, int32_t slot);                  \
  [[nodiscard]] bool free##M##MessageInfo(std::unique_ptr<::analytics::MessageInfo> info);             \
  [[nodiscard]] bool copy##M##MessageInfo(std::unique_ptr<::analytics::MessageInfo>* dst,              \
                                          const ::analytics::MessageInfo* src);                        \
  [[nodiscard]] bool decode##M(std::span<const uint8_t> bytes, ::analytics::MessageInfo* info);        \
  [[nodiscard]] int32_t encode##M(const ::analytics::MessageInfo* info, std::vector<uint8_t>* buffer);

#define TF_DEFINE_MESSAGE_FAMILY(M, DESC)                                                    \
  bool init##M##MessageInfo(::analytics::MessageInfo* info) {                                \
    return ::analytics::initMessageInfoAs(DESC, info);                                       \
  }                                                                                          \
  bool dealloc##M##Field(::analytics::MessageInfo* info, int32_t slot) {                     \
    return ::analytics::deallocFieldAs(DESC, info, slot);                                    \
  }                                                                                          \
  bool free##M##MessageInfo(std::unique_ptr<::analytics::MessageInfo> info) {                \
    return ::analytics::freeMessageInfoAs(DESC, std::move(info));                            \
  }                                                                                          \
  bool copy##M##MessageInfo(std::unique_ptr<::analytics::MessageInfo>* dst,                  \
                            const ::analytics::MessageInfo* src) {                           \
    return ::analytics::copyMessageInfoAs(DESC, dst, src);                                   \
  }                                                                                          \
  bool decode##M(std::span<const uint8_t> bytes, ::analytics::MessageInfo* info) {           \
    return ::analytics::decodeAs(DESC, bytes, info);                                         \
  }                                                                                          \
  int32_t encode##M(const ::analytics::MessageInfo* info, std::vector<uint8_t>* buffer) {    \
    return ::analytics::encodeAs(DESC, info, buffer);                                        \
  }

// One FieldLayout per entry of a generated FIELDLIST (proto2: optional static fields
// with a has_ flag, optional and repeated callback fields).
#define TF_FIELD_LAYOUT(S, ATYPE, HTYPE, LTYPE, NAME, TAG) TF_FIELD_LAYOUT_##ATYPE##_##HTYPE(S, NAME, TAG),
#define TF_FIELD_LAYOUT_STATIC_OPTIONAL(S, NAME, TAG)                                        \
  ::analytics::FieldLayout{TAG, -1, offsetof(S, NAME), static_cast<int32_t>(offsetof(S, has_##NAME)), \
                           sizeof(S::NAME)}
#define TF_FIELD_LAYOUT_CALLBACK_OPTIONAL(S, NAME, TAG) \
  ::analytics::FieldLayout{TAG, -1, offsetof(S, NAME), -1, sizeof(pb_callback_t)}
#define TF_FIELD_LAYOUT_CALLBACK_REPEATED(S, NAME, TAG) TF_FIELD_LAYOUT_CALLBACK_OPTIONAL(S, NAME, TAG)

#define TF_DEFINE_MESSAGE(M, SLOTS, NANOPB_STRUCT)                                             \
  TF_DEFINE_MESSAGE_FAMILY(M, k##M##Descriptor)                                              \
  constexpr auto k##M##Layout =                                                              \
      ::analytics::layoutWithSlots(SLOTS, std::array{NANOPB_STRUCT##_FIELDLIST(TF_FIELD_LAYOUT, NANOPB_STRUCT)}); \
  static_assert(::analytics::slotsMatchFields(SLOTS, k##M##Layout),                          \
                "the slot table of " #M " must hold each field of " #NANOPB_STRUCT " once");  \
  constinit const ::analytics::MessageDesc k##M##Descriptor{                                 \
      #M,                                                                                    \
      "ZIVPB" #M,                                                                            \
      SLOTS,                                                                                 \
      &NANOPB_STRUCT##_msg,                                                                  \
      k##M##Layout,                                                                          \
      sizeof(NANOPB_STRUCT),                                                                 \
      alignof(NANOPB_STRUCT),                                                                \
      &init##M##MessageInfo,                                                                 \
      &dealloc##M##Field,                                                                    \
      &copy##M##MessageInfo,                                                                 \
      &::analytics::makeMessageCopy<ZIVPB##M>};
