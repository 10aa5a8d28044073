/*
 * Checks the digest helpers. One reads a big-endian 64-bit fingerprint from the last eight bytes
 * of a buffer. Another gives the MD5 bytes and their low 64 bits. The last gives the lower-case
 * hex MD5 of a UTF-8 string and gives nothing when the text cannot be converted.
 */
#include "analytics/config/ZIVDigest.h"

#include <gtest/gtest.h>

namespace analytics {
namespace {

// Views the string's characters as raw bytes, with no terminator, so each digest sees exactly the
// text's bytes.
std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(ZIVDigestTest, FingerprintsReadTheLastEightBytesBigEndian) {
  const std::vector<uint8_t> three = {0x01, 0x02, 0x03};
  std::vector<uint8_t> ten;
  for (uint8_t i = 0; i < 10; ++i) ten.push_back(i);
  const std::vector<uint8_t> high(8, 0xFF);
  // Fewer than eight bytes are read as they stand: 0x010203 = 65536 + 512 + 3 = 66051.
  EXPECT_EQ(ziv_64LeastSignificantBits(three), 66051);
  // Of ten bytes 0 to 9, only the last eight, 2 to 9, are read.
  EXPECT_EQ(ziv_64LeastSignificantBits(ten), 0x0203040506070809);
  EXPECT_EQ(ziv_64LeastSignificantBits(std::vector<uint8_t>{}), 0);
  // Eight 0xFF bytes set every bit, which reads as -1 in the signed 64-bit result.
  EXPECT_EQ(ziv_64LeastSignificantBits(high), -1);

  // MD5("abc") = 900150983cd24fb0 d6963f7d28e17f72
  EXPECT_EQ(ziv_MD5Data(bytesOf("abc")).size(), 16u);
  // The low 64 bits of the digest are its last eight bytes, read the same big-endian way.
  EXPECT_EQ(static_cast<uint64_t>(ziv_64LSBMD5(bytesOf("abc"))), 0xd6963f7d28e17f72u);
}

TEST(ZIVDigestTest, MD5StringIsLowerCaseHexOfTheUTF8Bytes) {
  EXPECT_EQ(ziv_MD5String("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(ziv_MD5String(""), "d41d8cd98f00b204e9800998ecf8427e");
  auto unicode = ziv_MD5String("E621E1F8-C36C-495A-93FC-0C247A3E6E5F \xC3\xA9");
  ASSERT_TRUE(unicode);
  EXPECT_EQ(unicode->size(), 32u);
  EXPECT_EQ(unicode->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_FALSE(ziv_MD5String("\xED\xA0\x80")) << "a lone surrogate cannot be converted";
}

}  // namespace
}  // namespace analytics
