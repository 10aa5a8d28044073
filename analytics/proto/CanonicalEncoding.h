#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analytics/proto/MessageDesc.h"

// Telling, without decoding, whether a message's bytes are the ones our encoder writes
// for it, so that they may be copied where a decode and a re-encode would go.
namespace analytics {

// Walks `bytes` as a message of type `desc` that a decode would meet at nesting `depth`
// (0 for the decoded message itself, one more per level of repeated sub-messages).
// Answers what decodeMessage would charge to its DecodeBudget for the message's contents
// (its strings, item lists and items, the item messages included, the message itself
// not) when all of this holds:
//   - the bytes are exactly what encodeMessage writes for the message they decode to:
//     fields in the encoder's order, every singular field once, every field known to the
//     type and of its wire type, every varint in its shortest form and in its field's
//     range, bools 0 or 1, no NaN floats;
//   - every field is of a kind the walk knows: strings and bytes, singular integers,
//     floats and doubles, and repeated sub-messages (whose items are walked the same way);
//   - the decode would not refuse a string as too long (kMaxStringFieldLength) nor an
//     item as nested too deep (kMaxNestingDepth).
// Nothing otherwise: the bytes may still decode, and only a decode can tell.
[[nodiscard]] std::optional<size_t> canonicalDecodeCharge(std::span<const uint8_t> bytes, const MessageDesc& desc,
                                                          int depth);

// The place of the field numbered `tag` in the order the encoder writes the fields of
// `desc` in; nothing when the type has no such field.
std::optional<size_t> encoderOrderOfField(const MessageDesc& desc, uint32_t tag);

}  // namespace analytics
