/*
 * Checks the encoding of upload messages and of the helpers that fill them. Each test builds
 * messages through the slot setters, encodes them with protoBuffer(), and compares the resulting
 * bytes or top-level tags. This pins the wire layout down independently of how slots are numbered.
 * The cases are field order, unpacked repeated integers, empty nested lists, floats that must
 * survive bit for bit, the timestamp, retry and checksum helpers, and a batch built by appending
 * bundles that must match the batch encoded whole.
 */
#include "analytics/proto/UploadMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MeasurementMessages.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/proto/UploadFields.h"
#include "tests/analytics/proto/ProtoTestSupport.h"

namespace analytics {
namespace {

using proto_test::bytesFromText;
using proto_test::hexOf;
using proto_test::topLevelTags;

// Builds a one-item array holding a new, empty T, which is enough to make a repeated message slot
// write its tag once.
template <class T>
std::vector<ArrayItem> oneMessage() {
  std::vector<ArrayItem> items;
  items.emplace_back(std::unique_ptr<NanoMessageBase>(T::create()));
  return items;
}

// Slots are filled in slot order, which is not tag order from slot 6 on; the encoding
// follows tag order.
TEST(MeasurementBundle, AllFortyTwoSlotsComeOutInTagOrder) {
  auto bundle = ZIVPBMeasurementBundle::create();
  // Each scalar slot gets a value chosen from its type flags. The exact singular-string match is
  // tested first, then int64, then bool, and any other non-repeated slot is set as int32. A slot
  // that fails every test is left for the array setters below.
  for (int32_t slot = 0; slot < 42; ++slot) {
    const uint32_t flags = bundle->messageInfo()->fieldType(slot);
    if (flags == (kFieldSingular | kFieldString)) {
      NanoSetString(bundle.get(), slot, "s");
    } else if (flags & (kFieldInt64)) {
      NanoSetInt64(bundle.get(), slot, 1);
    } else if (flags & kFieldBool) {
      NanoSetBool(bundle.get(), slot, true);
    } else if (!isRepeatedField(flags)) {
      NanoSetInt32(bundle.get(), slot, 1);
    }
  }
  // One item goes into each repeated slot, so these slots also appear in the encoding.
  NanoSetArray(bundle.get(), bundle_slot::kEvents, oneMessage<ZIVPBEvent>());
  NanoSetArray(bundle.get(), bundle_slot::kUserAttributes, oneMessage<ZIVPBUserAttribute>());
  NanoSetArray(bundle.get(), bundle_slot::kAudienceResults, oneMessage<ZIVPBAudienceLeafFilterResult>());
  std::vector<ArrayItem> ids;
  ids.emplace_back(uint32_t{7});
  NanoSetArray(bundle.get(), bundle_slot::kExperimentIDs, ids);

  // 35 consecutive tags plus 7 higher ones make 42, one per slot, in ascending order.
  std::vector<uint32_t> expected;
  for (uint32_t tag = 1; tag <= 35; ++tag) expected.push_back(tag);
  for (uint32_t tag : {39, 41, 45, 47, 50, 52, 53}) expected.push_back(tag);
  EXPECT_EQ(topLevelTags(bundle->protoBuffer().value()), expected);
}

TEST(MeasurementBundle, ExperimentIDsAreWrittenUnpacked) {
  auto bundle = ZIVPBMeasurementBundle::create();
  // A new bundle encodes to no bytes, so unset fields are never written with defaults.
  EXPECT_EQ(bundle->protoBuffer().value().size(), 0u);
  std::vector<ArrayItem> ids;
  ids.emplace_back(uint32_t{7});
  ids.emplace_back(uint32_t{300});
  // 300 needs two varint bytes where 7 needs one, and each ID is written as its own tagged field.
  NanoSetArray(bundle.get(), bundle_slot::kExperimentIDs, ids);
  EXPECT_EQ(hexOf(bundle->protoBuffer().value()), "E8 02 07 E8 02 AC 02");

  // Decoding also accepts the packed, length-delimited form and yields the same two values in
  // order.
  auto packed = ZIVPBMeasurementBundle::fromBuffer(bytesFromText("EA 02 03 07 AC 02"));
  const auto decoded = NanoGetArray(packed.get(), bundle_slot::kExperimentIDs).value();
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(std::get<uint32_t>(decoded[0]), 7u);
  EXPECT_EQ(std::get<uint32_t>(decoded[1]), 300u);
}

TEST(EventParam, EmptyNestedListWritesNothing) {
  auto param = ZIVPBEventParam::create();
  NanoSetString(param.get(), event_param_slot::kName, "a");
  // An empty array on the nested slot writes no field at all, so only the name remains.
  NanoSetArray(param.get(), event_param_slot::kNestedParams, std::vector<ArrayItem>{});
  EXPECT_EQ(hexOf(param->protoBuffer().value()), R"(0A 01 61)");
}

TEST(EventParam, FloatSurvivesDecodeCopyAndEncode) {
  // 0.1f, and a NaN with a payload: both must come back bit for bit.
  for (const char* text : {"25 CD CC CC 3D", "25 01 00 C0 7F"}) {
    const auto bytes = bytesFromText(text);
    auto decoded = ZIVPBEventParam::fromBuffer(bytes);
    ASSERT_NE(decoded, nullptr);
    // fromInfo builds a second message from the decoded one's field info, so the value passes
    // through decode, copy and encode before it is compared with the input.
    auto copy = ZIVPBEventParam::fromInfo(decoded->messageInfo());
    EXPECT_EQ(hexOf(copy->protoBuffer().value()), hexOf(bytes));
  }
}

TEST(UploadFields, MillisecondsAreTruncatedTowardZero) {
  // Worked cases: 1.0019 s is 1001.9 ms and becomes 1001. -0.0015 s is -1.5 ms and becomes -1, not
  // -2. NaN gives 0, and values beyond the int64 range clamp to its maximum or minimum.
  EXPECT_EQ(millisecondsFromSeconds(1700000000.5), 1700000000500);
  EXPECT_EQ(millisecondsFromSeconds(1.0019), 1001);
  EXPECT_EQ(millisecondsFromSeconds(-0.0015), -1);
  EXPECT_EQ(millisecondsFromSeconds(0.0), 0);
  EXPECT_EQ(millisecondsFromSeconds(std::nan("")), 0);
  EXPECT_EQ(millisecondsFromSeconds(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(millisecondsFromSeconds(-1e300), std::numeric_limits<int64_t>::min());
}

TEST(UploadFields, PreviousTimestampOnlyAboveTheThreshold) {
  auto event = ZIVPBEvent::create();
  // A previous timestamp equal to the threshold is not written, while the current one is always
  // stored in milliseconds.
  setEventTimestamps(*event, 1700000000.5, kPreviousTimestampThreshold);
  EXPECT_EQ(NanoGetInt64(event.get(), event_slot::kTimestamp), 1700000000500);
  EXPECT_FALSE(NanoHasField(event.get(), event_slot::kPreviousTimestamp));

  // The same event is reused. The current timestamp need not exceed the threshold, and the
  // previous one is now above it and is written.
  setEventTimestamps(*event, 2.0, 1699999999.25);
  EXPECT_EQ(NanoGetInt64(event.get(), event_slot::kTimestamp), 2000);
  EXPECT_EQ(NanoGetInt64(event.get(), event_slot::kPreviousTimestamp), 1699999999250);
}

TEST(UploadFields, RetryCountFromOneUp) {
  auto bundle = ZIVPBMeasurementBundle::create();
  // A count of 0 leaves the field unset.
  setBundleRetryCount(*bundle, 0);
  EXPECT_FALSE(NanoHasField(bundle.get(), bundle_slot::kRetryCount));
  setBundleRetryCount(*bundle, 1);
  EXPECT_EQ(hexOf(bundle->protoBuffer().value()), "B8 02 01");
  // 5000000000 is beyond int32 and is stored as the int32 maximum.
  setBundleRetryCount(*bundle, 5000000000);
  EXPECT_EQ(NanoGetInt32(bundle.get(), bundle_slot::kRetryCount), std::numeric_limits<int32_t>::max());
}

TEST(UploadFields, ChecksumCoversTheBundleWithoutItsChecksum) {
  auto bundle = ZIVPBMeasurementBundle::create();
  NanoSetInt32(bundle.get(), bundle_slot::kProtocolVersion, 1);
  NanoSetInt64(bundle.get(), bundle_slot::kChecksum, 99);  // left from an earlier attempt
  std::vector<uint8_t> digested;
  // The callback receives the bytes to digest, and its return value becomes the checksum.
  ASSERT_TRUE(setBundleChecksum(*bundle, [&](std::span<const uint8_t> bytes) {
    digested.assign(bytes.begin(), bytes.end());
    return int64_t{-2};
  }));
  // Only the protocol version field was digested, so the stale 99 was cleared before encoding. The
  // negative result is then stored as it is.
  EXPECT_EQ(hexOf(digested), "08 01");
  EXPECT_EQ(NanoGetInt64(bundle.get(), bundle_slot::kChecksum), -2);
}

// A parameter holding `depth` levels of nested parameters below it.
std::unique_ptr<NanoMessageBase> batchTestNestedParameter(int depth) {
  auto param = ZIVPBEventParam::create();
  NanoSetString(param.get(), event_param_slot::kName, "level " + std::to_string(depth));
  if (depth == 0) {
    NanoSetInt64(param.get(), event_param_slot::kIntValue, -5);
  } else {
    std::vector<ArrayItem> inner;
    inner.emplace_back(batchTestNestedParameter(depth - 1));
    inner.emplace_back(batchTestNestedParameter(depth - 1));
    NanoSetArray(param.get(), event_param_slot::kNestedParams, inner);
  }
  return param;
}

// textLength sets the app ID's length and so steers the bundle's size. Event n holds one parameter
// tree of depth n % 4, cycling through 0 to 3.
std::unique_ptr<ZIVPBMeasurementBundle> batchTestBundleOfEvents(int events, size_t textLength) {
  auto bundle = ZIVPBMeasurementBundle::create();
  NanoSetInt32(bundle.get(), bundle_slot::kProtocolVersion, 1);
  NanoSetString(bundle.get(), bundle_slot::kAppID, std::string(textLength, 'a'));
  std::vector<ArrayItem> items;
  for (int n = 0; n < events; ++n) {
    auto event = ZIVPBEvent::create();
    NanoSetString(event.get(), event_slot::kName, "event");
    std::vector<ArrayItem> params;
    params.emplace_back(batchTestNestedParameter(n % 4));
    NanoSetArray(event.get(), event_slot::kParams, params);
    items.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(event)));
  }
  NanoSetArray(bundle.get(), bundle_slot::kEvents, items);
  return bundle;
}

// A batch appended bundle by bundle has the bytes of the batch message holding the same
// bundles, whose encoding measures every level once and writes it from those sizes; the
// measured size is the written one at every level. Item lengths of one, two and three
// varint bytes, and parameters nested four deep.
TEST(UploadFields, BatchAppendedBundleByBundleIsTheEncodedBatch) {
  std::vector<std::unique_ptr<ZIVPBMeasurementBundle>> bundles;
  // The empty bundle becomes a zero-length item.
  bundles.push_back(ZIVPBMeasurementBundle::create());
  bundles.push_back(batchTestBundleOfEvents(3, 10));
  bundles.push_back(batchTestBundleOfEvents(40, 300));
  bundles.push_back(batchTestBundleOfEvents(200, 20000));
  std::vector<uint8_t> appended;
  std::vector<ArrayItem> items;
  for (const auto& bundle : bundles) {
    const auto encoded = bundle->protoBuffer();
    ASSERT_TRUE(encoded);
    EXPECT_EQ(bundle->encodedSize(), encoded->size());
    ASSERT_TRUE(appendBundleToBatch(*bundle, appended));
    // A copy made from the bundle's field info goes into the batch that is built whole below.
    items.emplace_back(std::unique_ptr<NanoMessageBase>(ZIVPBMeasurementBundle::fromInfo(bundle->messageInfo())));
  }
  auto batch = ZIVPBMeasurementBatch::create();
  NanoSetArray(batch.get(), batch_slot::kBundles, items);
  const auto whole = batch->protoBuffer();
  ASSERT_TRUE(whole);
  EXPECT_EQ(batch->encodedSize(), whole->size());
  EXPECT_EQ(hexOf(appended), hexOf(*whole));
  auto decoded = ZIVPBMeasurementBatch::fromBuffer(*whole);
  ASSERT_NE(decoded, nullptr);
  // Decoding the batch and encoding it again must give the same bytes.
  EXPECT_EQ(decoded->protoBuffer(), whole);
}

}  // namespace
}  // namespace analytics
