/*
 * Checks the decimal-string syntax test, exact parsing of decimal strings with one logged reason
 * for each refusal, and randomInt64. The parse tests run on ConfigTest, whose recording monitor
 * receives the warnings. randomInt64 draws from a ScriptedRandomSource that hands out counting
 * bytes or fails on demand.
 */
#include "analytics/config/ZIVDecimalNumber.h"

#include <gtest/gtest.h>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVNumericUtil.h"
#include "tests/analytics/config/ConfigTestSupport.h"

namespace analytics {
namespace {

using testing::ConfigTest;

TEST(ZIVDecimalNumberTest, DecimalStringsAreSignDigitsAndOnePoint) {
  // The accepted forms have an optional sign, digits and at most one point, with a digit on at
  // least one side of it.
  for (const char* accepted : {"0", "12", "-7", "+3", "5.", ".5", "-.5", "+0.25", "007"}) {
    EXPECT_TRUE(isDecimalNumberString(accepted)) << accepted;
  }
  for (const char* refused :
       {"", ".", "+", "-.", "1e5", "1,5", " 1", "1 ", "1.2.3", "--1", "0x10", "1_000", "١٢"}) {
    EXPECT_FALSE(isDecimalNumberString(refused)) << refused;
  }
  EXPECT_TRUE(isDecimalNumberString(std::string(1000000, '7')))
      << "long input is scanned, not recursed";
}

using ZIVDecimalNumberParseTest = ConfigTest;

TEST_F(ZIVDecimalNumberParseTest, ParsesExactlyOrSaysWhyNot) {
  struct Case {
    std::string text;
    std::optional<std::string> value;  // the decimal's description, or nothing
    int64_t code;                      // the monitor code when nothing
  };
  // Forty digits are refused for lost precision, while the 38 nines below are accepted.
  std::string fortyDigits = std::string(38, '1') + "89";
  const Case cases[] = {
      {"12", "12", 0},
      {"-0.50", "-0.5", 0},
      {"+.5", "0.5", 0},
      {"007", "7", 0},
      {"5.", "5", 0},
      {"-0", "0", 0},
      {std::string(38, '9'), std::string(38, '9'), 0},
      {"1" + std::string(60, '0'), "1" + std::string(60, '0'), 0},
      {".", std::nullopt, kZIVStringValueDoesNotRepresent.code},
      {"1e5", std::nullopt, kZIVStringValueDoesNotRepresent.code},
      {"1,5", std::nullopt, kZIVStringValueDoesNotRepresent.code},
      {"", std::nullopt, kZIVStringValueDoesNotRepresent.code},
      {fortyDigits, std::nullopt, kZIVDecimalFromStringLosesPrecision.code},
      // The rounded number's digits, 1, occur in the text: still a loss.
      {"1." + std::string(40, '0') + "9", std::nullopt, kZIVDecimalFromStringLosesPrecision.code},
      {"1" + std::string(200, '0'), std::nullopt, kZIVDecimalFromStringFailed.code},
  };
  // A success must log nothing; a failure must log exactly one level-2 line whose single context
  // is a string.
  for (const auto& c : cases) {
    monitor_->clear();
    auto number = decimalNumberFromString(c.text);
    if (c.value) {
      ASSERT_TRUE(number) << c.text;
      EXPECT_EQ(number->description(), *c.value) << c.text;
      EXPECT_TRUE(monitor_->entries().empty()) << c.text;
    } else {
      EXPECT_FALSE(number) << c.text;
      auto entries = monitor_->entries();
      ASSERT_EQ(entries.size(), 1u) << c.text;
      EXPECT_EQ(entries[0].level, 2);
      EXPECT_EQ(entries[0].code, c.code) << c.text;
      ASSERT_EQ(entries[0].contexts.size(), 1u);
      ASSERT_TRUE(entries[0].contexts[0].asString());
    }
  }
  monitor_->clear();
  (void)decimalNumberFromString("-.5" + std::string(40, '7'));  // only its warning is looked at
  ASSERT_EQ(monitor_->codes(), std::vector<int64_t>{kZIVDecimalFromStringLosesPrecision.code});
  EXPECT_EQ(*monitor_->entries()[0].contexts[0].asString(), "-0.5" + std::string(40, '7'))
      << "the text is reported with a 0 before its point";
}

TEST_F(ZIVDecimalNumberParseTest, RandomInt64ReadsEightSecureBytes) {
  auto source = std::make_shared<testing::ScriptedRandomSource>();
  security::ScopedRandomSource scoped(source);
  // The scripted source fills bytes 1 through 8, so the expected value shows the first byte taken
  // as the most significant.
  EXPECT_EQ(ZIVNumericUtil::randomInt64(), 0x0102030405060708);
  EXPECT_TRUE(monitor_->entries().empty());

  source->failBytes(true);
  // When the byte request fails (the source sets errno to ENOSYS), randomInt64 answers 0 and logs
  // a level-5 line carrying the system's error text.
  EXPECT_EQ(ZIVNumericUtil::randomInt64(), 0);
  auto entries = monitor_->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 5);
  EXPECT_EQ(entries[0].code, kZIVUnableGenerateRandomInteger.code);
  EXPECT_EQ(entries[0].message, "Unable to generate random integer");
  ASSERT_EQ(entries[0].contexts.size(), 1u);
  EXPECT_FALSE(entries[0].contexts[0].asString()->empty()) << "the system's error text";
}

}  // namespace
}  // namespace analytics
