#include "analytics/audiences/ZIVNumberFilter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include "analytics/config/ZIVDecimalNumber.h"
#include "platform/foundation/Locale.h"
#include "tests/analytics/audiences/AudienceTestSupport.h"

namespace analytics::testing {
namespace {

struct Operands {
  std::optional<int32_t> type;
  std::optional<std::string> value = std::nullopt;
  std::optional<std::string> min = std::nullopt;
  std::optional<std::string> max = std::nullopt;
};

// A value on the floating-point route (double), the integer route (int64) or the decimal
// route from text (std::string, parsed as a property value is).
using Input = std::variant<double, int64_t, std::string>;

struct Case {
  const char* what;
  Operands filter;
  Input value;
  std::optional<bool> expected;
  std::vector<int64_t> codes = {};
};

const std::string k40Digits = "1234567890123456789012345678901234567890";
const std::string kHuge = "1" + std::string(400, '0');
const std::string kTiny = "0." + std::string(400, '0') + "1";

const std::vector<Case> kCases = {
    // Between includes both bounds on every route; min above max matches nothing.
    {"double 1 in 1..5", {4, {}, "1", "5"}, 1.0, true},
    {"double 5 in 1..5", {4, {}, "1", "5"}, 5.0, true},
    {"double 5.5 in 1..5", {4, {}, "1", "5"}, 5.5, false},
    {"double 3 in 5..1", {4, {}, "5", "1"}, 3.0, false},
    {"int 1 in 1..5", {4, {}, "1", "5"}, int64_t{1}, true},
    {"int 5 in 1..5", {4, {}, "1", "5"}, int64_t{5}, true},
    {"text 5.5 in 1..5", {4, {}, "1", "5"}, std::string("5.5"), false},
    {"int 3 in 5..1", {4, {}, "5", "1"}, int64_t{3}, false},
    // Equality: neighbouring doubles on the floating-point route, exact on the decimal one.
    {"0.1 + 0.2 equals 0.3", {3, "0.3"}, 0.1 + 0.2, true},
    {"0.3 + 4 ulps is not 0.3", {3, "0.3"}, std::nextafter(std::nextafter(std::nextafter(0.1 + 0.2, 1.0), 1.0), 1.0), false},
    {"int 3 is not 3.0000001", {3, "3.0000001"}, int64_t{3}, false},
    {"text 0.30 equals 0.3", {3, "0.3"}, std::string("0.30"), true},
    {"+1.5 as operand", {3, "+1.5"}, 1.5, true},
    {"-3 < -3", {1, "-3"}, int64_t{-3}, false},
    {"-4 < -3", {1, "-3"}, int64_t{-4}, true},
    {"count 3 > 2.5", {2, "2.5"}, int64_t{3}, true},
    {"count 2 > 2.5", {2, "2.5"}, int64_t{2}, false},
    {"double -0.5 < .5", {1, ".5"}, -0.5, true},
    {"int64 minimum exact", {3, "-9223372036854775808"}, std::numeric_limits<int64_t>::min(), true},
    {"int64 maximum exact", {3, "9223372036854775807"}, std::numeric_limits<int64_t>::max(), true},
    {"int64 maximum not one below", {3, "9223372036854775806"}, std::numeric_limits<int64_t>::max(), false},
    // Invalid filters.
    {"no type", {{}, "1"}, 1.0, std::nullopt, {8006}},
    {"type 0", {0, "1"}, int64_t{1}, std::nullopt, {8007}},
    {"type 7", {7, "1"}, 1.0, std::nullopt, {8011}},
    {"type -1", {-1, "1"}, int64_t{1}, std::nullopt, {8011}},
    {"equal without value", {3}, 1.0, std::nullopt, {8008}},
    {"less than 1e5", {1, "1e5"}, int64_t{1}, std::nullopt, {8008}},
    {"between without bounds", {4}, 1.0, std::nullopt, {8009, 8010}},
    {"between without max", {4, {}, "1"}, int64_t{1}, std::nullopt, {8010}},
    // Operands a route cannot hold.
    {"40 digits on the decimal route", {3, k40Digits}, int64_t{1}, std::nullopt, {26003, 8002, 8015}},
    {"40 digits on the double route", {1, k40Digits}, 1.0, true},
    {"40-digit min on the decimal route", {4, {}, k40Digits, "1"}, int64_t{1}, std::nullopt, {26003, 8004, 8015}},
    {"40-digit max on the decimal route", {4, {}, "1", k40Digits}, int64_t{1}, std::nullopt, {26003, 8005, 8015}},
    {"1 and 400 zeros on the double route", {2, kHuge}, 1.0, std::nullopt, {8012}},
    {"a tiny bound on the double route", {4, {}, kTiny, "1"}, 0.5, std::nullopt, {8012}},
};

class NumberFilterTest : public AudienceTest {
 protected:
  void runTable() {
    for (const auto& c : kCases) {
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
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // where the machine has it; the app's own locale below always
  foundation::Locale::setCurrent(foundation::Locale("de_DE"));
  runTable();
  foundation::Locale::resetCurrent();
  std::setlocale(LC_ALL, previous.c_str());
}

TEST_F(NumberFilterTest, RefusalsAreLevelOneWithTheFilter) {
  auto filter = numberFilter(4, std::nullopt, "1");
  EXPECT_FALSE(validateNumberFilter(*filter));
  auto logged = entry(8010);
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->level, 1);
  EXPECT_EQ(logged->message, "Numeric filter does not have a valid max comparison value. Filter");
  ASSERT_EQ(logged->contexts.size(), 1u);
  ASSERT_TRUE(logged->contexts[0].asString());
  EXPECT_NE(logged->contexts[0].asString()->find("min: \"1\""), std::string::npos);
}

TEST_F(NumberFilterTest, DecimalOperandsReportWhichFailed) {
  auto values = decimalOperands(*numberFilter(4, std::nullopt, "1", "2"));
  EXPECT_TRUE(values.valid);
  EXPECT_EQ(values.minComparisonValue, foundation::Decimal(1));
  EXPECT_EQ(values.maxComparisonValue, foundation::Decimal(2));
  EXPECT_FALSE(values.comparisonValue);
  EXPECT_FALSE(decimalOperands(*numberFilter(3, k40Digits)).valid);
}

}  // namespace
}  // namespace analytics::testing
