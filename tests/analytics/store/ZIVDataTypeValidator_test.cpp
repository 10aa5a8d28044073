/*
 * Table-driven tests of the data type validator. Each row runs one rule on one input and checks
 * three things: the boolean answer, the failure number written through the out-parameter, and the
 * single monitor line (code and level) logged, if any. Rows cover lengths on both sides of each
 * limit, reserved names and prefixes, origins, currency codes, numbers and ecommerce arrays.
 * Further tests check the exact log messages, the way ill-formed text reaches the log, and that an
 * array item check leaves the failure untouched when it passes.
 */
#include "analytics/store/ZIVDataTypeValidator.h"

#include <gtest/gtest.h>

#include <functional>

#include "analytics/config/ZIVLogCodes.h"
#include "tests/analytics/store/StoreTestSupport.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::repeated;
using testing::S;
using testing::StoreTest;
using testing::VI;
using testing::VS;
using V = ZIVDataTypeValidator;

using ZIVDataTypeValidatorTest = StoreTest;

// One rule applied to one input, with what it must answer and log (code 0: no line).
struct Case {
  // Passed to SCOPED_TRACE, so a failing row names itself.
  std::string label;
  // Receives the failure out-parameter and returns the rule's answer.
  std::function<bool(int64_t*)> rule;
  // The failure number the rule must write; 0 means the rule must pass.
  int64_t failure;
  // Level of the one expected log line; checked only when logCode is not 0.
  int64_t logLevel;
  int64_t logCode;
};

