/*
 * Encodes and decodes ResultData by hand in one fixed field order: status words, result words,
 * dynamic timestamp entries, then sequence timestamp entries. The encoder sizes the output exactly
 * before writing it; readResultDataContent accepts only bytes identical to what the encoder would
 * produce, checked by re-encoding them. resultDataContentFromBytes tries that fast reader first
 * and falls back to the general message decoder, whose result resultDataContentOf flattens into
 * the same content struct.
 */
#include "analytics/audiences/ZIVResultDataWire.h"

#include <variant>

#include "analytics/audiences/ZIVMessageItems.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/FilterResultBits.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/proto/WireVarint.h"

namespace analytics::audiences {

namespace {

// The tags of ResultData and its two entry messages.
constexpr uint8_t tagOf(uint32_t field, uint32_t wireType) { return static_cast<uint8_t>(field << 3 | wireType); }
// Field numbers here are at most 4, so every key fits one byte and the size functions count each
// key as 1.
constexpr uint8_t kStatusTag = tagOf(1, kWireVarint);
constexpr uint8_t kResultsTag = tagOf(2, kWireVarint);
constexpr uint8_t kDynamicTag = tagOf(3, kWireLengthDelimited);
constexpr uint8_t kSequenceTag = tagOf(4, kWireLengthDelimited);
constexpr uint8_t kEntryIDTag = tagOf(1, kWireVarint);
constexpr uint8_t kEntryTimeTag = tagOf(2, kWireVarint);

// A signed number as the encoder writes it: its 64 bits, sign-extended.
uint64_t signedCell(int64_t value) { return static_cast<uint64_t>(value); }

// 2 is the two one-byte keys. Worked: id 5 and time 1000 take 2 + 1 + 2 = 5 bytes.
size_t dynamicEntrySize(const std::pair<int32_t, int64_t>& entry) {
  return 2 + wireVarintSize(signedCell(entry.first)) + wireVarintSize(signedCell(entry.second));
}

size_t sequenceEntrySize(const std::pair<int32_t, std::vector<int64_t>>& entry) {
  // One key for the id plus one key for each time; an entry with no times is just the id.
  size_t size = 1 + wireVarintSize(signedCell(entry.first));
  for (int64_t time : entry.second) size += 1 + wireVarintSize(signedCell(time));
  return size;
}

// A forward reader over the bytes; every read fails past their end.
class WireReader {
 public:
  // A reader made by sub views the same bytes, so a cut-off inner message cannot read past its own
  // length.
  explicit WireReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool atEnd() const { return position_ == bytes_.size(); }
  std::optional<uint8_t> peek() const {
    return atEnd() ? std::nullopt : std::optional<uint8_t>(bytes_[position_]);
  }
  void skipByte() { ++position_; }
  std::optional<uint64_t> varint() { return readWireVarint(bytes_, &position_, false); }
  // The length-delimited value after a key the caller has seen (and not yet skipped), as
  // a reader of its own; nothing when it is cut off.
  std::optional<WireReader> valueAfterKey() {
    skipByte();
    auto length = varint();
    return length ? sub(*length) : std::nullopt;
  }
  // The next `length` bytes as a reader of their own.
  std::optional<WireReader> sub(uint64_t length) {
    // The length is compared with the remaining bytes before any cast, so a huge length read from
    // damaged bytes fails instead of overflowing.
    if (length > bytes_.size() - position_) return std::nullopt;
    WireReader inner(bytes_.subspan(position_, static_cast<size_t>(length)));
    position_ += static_cast<size_t>(length);
    return inner;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

// Reads the runs of one tag's numbers.
bool readWords(WireReader& reader, uint8_t tag, std::vector<uint64_t>& into) {
  // peek gives nothing at the end, which never equals the tag, so the loop also stops at the end
  // of the bytes.
  while (reader.peek() == tag) {
    reader.skipByte();
    auto word = reader.varint();
    if (!word) return false;
    into.push_back(*word);
  }
  return true;
}

// A field's value that must be `tag` followed by a varint.
std::optional<uint64_t> taggedVarint(WireReader& reader, uint8_t tag) {
  if (reader.peek() != tag) return std::nullopt;
  reader.skipByte();
  return reader.varint();
}

}  // namespace

std::vector<uint8_t> encodeResultDataContent(const ZIVResultDataContent& content) {
  // The first pass totals the exact size so the second writes into a single allocation.
  size_t size = 0;
  for (uint64_t word : content.status) size += 1 + wireVarintSize(word);
  for (uint64_t word : content.results) size += 1 + wireVarintSize(word);
  for (const auto& entry : content.dynamicTimestamps) {
    const size_t inner = dynamicEntrySize(entry);
    size += 1 + wireVarintSize(inner) + inner;
  }
  for (const auto& entry : content.sequenceTimestamps) {
    const size_t inner = sequenceEntrySize(entry);
    size += 1 + wireVarintSize(inner) + inner;
  }
  std::vector<uint8_t> out;
  out.reserve(size);
  for (uint64_t word : content.status) {
    out.push_back(kStatusTag);
    appendWireVarint(word, out);
  }
  for (uint64_t word : content.results) {
    out.push_back(kResultsTag);
    appendWireVarint(word, out);
  }
  for (const auto& entry : content.dynamicTimestamps) {
    out.push_back(kDynamicTag);
    appendWireVarint(dynamicEntrySize(entry), out);
    out.push_back(kEntryIDTag);
    appendWireVarint(signedCell(entry.first), out);
    out.push_back(kEntryTimeTag);
    appendWireVarint(signedCell(entry.second), out);
  }
  for (const auto& entry : content.sequenceTimestamps) {
    out.push_back(kSequenceTag);
    appendWireVarint(sequenceEntrySize(entry), out);
    out.push_back(kEntryIDTag);
    appendWireVarint(signedCell(entry.first), out);
    for (int64_t time : entry.second) {
      out.push_back(kEntryTimeTag);
      appendWireVarint(signedCell(time), out);
    }
  }
  return out;
}

std::optional<ZIVResultDataContent> readResultDataContent(std::span<const uint8_t> bytes) {
  // Oversized input is refused before any parsing; resultDataContentFromBytes then tries the
  // general decoder.
  if (bytes.size() > kResultDataWireReadLimit) return std::nullopt;
  ZIVResultDataContent content;
  WireReader reader(bytes);
  // All status words must precede all result words; any other order leaves bytes unread and fails
  // the end check below.
  if (!readWords(reader, kStatusTag, content.status) || !readWords(reader, kResultsTag, content.results)) {
    return std::nullopt;
  }
  while (reader.peek() == kDynamicTag) {
    auto entry = reader.valueAfterKey();
    if (!entry) return std::nullopt;
    auto id = taggedVarint(*entry, kEntryIDTag);
    auto time = taggedVarint(*entry, kEntryTimeTag);
    // A dynamic entry must be exactly an id followed by a time, with nothing after them.
    if (!id || !time || !entry->atEnd()) return std::nullopt;
    content.dynamicTimestamps.emplace_back(static_cast<int32_t>(*id), static_cast<int64_t>(*time));
  }
  while (reader.peek() == kSequenceTag) {
    auto entry = reader.valueAfterKey();
    if (!entry) return std::nullopt;
    auto id = taggedVarint(*entry, kEntryIDTag);
    if (!id) return std::nullopt;
    std::vector<uint64_t> times;
    // A sequence entry may hold no times at all; any other field inside it fails the end check.
    if (!readWords(*entry, kEntryTimeTag, times) || !entry->atEnd()) return std::nullopt;
    content.sequenceTimestamps.emplace_back(static_cast<int32_t>(*id),
                                            std::vector<int64_t>(times.begin(), times.end()));
  }
  if (!reader.atEnd()) return std::nullopt;
  // Only the encoder's own form passes: shortest varints, IDs that are 32-bit numbers.
  if (encodeResultDataContent(content) != std::vector<uint8_t>(bytes.begin(), bytes.end())) return std::nullopt;
  return content;
}

ZIVResultDataContent resultDataContentOf(const ZIVPBResultData& data) {
  ZIVResultDataContent content;
  // Status and result words come from FilterResultBits rather than being read here.
  auto bits = FilterResultBits::fromResultData(data);
  content.status = bits.status();
  content.results = bits.results();
  for (const auto& entry :
       messageItems<ZIVPBDynamicFilterResultTimestamp>(&data, result_data_slot::kDynamicFilterTimestamps)) {
    content.dynamicTimestamps.emplace_back(NanoGetInt32(entry.get(), dynamic_filter_result_timestamp_slot::kFilterID),
                                           NanoGetInt64(entry.get(), dynamic_filter_result_timestamp_slot::kTimestamp));
  }
  for (const auto& entry :
       messageItems<ZIVPBSequenceFilterResultTimestamp>(&data, result_data_slot::kSequenceFilterTimestamps)) {
    std::vector<int64_t> times;
    if (auto items = NanoGetArray(entry.get(), sequence_filter_result_timestamp_slot::kEvalTimestamps)) {
      for (const auto& item : *items) {
        // Only int64 items are kept as times; items of any other kind are skipped.
        if (const auto* time = std::get_if<int64_t>(&item)) times.push_back(*time);
      }
    }
    content.sequenceTimestamps.emplace_back(NanoGetInt32(entry.get(), sequence_filter_result_timestamp_slot::kFilterID),
                                            std::move(times));
  }
  return content;
}

std::optional<ZIVResultDataContent> resultDataContentFromBytes(std::span<const uint8_t> bytes) {
  // Bytes in the encoder's own form take the fast path; any other valid form (another field order,
  // longer varints) goes to the general decoder, and nothing comes back only when both fail.
  if (auto content = readResultDataContent(bytes)) return content;
  auto data = ZIVPBResultData::fromBuffer(bytes);
  if (!data) return std::nullopt;
  return resultDataContentOf(*data);
}

}  // namespace analytics::audiences
