/*
 * Tests how flag values go into and come out of flag messages. experimentFlagMessage builds a flag
 * from a name and a property-list value, and experimentFlagValue reads it back, choosing among the
 * value fields when several are set. The fixture's monitor_ records each logged code, so the tests
 * can check that accepted input logs nothing and refused input logs one code.
 */
#include "analytics/experiments/ZEXFlagValues.h"

#include <gtest/gtest.h>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "tests/analytics/experiments/ExperimentsTestSupport.h"

namespace analytics::testing {
namespace {

using foundation::PlistValue;
using Kind = PlistValue::Kind;

class FlagValues : public ExperimentsTest {};

// A default goes into the flag message and reads back as the look-up answers it.
TEST_F(FlagValues, DefaultsReadBackAsTheLookUpAnswersThem) {
  // Each case pairs an input with the kind and value the read-back must give; Booleans go in as
  // Booleans but come back as integers.
  struct Case {
    const char* what;
    PlistValue value;
    Kind kind;
    PlistValue expected;
  };
  const Case cases[] = {
      {"true is the integer 1", PlistValue(true), Kind::Integer, PlistValue(int64_t{1})},
      {"false is the integer 0", PlistValue(false), Kind::Integer, PlistValue(int64_t{0})},
      {"1.5 stays a double", PlistValue(1.5), Kind::Real, PlistValue(1.5)},
      {"2 stays an integer", PlistValue(int64_t{2}), Kind::Integer, PlistValue(int64_t{2})},
      {"a string stays a string", PlistValue("blue"), Kind::String, PlistValue("blue")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto flag = experimentFlagMessage("name", c.value);
    ASSERT_NE(flag, nullptr);
    EXPECT_FALSE(NanoHasField(flag.get(), flag_slot::kBoolValue));  // only the service sends it
    auto value = experimentFlagValue(flag.get());
    ASSERT_TRUE(value);
    EXPECT_EQ(value->kind(), c.kind);
    EXPECT_EQ(*value, c.expected);
  }
  // This is checked after the whole loop: none of the five accepted values logs any code.
  EXPECT_EQ(monitor_->codes(), std::vector<int64_t>{});
}

TEST_F(FlagValues, ADateDataArrayOrDictionaryMakesNoFlag) {
  const PlistValue refused[] = {PlistValue(foundation::Date::now()), PlistValue(PlistValue::Array{}),
                                PlistValue(PlistValue::Dictionary{}), PlistValue(PlistValue::Data{1, 2})};
  for (const PlistValue& value : refused) {
    // Cleared for each value, so each refusal is shown to log exactly one code at level 1, instead
    // of codes piling up across iterations.
    monitor_->clear();
    EXPECT_EQ(experimentFlagMessage("name", value), nullptr);
    ASSERT_EQ(monitor_->codes(), std::vector<int64_t>{kZEXFlagValueInvalid.code});
    EXPECT_EQ(monitor_->entries()[0].level, 1);
  }
}

TEST_F(FlagValues, TheServiceFlagsValueFieldsAreReadInOrder) {
  struct Case {
    const char* what;
    std::function<void(ZIVPBFlag*)> fill;
    std::optional<PlistValue> expected;
  };
  // When a service flag carries several value fields, the integer and the double each win over the
  // string, and the string wins over the Boolean. A Boolean is read only when it is alone, and a
  // flag with no value field reads as nullopt.
  const Case cases[] = {
      {"integer and string: the integer",
       [](ZIVPBFlag* f) {
         NanoSetInt64(f, flag_slot::kIntValue, 7);
         NanoSetString(f, flag_slot::kStringValue, "seven");
       },
       PlistValue(int64_t{7})},
      {"double and string: the double",
       [](ZIVPBFlag* f) {
         NanoSetDouble(f, flag_slot::kDoubleValue, 0.25);
         NanoSetString(f, flag_slot::kStringValue, "x");
       },
       PlistValue(0.25)},
      {"string and Boolean: the string",
       [](ZIVPBFlag* f) {
         NanoSetString(f, flag_slot::kStringValue, "on");
         NanoSetBool(f, flag_slot::kBoolValue, true);
       },
       PlistValue("on")},
      {"a Boolean alone", [](ZIVPBFlag* f) { NanoSetBool(f, flag_slot::kBoolValue, true); }, PlistValue(true)},
      {"no value", [](ZIVPBFlag*) {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto flag = ZIVPBFlag::create();
    // Every case sets the same name first, so only the value fields differ between cases.
    NanoSetString(flag.get(), flag_slot::kName, "f");
    c.fill(flag.get());
    EXPECT_EQ(experimentFlagValue(flag.get()), c.expected);
  }
  // A null flag pointer also reads as nullopt.
  EXPECT_EQ(experimentFlagValue(nullptr), std::nullopt);
}

}  // namespace
}  // namespace analytics::testing
