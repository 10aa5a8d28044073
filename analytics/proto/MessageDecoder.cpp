// Decoding: a MessageInfo is filled from the wire through the message's generated
// nanopb structure. Strings, bytes and repeated fields arrive through callbacks that
// write straight into the MessageInfo; static scalars and embedded sub-messages are
// copied out of the structure once nanopb is done.

#include <array>
#include <cstdint>
#include <memory>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "analytics/proto/CellRoutines.h"
#include "analytics/proto/ConsoleLines.h"
#include "analytics/proto/DecodeBudget.h"
#include "analytics/proto/MessageCodec.h"
#include "analytics/proto/MessageRegistry.h"
#include "analytics/proto/NanoCallbacks.h"
#include "analytics/proto/StructBuffer.h"

namespace analytics {

namespace {

struct DecodeFrame;

// What a callback's `arg` points at: one callback field of the message being decoded.
struct FieldContext {
  DecodeFrame* frame;
  MessageInfo* info;  // the message, or an embedded sub-message, that owns the slot
  int32_t slot;
  size_t count;  // items met in the counting pass
};

// One message being decoded. Item sub-messages get frames of their own.
struct DecodeFrame {
  DecodeBudget* budget = nullptr;
  int depth = 0;
  bool storing = false;  // false during the counting pass
  // The callback fields' contexts; callbacks point into it, so it never moves. Most
  // types fit the inline array, which spares every item a heap block.
  std::span<FieldContext> fields;
  size_t used = 0;
  std::array<FieldContext, 8> inlineFields;
  std::unique_ptr<FieldContext[]> heapFields;

