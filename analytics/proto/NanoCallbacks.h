#pragma once

#include <pb.h>
#include <pb_common.h>
#include <pb_decode.h>
#include <pb_encode.h>

// The nanopb field callbacks of the message runtime; only the codec installs them.
//
// Decode callbacks take a field context of the decoder as `arg`: the message, the slot,
// and the decode in progress (counting or storing pass, nesting depth).
//   NanoDecodeString: a singular string or bytes field; the first occurrence is kept.
//   NanoDecodeRepeatedString: one item of a repeated string or bytes field.
//   NanoDecodeRepeatedVarint: one item of a repeated scalar field (varint, or fixed
//     width for float and double), packed or not.
//   NanoDecodeRepeatedMessage: one item of a repeated sub-message field, decoded in
//     place from the input (no copy), one nesting level deeper. Called without its
//     context it prints "<ERROR> %s decoder failed: Invalid arg parameter" (the item
//     type's name) and fails; the other callbacks just fail.
// Encode callbacks take the value itself as `arg`: the std::string of a singular
// string field, or the Repeated of a repeated field (only installed when it has items).
namespace analytics {

[[nodiscard]] bool NanoDecodeString(pb_istream_t* stream, const pb_field_t* field, void** arg);
[[nodiscard]] bool NanoDecodeRepeatedString(pb_istream_t* stream, const pb_field_t* field, void** arg);
[[nodiscard]] bool NanoDecodeRepeatedVarint(pb_istream_t* stream, const pb_field_t* field, void** arg);
[[nodiscard]] bool NanoDecodeRepeatedMessage(pb_istream_t* stream, const pb_field_t* field, void** arg);

[[nodiscard]] bool NanoEncodeString(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);
[[nodiscard]] bool NanoEncodeRepeatedString(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);
[[nodiscard]] bool NanoEncodeRepeatedVarint(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);
[[nodiscard]] bool NanoEncodeRepeatedMessage(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);

}  // namespace analytics
