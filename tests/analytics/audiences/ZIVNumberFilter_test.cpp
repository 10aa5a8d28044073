/*
 * Runs the shared number-filter case table through the double, int64 and decimal routes, and
 * checks that a German locale changes none of its answers. It also checks the log entry and the
 * operand report for filters whose comparison values are missing or unusable.
 */
#include "analytics/audiences/ZIVNumberFilter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include "analytics/config/ZIVDecimalNumber.h"
#include "analytics/config/ZIVLogCodes.h"
#include "platform/foundation/Locale.h"
#include "tests/analytics/audiences/AudienceTestSupport.h"
#include "tests/analytics/audiences/NumberFilterCases.h"

namespace analytics::testing {
namespace {

using namespace number_cases;

class NumberFilterTest : public AudienceTest {
 protected:
  void runTable() {
    // The variant alternative each case's value holds picks its route. Text must first parse as a
    // decimal, and a failed ASSERT ends only this helper, not the whole test.
    for (const auto& c : number_cases::kCases) {
      SCOPED_TRACE(c.what);
      monitor_->clear();
      auto filter = numberFilter(c.filter.type, c.filter.value, c.filter.min, c.filter.max);
      std::optional<bool> answer;
      if (const auto* d = std::get_if<double>(&c.value)) answer = evaluateDoubleAgainstNumberFilter(*filter, *d);
      if (const auto* i = std::get_if<int64_t>(&c.value)) answer = evaluateInt64AgainstNumberFilter(*filter, *i);
      if (const auto* text = std::get_if<std::string>(&c.value)) {
        auto decimal = decimalNumberFromString(*text);
        ASSERT_TRUE(decimal);
        answer = evaluateDecimalAgainstNumberFilter(*filter, *decimal);
      }
      EXPECT_EQ(answer, c.expected);
      EXPECT_EQ(codes(), c.codes);
    }
  }
};

TEST_F(NumberFilterTest, EachRouteAnswersAsItsTableSays) { runTable(); }

// The operands are read without the process's locale: a locale whose decimal separator
// is a comma must not change any answer ("1.5" read as 1 would).
TEST_F(NumberFilterTest, AGermanLocaleChangesNoAnswer) {
  // Copied into a string because the pointer setlocale returns may be overwritten by the next
  // setlocale call.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // where the machine has it; the app's own locale below always
  foundation::Locale::setCurrent(foundation::Locale("de_DE"));
  runTable();
  // Both locales are restored even when runTable failed an assertion, because its ASSERT returns
  // only from the helper. Without this, later tests would run under the German locale.
  foundation::Locale::resetCurrent();
  std::setlocale(LC_ALL, previous.c_str());
}

TEST_F(NumberFilterTest, RefusalsAreLevelOneWithTheFilter) {
  // A filter with a min of "1" and no max fails validation. Its single context is a description of
  // the filter that includes the min.
  auto filter = numberFilter(4, std::nullopt, "1");
  EXPECT_FALSE(validateNumberFilter(*filter));
  auto logged = entry(kZIVNumericFilterDoesNotValidMax);
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->level, 1);
  EXPECT_EQ(logged->message, "Numeric filter does not have a valid max comparison value. Filter");
  ASSERT_EQ(logged->contexts.size(), 1u);
  ASSERT_TRUE(logged->contexts[0].asString());
  EXPECT_NE(logged->contexts[0].asString()->find("min: \"1\""), std::string::npos);
}

TEST_F(NumberFilterTest, DecimalOperandsReportWhichFailed) {
  // With a min and a max but no single comparison value, the operands are valid and
  // comparisonValue stays empty. k40Digits is refused as an operand.
  auto values = decimalOperands(*numberFilter(4, std::nullopt, "1", "2"));
  EXPECT_TRUE(values.valid);
  EXPECT_EQ(values.minComparisonValue, foundation::Decimal(1));
  EXPECT_EQ(values.maxComparisonValue, foundation::Decimal(2));
  EXPECT_FALSE(values.comparisonValue);
  EXPECT_FALSE(decimalOperands(*numberFilter(3, k40Digits)).valid);
}

}  // namespace
}  // namespace analytics::testing
