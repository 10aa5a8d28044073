/*
 * Checks withoutControlCharacters, which by default strips each control character tested here that
 * a name could carry. Given LineBreaks::Keep, for multi-line text, it keeps tabs, line breaks and
 * bidirectional embedding, override and isolate controls. Marks such as LRM and RLM, special
 * spaces, letters and ill-formed UTF-8 bytes pass through both modes untouched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/OutsideText.h"

namespace foundation {
namespace {

using namespace std::string_literals;

// Each character a name may be sent with, inside a word: what a single-line text and a
// multi-line one keep of it.
TEST(OutsideTextTest, ControlsLeaveNamesAndOnlyLineBreaksAndDirectionControlsStayInComments) {
  struct Case {
    const char* name;
    std::string character;
    bool keptInName, keptInComment;
  };
  const std::vector<Case> cases = {
      {"NUL", "\0"s, false, false},
      {"ESC", "\x1b", false, false},
      {"tab", "\t", false, true},
      {"line feed", "\n", false, true},
      {"carriage return", "\r", false, true},
      {"DEL", "\x7f", false, false},
      {"U+0080", "\u0080", false, false},
      {"NEL U+0085", "\u0085", false, false},
      {"CSI U+009B", "\u009b", false, false},
      {"U+009F", "\u009f", false, false},
      {"LRE U+202A", "\u202a", false, true},
      {"RLE U+202B", "\u202b", false, true},
      {"PDF U+202C", "\u202c", false, true},
      {"LRO U+202D", "\u202d", false, true},
      {"RLO U+202E", "\u202e", false, true},
      {"LRI U+2066", "\u2066", false, true},
      {"RLI U+2067", "\u2067", false, true},
      {"FSI U+2068", "\u2068", false, true},
      {"PDI U+2069", "\u2069", false, true},
      {"LRM U+200E", "\u200e", true, true},
      {"RLM U+200F", "\u200f", true, true},
      {"no-break space U+00A0", "\u00a0", true, true},
      {"U+202F", "\u202f", true, true},
      {"U+2065", "\u2065", true, true},
      {"U+206A", "\u206a", true, true},
      {"Hebrew alef", "\u05d0", true, true},
      {"emoji", "\U0001F600", true, true},
      {"a stray continuation byte", "\x85", true, true},
      {"a lead byte cut short", "\xe2\x80", true, true},
  };
  for (const auto& c : cases) {
    // Each character sits between "Ann" and "e", so removing it leaves exactly "Anne"; U+2065 and
    // U+206A, beside the isolate controls, show that the removed ranges end at exact code points.
    const std::string text = "Ann" + c.character + "e";
    const std::string without = "Anne";
    EXPECT_EQ(withoutControlCharacters(text), c.keptInName ? text : without) << c.name;
    EXPECT_EQ(withoutControlCharacters(text, LineBreaks::Keep), c.keptInComment ? text : without) << c.name;
  }
}

TEST(OutsideTextTest, AnOverriddenNameLosesEveryControlAndKeepsItsLetters) {
  // The override and isolate controls go, the letters they enclose stay in stored order, and the
  // trailing RLM is kept.
  EXPECT_EQ(withoutControlCharacters("\u202eeviL\u202c \u2067\u05e9\u05dc\u05d5\u05dd\u2069\u200f"),
            "eviL \u05e9\u05dc\u05d5\u05dd\u200f");
}

}  // namespace
}  // namespace foundation
