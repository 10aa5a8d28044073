/*
 * Checks NamedText, a string paired with ranges marking where names sit, as built by formatting,
 * joining, appending and explicit ranges. The marked helper renders parts() with names in
 * brackets, so one expected string states both the text and its name ranges. Formatting tracks
 * each %@ name through positional arguments and padding, while words, numbers and arguments the
 * format does not print add no ranges.
 */
#include "platform/foundation/NamedText.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/StringTable.h"

namespace foundation {
namespace {

// The parts of `text` as one string: words as they are, names in brackets.
std::string marked(const NamedText& text) {
  std::string out;
  const auto parts = text.parts();
  // parts() alternates words and names, starting with words, so odd indices are names, and a text
  // opening with a name begins with an empty words part.
  for (size_t i = 0; i < parts.size(); ++i) out += i % 2 ? "[" + std::string(parts[i]) + "]" : std::string(parts[i]);
  return out;
}

const std::string kMuhammad = "\u0645\u062d\u0645\u062f";

TEST(NamedTextTest, AFormatKeepsWhereEachNameWentWhateverItsOrderOrPadding) {
  struct Case {
    const char* format;
    std::vector<NamedFormatArg> args;
    std::string expected;  // names in brackets
  };
  const NamedText ann = NamedText::name("Ann");
  const NamedText muhammad = NamedText::name(kMuhammad);
  // In "<%6@|%-6@>" the width pads Ann to six characters with three spaces before or after, and
  // the name range covers only the three letters; in "%d then %@" Ann, given to %d, prints and
  // marks nothing.
  for (const Case& c : std::vector<Case>{
           {"%@ pays %@", {muhammad, ann}, "[" + kMuhammad + "] pays [Ann]"},
           {"%2$@ paid %1$@", {ann, muhammad}, "[" + kMuhammad + "] paid [Ann]"},
           {"%@ and %1$@ again", {ann}, "[Ann] and [Ann] again"},
           {"<%6@|%-6@>", {ann, ann}, "<   [Ann]|[Ann]   >"},
           // Words and numbers are no names; nor is a name the format does not print.
           {"%@: %d at %@", {std::string("Total"), int64_t{3}, ann}, "Total: 3 at [Ann]"},
           {"%d then %@", {ann, std::string("next")}, " then next"},
           {"Members: %@", {joinedNames({kMuhammad, "", "Ann"}, ", ")}, "Members: [" + kMuhammad + "], , [Ann]"},
           {"no names", {}, "no names"},
       }) {
    const NamedText text = namedTextWithFormat(c.format, c.args);
    EXPECT_EQ(marked(text), c.expected) << c.format;
    // The text itself is the plain filled format: nothing marks the names in it.
    std::string plain = c.expected;
    // Erasing brackets rebuilds the plain text only because no format or argument here contains a
    // bracket of its own.
    std::erase_if(plain, [](char ch) { return ch == '[' || ch == ']'; });
    EXPECT_EQ(text.text(), plain) << c.format;
  }
}

TEST(NamedTextTest, ANameAloneIsTheWholeText) {
  EXPECT_TRUE(NamedText::name(kMuhammad).isNameAlone());
  EXPECT_TRUE(namedTextWithFormat("%@", {NamedText::name("Ann")}).isNameAlone());
  EXPECT_TRUE(joinedNames({"Ann"}, ", ").isNameAlone());
  EXPECT_FALSE(joinedNames({"Ann", "Bob"}, ", ").isNameAlone());
  EXPECT_FALSE(NamedText::words("Ann").isNameAlone());
  // The empty name is no name at all.
  EXPECT_FALSE(NamedText::name("").isNameAlone());
  EXPECT_TRUE(NamedText::name("").names().empty());
  // Adjacent names stay two separate ranges instead of merging into one.
  EXPECT_EQ(marked(NamedText().appendWords("Paid by ").appendName("Ann").append(NamedText::name("Bob"))),
            "Paid by [Ann][Bob]");
}

TEST(NamedTextTest, NamesThatDoNotFitTheirTextLeaveItWords) {
  using R = NamedText::Range;
  for (const auto& names : std::vector<std::vector<R>>{
           {{4, 3}, {0, 3}},  // out of order
           {{0, 3}, {2, 3}},  // overlapping
           {{0, 0}},          // empty
           {{5, 3}},          // past the end
       }) {
    // A range is an offset and a length, so {5, 3} ends at 8, past the 7 characters; one bad range
    // strips every name, even a valid {0, 3} beside an overlap.
    const NamedText text = NamedText::withNames("Ann Bob", names);
    EXPECT_EQ(text.text(), "Ann Bob");
    EXPECT_TRUE(text.names().empty());
  }
  EXPECT_EQ(marked(NamedText::withNames("Ann Bob", {{0, 3}, {4, 3}})), "[Ann] [Bob]");
}

TEST(NamedTextTest, TheApplicationsFormatIsLookedUp) {
  auto previous = StringTable::shared();
  // The shared table is swapped for one holding the key and put back afterwards, so other tests
  // see the original.
  StringTable::setShared(std::make_shared<StringTable>(
      std::map<std::string, std::string, std::less<>>{{"SUGGESTED_TRANSACTIONS_ROW_TITLE", "%@ pays %@"}}));
  EXPECT_EQ(marked(localizedNamedTextWithFormat("SUGGESTED_TRANSACTIONS_ROW_TITLE",
                                                {NamedText::name("Ann"), NamedText::name("Bob")})),
            "[Ann] pays [Bob]");
  StringTable::setShared(previous);
}

}  // namespace
}  // namespace foundation
