/*
 * Checks the file-fact helpers on a one-byte file and on a path that does not exist, which must
 * fail every helper and report ENOENT, and checks that a file with only owner read permission is
 * not writable for a user other than root.
 */
#include "platform/vorareutilities/ZUZFileFacts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/TemporaryAppHome.h"

namespace vorare {
namespace {

TEST(ZUZFileFactsTest, AnswersForAPlainFileAndAMissingOne) {
  testsupport::ScopedTemporaryAppHome home;
  auto file = home.root() / "plain.bin";
  // The temporary stream is closed at the end of the statement, so the byte is on disk before the
  // helpers look.
  std::ofstream(file) << "x";

  foundation::Error error;
  auto immutable = zuz_isImmutable(file, &error);
  ASSERT_TRUE(immutable) << error.localizedDescription;
  EXPECT_FALSE(*immutable);
  EXPECT_TRUE(zuz_clearImmutable(file));
  EXPECT_TRUE(zuz_isWritable(file));
  auto free = zuz_freeBytes(file);
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);

  auto missing = home.root() / "missing.bin";
  EXPECT_FALSE(zuz_isImmutable(missing, &error));
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_FALSE(zuz_clearImmutable(missing));
  EXPECT_FALSE(zuz_isWritable(missing));
  EXPECT_FALSE(zuz_freeBytes(missing));
}

TEST(ZUZFileFactsTest, AReadOnlyFileIsNotWritableForAnOrdinaryUser) {
  // Permission bits do not stop root, so the expectation would not hold there.
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  testsupport::ScopedTemporaryAppHome home;
  auto file = home.root() / "locked.bin";
  std::ofstream(file) << "x";
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  EXPECT_FALSE(zuz_isWritable(file));
}

}  // namespace
}  // namespace vorare
