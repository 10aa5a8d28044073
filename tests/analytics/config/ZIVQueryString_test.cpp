/*
 * Tests the helpers that parse and build URL query strings, and the helpers that turn UTF-8 into
 * UTF-32. Parsing splits on '&', decodes '+' and percent escapes, and keeps the first value of a
 * repeated key. Building percent-encodes everything but unreserved characters, so a built query
 * parses back to the same pairs. The UTF-32 helpers count code points and copy them as four-byte
 * units, and give 0 for ill-formed input.
 */
#include "analytics/config/ZIVQueryString.h"

#include <gtest/gtest.h>

#include "analytics/config/ZIVUTF32.h"

namespace analytics {
namespace {

using Arguments = std::map<std::string, std::string>;

TEST(ZIVQueryStringTest, ParsesPairsWithTheFirstOccurrenceWinning) {
  // A repeated key keeps its first value, a pair without '=' gets an empty value, and '+' and %20
  // both become spaces.
  EXPECT_EQ(ziv_dictionaryWithHttpArgumentsString("a=1&b&a=2&c=x%20y+z"),
            (Arguments{{"a", "1"}, {"b", ""}, {"c", "x y z"}}));
  // Empty segments are skipped, and only the first '=' splits the key from the value.
  EXPECT_EQ(ziv_dictionaryWithHttpArgumentsString("&&k=v=w&&"), (Arguments{{"k", "v=w"}}));
  // A value that fails to unescape becomes empty, without dropping its pair or the pairs around
  // it.
  EXPECT_EQ(ziv_dictionaryWithHttpArgumentsString("bad=%zz&ok=1"),
            (Arguments{{"bad", ""}, {"ok", "1"}}));
  EXPECT_TRUE(ziv_dictionaryWithHttpArgumentsString("").empty());
}

TEST(ZIVQueryStringTest, UnescapingRefusesMalformedInput) {
  // Lowercase hex is accepted, and the escaped bytes of a multibyte character are joined back
  // together.
  EXPECT_EQ(ziv_stringByUnescapingFromURLArgument("a+b%2Bc%e2%82%ac"), "a b+c\xE2\x82\xAC");
  // A lone or truncated '%', non-hex digits, and an escape whose bytes are not UTF-8 each fail the
  // whole string.
  for (const char* malformed : {"%", "%4", "%zz", "50%", "%FF"}) {
    EXPECT_EQ(ziv_stringByUnescapingFromURLArgument(malformed), std::nullopt) << malformed;
  }
}

TEST(ZIVQueryStringTest, EncodesAllButUnreservedCharacters) {
  // A space is encoded as %20, not '+'.
  EXPECT_EQ(ziv_queryString(Arguments{{"k", "a b"}}), "k=a%20b");
  EXPECT_EQ(ziv_queryString(Arguments{}), "");
  std::vector<std::pair<std::string, std::string>> ordered = {
      {"app_instance_id", "9F8E"}, {"platform", "ios"}, {"zoz_version", "70300"}};
  // A vector of pairs keeps its own order rather than being sorted.
  EXPECT_EQ(ziv_queryString(ordered), "app_instance_id=9F8E&platform=ios&zoz_version=70300");

  // Values that hold the query's own separators come back unchanged.
  Arguments tricky = {{"k&=", "a&b=c+d/e?f~g.h_i-j"}, {"u", "\xC3\xA9"}};
  std::string query = ziv_queryString(tricky);
  // Keys and values are both escaped; only letters, digits and ~ . _ - pass as they are, and hex
  // digits are uppercase.
  EXPECT_EQ(query, "k%26%3D=a%26b%3Dc%2Bd%2Fe%3Ff~g.h_i-j&u=%C3%A9");
  EXPECT_EQ(ziv_dictionaryWithHttpArgumentsString(query), tricky);
}

TEST(ZIVUTF32Test, CountsAndCopiesCodePoints) {
  EXPECT_EQ(ziv_UTF32Length("\xF0\x9F\x98\x80"), 1u) << "one emoji";
  EXPECT_EQ(ziv_UTF32Length("h\xC3\xA9llo"), 5u);
  EXPECT_EQ(ziv_UTF32Length(""), 0u);
  // Ill-formed input yields 0 rather than a count of its valid prefix.
  for (const char* invalid : {"\xED\xA0\x80", "\xC0\x80", "\xFF", "a\xE2\x82"}) {
    EXPECT_EQ(ziv_UTF32Length(invalid), 0u);
  }

  uint8_t buffer[16] = {};
  // With room for 7 bytes only the first code point fits, since each one takes 4.
  EXPECT_EQ(ziv_getUTF32Bytes("a\xF0\x9F\x98\x80", buffer, 7), 4u) << "whole code points only";
  EXPECT_EQ(ziv_getUTF32Bytes("a\xF0\x9F\x98\x80", buffer, sizeof buffer), 8u);
  // Each code point is written as four little-endian bytes.
  const uint8_t expected[8] = {0x61, 0, 0, 0, 0x00, 0xF6, 0x01, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), std::vector<uint8_t>(expected, expected + 8));
}

}  // namespace
}  // namespace analytics
