/*
 * Drives string-filter evaluation through the shared case table, checking each answer and the
 * monitor codes logged for it. It then checks the log line written when a regular expression fails
 * to compile, and the warning written when a match exceeds its limit.
 */
#include "analytics/audiences/ZIVStringFilter.h"

#include <gtest/gtest.h>

#include <string>

#include "analytics/config/ZIVLogCodes.h"
#include "tests/analytics/audiences/AudienceTestSupport.h"
#include "tests/analytics/audiences/StringFilterCases.h"

namespace analytics::testing {
namespace {

using namespace string_cases;

class StringFilterTest : public AudienceTest {};

TEST_F(StringFilterTest, EachMatchTypeAnswersAsItsTableSays) {
  for (const auto& c : string_cases::kCases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so codes() holds only the lines this case logs.
    monitor_->clear();
    auto filter = stringFilter(c.type, c.expression, c.caseSensitive, c.list);
    // A case with no value passes a null pointer, so the filter's answer for a missing string is
    // tested as well.
    EXPECT_EQ(evaluateStringAgainstStringFilter(*filter, c.value ? &*c.value : nullptr), c.expected);
    EXPECT_EQ(codes(), c.codes);
  }
}

TEST_F(StringFilterTest, ACompileFailureNamesICUsErrorAndOffset) {
  std::shared_ptr<foundation::RegularExpression> compiled;
  // "a(b" has an unbalanced parenthesis, so validation fails and `compiled` must stay empty.
  EXPECT_FALSE(validateStringFilter(*stringFilter(1, "a(b", true), &compiled));
  EXPECT_FALSE(compiled);
  auto logged = entry(kZIVUnableParseRegularExpression);
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->level, 1);
  EXPECT_EQ(logged->message, "Unable to parse regular expression");
  ASSERT_EQ(logged->contexts.size(), 2u);
  ASSERT_TRUE(logged->contexts[1].asError());
  // The second context's error text must carry ICU's error name and the offset of the failure.
  EXPECT_NE(logged->contexts[1].asError()->localizedDescription.find("U_REGEX"), std::string::npos);
  EXPECT_NE(logged->contexts[1].asError()->localizedDescription.find("offset"), std::string::npos);

  // caseSensitive false must come through as a case-insensitive compiled expression.
  EXPECT_TRUE(validateStringFilter(*stringFilter(1, "a(b)", false), &compiled));
  ASSERT_TRUE(compiled);
  EXPECT_TRUE(compiled->isCaseInsensitive());
}

TEST_F(StringFilterTest, AnOverLimitSearchStaysWithoutAnswerAndWarns) {
  // A nested quantifier run against 28 'a's followed by 'b' backtracks heavily, which is meant to
  // drive the matcher over its limit.
  auto filter = stringFilter(1, "(a+)+$", false);
  const std::string value = std::string(28, 'a') + "b";
  // Over the limit, the answer is nullopt (no answer) rather than false, alongside a level-3
  // warning.
  EXPECT_EQ(evaluateStringAgainstStringFilter(*filter, &value), std::nullopt);
  auto logged = entry(kZIVRegularExpressionMatchExceeded);
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->level, 3);
  EXPECT_EQ(logged->message, "Regular expression match exceeded its limit. Audience filter will not be evaluated");
  ASSERT_EQ(logged->contexts.size(), 2u);
  EXPECT_TRUE(logged->contexts[1].asError());
}

}  // namespace
}  // namespace analytics::testing
