/*
 * Checks configuration messages decoded through the slot accessors: an empty buffer, a golden
 * configuration read the way its readers use it, a nested entity that must re-encode byte for
 * byte, and an event config where the presence of a zero sampling rate matters.
 */
#include "analytics/proto/ConfigurationMessages.h"

#include <gtest/gtest.h>

#include "analytics/proto/AudienceMessages.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "tests/analytics/proto/ProtoTestSupport.h"

namespace analytics {
namespace {

using proto_test::bytesFromText;
using proto_test::goldenBytes;
using proto_test::hexOf;

TEST(MeasurementConfig, ZeroBytesHaveNoSettingsAudiencesOrVersion) {
  // Zero bytes are a valid message: the decode succeeds and every field is absent.
  auto config = ZIVPBMeasurementConfig::fromBuffer({});
  ASSERT_NE(config, nullptr);
  EXPECT_FALSE(NanoHasField(config.get(), config_slot::kVersion));
  // An absent int64 reads as 0, so presence must be tested with NanoHasField, not by value.
  EXPECT_EQ(NanoGetInt64(config.get(), config_slot::kVersion), 0);
  EXPECT_TRUE(NanoGetArray<ZIVPBSetting>(config.get(), config_slot::kSettings)->empty());
  EXPECT_TRUE(NanoGetArray<ZIVPBAudience>(config.get(), config_slot::kAudiences)->empty());
}

// What the configuration reader and the engine take from a configuration.
TEST(MeasurementConfig, ReadersFields) {
  auto config = ZIVPBMeasurementConfig::fromBuffer(goldenBytes("MeasurementConfig"));
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(NanoGetInt64(config.get(), config_slot::kVersion), 1700000000);
  EXPECT_EQ(NanoGetString(config.get(), config_slot::kAppID), "1:123:ios:abc");
  auto settings = NanoGetArray<ZIVPBSetting>(config.get(), config_slot::kSettings).value();
  ASSERT_EQ(settings.size(), 1u);
  // Items of a repeated message field are held as unique_ptr<NanoMessageBase> inside the array
  // variant.
  const auto& setting = std::get<std::unique_ptr<NanoMessageBase>>(settings[0]);
  EXPECT_EQ(NanoGetString(setting.get(), setting_slot::kName), "session_timeout");
  EXPECT_EQ(NanoGetString(setting.get(), setting_slot::kValue), "1800");

  auto audiences = NanoGetArray<ZIVPBAudience>(config.get(), config_slot::kAudiences).value();
  ASSERT_EQ(audiences.size(), 1u);
  EXPECT_EQ(NanoGetInt32(std::get<std::unique_ptr<NanoMessageBase>>(audiences[0]).get(), audience_slot::kAudienceID),
            9);
  // Clearing the repeated slot leaves an empty list that can still be read.
  NanoClearField(config.get(), config_slot::kAudiences);
  EXPECT_TRUE(NanoGetArray<ZIVPBAudience>(config.get(), config_slot::kAudiences)->empty());
}

TEST(RuntimeEntity, ThreeLevelsDeepRoundTrip) {
  // Field 6 nests three times: the outer one holds field 2 "a" and another field 6, whose own
  // field 6 holds field 4 with the two-byte varint 150.
  const auto bytes = bytesFromText("08 01 32 0A 12 01 61 32 05 32 03 20 96 01");
  auto entity = ZIVPBRuntimeEntity::fromBuffer(bytes);
  ASSERT_NE(entity, nullptr);
  // Comparing hex strings shows the differing bytes when the round trip fails.
  EXPECT_EQ(hexOf(entity->protoBuffer().value()), hexOf(bytes));
}

TEST(EventConfig, SamplingRateOnlyWhenPresent) {
  auto config = ZIVPBEventConfig::fromBuffer(bytesFromText(R"(0A 01 "e" 10 01 18 01)"));
  ASSERT_NE(config, nullptr);
  EXPECT_TRUE(NanoGetBool(config.get(), event_config_slot::kBlacklisted));
  EXPECT_TRUE(NanoGetBool(config.get(), event_config_slot::kCustomConversion));
  // Fields 2 and 3 set the two flags; without field 4 the sampling rate stays absent.
  EXPECT_FALSE(NanoHasField(config.get(), event_config_slot::kSamplingRate));

  auto withRate = ZIVPBEventConfig::fromBuffer(bytesFromText("20 00"));
  // A sampling rate of 0 on the wire is present even though its value equals the default.
  EXPECT_TRUE(NanoHasField(withRate.get(), event_config_slot::kSamplingRate));
  EXPECT_EQ(NanoGetInt32(withRate.get(), event_config_slot::kSamplingRate), 0);
}

}  // namespace
}  // namespace analytics
