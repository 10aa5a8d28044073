/*
 * Checks the audience filter messages against exact wire bytes. FilterResultBits packs per-filter
 * outcomes into two lists of 64-bit words: status marks which filter IDs were evaluated, and
 * results marks which of them passed. It writes both lists into a ZIVPBResultData message and
 * reads them back; the first tests trace that packing. The rest decode or build filter messages
 * through the slot accessors and test whether a field is present separately from its value.
 */
#include "analytics/proto/AudienceMessages.h"

#include <gtest/gtest.h>

#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/FilterResultBits.h"
#include "analytics/proto/MessageSlots.h"
#include "tests/analytics/proto/ProtoTestSupport.h"

namespace analytics {
namespace {

using proto_test::bytesFromText;
using proto_test::goldenBytes;
using proto_test::hexOf;
using proto_test::topLevelTags;

TEST(FilterResultBits, FilterSeventyTrueAndThreeFalse) {
  FilterResultBits bits;
  EXPECT_TRUE(bits.record(70, true));
  EXPECT_TRUE(bits.record(3, false));
  // Filter 70 sets bit 6 of word 1 (64) and filter 3 sets bit 3 of word 0 (8) in status; only
  // filter 70 passed, so results holds 0 then 64.
  EXPECT_EQ(bits.status(), (std::vector<uint64_t>{8, 64}));
  EXPECT_EQ(bits.results(), (std::vector<uint64_t>{0, 64}));

  auto data = ZIVPBResultData::create();
  bits.writeTo(*data);
  // Status words go out as repeated field 1 (08 08, 08 40) and result words as repeated field 2
  // (10 00, 10 40), each as a varint.
  EXPECT_EQ(hexOf(data->protoBuffer().value()), "08 08 08 40 10 00 10 40");

  const FilterResultBits back = FilterResultBits::fromResultData(*data);
  EXPECT_EQ(back.result(70), true);
  EXPECT_EQ(back.result(3), false);
  // An ID with no status bit, one past the last word, or a negative ID reads as unknown, not as
  // false.
  EXPECT_EQ(back.result(4), std::nullopt);
  EXPECT_EQ(back.result(200), std::nullopt);
  EXPECT_EQ(back.result(-1), std::nullopt);
}

TEST(FilterResultBits, RecordsOverwriteAndRefuseImpossibleIDs) {
  FilterResultBits bits;
  EXPECT_TRUE(bits.record(3, true));
  // A second record of the same ID replaces the first outcome.
  EXPECT_TRUE(bits.record(3, false));
  EXPECT_EQ(bits.result(3), false);
  EXPECT_FALSE(bits.record(-1, true));
  // IDs below zero or above kMaxFilterID are refused with false.
  EXPECT_FALSE(bits.record(FilterResultBits::kMaxFilterID + 1, true));
  EXPECT_TRUE(bits.record(FilterResultBits::kMaxFilterID, true));
  // Recording the largest allowed ID grows status to 16384 words, at 64 IDs per word.
  EXPECT_EQ(bits.status().size(), 16384u);
  // Results words may be fewer than status words (another writer's data).
  EXPECT_EQ(FilterResultBits({1}, {}).result(0), false);
}

TEST(AudienceLeafFilterResult, WithoutPreviousResults) {
  auto current = ZIVPBResultData::create();
  FilterResultBits bits;
  ASSERT_TRUE(bits.record(1, true));
  bits.writeTo(*current);
  auto result = ZIVPBAudienceLeafFilterResult::create();
  NanoSetInt32(result.get(), audience_leaf_filter_result_slot::kAudienceID, 5);
  NanoSetMessage(result.get(), audience_leaf_filter_result_slot::kCurrent, *current);
  NanoSetBool(result.get(), audience_leaf_filter_result_slot::kNewAudience, true);
  const auto bytes = result->protoBuffer().value();
  // Field 3 is absent because no previous result was set; the audience ID, the current data and
  // the new-audience flag are written in field order.
  EXPECT_EQ(topLevelTags(bytes), (std::vector<uint32_t>{1, 2, 4}));
  // The current data nests as 12 04 around status word 2 and result word 2, which is bit 1 for
  // filter 1.
  EXPECT_EQ(hexOf(bytes), "08 05 12 04 08 02 10 02 20 01");
}

TEST(Filter, OnlyAParameterNameLeavesBothTestsAbsent) {
  // Field 4 with the one byte "p" sets the parameter name and nothing else.
  auto filter = ZIVPBFilter::fromBuffer(bytesFromText(R"(22 01 "p")"));
  ASSERT_NE(filter, nullptr);
  EXPECT_FALSE(NanoHasField(filter.get(), filter_slot::kStringFilter));
  EXPECT_FALSE(NanoHasField(filter.get(), filter_slot::kNumberFilter));
  EXPECT_EQ(NanoGetString(filter.get(), filter_slot::kParamName), "p");
  EXPECT_EQ(hexOf(filter->protoBuffer().value()), R"(22 01 70)");

  // An empty test is still a test.
  auto withEmpty = ZIVPBFilter::fromBuffer(bytesFromText("0A 00"));
  // A zero-length field 1 still counts as present and is written back unchanged.
  EXPECT_TRUE(NanoHasField(withEmpty.get(), filter_slot::kStringFilter));
  EXPECT_EQ(hexOf(withEmpty->protoBuffer().value()), "0A 00");
}

TEST(StringFilter, InListWithoutExpression) {
  auto filter = ZIVPBStringFilter::fromBuffer(bytesFromText(R"(08 06 22 01 "a" 22 01 "b")"));
  ASSERT_NE(filter, nullptr);
  // A field 1 value of 6 is the in-list match type; the two field-4 strings become the expression
  // list in wire order.
  EXPECT_EQ(NanoGetInt32(filter.get(), string_filter_slot::kMatchType), kStringMatchInList);
  EXPECT_FALSE(NanoHasField(filter.get(), string_filter_slot::kExpression));
  const auto list = NanoGetArray(filter.get(), string_filter_slot::kExpressionList).value();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(std::get<std::string>(list[0]), "a");
  EXPECT_EQ(std::get<std::string>(list[1]), "b");
}

TEST(EventFilter, CountFilterAndFlags) {
  auto filter = ZIVPBEventFilter::fromBuffer(goldenBytes("EventFilter"));
  ASSERT_NE(filter, nullptr);
  // The count filter is a nested number filter, and its comparison value is kept as the text "1",
  // not as a number.
  auto count = NanoGetMessage<ZIVPBNumberFilter>(filter.get(), event_filter_slot::kCountFilter);
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(NanoGetInt32(count.get(), number_filter_slot::kComparisonType), kNumberCompareEqual);
  EXPECT_EQ(NanoGetString(count.get(), number_filter_slot::kComparisonValue), "1");
  EXPECT_TRUE(NanoGetBool(filter.get(), event_filter_slot::kSessionScoped));
  EXPECT_TRUE(NanoGetBool(filter.get(), event_filter_slot::kDynamic));
  EXPECT_FALSE(NanoGetBool(filter.get(), event_filter_slot::kSequence));
}

}  // namespace
}  // namespace analytics
