// Encoding: the message's generated nanopb structure is filled from a MessageInfo
// (static fields by value, strings and repeated fields as callbacks over the
// MessageInfo's own storage) and nanopb writes it, once to measure and once for real.
// The measuring pass notes the size of every repeated sub-message it meets, and the
// writing pass takes them from there: left to itself, nanopb measures each sub-message
// again before writing it, at every level, so an event parameter inside an event inside
// a bundle would be walked four times instead of twice.

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "analytics/proto/ConsoleLines.h"
#include "analytics/proto/MessageCodec.h"
#include "analytics/proto/NanoCallbacks.h"
#include "analytics/proto/StructBuffer.h"

namespace analytics {

namespace {

void writeScalar(const Slot& slot, uint32_t flags, void* data, size_t size) {
  if (const auto* cell = std::get_if<uint64_t>(&slot)) {
    if ((flags & kFieldBool) && size == sizeof(bool)) {
      const bool value = (*cell & 0xFF) != 0;
      std::memcpy(data, &value, sizeof value);
    } else if (size == sizeof(uint32_t)) {
      const uint32_t value = static_cast<uint32_t>(*cell);
      std::memcpy(data, &value, sizeof value);
    } else if (size == sizeof(uint64_t)) {
      std::memcpy(data, cell, sizeof *cell);
    }
  } else if (const auto* value = std::get_if<float>(&slot); value && size == sizeof(float)) {
    std::memcpy(data, value, sizeof *value);
  } else if (const auto* value = std::get_if<double>(&slot); value && size == sizeof(double)) {
    std::memcpy(data, value, sizeof *value);
  }
}

bool isSet(const Slot& slot) { return !std::holds_alternative<std::monostate>(slot); }

// The sizes of the repeated sub-messages of one encode, in the order they are met (each
// before those inside it). Both passes walk the same message the same way, so the n-th
// sub-message the writing pass meets is the n-th the measuring pass noted.
struct SizeMemo {
  std::vector<size_t> sizes;
  size_t next = 0;
  bool writing = false;
};

// The memo of the encode running on this thread; null outside encodeToBuffer.
thread_local SizeMemo* tSizeMemo = nullptr;

class SizeMemoScope {
 public:
  explicit SizeMemoScope(SizeMemo* memo) : saved_(tSizeMemo) { tSizeMemo = memo; }
  ~SizeMemoScope() { tSizeMemo = saved_; }
  SizeMemoScope(const SizeMemoScope&) = delete;
  SizeMemoScope& operator=(const SizeMemoScope&) = delete;

