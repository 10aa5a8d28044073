#include "analytics/engine/ZIVUploadLock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TemporaryAppHome.h"

namespace analytics {
namespace {

class ZIVUploadLockTest : public ::testing::Test {
 protected:
  // Takes `lock` on the database; the marks read from the file in `read`.
  ZIVUploadLock::Result take(ZIVUploadLock& lock, std::vector<int64_t>* read = nullptr) {
    std::vector<int64_t> ignored;
    return lock.take(database, read ? read : &ignored, &error);
  }

  std::string fileText() const {
    std::ifstream in(database + ZIVUploadLock::kFileSuffix);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  testsupport::ScopedTemporaryAppHome home;
  foundation::Error error;
  const std::string database = (home.root() / "measurement.sql").string();
};

// Two holders of one database's lock, as two processes would be: the flock of a second
// open file is refused while the first is held, even within one process.
TEST_F(ZIVUploadLockTest, OneHolderAtATimeAndMarksPassToTheNext) {
  ZIVUploadLock first;
  std::vector<int64_t> read;
  ASSERT_EQ(take(first, &read), ZIVUploadLock::Result::Taken);
  EXPECT_TRUE(read.empty());
  EXPECT_EQ(take(first), ZIVUploadLock::Result::Taken);  // held already

  {
    ZIVUploadLock second;
    EXPECT_EQ(take(second), ZIVUploadLock::Result::HeldByAnother);
    EXPECT_FALSE(second.isHeld());
  }

  // A holder with marks keeps the lock; its marks reach the file for the next holder.
  first.addSent({7, 3});
  ASSERT_TRUE(first.writeMarks());
  EXPECT_EQ(fileText(), "7 3 ");
  first.release();
  EXPECT_TRUE(first.isHeld());
  first.clearSent();  // the file held marks: it is emptied with them
  EXPECT_EQ(fileText(), "");
  first.release();
  EXPECT_FALSE(first.isHeld());
}

TEST_F(ZIVUploadLockTest, MarksLeftInTheFileAreReadByTheNextHolderAndAdoptedOnce) {
  {
    ZIVUploadLock leaving;
    ASSERT_EQ(take(leaving), ZIVUploadLock::Result::Taken);
    leaving.addSent({4, 5});
    ASSERT_TRUE(leaving.writeMarks());
  }  // as at a process's end: the lock goes, the marks stay

  ZIVUploadLock next;
  std::vector<int64_t> read;
  ASSERT_EQ(take(next, &read), ZIVUploadLock::Result::Taken);
  EXPECT_EQ(read, (std::vector<int64_t>{4, 5}));
  next.addSent({5});
  next.adoptMarks(read);
  EXPECT_EQ(next.sentBundleIDs(), (std::vector<int64_t>{5, 4}));
  next.release();
  EXPECT_TRUE(next.isHeld());  // marks remain
  next.clearSent();
  EXPECT_EQ(fileText(), "");
  next.release();
  EXPECT_FALSE(next.isHeld());
}

TEST_F(ZIVUploadLockTest, ALockFileThatCannotBeOpenedIsUnavailableWithTheReason) {
  ZIVUploadLock lock;
  std::vector<int64_t> read;
  const std::string missing = (home.root() / "no-such-folder" / "measurement.sql").string();
  EXPECT_EQ(lock.take(missing, &read, &error), ZIVUploadLock::Result::Unavailable);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_FALSE(lock.isHeld());
  EXPECT_FALSE(lock.writeMarks());
}

}  // namespace
}  // namespace analytics
