/*
 * Tests the RandomSource interface through its system-backed and seeded implementations, and the
 * current source that randomUniform draws from. ScopedRandomSource replaces that current source
 * for the length of a scope. Two seeded sources with the same seed give equal bytes and draws,
 * which is what makes randomUniform repeat under a scoped seeded source. SecRandomCopyBytes and
 * the random UUID string are checked as well.
 */
#include "platform/security/RandomSource.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/security/UUID.h"

namespace security {
namespace {

TEST(RandomSourceTest, UniformStaysInRangeAndCoversIt) {
  for (auto source : {std::shared_ptr<RandomSource>(std::make_shared<SystemRandomSource>()),
                      std::shared_ptr<RandomSource>(std::make_shared<SeededRandomSource>(7))}) {
    // Bounds 0 and 1 both answer 0, so an empty range gives 0 rather than a failure.
    EXPECT_EQ(source->uniform(0), 0u);
    EXPECT_EQ(source->uniform(1), 0u);
    std::set<uint32_t> seen;
    // With 200 draws over 5 values, the chance that a fair source never draws a given value is
    // (4/5)^200, about 4e-20, so the coverage check does not flake.
    for (int i = 0; i < 200; ++i) {
      uint32_t draw = source->uniform(5);
      ASSERT_LT(draw, 5u);
      seen.insert(draw);
    }
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_LT(source->uniform(86400000), 86400000u);
  }
}

TEST(RandomSourceTest, SeededSourcesRepeatAndTheCurrentOneIsReplaceable) {
  SeededRandomSource a(42), b(42);
  uint8_t bytesA[13], bytesB[13];
  ASSERT_TRUE(a.fillBytes(bytesA));
  ASSERT_TRUE(b.fillBytes(bytesB));
  EXPECT_EQ(std::vector<uint8_t>(bytesA, bytesA + 13), std::vector<uint8_t>(bytesB, bytesB + 13));
  EXPECT_EQ(a.uniform(1000), b.uniform(1000));

  uint32_t first, second;
  {
    // Each scope installs a fresh source seeded with 9, so both draws start from the same state
    // and must be equal.
    ScopedRandomSource scoped(std::make_shared<SeededRandomSource>(9));
    first = randomUniform(1u << 31);
  }
  {
    ScopedRandomSource scoped(std::make_shared<SeededRandomSource>(9));
    second = randomUniform(1u << 31);
  }
  EXPECT_EQ(first, second);
  uint8_t system[16] = {};
  EXPECT_EQ(SecRandomCopyBytes(sizeof system, system), errSecSuccess);
}

// The form XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX, upper-case hexadecimal, Y one of 8 9 A B.
bool isVersion4UUID(const std::string& uuid) {
  // Index 14 is the first character of the third group (8+1+4+1) and holds the version. Index 19
  // is the first character of the fourth group (14+4+1) and holds the variant.
  if (uuid.size() != 36 || uuid[14] != '4' ||
      std::string("89AB").find(uuid[19]) == std::string::npos) {
    return false;
  }
  for (size_t i = 0; i < uuid.size(); ++i) {
    // Dashes at 8, 13, 18 and 23 split the 36 characters into groups of 8-4-4-4-12.
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    bool hexDigit = (uuid[i] >= '0' && uuid[i] <= '9') || (uuid[i] >= 'A' && uuid[i] <= 'F');
    if (dash ? uuid[i] != '-' : !hexDigit) return false;
  }
  return true;
}

TEST(UUIDTest, IsAnUpperCaseVersion4UUID) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::string uuid = randomUUIDString();
    EXPECT_TRUE(isVersion4UUID(uuid)) << uuid;
    seen.insert(uuid);
  }
  // Twenty distinct strings show the generator is not repeating a value.
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace security