 private:
  SizeMemo* saved_;
};

// pb_encode_submessage, with the size taken from the memo while writing. A sizing stream
// met while writing is nanopb measuring an embedded (non-repeated) message on its own:
// it measures without the memo, so the memo's order stays that of the writes.
bool encodeSubmessage(pb_ostream_t* stream, const pb_msgdesc_t* fields, const void* structure) {
  SizeMemo* memo = tSizeMemo;
  const bool sizing = stream->callback == nullptr;
  if (memo == nullptr || (memo->writing && sizing)) return pb_encode_submessage(stream, fields, structure);
  if (!memo->writing) {
    const size_t index = memo->sizes.size();
    memo->sizes.push_back(0);
    pb_ostream_t measuring = PB_OSTREAM_SIZING;
    if (!pb_encode(&measuring, fields, structure)) {
      PB_RETURN_ERROR(stream, PB_GET_ERROR(&measuring));
    }
    memo->sizes[index] = measuring.bytes_written;
    return pb_encode_varint(stream, measuring.bytes_written) && pb_write(stream, nullptr, measuring.bytes_written);
  }
  if (memo->next >= memo->sizes.size()) PB_RETURN_ERROR(stream, "submsg size changed");
  const size_t size = memo->sizes[memo->next++];
  if (!pb_encode_varint(stream, size)) return false;
  const size_t before = stream->bytes_written;
  if (!pb_encode(stream, fields, structure)) return false;
  if (stream->bytes_written - before != size) PB_RETURN_ERROR(stream, "submsg size changed");
  return true;
}

// Fills a zeroed generated structure from `info`. The callbacks point into `info`,
// which must outlive the encoding.
bool fillStructure(const MessageInfo& info, void* structure) {
  auto* base = static_cast<std::byte*>(structure);
  for (const FieldLayout& field : info.descriptor().layout) {
    if (!info.isValidSlot(field.slot)) return false;
    const SlotDesc& slotDesc = info.slotDesc(field.slot);
    const Slot& value = info.slot(field.slot);
    if (field.presenceOffset < 0) {
      auto* callback = reinterpret_cast<pb_callback_t*>(base + field.offset);
      if (isRepeatedField(slotDesc.flags)) {
        const auto* repeated = std::get_if<Repeated>(&value);
        if (repeated == nullptr) {
          printRuntimeLine(std::string("<ERROR> ") + info.messageID() + " Encoder: '" + slotDesc.fieldName +
                           "' should have been allocated");
          return false;
        }
        if (repeated->items.empty()) continue;  // nothing is written for an empty field
        switch (valueKindOf(slotDesc.flags)) {
          case ValueKind::Message: callback->funcs.encode = NanoEncodeRepeatedMessage; break;
          case ValueKind::Text: callback->funcs.encode = NanoEncodeRepeatedString; break;
          default: callback->funcs.encode = NanoEncodeRepeatedVarint; break;
        }
        callback->arg = const_cast<Repeated*>(repeated);
      } else if (const auto* text = std::get_if<std::string>(&value)) {
        callback->funcs.encode = NanoEncodeString;
        callback->arg = const_cast<std::string*>(text);
      }
    } else if (valueKindOf(slotDesc.flags) == ValueKind::Message) {
      const auto* sub = std::get_if<std::unique_ptr<MessageInfo>>(&value);
      if (sub != nullptr && *sub) {
        // The embedded structure has the slot type's layout and no other.
        if (&(*sub)->descriptor() != slotDesc.sub) {
          printRuntimeLine(std::string("<ERROR> ") + info.messageID() + " encoder failed: field " +
                           std::to_string(field.tag) + " holds a message of type " + (*sub)->messageID());
          return false;
        }
        *reinterpret_cast<bool*>(base + field.presenceOffset) = true;
        if (!fillStructure(**sub, base + field.offset)) return false;
      }
    } else if (isSet(value)) {
      *reinterpret_cast<bool*>(base + field.presenceOffset) = true;
      writeScalar(value, slotDesc.flags, base + field.offset, field.size);
    }
  }
  return true;
}

int32_t encodeToBuffer(const pb_msgdesc_t* fields, const void* structure, std::vector<uint8_t>* buffer,
                       std::string* error) {
  buffer->clear();
  SizeMemo memo;
  SizeMemoScope scope(&memo);
  pb_ostream_t sizing = PB_OSTREAM_SIZING;
  if (!pb_encode(&sizing, fields, structure)) {
    *error = PB_GET_ERROR(&sizing);
    return -1;
  }
  const size_t size = sizing.bytes_written;
  if (size > static_cast<size_t>(INT32_MAX)) {
    *error = "message is too large";
    return -1;
  }
  buffer->resize(size);
  memo.writing = true;
  pb_ostream_t stream = pb_ostream_from_buffer(buffer->data(), size);
  if (!pb_encode(&stream, fields, structure) || stream.bytes_written != size) {
    *error = PB_GET_ERROR(&stream);
    std::vector<uint8_t>().swap(*buffer);
    return -1;
  }
  return static_cast<int32_t>(size);
}

}  // namespace

bool NanoEncodeString(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto* text = static_cast<const std::string*>(*arg);
  if (text == nullptr) return false;
  return pb_encode_tag_for_field(stream, field) &&
         pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(text->data()), text->size());
}