  void reserve(size_t count) {
    if (count <= inlineFields.size()) {
      fields = std::span<FieldContext>(inlineFields.data(), count);
    } else {
      heapFields = std::make_unique<FieldContext[]>(count);
      fields = std::span<FieldContext>(heapFields.get(), count);
    }
  }
  std::span<FieldContext> inUse() { return fields.first(used); }
};

// How many callback fields a message has, its embedded sub-messages included, and
// whether any of them is repeated (which takes a counting pass).
struct Shape {
  size_t callbackFields = 0;
  bool hasRepeated = false;
};

void addShape(const MessageDesc& desc, Shape& shape, int level) {
  for (const SlotDesc& slot : desc.slots) {
    if (isRepeatedField(slot.flags)) {
      ++shape.callbackFields;
      shape.hasRepeated = true;
    } else if (valueKindOf(slot.flags) == ValueKind::Text) {
      ++shape.callbackFields;
    } else if (valueKindOf(slot.flags) == ValueKind::Message && slot.sub != nullptr && level < 16) {
      addShape(*slot.sub, shape, level + 1);
    }
  }
}

std::string decoderFailed(const char* name, std::string_view why) {
  return std::string("<ERROR> ") + name + " decoder failed: " + std::string(why);
}

// The unread bytes of a stream that reads from memory (every stream the codec makes,
// and the sub-streams nanopb hands to callbacks): nanopb's memory streams keep their
// read position in `state`. Items are decoded from this view in place, so nesting
// costs no copies. False for any other kind of stream.
bool remainingBytes(const pb_istream_t* stream, std::span<const uint8_t>* bytes) {
  const pb_istream_t memoryStream = pb_istream_from_buffer(nullptr, 0);
  if (stream->callback != memoryStream.callback) return false;
  if (stream->bytes_left == 0) {
    *bytes = {};
    return true;
  }
  if (stream->state == nullptr) return false;
  *bytes = {static_cast<const uint8_t*>(stream->state), stream->bytes_left};
  return true;
}

bool skipRest(pb_istream_t* stream) { return pb_read(stream, nullptr, stream->bytes_left); }

// Reads the rest of a string field's sub-stream into *cell.
template <class Cell>
bool readString(pb_istream_t* stream, Cell* cell, FieldContext* context) {
  const size_t length = stream->bytes_left;
  if (length > kMaxStringFieldLength) {
    printRuntimeLine("Unable to process proto stream. Buffer is too big. " + std::to_string(length) +
                     " > " + std::to_string(kMaxStringFieldLength));
    return false;
  }
  if (!context->frame->budget->take(DecodeBudget::stringCost(length), context->info->messageID())) return false;
  std::span<const uint8_t> bytes;
  if (remainingBytes(stream, &bytes)) {
    NanoSetStringBytes(cell, bytes.data(), bytes.size());
    return skipRest(stream);
  }
  std::string text(length, '\0');
  if (!pb_read(stream, reinterpret_cast<pb_byte_t*>(text.data()), length)) return false;
  *cell = std::move(text);
  return true;
}

// The repeated field behind a callback in the storing pass, or null when it cannot take
// another item (more items than the counting pass saw: never for the same bytes).
Repeated* storingTarget(FieldContext* context) {
  Repeated* repeated = context->info->repeated(context->slot);
  if (repeated == nullptr || repeated->items.size() >= context->count) return nullptr;
  return repeated;
}

bool decodeFrom(MessageInfo& info, std::span<const uint8_t> bytes, DecodeBudget& budget, int depth);

// Installs the decode callbacks of one generated structure and, recursively, of its
// embedded sub-messages, whose MessageInfos are created in their slots now (and
// dropped after decoding when they did not arrive).
bool installDecoders(MessageInfo& info, void* structure, DecodeFrame& frame) {
  const MessageDesc& desc = info.descriptor();
  auto* base = static_cast<std::byte*>(structure);
  for (const FieldLayout& field : desc.layout) {
    if (!info.isValidSlot(field.slot)) return false;
    const uint32_t flags = info.fieldType(field.slot);
    if (field.presenceOffset < 0) {
      auto* callback = reinterpret_cast<pb_callback_t*>(base + field.offset);
      if (isRepeatedField(flags)) {
        NanoResetArray(info.repeated(field.slot));
        switch (valueKindOf(flags)) {
          case ValueKind::Message: callback->funcs.decode = NanoDecodeRepeatedMessage; break;
          case ValueKind::Text: callback->funcs.decode = NanoDecodeRepeatedString; break;
          case ValueKind::Unknown: return false;
          default: callback->funcs.decode = NanoDecodeRepeatedVarint; break;
        }
      } else if (valueKindOf(flags) == ValueKind::Text) {
        callback->funcs.decode = NanoDecodeString;
      } else {
        return false;
      }
      if (frame.used == frame.fields.size()) return false;
      FieldContext& context = frame.fields[frame.used++];
      context = FieldContext{&frame, &info, field.slot, 0};
      callback->arg = &context;
    } else if (valueKindOf(flags) == ValueKind::Message) {
      const MessageDesc* sub = info.slotDesc(field.slot).sub;
      if (sub == nullptr || isRepeatedField(flags)) return false;
      if (!frame.budget->take(DecodeBudget::messageCost(*sub), info.messageID())) return false;
      auto subInfo = std::make_unique<MessageInfo>(*sub);
      MessageInfo& subRef = *subInfo;
      info.slot(field.slot) = std::move(subInfo);
      if (!installDecoders(subRef, base + field.offset, frame)) return false;
    }
  }
  return true;
}

void storeScalar(Slot& slot, uint32_t flags, const void* data, size_t size) {
  switch (valueKindOf(flags)) {
    case ValueKind::Integer:
      if ((flags & kFieldBool) && size == sizeof(bool)) {
        bool value;
        std::memcpy(&value, data, sizeof value);
        NanoSetBoolCell(&slot, value);
      } else if ((flags & (kFieldEnum | kFieldInt32 | kFieldUInt32)) && size == sizeof(uint32_t)) {
        uint32_t value;
        std::memcpy(&value, data, sizeof value);
        NanoSetUInt32Cell(&slot, value);
      } else if (size == sizeof(uint64_t)) {
        uint64_t value;
        std::memcpy(&value, data, sizeof value);
        NanoSetUInt64Cell(&slot, value);
      }
      break;
    case ValueKind::Float:
      if (size == sizeof(float)) {
        float value;
        std::memcpy(&value, data, sizeof value);
        NanoSetFloatCell(&slot, value);
      }
      break;
    case ValueKind::Double:
      if (size == sizeof(double)) {
        double value;
        std::memcpy(&value, data, sizeof value);
        NanoSetDoubleCell(&slot, value);
      }
      break;
    default:
      break;
  }
}

// Copies the static fields nanopb marked present into their slots; keeps the embedded
// sub-messages that arrived (filling them the same way) and drops the others.
void fillFromStructure(MessageInfo& info, const void* structure) {
  const auto* base = static_cast<const std::byte*>(structure);
  for (const FieldLayout& field : info.descriptor().layout) {
    if (field.presenceOffset < 0 || !info.isValidSlot(field.slot)) continue;
    const bool present = *reinterpret_cast<const bool*>(base + field.presenceOffset);
    const uint32_t flags = info.fieldType(field.slot);
    if (valueKindOf(flags) == ValueKind::Message) {
      auto* sub = std::get_if<std::unique_ptr<MessageInfo>>(&info.slot(field.slot));
      if (present && sub != nullptr && *sub) {
        fillFromStructure(**sub, base + field.offset);
      } else {
        info.slot(field.slot) = std::monostate{};
      }
    } else if (present) {
      storeScalar(info.slot(field.slot), flags, base + field.offset, field.size);
    }
  }
}

bool runPass(const MessageInfo& info, std::span<const uint8_t> bytes, void* structure) {
  pb_istream_t stream = pb_istream_from_buffer(bytes.data(), bytes.size());
  // The structure starts zeroed, which is every field's default when the type declares
  // no defaults of its own; nanopb's initialisation would walk the whole field table
  // again for every item. A second pass over the same bytes finds the values it sets.
  const pb_msgdesc_t* fields = info.descriptor().nanopb;
  const unsigned flags = fields->default_value == nullptr ? PB_DECODE_NOINIT : 0;
  if (!pb_decode_ex(&stream, fields, structure, flags)) {
    printRuntimeLine(decoderFailed(info.messageID(), PB_GET_ERROR(&stream)));
    return false;
  }
  return true;
}

bool decodeFrom(MessageInfo& info, std::span<const uint8_t> bytes, DecodeBudget& budget, int depth) {
  const MessageDesc& desc = info.descriptor();
  Shape shape;
  addShape(desc, shape, 0);
  DecodeFrame frame;
  frame.budget = &budget;
  frame.depth = depth;
  frame.reserve(shape.callbackFields);
  StructBuffer structure(desc.structSize, desc.structAlign);
  if (desc.nanopb == nullptr || !installDecoders(info, structure.data(), frame)) {
    printRuntimeLine(decoderFailed(info.messageID(), "Unable to set decoders"));
    return false;
  }
  // A message with repeated fields is read twice: a counting pass sizes every item list,
  // a storing pass fills it. When the counting pass met no items, it has already
  // stored everything the storing pass would.
  frame.storing = !shape.hasRepeated;
  if (!runPass(info, bytes, structure.data())) return false;
  if (!frame.storing) {
    bool anyItems = false;
    for (FieldContext& context : frame.inUse()) {
      if (context.count == 0) continue;
      anyItems = true;
      Repeated* repeated = context.info->repeated(context.slot);
      if (repeated == nullptr) {
        printRuntimeLine(std::string("<ERROR> Cannot allocate ") + context.info->messageID() +
                         " arrays. Missing params field (" + context.info->slotDesc(context.slot).fieldName + ")");
        printRuntimeLine(decoderFailed(info.messageID(), "Unable to allocate arrays"));
        return false;
      }
      if (!budget.take(DecodeBudget::itemsCost(context.count), context.info->messageID())) {
        printRuntimeLine(decoderFailed(info.messageID(), "Unable to allocate arrays"));
        return false;
      }
      repeated->items.reserve(context.count);
    }
    frame.storing = true;
    if (anyItems && !runPass(info, bytes, structure.data())) return false;
  }
  fillFromStructure(info, structure.data());
  return true;
}

// The name of the item type of a repeated sub-message field, found by its generated
// table; "(null)" when it is none of ours.
const char* itemTypeName(const pb_field_t* field) {
  if (field != nullptr && field->submsg_desc != nullptr) {
    for (const MessageDesc* desc : allMessageDescriptors()) {
      if (desc->nanopb == field->submsg_desc) return desc->id;
    }
  }
  return "(null)";
}

}  // namespace

bool NanoDecodeString(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto* context = static_cast<FieldContext*>(*arg);
  if (context == nullptr) return false;
  Slot& slot = context->info->slot(context->slot);
  // Already set: the second pass over the same bytes, or a repeated occurrence on the
  // wire. The first occurrence is the one kept.
  if (std::holds_alternative<std::string>(slot)) return skipRest(stream);
  return readString(stream, &slot, context);
}

bool NanoDecodeRepeatedString(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto* context = static_cast<FieldContext*>(*arg);
  if (context == nullptr) return false;
  if (!context->frame->storing) {
    ++context->count;
    return skipRest(stream);
  }
  Repeated* repeated = storingTarget(context);
  if (repeated == nullptr) return false;
  Item item;
  if (!readString(stream, &item, context)) return false;
  repeated->items.push_back(std::move(item));
  return true;
}

bool NanoDecodeRepeatedVarint(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto* context = static_cast<FieldContext*>(*arg);
  if (context == nullptr) return false;
  Item item;
  switch (valueKindOf(context->info->fieldType(context->slot))) {
    case ValueKind::Float: {
      float value;
      if (!pb_decode_fixed32(stream, &value)) return false;
      item = value;
      break;
    }
    case ValueKind::Double: {
      double value;
      if (!pb_decode_fixed64(stream, &value)) return false;
      item = value;
      break;
    }
    default: {
      uint64_t value;
      if (!pb_decode_varint(stream, &value)) return false;
      item = value;
      break;
    }
  }
  if (!context->frame->storing) {
    ++context->count;
    return true;
  }
  Repeated* repeated = storingTarget(context);
  if (repeated == nullptr) return false;
  repeated->items.push_back(std::move(item));
  return true;
}

bool NanoDecodeRepeatedMessage(pb_istream_t* stream, const pb_field_t* field, void** arg) {
  auto* context = arg != nullptr ? static_cast<FieldContext*>(*arg) : nullptr;
  if (context == nullptr) {
    printRuntimeLine(decoderFailed(itemTypeName(field), "Invalid arg parameter"));
    return false;
  }
  const MessageDesc* itemDesc = context->info->slotDesc(context->slot).sub;
  if (itemDesc == nullptr) return false;
  const char* itemName = itemDesc->id;
  if (!context->frame->storing) {
    if (!skipRest(stream)) {
      printRuntimeLine(decoderFailed(itemName, PB_GET_ERROR(stream)));
      return false;
    }
    ++context->count;
    return true;
  }
  if (context->frame->depth >= kMaxNestingDepth) {
    printRuntimeLine(decoderFailed(itemName, "Nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels"));
    return false;
  }
  std::span<const uint8_t> bytes;
  if (!remainingBytes(stream, &bytes)) {
    printRuntimeLine(decoderFailed(itemName, "Unable to extract buffer from stream"));
    return false;
  }
  Repeated* repeated = storingTarget(context);
  if (repeated == nullptr) return false;
  if (!context->frame->budget->take(DecodeBudget::messageCost(*itemDesc), itemName)) {
    printRuntimeLine(decoderFailed(itemName, "Unable to initialize MessageInfo"));
    return false;
  }
  auto item = std::make_unique<MessageInfo>(*itemDesc);
  if (!decodeFrom(*item, bytes, *context->frame->budget, context->frame->depth + 1)) {
    printRuntimeLine(decoderFailed(itemName, std::string("Unable to decode repeated ") + itemName));
    return false;
  }
  // Made in place as the sub-message alternative: moving a whole Item in would have GCC 12
  // warn of a string that was never there (-Wmaybe-uninitialized, a false positive).
  repeated->items.emplace_back(std::in_place_type<std::unique_ptr<MessageInfo>>, std::move(item));
  return skipRest(stream);
}

bool decodeMessage(std::span<const uint8_t> bytes, MessageInfo& info) {
  info.clear();
  DecodeBudget budget(bytes.size());
  if (decodeFrom(info, bytes, budget, 0)) return true;
  info.clear();  // nothing of a failed decode stays behind
  return false;
}

}  // namespace analytics
