/*
 * Tests the UTF-8 helpers isValidUTF8, appendUTF8 and decodeUTF8At against fixed tables and a full
 * sweep. The validity table covers the lowest and highest form of each length, overlong forms,
 * surrogates, bad lead bytes and sequences cut short. The write/read table checks that encoding
 * and decoding agree for known points, and the sweep round-trips every scalar value behind a
 * one-byte prefix. The last test checks that decoding at or past the end, or mid-character, yields
 * nothing.
 */
#include "platform/foundation/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace foundation {
namespace {

// One validity row: the label printed on failure, the raw bytes, and the verdict isValidUTF8 must
// give.
struct Case {
  const char* name;
  std::string bytes;
  bool valid;
};

TEST(Utf8Test, AcceptsWellFormedTextAndRefusesEveryMalformedSequence) {
  using namespace std::string_literals;
  // Rows needing an embedded NUL use the s suffix, because a plain literal would end at the NUL.
  // Adjacent literals such as "a\xBF" "b" stop the hex escape from absorbing the next letter.
  // Overlong rows sit one step below a length's lowest form: E0 9F BF packs to (0x1F << 6) | 0x3F
  // = U+07FF, which fits in two bytes.
  const Case cases[] = {
      {"empty", "", true},
      {"ASCII with NUL", "a\0b"s, true},
      {"1 byte, highest", "\x7F", true},
      {"2 bytes, lowest", "\xC2\x80", true},
      {"2 bytes, highest", "\xDF\xBF", true},
      {"3 bytes, lowest", "\xE0\xA0\x80", true},
      {"3 bytes, below the surrogates", "\xED\x9F\xBF", true},
      {"3 bytes, above the surrogates", "\xEE\x80\x80", true},
      {"3 bytes, highest", "\xEF\xBF\xBF", true},
      {"4 bytes, lowest", "\xF0\x90\x80\x80", true},
      {"4 bytes, U+10FFFF", "\xF4\x8F\xBF\xBF", true},
      {"mixed text", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80!", true},
      {"overlong 2-byte NUL", "\xC0\x80", false},
      {"overlong 2-byte, C1", "\xC1\xBF", false},
      {"overlong 3-byte", "\xE0\x80\x80", false},
      {"overlong 3-byte, highest", "\xE0\x9F\xBF", false},
      {"overlong 4-byte", "\xF0\x80\x80\x80", false},
      {"overlong 4-byte, highest", "\xF0\x8F\xBF\xBF", false},
      {"high surrogate", "\xED\xA0\x80", false},
      {"low surrogate", "\xED\xBF\xBF", false},
      {"surrogate pair as two characters", "\xED\xA0\xBD\xED\xB8\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lead F5", "\xF5\x80\x80\x80", false},
      {"lead F8", "\xF8\x88\x80\x80\x80", false},
      {"lead FE", "\xFE", false},
      {"lead FF", "\xFF", false},
      {"stray continuation", "\x80", false},
      {"stray continuation inside text", "a\xBF" "b", false},
      {"2 bytes cut by the end", "\xC3", false},
      {"3 bytes cut by the end", "ab\xE2\x82", false},
      {"4 bytes cut by the end", "\xF0\x9F\x98", false},
      {"3 bytes cut by ASCII", "\xE2\x82" "A", false},
      {"4 bytes cut by ASCII", "\xF0\x9F\x98" "A", false},
      {"4 bytes cut by a lead", "\xF0\x9F\xC3\xA9", false},
      {"valid then truncated", "\xC3\xA9\xC3", false},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT runs every row, and the label names each row that fails.
    EXPECT_EQ(isValidUTF8(c.bytes), c.valid) << c.name;
  }
}

TEST(Utf8Test, WritesAndReadsTheKnownForms) {
  using namespace std::string_literals;
  // Each code point is paired with its expected bytes; U+0000 uses the s suffix so its form is one
  // byte, not empty.
  const std::pair<char32_t, std::string> cases[] = {
      {0x00, "\0"s},
      {0x24, "\x24"},
      {0xE9, "\xC3\xA9"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [point, bytes] : cases) {
    std::string written;
    appendUTF8(written, point);
    EXPECT_EQ(written, bytes) << std::hex << static_cast<uint32_t>(point);
    // Decoding the expected bytes from offset 0 must return the same point and consume every byte.
    const auto read = decodeUTF8At(bytes, 0);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->codePoint, point);
    EXPECT_EQ(read->length, bytes.size());
  }
}

TEST(Utf8Test, WritesTheReplacementCharacterForWhatHasNoForm) {
  // Surrogates and values above U+10FFFF have no UTF-8 form, so each must come out as U+FFFD,
  // written EF BF BD.
  for (char32_t point : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    std::string written;
    appendUTF8(written, point);
    EXPECT_EQ(written, "\xEF\xBF\xBD") << std::hex << static_cast<uint32_t>(point);
  }
}

// Every scalar value read back from its written form, at its length, behind another character.
TEST(Utf8Test, EveryScalarValueRoundTrips) {
  // About 1.1 million iterations. ASSERT stops at the first failure instead of flooding the
  // output.
  for (char32_t point = 0; point <= 0x10FFFF; ++point) {
    if (point >= 0xD800 && point <= 0xDFFF) continue;
    // The "x" prefix makes decodeUTF8At start at offset 1, so the length it reports must be
    // everything after the prefix.
    std::string bytes = "x";
    appendUTF8(bytes, point);
    ASSERT_TRUE(isValidUTF8(bytes)) << std::hex << static_cast<uint32_t>(point);
    const auto decoded = decodeUTF8At(bytes, 1);
    ASSERT_TRUE(decoded.has_value()) << std::hex << static_cast<uint32_t>(point);
    ASSERT_EQ(decoded->codePoint, point);
    ASSERT_EQ(decoded->length, bytes.size() - 1);
  }
}

TEST(Utf8Test, DecodingAtOrPastTheEndGivesNothing) {
  // Each call returns an empty optional: offset 0 of "", offset 2 of a two-byte string, and an
  // offset far past the end.
  EXPECT_FALSE(decodeUTF8At("", 0));
  EXPECT_FALSE(decodeUTF8At("ab", 2));
  EXPECT_FALSE(decodeUTF8At("ab", 7));
  // A character in the middle is read from its own start only.
  EXPECT_FALSE(decodeUTF8At("\xC3\xA9", 1));
}

}  // namespace
}  // namespace foundation