bool NanoEncodeRepeatedString(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto* repeated = static_cast<const Repeated*>(*arg);
  if (repeated == nullptr) return false;
  for (const Item& item : repeated->items) {
    const auto* text = std::get_if<std::string>(&item);
    if (text == nullptr || !pb_encode_tag_for_field(stream, field) ||
        !pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(text->data()), text->size())) {
      return false;
    }
  }
  return true;
}

// Items are written unpacked, one tag each: a cell as the varint of its 64 bits (a
// signed 32-bit item is kept sign-extended, so a negative one comes out as protobuf
// writes it), a float or double at fixed width.
bool NanoEncodeRepeatedVarint(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto* repeated = static_cast<const Repeated*>(*arg);
  if (repeated == nullptr) return false;
  for (const Item& item : repeated->items) {
    if (!pb_encode_tag_for_field(stream, field)) return false;
    bool written = false;
    if (const auto* cell = std::get_if<uint64_t>(&item)) {
      written = pb_encode_varint(stream, *cell);
    } else if (const auto* value = std::get_if<float>(&item)) {
      written = pb_encode_fixed32(stream, value);
    } else if (const auto* value = std::get_if<double>(&item)) {
      written = pb_encode_fixed64(stream, value);
    }
    if (!written) return false;
  }
  return true;
}

bool NanoEncodeRepeatedMessage(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto* repeated = static_cast<const Repeated*>(*arg);
  if (repeated == nullptr) return false;
  for (const Item& item : repeated->items) {
    const auto* message = std::get_if<std::unique_ptr<MessageInfo>>(&item);
    if (message == nullptr || !*message) return false;
    const MessageDesc& desc = (*message)->descriptor();
    if (desc.nanopb == nullptr || desc.nanopb != field->submsg_desc) return false;
    StructBuffer structure(desc.structSize, desc.structAlign);
    if (!fillStructure(**message, structure.data())) return false;
    if (!pb_encode_tag_for_field(stream, field) || !encodeSubmessage(stream, desc.nanopb, structure.data())) {
      return false;
    }
  }
  return true;
}

std::optional<std::vector<uint8_t>> encodeMessage(const MessageInfo& info) {
  const MessageDesc& desc = info.descriptor();
  std::string error = "no field table";
  std::vector<uint8_t> bytes;
  if (desc.nanopb != nullptr) {
    StructBuffer structure(desc.structSize, desc.structAlign);
    if (!fillStructure(info, structure.data())) return std::nullopt;
    if (encodeToBuffer(desc.nanopb, structure.data(), &bytes, &error) >= 0) return bytes;
  }
  printRuntimeLine(std::string("<ERROR> ") + info.messageID() + " encoder failed: " + error);
  return std::nullopt;
}

std::optional<size_t> encodedMessageSize(const MessageInfo& info) {
  const MessageDesc& desc = info.descriptor();
  std::string error = "no field table";
  if (desc.nanopb != nullptr) {
    StructBuffer structure(desc.structSize, desc.structAlign);
    if (!fillStructure(info, structure.data())) return std::nullopt;
    SizeMemoScope scope(nullptr);  // one pass: each sub-message is measured once anyway
    pb_ostream_t sizing = PB_OSTREAM_SIZING;
    if (pb_encode(&sizing, desc.nanopb, structure.data())) return sizing.bytes_written;
    error = PB_GET_ERROR(&sizing);
  }
  printRuntimeLine(std::string("<ERROR> ") + info.messageID() + " encoder failed: " + error);
  return std::nullopt;
}

int32_t encodeMessageToBuffer(const pb_msgdesc_s* fields, const void* nanopbStruct, std::vector<uint8_t>* buffer) {
  if (buffer == nullptr || fields == nullptr || nanopbStruct == nullptr) return -1;
  std::string error;
  return encodeToBuffer(fields, nanopbStruct, buffer, &error);
}

}  // namespace analytics
