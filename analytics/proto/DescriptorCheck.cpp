// A descriptor is written by hand beside the .proto it mirrors; this check keeps the
// two in step (the tests run it over every message type).

#include <bit>
#include <set>
#include <string>

#include <pb.h>
#include <pb_common.h>

#include "analytics/proto/MessageCodec.h"

namespace analytics {

namespace {

// Every type bit a slot's type word may carry. validateDescriptor requires exactly one of these to
// be set.
constexpr uint32_t kTypeBits = kFieldIntegerKinds | kFieldFloat | kFieldDouble | kFieldString |
                               kFieldMessage | kFieldBytes;

// The generated field's low-level type that a slot's type word calls for.
bool ltypeMatches(uint32_t flags, pb_type_t ltype) {
  // The bits are tried in this order and only the first match is consulted. Because the caller has
  // already insisted on one type bit, at most one branch applies. A word with no known type bit
  // answers false.
  if (flags & kFieldBool) return ltype == PB_LTYPE_BOOL;
  // An enum may be declared int32 (negative values written sign-extended, as protobuf
  // does) or uint32 (written as the unsigned 32-bit value) in a schema.
  if (flags & kFieldEnum) return ltype == PB_LTYPE_VARINT || ltype == PB_LTYPE_UVARINT;
  // Signed slots need the plain varint ltype and unsigned slots the unsigned one. For example, an
  // int64 slot over a uint64 field table entry is rejected, and no slot accepts a zigzag varint.
  if (flags & (kFieldInt32 | kFieldInt64)) return ltype == PB_LTYPE_VARINT;
  if (flags & (kFieldUInt32 | kFieldUInt64)) return ltype == PB_LTYPE_UVARINT;
  if (flags & kFieldFloat) return ltype == PB_LTYPE_FIXED32;
  if (flags & kFieldDouble) return ltype == PB_LTYPE_FIXED64;
  if (flags & kFieldString) return ltype == PB_LTYPE_STRING;
  if (flags & kFieldBytes) return ltype == PB_LTYPE_BYTES;
  if (flags & kFieldMessage) return PB_LTYPE_IS_SUBMSG(ltype);
  return false;
}

// The byte width a static field must have for its slot. Bool takes sizeof(bool); enum, int32,
// uint32 and float take 4; every other kind takes 8. Strings and sub-messages are never measured
// with it.
size_t cellSize(uint32_t flags) {
  if (flags & kFieldBool) return sizeof(bool);
  if (flags & (kFieldEnum | kFieldInt32 | kFieldUInt32 | kFieldFloat)) return 4;
  return 8;
}

// Builds a line such as "<id> field 2: tag used twice".
std::string fieldProblem(const MessageDesc& desc, uint32_t tag, const char* what) {
  return std::string(desc.id) + " field " + std::to_string(tag) + ": " + what;
}

}  // namespace

// First checks each slot's type word and tag on its own. Then it walks the field table with the
// nanopb iterator and matches each field, in table order, to its slot and to the layout entry at
// the same position. Finally it compares the three counts. It stops at the first problem and
// answers false with that problem written out.
bool validateDescriptor(const MessageDesc& desc, std::string* problem) {
  std::string ignored;
  // With a null out-parameter the text goes into a local string, so the assignments below need no
  // null checks.
  if (problem == nullptr) problem = &ignored;
  // The iterator cannot run without a field table.
  if (desc.nanopb == nullptr) {
    *problem = std::string(desc.id) + ": no field table";
    return false;
  }
  std::set<uint32_t> tags;
  for (const SlotDesc& slot : desc.slots) {
    // Exactly one of singular or repeated must be set. A word with both labels or with neither has
    // a popcount other than 1.
    const uint32_t label = slot.flags & (kFieldSingular | kFieldRepeated);
    // For example, kFieldSingular|kFieldInt32|kFieldInt64 has two type bits and fails here. So
    // does any word carrying a bit outside the type bits and the labels.
    if (std::popcount(label) != 1 || std::popcount(slot.flags & kTypeBits) != 1 ||
        (slot.flags & ~(kTypeBits | kFieldSingular | kFieldRepeated)) != 0) {
      *problem = fieldProblem(desc, slot.tag, "type word needs one label and one type bit");
      return false;
    }
    // A message slot must name its sub-message type, and no other slot may name one.
    if (((slot.flags & kFieldMessage) != 0) != (slot.sub != nullptr)) {
      *problem = fieldProblem(desc, slot.tag, "sub-message type given where none belongs, or missing");
      return false;
    }
    // set::insert answers false in .second when the tag is already present.
    if (!tags.insert(slot.tag).second) {
      *problem = fieldProblem(desc, slot.tag, "tag used twice");
      return false;
    }
  }
  // The iterator needs a structure to point into; a zeroed one of the right size will do.
  std::vector<std::max_align_t> structure(desc.structSize / sizeof(std::max_align_t) + 1);
  pb_field_iter_t field;
  size_t seen = 0;
  // begin answers false for a table with no fields. Then seen stays 0 and only the final count
  // check judges the descriptor.
  if (pb_field_iter_begin(&field, desc.nanopb, structure.data())) {
    do {
      ++seen;
      // A field tag with no slot fails at once. Tags are unique among slots, so each field maps to
      // at most one slot.
      const int32_t slotIndex = slotForTag(desc, field.tag);
      if (slotIndex < 0) {
        *problem = fieldProblem(desc, field.tag, "no slot for this field");
        return false;
      }
      const SlotDesc& slot = desc.slots[static_cast<size_t>(slotIndex)];
      const bool repeated = isRepeatedField(slot.flags);
      const bool text = valueKindOf(slot.flags) == ValueKind::Text;
      const bool callback = PB_ATYPE(field.type) == PB_ATYPE_CALLBACK;
      if (!ltypeMatches(slot.flags, PB_LTYPE(field.type))) {
        *problem = fieldProblem(desc, field.tag, "type differs from the field table");
        return false;
      }
      // A field must be repeated in the table exactly when its slot is. It must also be a callback
      // exactly when the slot is repeated or holds text; every other field must be static.
      if (repeated != (PB_HTYPE(field.type) == PB_HTYPE_REPEATED) || callback != (repeated || text)) {
        *problem = fieldProblem(desc, field.tag, "strings and repeated fields must be callbacks, the rest static");
        return false;
      }
      // ltypeMatches has tied a sub-message ltype to kFieldMessage, and the first pass tied that
      // flag to a non-null sub. So slot.sub can be followed here without a null check.
      if (PB_LTYPE_IS_SUBMSG(field.type) && slot.sub->nanopb != field.submsg_desc) {
        *problem = fieldProblem(desc, field.tag, "sub-message of another type");
        return false;
      }
      // Static fields must carry a has_ flag, which the iterator exposes through pSize.
      if (!callback && field.pSize == nullptr) {
        *problem = fieldProblem(desc, field.tag, "static field without presence flag");
        return false;
      }
      // Sub-messages are skipped because their data_size is that of the nested structure, not of a
      // cell.
      if (!callback && !PB_LTYPE_IS_SUBMSG(field.type) && field.data_size != cellSize(slot.flags)) {
        *problem = fieldProblem(desc, field.tag, "static field of another width");
        return false;
      }
      // Guards the index below when the field table has more fields than the layout has entries.
      if (seen > desc.layout.size()) {
        *problem = fieldProblem(desc, field.tag, "missing from the layout");
        return false;
      }
      const FieldLayout& layout = desc.layout[seen - 1];
      // Offsets are measured from the start of the zeroed structure, so layout offsets are
      // relative to the structure's start.
      const auto offsetOf = [&](const void* p) {
        return static_cast<int64_t>(static_cast<const char*>(p) - reinterpret_cast<const char*>(structure.data()));
      };
      // Callbacks have no presence flag and must record -1.
      const int64_t presence = field.pSize != nullptr && !callback ? offsetOf(field.pSize) : -1;
      // Size is compared only for static fields, since a callback's data_size is that of the
      // callback holder.
      if (layout.tag != field.tag || layout.slot != slotIndex || layout.offset != offsetOf(field.pData) ||
          layout.presenceOffset != presence || (!callback && layout.size != field.data_size)) {
        *problem = fieldProblem(desc, field.tag, "layout differs from the field table");
        return false;
      }
      // For example, a structSize of 24 with a field at offset 20 and data_size 8 ends at 28 and
      // is rejected.
      if (static_cast<const char*>(field.pData) + field.data_size >
          reinterpret_cast<const char*>(structure.data()) + desc.structSize) {
        *problem = fieldProblem(desc, field.tag, "structure size too small");
        return false;
      }
    } while (pb_field_iter_next(&field));
  }
  // Catches slots that have no field in the table and layout entries left over. A failure reads,
  // for example, "<id>: 2 slots but 1 fields in the table and 2 in the layout".
  if (seen != desc.slots.size() || seen != desc.layout.size()) {
    *problem = std::string(desc.id) + ": " + std::to_string(desc.slots.size()) + " slots but " +
               std::to_string(seen) + " fields in the table and " +
               std::to_string(desc.layout.size()) + " in the layout";
    return false;
  }
  return true;
}

}  // namespace analytics