TEST_F(ZIVDataTypeValidatorTest, RulesAtEveryBoundary) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // outside the BMP: one code point, two UTF-16 units
  const std::string accented = "caf\xC3\xA9";           // precomposed e-acute
  const std::string decomposed = "cafe\xCC\x81";        // e followed by a combining acute
  const std::string items201 = "items";
  // Limits traced by the rows: public event names pass at 40 and fail at 41. String values are
  // counted in code points, so 100 characters outside the BMP pass although they take 200 UTF-16
  // units. Internal values stop at 256, user property names at 24, and property values at 36
  // except internal "_id" at 256. Origins stop at 32, counted before any "+" suffix for forwarded
  // ones, screen values at 100, and ecommerce arrays at 200 items.
  const std::vector<Case> cases = {
      // Event names.
      {"event 40", [&](int64_t* f) { return V::isValidPublicEventName(repeated("a", 40), f); }, 0, 0, 0},
      {"event 41", [&](int64_t* f) { return V::isValidPublicEventName(repeated("a", 41), f); }, 2, 0, kZIVFieldInvalid.code},
      {"event empty", [](int64_t* f) { return V::isValidPublicEventName("", f); }, 1, 0, kZIVFieldRequired.code},
      {"event leading digit", [](int64_t* f) { return V::isValidPublicEventName("1abc", f); }, 3, 0, kZIVMustStartLetter.code},
      {"event leading _", [](int64_t* f) { return V::isValidPublicEventName("_abc", f); }, 3, 0, kZIVMustStartLetter.code},
      {"internal leading _", [](int64_t* f) { return V::isValidInternalEventName("_abc", f); }, 0, 0, 0},
      {"internal leading digit", [](int64_t* f) { return V::isValidInternalEventName("1abc", f); }, 0, 0, 0},
      {"event hyphen", [](int64_t* f) { return V::isValidPublicEventName("a-b", f); }, 3, 0, kZIVMustContainOnlyLetters.code},
      {"event precomposed", [&](int64_t* f) { return V::isValidPublicEventName(accented, f); }, 0, 0, 0},
      {"event decomposed", [&](int64_t* f) { return V::isValidPublicEventName(decomposed, f); }, 3, 0, kZIVMustContainOnlyLetters.code},
      {"event screen_view", [](int64_t* f) { return V::isValidPublicEventName("screen_view", f); }, 0, 0, 0},
      {"event ad_impression", [](int64_t* f) { return V::isValidPublicEventName("ad_impression", f); }, 0, 0, 0},
      {"event app_remove", [](int64_t* f) { return V::isValidPublicEventName("app_remove", f); }, 4, 0, kZIVEventNameReserved.code},
      {"event ga_campaign", [](int64_t* f) { return V::isValidPublicEventName("ga_campaign", f); }, 4, 0, kZIVEventNameReserved.code},
      {"event vorare_x", [](int64_t* f) { return V::isValidPublicEventName("vorare_x", f); }, 4, 0, kZIVEventNameUsesReserved.code},
      {"long reserved", [&](int64_t* f) { return V::isValidPublicEventName("ga_" + repeated("a", 40), f); },
       2, 0, kZIVFieldInvalid.code},
      // Parameter names and values.
      {"param prefix", [](int64_t* f) { return V::isValidPublicEventParameterName("ga_x", f); }, 4, 0, kZIVParameterNameUsesReserved.code},
      {"param table key", [](int64_t* f) { return V::isValidPublicEventParameterName("session_id", f); }, 0, 0,
       0},
      {"param 41", [&](int64_t* f) { return V::isValidInternalEventParameterName(repeated("b", 41), f); }, 2, 0,
       kZIVFieldInvalid.code},
      {"value 100 non-BMP",
       [&](int64_t* f) { return V::isValidPublicEventParameterValue(VS(repeated(emoji, 100)), f); }, 0, 0, 0},
      {"value 101 non-BMP",
       [&](int64_t* f) { return V::isValidPublicEventParameterValue(VS(repeated(emoji, 101)), f); }, 2, 3,
       kZIVFieldInvalid.code},
      {"internal value 256",
       [&](int64_t* f) { return V::isValidInternalEventParameterValue(VS(repeated("v", 256)), f); }, 0, 0, 0},
      {"internal value 257",
       [&](int64_t* f) { return V::isValidInternalEventParameterValue(VS(repeated("v", 257)), f); }, 2, 3,
       kZIVFieldInvalid.code},
      {"value empty", [](int64_t* f) { return V::isValidPublicEventParameterValue(VS(""), f); }, 0, 0, 0},
      {"value nil", [](int64_t* f) { return V::isValidPublicEventParameterValue(nullptr, f); }, 1, 3, kZIVValueNil.code},
      {"value not a value", [](int64_t* f) { return V::isValidValue(S("x"), 0, 100, 3, f); }, 5, 3, kZIVValueNotMeasurementValue.code},
      {"value ill-formed 10000 bytes",
       [](int64_t* f) { return V::isValidPublicEventParameterValue(VS(std::string(10000, '\xFF')), f); }, 5, 3,
       kZIVFieldInvalid.code},
      // User properties.
      {"property 24", [&](int64_t* f) { return V::isValidPublicUserAttributeName(repeated("p", 24), f); }, 0, 0,
       0},
      {"property 25", [&](int64_t* f) { return V::isValidPublicUserAttributeName(repeated("p", 25), f); }, 2, 0,
       kZIVFieldInvalid.code},
      {"property user_id", [](int64_t* f) { return V::isValidPublicUserAttributeName("user_id", f); }, 4, 0,
       kZIVUserPropertyNameReserved.code},
      {"property ga_x", [](int64_t* f) { return V::isValidPublicUserAttributeName("ga_x", f); }, 4, 0, kZIVUserPropertyNameUses.code},
      {"property value 36",
       [&](int64_t* f) { return V::isValidPublicUserAttributeValue(VS(repeated("u", 36)), f); }, 0, 0, 0},
      {"property value 37",
       [&](int64_t* f) { return V::isValidInternalUserAttributeValue(VS(repeated("u", 37)), "x", f); }, 2, 3,
       kZIVFieldInvalid.code},
      {"property value empty", [](int64_t* f) { return V::isValidPublicUserAttributeValue(VS(""), f); }, 1, 3,
       0},
      {"_id 256",
       [&](int64_t* f) { return V::isValidInternalUserAttributeValue(VS(repeated("i", 256)), "_id", f); }, 0, 0,
       0},
      {"_id 257",
       [&](int64_t* f) { return V::isValidInternalUserAttributeValue(VS(repeated("i", 257)), "_id", f); }, 2, 3,
       kZIVFieldInvalid.code},
      {"public _id 37", [&](int64_t* f) { return V::isValidPublicUserAttributeValue(VS(repeated("i", 37)), f); },
       2, 3, kZIVFieldInvalid.code},
      {"property int", [](int64_t* f) { return V::isValidPublicUserAttributeValue(VI(5), f); }, 0, 0, 0},
      // Origins.
      {"origin 32", [&](int64_t* f) { return V::isValidInternalEventOrigin(repeated("o", 32), f); }, 0, 0, 0},
      {"origin 33", [&](int64_t* f) { return V::isValidInternalEventOrigin(repeated("o", 33), f); }, 2, 0, kZIVFieldInvalid.code},
      {"forwarded empty", [](int64_t* f) { return V::isValidForwardedEventOrigin("", f); }, 1, 0, 0},
      {"forwarded no suffix", [](int64_t* f) { return V::isValidForwardedEventOrigin("app", f); }, 6, 0, 0},
      {"forwarded suffix alone", [](int64_t* f) { return V::isValidForwardedEventOrigin("+gtm", f); }, 1, 0,
       kZIVFieldRequired.code},
      {"forwarded", [](int64_t* f) { return V::isValidForwardedEventOrigin("app+gtm", f); }, 0, 0, 0},
      {"forwarded 33",
       [&](int64_t* f) { return V::isValidForwardedEventOrigin(repeated("o", 33) + "+gtm", f); }, 2, 0, kZIVFieldInvalid.code},
      // Screen and conditional properties.
      {"screen 100", [&](int64_t* f) { return V::isValidScreenParameterValue(repeated("s", 100), f); }, 0, 0, 0},
      {"screen 101", [&](int64_t* f) { return V::isValidScreenParameterValue(repeated("s", 101), f); }, 2, 0,
       kZIVFieldInvalid.code},
      {"screen empty", [](int64_t* f) { return V::isValidScreenParameterValue("", f); }, 1, 0,
       kZIVFieldRequired.code},
      {"screen nil", [](int64_t* f) { return V::isValidStringObject(zivNil(), 1, 100, V::kScreenParameterValue, f); }, 1, 0, kZIVFieldRequired.code},
      {"screen number", [](int64_t* f) { return V::isValidStringObject(testing::I(3), 1, 100, V::kScreenParameterValue, f); }, 5, 0, kZIVFieldInvalid.code},
      {"conditional origin", [](int64_t* f) { return V::isValidConditionalUserPropertyOrigin("a-b", f); }, 3, 0,
       kZIVMustContainOnlyLetters.code},
      {"conditional value nil", [](int64_t* f) { return V::isValidConditionalUserPropertyValue(zivNil(), f); }, 1,
       3, kZIVValueNil.code},
      {"conditional value empty",
       [](int64_t* f) { return V::isValidConditionalUserPropertyValue(VS(""), f); }, 1, 0, kZIVFieldRequired.code},
      // Currency and numbers.
      {"currency usd", [](int64_t* f) { return V::isValidCurrencyCode(VS("usd"), f); }, 0, 0, 0},
      {"currency US", [](int64_t* f) { return V::isValidCurrencyCode(VS("US"), f); }, 9, 3, kZIVMustContainDLetter.code},
      {"currency US$", [](int64_t* f) { return V::isValidCurrencyCode(VS("US$"), f); }, 9, 3, kZIVMustContainDLetter.code},
      {"currency int", [](int64_t* f) { return V::isValidCurrencyCode(VI(840), f); }, 9, 3, kZIVMustContainDLetter.code},
      {"currency nil", [](int64_t* f) { return V::isValidCurrencyCode(zivNil(), f); }, 1, 3, kZIVValueNil.code},
      {"currency emoji pair", [&](int64_t* f) { return V::isValidCurrencyCode(VS("a" + emoji), f); }, 9, 3, kZIVMustContainDLetter.code},
      {"numeric string", [](int64_t* f) { return V::isValidNumericValue(VS("1"), f); }, 8, 3, kZIVMustSpecifiedNumericType.code},
      {"numeric double", [](int64_t* f) { return V::isValidNumericValue(testing::VD(1.5), f); }, 0, 0, 0},
      // Arrays, in the rule's order.
      {"array nested first",
       [](int64_t* f) { return V::isValidArrayParamForEvent("x", "y", 500, true, f); }, 13, 0, kZIVArrayParameterInvalid.code},
      {"array not ecommerce",
       [](int64_t* f) { return V::isValidArrayParamForEvent("x", "y", 500, false, f); }, 10, 0, kZIVArrayParameterInvalid.code},
      {"array not items",
       [](int64_t* f) { return V::isValidArrayParamForEvent("purchase", "y", 500, false, f); }, 11, 0, kZIVArrayParameterInvalid.code},
      {"array 201",
       [](int64_t* f) { return V::isValidArrayParamForEvent("purchase", "items", 201, false, f); }, 12, 0,
       kZIVArrayParameterInvalid.code},
      {"array 200",
       [](int64_t* f) { return V::isValidArrayParamForEvent("purchase", "items", 200, false, f); }, 0, 0, 0},
      {"array item string", [](int64_t* f) { return V::isValidArrayParamItem(S("x"), f); }, 14, 0, kZIVArrayParamMustDictionary.code},
  };
  // Across the table, failure 1 goes with empty or nil input, 2 with excess length, 3 with a bad
  // first or later character, 4 with reserved names or prefixes, and 5 with a wrong type or
  // ill-formed bytes. Higher numbers belong to the currency, numeric and array rules. Some
  // failures, such as an empty user property value or an origin without a suffix, must log
  // nothing.
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    // Cleared per row so the entry count reflects only this rule.
    monitor_->clear();
    // Starting at -1 means a passing rule must itself write 0 to match its row.
    int64_t failure = -1;
    // The answer must be true exactly when the row expects failure 0.
    EXPECT_EQ(row.rule(&failure), row.failure == 0);
    EXPECT_EQ(failure, row.failure);
    auto entries = monitor_->entries();
    if (row.logCode == 0) {
      EXPECT_TRUE(entries.empty());
    } else {
      ASSERT_EQ(entries.size(), 1u);  // the first failing block stops
      EXPECT_EQ(entries[0].code, row.logCode);
      EXPECT_EQ(entries[0].level, row.logLevel);
    }
  }
}

