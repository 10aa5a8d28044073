#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analytics/proto/MessageInfo.h"

namespace analytics {

// Wire codec of every message type, driven by the type's descriptor and its generated
// nanopb field table. Proto2 encoding: fields come out in tag order, unset fields and
// empty repeated fields are left out, repeated scalars are written unpacked and read in
// either form.
//
// Decoding keeps the first occurrence of a singular string field and the last of a
// singular scalar (servers rely on both). Every repeated field is counted in a first
// pass and filled in a second, so no item array grows. Fields unknown to the schema
// are skipped. Failures print one "<ERROR> ..." line per level to standard output.

// Longest string or bytes field that decodes (1 MiB). A longer one fails with "Unable
// to process proto stream. Buffer is too big. %zu > %d".
inline constexpr size_t kMaxStringFieldLength = 1048576;

// Deepest nesting of repeated sub-messages below the decoded message. The recursive
// types (EventParam, RuntimeEntity) arrive from outside; a deeper chain fails with
// "<ERROR> %s decoder failed: Nesting deeper than 64 levels" instead of exhausting the
// stack.
inline constexpr int kMaxNestingDepth = 64;

// What one decode may allocate: kDecodeMemoryPerInputByte bytes per input byte plus
// kDecodeMemoryAllowance. The messages, item lists and strings a decode makes are
// counted as they are made (with the heap's bookkeeping), so that a small input cannot
// unfold into a large tree: two bytes of an empty item become a whole message. The
// factor leaves room for the densest real data (short event parameters take some fifty
// bytes per input byte, packed one-byte integers forty). Past the
// budget the decode fails with "<ERROR> %s decoder failed: Needs more than %zu bytes of
// memory for %zu bytes of input", then the lines of the level that could not allocate
// ("Unable to initialize MessageInfo" for an item, "Unable to allocate arrays" for an
// item list) and of the levels above it.
inline constexpr size_t kDecodeMemoryPerInputByte = 64;
inline constexpr size_t kDecodeMemoryAllowance = 1048576;

// Decodes `bytes` into *info, which is first made an empty message of its own type.
// True on success. On failure prints why and answers false with *info emptied: nothing
// of a failed decode is kept.
[[nodiscard]] bool decodeMessage(std::span<const uint8_t> bytes, MessageInfo& info);

// The encoding of `info`; nullopt (with a line) when the message cannot be encoded.
// Zero bytes for an empty message.
[[nodiscard]] std::optional<std::vector<uint8_t>> encodeMessage(const MessageInfo& info);

// The byte count encodeMessage would answer, measured without writing (each embedded
// message is walked once); nullopt (with a line) when the message cannot be encoded.
[[nodiscard]] std::optional<size_t> encodedMessageSize(const MessageInfo& info);

// Encodes a filled generated structure: measures it, sizes *buffer exactly, writes.
// Returns the byte count, or -1 when encoding fails or needs 2 GiB or more (*buffer is
// then empty). Null buffer -> -1.
[[nodiscard]] int32_t encodeMessageToBuffer(const pb_msgdesc_s* fields, const void* nanopbStruct,
                                            std::vector<uint8_t>* buffer);

// Checks that a descriptor agrees with its generated field table: one slot per field,
// same tags, compatible types, callback fields exactly where strings and repeated
// fields are, embedded sub-messages of the right type. On a mismatch answers false and
// says which field in *problem.
[[nodiscard]] bool validateDescriptor(const MessageDesc& desc, std::string* problem);

}  // namespace analytics
