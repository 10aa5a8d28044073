#include "analytics/proto/CanonicalEncoding.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "analytics/proto/DecodeBudget.h"
#include "analytics/proto/FieldFlags.h"
#include "analytics/proto/MessageCodec.h"
#include "analytics/proto/WireVarint.h"

namespace analytics {
namespace {

// The wire type the encoder writes a field of type word `flags` with; nothing for the
// kinds the walk leaves to a decode.
std::optional<uint32_t> wireTypeOf(uint32_t flags) {
  const bool repeated = isRepeatedField(flags);
  switch (valueKindOf(flags)) {
    case ValueKind::Integer: return repeated ? std::nullopt : std::optional<uint32_t>(kWireVarint);
    case ValueKind::Float: return repeated ? std::nullopt : std::optional<uint32_t>(kWireFixed32);
    case ValueKind::Double: return repeated ? std::nullopt : std::optional<uint32_t>(kWireFixed64);
    case ValueKind::Text: return repeated ? std::nullopt : std::optional<uint32_t>(kWireLengthDelimited);
    case ValueKind::Message: return repeated ? std::optional<uint32_t>(kWireLengthDelimited) : std::nullopt;
    default: return std::nullopt;
  }
}

// Whether a varint field of type word `flags` holding `value` decodes, and re-encodes
// to the same value (its shortest form is checked by the reader).
bool integerInRange(uint32_t flags, uint64_t value) {
  if (flags & kFieldBool) return value <= 1;
  if (flags & (kFieldInt32 | kFieldEnum)) {
    const auto wide = static_cast<int64_t>(value);
    return wide >= std::numeric_limits<int32_t>::min() && wide <= std::numeric_limits<int32_t>::max();
  }
  if (flags & kFieldUInt32) return value <= std::numeric_limits<uint32_t>::max();
  return (flags & (kFieldInt64 | kFieldUInt64)) != 0;
}

// Moves past a float or double at `*at`; false when it is cut off or NaN (whose bits a
// decode and a re-encode need not keep).
template <class Number>
bool readNumber(std::span<const uint8_t> bytes, size_t* at) {
  if (bytes.size() - *at < sizeof(Number)) return false;
  Number value;
  std::memcpy(&value, bytes.data() + *at, sizeof value);
  *at += sizeof value;
  return !std::isnan(value);
}

}  // namespace

std::optional<size_t> encoderOrderOfField(const MessageDesc& desc, uint32_t tag) {
  for (size_t i = 0; i < desc.layout.size(); ++i) {
    if (desc.layout[i].tag == tag && desc.layout[i].slot >= 0) return i;
  }
  return std::nullopt;
}

std::optional<size_t> canonicalDecodeCharge(std::span<const uint8_t> bytes, const MessageDesc& desc, int depth) {
  // A decode charges an embedded sub-message whether or not it is on the wire.
  for (const SlotDesc& slot : desc.slots) {
    if (valueKindOf(slot.flags) == ValueKind::Message && !isRepeatedField(slot.flags)) return std::nullopt;
  }
  size_t charge = 0;
  size_t at = 0;
  std::optional<size_t> lastOrder;
  size_t runItems = 0;  // items of the repeated field being read
  auto endRun = [&] {
    if (runItems > 0) charge += DecodeBudget::itemsCost(runItems);
    runItems = 0;
  };
  while (at < bytes.size()) {
    const auto key = readWireVarint(bytes, &at, true);
    if (!key || *key > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    const auto tag = static_cast<uint32_t>(*key >> 3);
    const auto wireType = static_cast<uint32_t>(*key & 7);
    const auto order = encoderOrderOfField(desc, tag);
    if (!order) return std::nullopt;
    const SlotDesc& slot = desc.slots[static_cast<size_t>(desc.layout[*order].slot)];
    const bool repeated = isRepeatedField(slot.flags);
    if (wireTypeOf(slot.flags) != wireType) return std::nullopt;
    // The encoder writes fields in its order, a singular one once and a repeated one's
    // items together.
    if (lastOrder && (*order < *lastOrder || (*order == *lastOrder && !repeated))) return std::nullopt;
    if (lastOrder != order) endRun();
    lastOrder = order;
    switch (wireType) {
      case kWireVarint: {
        const auto value = readWireVarint(bytes, &at, true);
        if (!value || !integerInRange(slot.flags, *value)) return std::nullopt;
        break;
      }
      case kWireFixed32:
        if (!readNumber<float>(bytes, &at)) return std::nullopt;
        break;
      case kWireFixed64:
        if (!readNumber<double>(bytes, &at)) return std::nullopt;
        break;
      default: {  // length-delimited: a string, or an item of a repeated sub-message
        const auto length = readWireVarint(bytes, &at, true);
        if (!length || *length > bytes.size() - at) return std::nullopt;
        const auto payload = bytes.subspan(at, static_cast<size_t>(*length));
        at += payload.size();
        if (!repeated) {
          if (payload.size() > kMaxStringFieldLength) return std::nullopt;
          charge += DecodeBudget::stringCost(payload.size());
          break;
        }
        if (depth >= kMaxNestingDepth || slot.sub == nullptr) return std::nullopt;
        const auto inner = canonicalDecodeCharge(payload, *slot.sub, depth + 1);
        if (!inner) return std::nullopt;
        charge += DecodeBudget::messageCost(*slot.sub) + *inner;
        ++runItems;
        break;
      }
    }
  }
  endRun();
  return charge;
}

}  // namespace analytics
