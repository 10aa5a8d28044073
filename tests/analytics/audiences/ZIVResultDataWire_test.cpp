/*
 * Checks that the result-data byte writer agrees with the generic message encoder, and that its
 * own reader round-trips what the writer makes. Each row of the first test is encoded once and
 * read back along four paths: the test-support message's bytes, the dedicated reader, the generic
 * decoder and the combined entry point. The second test feeds bytes the writer never produces and
 * requires the dedicated reader to refuse each one. For those bytes, resultDataContentFromBytes
 * must give whatever the generic decoder gives, including nothing.
 */
#include "analytics/audiences/ZIVResultDataWire.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/analytics/audiences/AudienceTestSupport.h"

namespace analytics::testing {
namespace {

using audiences::ZIVResultDataContent;

// The int64 extremes serve as timestamps, so sign and full width must survive both the writer and
// the reader.
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// What the generic decoder makes of `bytes`: its content, or nothing.
std::optional<ZIVResultDataContent> decodedContent(const std::vector<uint8_t>& bytes) {
  // A buffer the decoder cannot parse gives nullopt here, so undecodable bytes can still be
  // compared with resultDataContentFromBytes.
  auto data = ZIVPBResultData::fromBuffer(bytes);
  if (!data) return std::nullopt;
  return audiences::resultDataContentOf(*data);
}

TEST(ResultDataWireTest, WritesTheEncodersBytesAndReadsThemBack) {
  // Each row fills the content's four members in order, from none in "nothing" to every one in
  // "all four"; the third and fourth rows carry zero, top-bit and all-ones words and int64
  // extremes.
  const std::vector<std::pair<const char*, ZIVResultDataContent>> rows = {
      {"nothing", {}},
      {"one word each", {{1}, {1}, {}, {}}},
      {"uneven words, zero words, the top bit", {{0, uint64_t{1} << 63, ~uint64_t{0}}, {0x80}, {}, {}}},
      {"dynamic times", {{0x1f}, {0x0f}, {{0, 0}, {3, 1700000000}, {70, -1}, {-5, kInt64Min}, {1 << 20, kInt64Max}}, {}}},
      {"sequence times", {{1}, {1}, {}, {{1, {}}, {2, {1, 2, 300000}}, {-1, {kInt64Min, -3, kInt64Max}}}}},
      {"all four", {{7, 1}, {5}, {{2, 1700000001}}, {{0, {1700000000, 1700000002}}}}},
  };
  for (const auto& [what, content] : rows) {
    SCOPED_TRACE(what);
    const auto bytes = audiences::encodeResultDataContent(content);
    // The writer's bytes must equal the bytes of the message that the test support builds from the
    // same content.
    EXPECT_EQ(bytes, bytesOf(*resultDataMessage(content)));
    EXPECT_EQ(audiences::readResultDataContent(bytes), content);
    EXPECT_EQ(decodedContent(bytes), content);
    EXPECT_EQ(audiences::resultDataContentFromBytes(bytes), content);
  }
}

// Bytes the writer never makes are not read here; through the message they read as the
// decoder reads them (or not at all).
TEST(ResultDataWireTest, OtherBytesAreLeftToTheDecoder) {
  // This message has a dynamic-filter entry with ID 4 and no time; the dedicated reader must
  // refuse it.
  auto withoutTime = ZIVPBResultData::create();
  auto entry = ZIVPBDynamicFilterResultTimestamp::create();
  NanoSetInt32(entry.get(), dynamic_filter_result_timestamp_slot::kFilterID, 4);
  std::vector<ArrayItem> entries;
  entries.emplace_back(std::move(entry));
  NanoSetArray(withoutTime.get(), result_data_slot::kDynamicFilterTimestamps, entries);

  // 500 all-ones words push the encoding past the dedicated reader's length limit, although it is
  // the writer's own output.
  ZIVResultDataContent large{std::vector<uint64_t>(500, ~uint64_t{0}), {1}, {}, {}};
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> rows = {
      {"an entry without its time", bytesOf(*withoutTime)},
      {"results before status", {0x10, 0x01, 0x08, 0x01}},
      {"a varint longer than it needs", {0x08, 0x81, 0x00}},
      {"packed status", {0x0a, 0x01, 0x05}},
      {"an unknown field", {0x08, 0x01, 0x28, 0x01}},
      {"an ID beyond 32 bits", {0x1a, 0x08, 0x08, 0x80, 0x80, 0x80, 0x80, 0x10, 0x10, 0x01}},
      {"an entry running past the end", {0x1a, 0x05, 0x08, 0x01}},
      {"damage", {0xff, 0xff}},
      {"longer than the read limit", audiences::encodeResultDataContent(large)},
  };
  for (const auto& [what, bytes] : rows) {
    SCOPED_TRACE(what);
    // The dedicated reader refuses every row, including the writer's oversized output.
    EXPECT_FALSE(audiences::readResultDataContent(bytes));
    EXPECT_EQ(audiences::resultDataContentFromBytes(bytes), decodedContent(bytes));
  }
  // Even when the dedicated reader refuses the oversized encoding, the fallback through the
  // decoder still gives back the original content.
  EXPECT_EQ(audiences::resultDataContentFromBytes(audiences::encodeResultDataContent(large)), large);
}

}  // namespace
}  // namespace analytics::testing
