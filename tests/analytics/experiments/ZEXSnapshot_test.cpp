/*
 * Tests ZEXSnapshot, a named set of experiments keyed by ID, each holding flags keyed by name. It
 * covers copying, the merging of same-named flags, the refusal of an empty SDK name, and the round
 * trip through the Snapshot message. It also covers the direct encoding, which must match that
 * message byte for byte, and adding flags later. Fixture helpers build snapshots from ID-to-flag
 * tables and list their experiment IDs.
 */
#include "analytics/experiments/ZEXSnapshot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/experiments/ZEXFlagValues.h"
#include "analytics/proto/MessageSlots.h"
#include "tests/analytics/experiments/ExperimentsTestSupport.h"

namespace analytics::testing {
namespace {

class Snapshots : public ExperimentsTest {};

TEST_F(Snapshots, ACopyIsStampedNowAndNotMarked) {
  ZEXSnapshot snapshot = makeSnapshot("sdk", {{7, {{"a", 1}}}});
  snapshot.setManuallyActivated(true);
  snapshot.setTimestamp(1000);
  // The clock moves 60 s past the stamp, so the copy's timestamp provably comes from now() and not
  // from the source.
  clock_->advance(60);
  const ZEXSnapshot copy = snapshot.copy();
  EXPECT_DOUBLE_EQ(copy.timestamp(), now());
  EXPECT_FALSE(copy.manuallyActivated());
  EXPECT_EQ(idsOf(copy), std::vector<int32_t>{7});
  EXPECT_EQ(experimentFlagValue(copy.flagByName("a").get()), foundation::PlistValue(int64_t{1}));
}

TEST_F(Snapshots, TwoFlagsOfOneNameKeepTheLater) {
  // With two flags named a, the experiment keeps one, holding 2, the value given last.
  const ZEXExperiment experiment(7, {intFlag("a", 1), intFlag("a", 2)});
  EXPECT_EQ(experiment.flags().size(), 1u);
  EXPECT_EQ(experimentFlagValue(experiment.flagWithName("a").get()), foundation::PlistValue(int64_t{2}));
}

TEST_F(Snapshots, AnEmptyNameMakesNoSnapshot) {
  EXPECT_FALSE(ZEXSnapshot::initWithSDKName("", {}));
  EXPECT_EQ(monitor_->codes(), std::vector<int64_t>{kZEXCannotCreateSnapshotInvalid.code});
  // An empty message has no SDK name either, so it is refused the same way.
  EXPECT_FALSE(ZEXSnapshot::initWithProtobuf(*ZIVPBSnapshot::create()));
}

TEST_F(Snapshots, TheMessageCarriesNameAndExperimentsNeverTimeOrMark) {
  ZEXSnapshot snapshot = makeSnapshot("sdk", {{0, {{"l", 3}}}, {9, {{"b", 2}}}});
  // The mark is set here so that the decoded copy's false value shows the message drops it.
  snapshot.setManuallyActivated(true);
  auto message = snapshot.proto();
  // Encodes the message, decodes the bytes and builds a new snapshot from them, so only what
  // survives encoding is checked.
  auto again = ZEXSnapshot::initWithProtobuf(*ZIVPBSnapshot::fromBuffer(message->protoBuffer().value()));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->SDKName(), "sdk");
  EXPECT_EQ(idsOf(*again), (std::vector<int32_t>{0, 9}));
  EXPECT_FALSE(again->manuallyActivated());
  EXPECT_EQ(experimentFlagValue(again->flagByName("l").get()), foundation::PlistValue(int64_t{3}));
  // No experiments: the list is set and encodes to nothing beside the name.
  EXPECT_EQ(makeSnapshot("s", {}).proto()->protoBuffer().value(), (std::vector<uint8_t>{0x0A, 0x01, 's'}));
}

// The rows the database writes at activation are encoded straight from the flags; they
// must be the very bytes the Snapshot message encodes to.
TEST_F(Snapshots, TheDirectEncodingIsTheMessagesEncoding) {
  using foundation::PlistValue;
  auto flag = [](const std::string& name, const PlistValue& value) -> ZEXFlag { return experimentFlagMessage(name, value); };
  const std::string longName(300, 'n');  // a length that takes two varint bytes
  // A flag holding every field at once, with a false bool and an empty string.
  auto everything = [](const std::string& name, bool truth) -> ZEXFlag {
    auto flag = ZIVPBFlag::create();
    NanoSetString(flag.get(), flag_slot::kName, name);
    NanoSetInt64(flag.get(), flag_slot::kIntValue, -3);
    NanoSetString(flag.get(), flag_slot::kStringValue, "");
    NanoSetDouble(flag.get(), flag_slot::kDoubleValue, -0.0);
    NanoSetBool(flag.get(), flag_slot::kBoolValue, truth);
    return flag;
  };
  // The cases aim at encoding edges: empty and non-UTF-8 names, ID 0, negative and extreme IDs,
  // default-looking field values, and names and values long enough to need multi-byte lengths.
  const struct {
    const char* what;
    std::string sdk;
    std::vector<ZEXExperiment> experiments;
  } cases[] = {
      {"no experiment", "sdk", {}},
      {"an empty name", "", {ZEXExperiment(1, {flag("a", PlistValue(int64_t{1}))})}},
      {"a name that is not UTF-8", "s\xff", {ZEXExperiment(2, {})}},
      {"an experiment without flags, ID 0", "sdk", {ZEXExperiment(0, {})}},
      {"negative and large IDs", "sdk",
       {ZEXExperiment(-1, {flag("a", PlistValue(int64_t{-7}))}), ZEXExperiment(INT32_MAX, {flag("b", PlistValue(2.5))})}},
      {"flags holding every field", "sdk", {ZEXExperiment(4, {everything("x", false), everything("y", true)})}},
      {"every kind of value, flags out of name order", "sdk",
       {ZEXExperiment(7, {flag("z", PlistValue(std::string("text"))), flag("b", PlistValue(true)),
                          flag("m", PlistValue(int64_t{INT64_MIN})), flag(longName, PlistValue(std::string(200, 'v')))})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<const ZEXExperiment*> experiments;
    // These are pointers into c.experiments, which lives in the const cases array for the whole
    // loop.
    for (const auto& experiment : c.experiments) experiments.push_back(&experiment);
    // The message path is the reference; the direct path must give the same optional bytes.
    const auto expected = ZEXSnapshot::protoOf(c.sdk, experiments)->protoBuffer();
    ASSERT_TRUE(expected);
    EXPECT_EQ(ZEXSnapshot::encodedProtoOf(c.sdk, experiments), expected);
  }
}

TEST_F(Snapshots, AddingFlagsMakesOrExtendsTheExperiment) {
  ZEXSnapshot snapshot = makeSnapshot("sdk", {{7, {{"a", 1}}}});
  // addFlags with an existing ID extends experiment 7; addFlag with the new ID 8 creates that
  // experiment.
  snapshot.addFlags({intFlag("b", 2)}, 7);
  snapshot.addFlag(intFlag("c", 3), 8);
  // A null flag is refused and logs kZEXCannotAddInvalidFlag, the only code this test expects.
  snapshot.addFlag(nullptr, 8);
  EXPECT_EQ(idsOf(snapshot), (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(snapshot.experimentsByID().at(7).flags().size(), 2u);
  EXPECT_TRUE(snapshot.flagByName("c"));
  EXPECT_EQ(monitor_->codes(), std::vector<int64_t>{kZEXCannotAddInvalidFlag.code});
}

}  // namespace
}  // namespace analytics::testing
