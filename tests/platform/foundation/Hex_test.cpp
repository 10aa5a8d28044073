/*
 * Checks that hexEncode writes two digits per byte in the requested letter case, that appendHex
 * adds to existing text, and that hexDigitValue reads either case and answers -1 for anything
 * else.
 */
#include "platform/foundation/Hex.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace foundation {
namespace {

TEST(HexTest, EncodesEachByteAsTwoDigitsInTheCallersCase) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* lower;
    const char* upper;
  };
  const Case cases[] = {
      {{}, "", ""},
      {{0x00}, "00", "00"},
      {{0x0F, 0xA0}, "0fa0", "0FA0"},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, "0123456789abcdef", "0123456789ABCDEF"},
      {{0xFF, 0x00, 0x7F, 0x80}, "ff007f80", "FF007F80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hexEncode(c.bytes, HexCase::Lower), c.lower);
    EXPECT_EQ(hexEncode(c.bytes, HexCase::Upper), c.upper);
  }
}

TEST(HexTest, AppendsAfterWhatIsThere) {
  std::string text = "%";
  const uint8_t byte = 0xE9;
  // The byte goes in as a one-element span, and the "%" already there must stay in front.
  appendHex(text, std::span(&byte, 1), HexCase::Upper);
  EXPECT_EQ(text, "%E9");
}

TEST(HexTest, ReadsDigitsInEitherCaseAndRefusesTheirNeighbours) {
  const std::pair<char, int> cases[] = {
      {'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
      // The characters next to the digit ranges, and bytes outside ASCII.
      {'/', -1}, {':', -1}, {'`', -1}, {'g', -1}, {'@', -1}, {'G', -1}, {'\0', -1}, {'\xFF', -1},
  };
  for (const auto& [digit, value] : cases) {
    // The cast to int makes a failure show the character's code, including for '\0' and '\xFF'.
    EXPECT_EQ(hexDigitValue(digit), value) << static_cast<int>(digit);
  }
}

// Every byte round-trips through its two digits.
TEST(HexTest, EveryByteReadsBackFromItsDigits) {
  for (int value = 0; value < 256; ++value) {
    const uint8_t byte = static_cast<uint8_t>(value);
    for (HexCase letterCase : {HexCase::Lower, HexCase::Upper}) {
      const std::string digits = hexEncode(std::span(&byte, 1), letterCase);
      ASSERT_EQ(digits.size(), 2u);
      // The first digit carries the high four bits: 0xE9 gives "e9", and 14 × 16 + 9 = 233.
      EXPECT_EQ(hexDigitValue(digits[0]) * 16 + hexDigitValue(digits[1]), value);
    }
  }
}

}  // namespace
}  // namespace foundation
