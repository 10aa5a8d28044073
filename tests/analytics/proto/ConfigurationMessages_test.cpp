#include "analytics/proto/ConfigurationMessages.h"

#include <gtest/gtest.h>

#include "analytics/proto/AudienceMessages.h"
#include "analytics/proto/FieldAccessors.h"
#include "tests/analytics/proto/ProtoTestSupport.h"

namespace analytics {
namespace {

using proto_test::bytesFromText;
using proto_test::goldenBytes;
using proto_test::hexOf;

TEST(MeasurementConfig, ZeroBytesHaveNoSettingsAudiencesOrVersion) {
  auto config = ZIVPBMeasurementConfig::fromBuffer({});
  ASSERT_NE(config, nullptr);
  EXPECT_FALSE(NanoHasField(config.get(), 0));
  EXPECT_EQ(NanoGetInt64(config.get(), 0), 0);
  EXPECT_TRUE(NanoGetArray<ZIVPBSetting>(config.get(), 3)->empty());
  EXPECT_TRUE(NanoGetArray<ZIVPBAudience>(config.get(), 5)->empty());
}

// What the configuration reader and the engine take from a configuration.
TEST(MeasurementConfig, ReadersFields) {
  auto config = ZIVPBMeasurementConfig::fromBuffer(goldenBytes("MeasurementConfig"));
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(NanoGetInt64(config.get(), 0), 1700000000);
  EXPECT_EQ(NanoGetString(config.get(), 1), "1:123:ios:abc");
  auto settings = NanoGetArray<ZIVPBSetting>(config.get(), 3).value();
  ASSERT_EQ(settings.size(), 1u);
  const auto& setting = std::get<std::unique_ptr<NanoMessageBase>>(settings[0]);
  EXPECT_EQ(NanoGetString(setting.get(), 0), "session_timeout");
  EXPECT_EQ(NanoGetString(setting.get(), 1), "1800");

  auto audiences = NanoGetArray<ZIVPBAudience>(config.get(), 5).value();
  ASSERT_EQ(audiences.size(), 1u);
  EXPECT_EQ(NanoGetInt32(std::get<std::unique_ptr<NanoMessageBase>>(audiences[0]).get(), 0), 9);
  NanoClearField(config.get(), 5);
  EXPECT_TRUE(NanoGetArray<ZIVPBAudience>(config.get(), 5)->empty());
}

TEST(RuntimeEntity, ThreeLevelsDeepRoundTrip) {
  const auto bytes = bytesFromText("08 01 32 0A 12 01 61 32 05 32 03 20 96 01");
  auto entity = ZIVPBRuntimeEntity::fromBuffer(bytes);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(hexOf(entity->protoBuffer().value()), hexOf(bytes));
}

TEST(EventConfig, SamplingRateOnlyWhenPresent) {
  auto config = ZIVPBEventConfig::fromBuffer(bytesFromText(R"(0A 01 "e" 10 01 18 01)"));
  ASSERT_NE(config, nullptr);
  EXPECT_TRUE(NanoGetBool(config.get(), 1));
  EXPECT_TRUE(NanoGetBool(config.get(), 2));
  EXPECT_FALSE(NanoHasField(config.get(), 3));

  auto withRate = ZIVPBEventConfig::fromBuffer(bytesFromText("20 00"));
  EXPECT_TRUE(NanoHasField(withRate.get(), 3));
  EXPECT_EQ(NanoGetInt32(withRate.get(), 3), 0);
}

}  // namespace
}  // namespace analytics
