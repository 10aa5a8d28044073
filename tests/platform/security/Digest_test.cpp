/*
 * Checks md5, sha1 and sha256 against fixed pairs of input text and expected lower-case hex. Each
 * input's characters are viewed as bytes and hashed, and the resulting byte array is turned into
 * hex by the local helper so it can be compared as a string. Each digest function returns
 * something that tests false on failure; ASSERT_TRUE stops the test before that empty result would
 * be dereferenced.
 */
#include "platform/security/Digest.h"

#include <gtest/gtest.h>

#include <string>

namespace security {
namespace {

// Turns an N-byte digest into 2N lower-case hex characters, high nibble first, so it matches the
// expected strings exactly.
template <size_t N>
std::string hex(const std::array<uint8_t, N>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : digest) {
    // The shift leaves the high nibble (0 to 15) as the table index: 0xd4 >> 4 = 13, which gives
    // 'd'.
    text += kDigits[byte >> 4];
    // Masking with 15 keeps the low nibble: 0xd4 & 15 = 4, which gives '4', so 0xd4 becomes "d4".
    text += kDigits[byte & 15];
  }
  return text;
}

TEST(DigestTest, MD5MatchesTheReferenceVectors) {
  // The test suite of RFC 1321, appendix A.5.
  const std::pair<const char*, const char*> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto [input, expected] : vectors) {
    std::string_view text(input);
    // The cast views the characters as bytes without copying. The size comes from the string_view,
    // which leaves out the terminator, so "" really hashes an empty span.
    auto digest = md5(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(digest);
    // Streaming the quoted input names the failing vector in the test output.
    EXPECT_EQ(hex(*digest), expected) << '"' << input << '"';
  }
}

TEST(DigestTest, SHA1MatchesTheReferenceVectors) {
  // FIPS 180-4's examples, and the empty input.
  const std::pair<const char*, const char*> vectors[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
  };
  for (auto [input, expected] : vectors) {
    std::string_view text(input);
    auto digest = sha1(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(digest);
    EXPECT_EQ(hex(*digest), expected) << '"' << input << '"';
  }
}

TEST(DigestTest, SHA256MatchesTheReferenceVectors) {
  // FIPS 180-4's examples, and the empty input.
  const std::pair<const char*, const char*> vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (auto [input, expected] : vectors) {
    std::string_view text(input);
    auto digest = sha256(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(digest);
    EXPECT_EQ(hex(*digest), expected) << '"' << input << '"';
  }
}

}  // namespace
}  // namespace security