TEST_F(ZIVDataTypeValidatorTest, MessagesNameTheFieldAndTheLimit) {
  EXPECT_FALSE(V::isValidPublicEventName(repeated("a", 41)));
  EXPECT_EQ(*monitor_->entries().at(0).message, "Event name is too long. The maximum supported length is 40");
  monitor_->clear();
  // A three-element array on an ecommerce event fails on its name alone, since the count is within
  // the limit.
  EXPECT_FALSE(V::isValidArrayParamForEvent("purchase", "things", 3, false));
  EXPECT_EQ(*monitor_->entries().at(0).message,
            "Event parameter name is an invalid ecommerce items. The name of array parameters for ecommerce "
            "should be \"items\". Invalid parameter name");
  monitor_->clear();
  // Two letters fail the three-letter rule; the message ends with the field description "value".
  EXPECT_FALSE(V::isValidCurrencyCode(VS("US")));
  EXPECT_EQ(*monitor_->entries().at(0).message,
            "Event parameter value must contain a 3-letter ISO_4217 currency code. value");
  EXPECT_EQ(V::describeValidatedField(42), "Object");
  // Ill-formed text is never logged as such.
  monitor_->clear();
  EXPECT_FALSE(V::isValidInternalEventName("a\xFF"));
  // The valid prefix survives, and the ill-formed byte is replaced by a substitute sequence in the
  // logged context.
  EXPECT_EQ(monitor_->entries().at(0).contexts.at(0).description(), "a\xEF\xBF\xBD");
}

// Passing leaves the caller's value as it was. Rules such as isValidArrayParamForEvent instead
// write 0 on success, as the table requires.
TEST_F(ZIVDataTypeValidatorTest, ArrayItemWritesTheFailureOnlyOnFailure) {
  int64_t failure = 77;
  EXPECT_TRUE(V::isValidArrayParamItem(PlistValue(PlistValue::Dictionary{}), &failure));
  EXPECT_EQ(failure, 77);
  EXPECT_TRUE(V::hasReservedPrefixes("ravozara_x"));
  // Prefix matching is case-sensitive: "Ga_x" is not reserved, while "ga_x" is rejected above as a
  // parameter and property name.
  EXPECT_FALSE(V::hasReservedPrefixes("Ga_x"));
}

}  // namespace
}  // namespace analytics
