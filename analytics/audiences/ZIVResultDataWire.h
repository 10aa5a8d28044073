#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "analytics/proto/AudienceMessages.h"

namespace analytics::audiences {

// An audience's ResultData as plain values: what the manager reads from and writes into
// every stored result on every evaluated event, where making message objects for each
// word and time would cost more than the database work around it.
struct ZIVResultDataContent {
  std::vector<uint64_t> status;
  std::vector<uint64_t> results;
  // Filter ID and time (whole seconds), in message order.
  std::vector<std::pair<int32_t, int64_t>> dynamicTimestamps;
  // Filter ID and times (whole seconds), in message order.
  std::vector<std::pair<int32_t, std::vector<int64_t>>> sequenceTimestamps;

  bool operator==(const ZIVResultDataContent&) const = default;
};

// Bytes longer than this are never read here: decoding them as a message can take no
// more memory than its fixed allowance, so the message decoder takes every such byte
// string this reader takes.
inline constexpr size_t kResultDataWireReadLimit = 4096;

// The bytes the message encoder writes for a ResultData holding `content` with every
// entry's fields set: fields in tag order, repeated numbers unpacked, negative numbers
// sign-extended to ten bytes.
std::vector<uint8_t> encodeResultDataContent(const ZIVResultDataContent& content);

// `bytes` read back when they are exactly what encodeResultDataContent writes for the
// content they hold (and within kResultDataWireReadLimit); nothing for any other bytes,
// which may still decode as a message (unset fields, another field order, damage): the
// caller then decodes them as one.
std::optional<ZIVResultDataContent> readResultDataContent(std::span<const uint8_t> bytes);

// The content of a decoded message (an unset ID or time reads as 0).
ZIVResultDataContent resultDataContentOf(const ZIVPBResultData& data);

// The content of stored bytes: read straight when they are the encoder's own form, else
// decoded as a message; nothing when they do not decode (with the decoder's lines).
std::optional<ZIVResultDataContent> resultDataContentFromBytes(std::span<const uint8_t> bytes);

}  // namespace analytics::audiences
