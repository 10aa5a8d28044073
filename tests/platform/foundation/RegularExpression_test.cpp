/*
 * Tests a regular-expression wrapper and locale-free case folding. A search finds a match anywhere
 * in the text and honours the case-insensitive flag. On catastrophic backtracking it stops with an
 * over-limit result and an error instead of running on. A failed compile reports what went wrong
 * and at which offset.
 */
#include "platform/foundation/RegularExpression.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/CaseFolding.h"

namespace foundation {
namespace {

using Result = RegularExpression::SearchResult;

TEST(RegularExpressionTest, SearchesTheWholeTextUnanchored) {
  struct Case {
    const char* pattern;
    bool caseInsensitive;
    std::string text;
    Result expected;
  };
  // The nested quantifier against 28 a's and a final b forces exponential backtracking, so that
  // case must stop at the limit rather than answer no match; é+ must repeat the whole two-byte
  // character.
  const Case cases[] = {
      {"ab", false, "xaby", Result::kMatch},
      {"ab", false, "XABY", Result::kNoMatch},
      {"ab", true, "XABY", Result::kMatch},
      {"^b", false, "ab", Result::kNoMatch},
      {"é+$", false, "caféé", Result::kMatch},
      {"[0-9]{3}", false, "a12b", Result::kNoMatch},
      {"(a+)+$", false, std::string(28, 'a') + "b", Result::kOverLimit},
      {".*premium.*", false, std::string(256, 'x'), Result::kNoMatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto regex = RegularExpression::compile(c.pattern, c.caseInsensitive, nullptr);
    ASSERT_TRUE(regex);
    Error error;
    EXPECT_EQ(regex->search(c.text, &error), c.expected);
    if (c.expected == Result::kOverLimit) {
      EXPECT_EQ(error.domain, RegularExpression::kErrorDomain);
      EXPECT_EQ(error.localizedDescription, "U_REGEX_TIME_OUT");
    }
    // A search leaves nothing behind: the same expression answers the same again.
    EXPECT_EQ(regex->search(c.text), c.expected);
  }
}

TEST(RegularExpressionTest, ACompileFailureSaysWhatAndWhere) {
  Error error;
  EXPECT_FALSE(RegularExpression::compile("ab(c", false, &error));
  EXPECT_EQ(error.domain, RegularExpression::kErrorDomain);
  EXPECT_EQ(error.localizedDescription, "U_REGEX_MISMATCHED_PAREN at offset 4");
  // A lone 0xFF byte is not valid UTF-8, so the pattern is refused and the message names UTF-8.
  EXPECT_FALSE(RegularExpression::compile("a\xff", false, &error));
  EXPECT_NE(error.localizedDescription.find("UTF-8"), std::string::npos);
}

TEST(CaseFoldingTest, FoldsFullyWithoutALocale) {
  EXPECT_EQ(foldCase("STRASSE"), foldCase("straße"));
  EXPECT_EQ(foldCase("Gold"), "gold");
  EXPECT_EQ(foldCase("İ"), "i̇");
  EXPECT_EQ(foldCase(""), "");
}

}  // namespace
}  // namespace foundation
