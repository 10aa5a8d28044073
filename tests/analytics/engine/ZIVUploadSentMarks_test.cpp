// Bundles the service accepted while their deletion fails, with a second process on the
// same database: no event is sent twice and none is lost, whatever that process does
// meanwhile and however long the deletion keeps failing.
//
// In one process on the manual clock: the first process is an uploader of its own on the
// engine (its own bundler, lock descriptor and marks), which a restart replaces; the
// engine's own uploader is the second process. The database refuses deletions (a busy or
// full database) only while the first process tries them.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZIVBundler.h"
#include "analytics/engine/ZIVUploader.h"
#include "tests/analytics/engine/UploadTestSupport.h"

namespace analytics::testing {
namespace {

enum class Failures { Once, Twice, UntilRestart };
// What the second process does between the first's failed deletion and its retry.
enum class Between { Uploads, UploadsThenBundles, SweepsThenBundles, Bundles };

struct SentMarkCase {
  Failures failures;
  Between between;
};

std::string caseName(const ::testing::TestParamInfo<SentMarkCase>& info) {
  static const char* const kFailures[] = {"Once", "Twice", "UntilRestart"};
  static const char* const kBetween[] = {"Uploads", "UploadsThenBundles", "SweepsThenBundles", "Bundles"};
  return std::string("DeletionFails") + kFailures[static_cast<int>(info.param.failures)] + "_OtherProcess" +
         kBetween[static_cast<int>(info.param.between)];
}

class SentMarksAcrossProcesses : public UploadEngineTest, public ::testing::WithParamInterface<SentMarkCase> {
 protected:
  // The first process, started anew.
  void startFirstProcess() {
    first.reset();
    firstBundler = std::make_unique<ZIVBundler>(*engine);
    first = std::make_shared<ZIVUploader>(*engine, *firstBundler);
  }
  // One upload attempt of `who` as its alarm would start it (a suspension that is over
  // ends first), then every queue and transfer settles; no alarm is left to fire by itself.
  void attempt(ZIVUploader& who) {
    onWorker([&] {
      engine->alarm()->cancel();
      who.updateSchedule();
      engine->alarm()->cancel();
      who.uploadData();
      return true;
    });
    dispatch::runUntilIdle();
    onWorker([&] {
      engine->alarm()->cancel();
      return true;
    });
  }
  void answerUploads(int status) { service->setDefault("POST", "/a", Answer(status)); }
  void refuseDeletions() {
    execute("CREATE TRIGGER refuse BEFORE DELETE ON queue BEGIN SELECT RAISE(FAIL, 'disk is full'); END"_sql);
  }
  void allowDeletions() { execute("DROP TRIGGER IF EXISTS refuse"_sql); }
  // The first process tries again once its suspension is over, while deletions fail.
  void firstRetriesAndFails() {
    refuseDeletions();
    clock_->advance(ZIVUploader::kSuspensionSeconds + 1);
    attempt(*first);
    allowDeletions();
  }

  std::unique_ptr<ZIVBundler> firstBundler;
  std::shared_ptr<ZIVUploader> first;
};

TEST_P(SentMarksAcrossProcesses, EveryEventIsAcceptedExactlyOnce) {
  const SentMarkCase& c = GetParam();
  useService();
  startWithFreshConfiguration();
  startFirstProcess();
  answerUploads(200);
  logNumbered(1, 2);
  refuseDeletions();
  attempt(*first);  // accepted; the deletion fails
  allowDeletions();
  ASSERT_EQ(linesWithCode(kZIVUnableDeleteUploadedBundles), 1u);
  ASSERT_EQ(queueCount(), 1);
  std::map<int64_t, int> expected = {{1, 1}, {2, 1}, {3, 1}, {4, 1}};

  logNumbered(3, 2);
  switch (c.between) {
    case Between::Uploads:
      attempt(*uploader());
      break;
    case Between::UploadsThenBundles:
      attempt(*uploader());
      logNumbered(5, 2);
      expected.insert({{5, 1}, {6, 1}});
      answerUploads(500);  // its bundle stays queued
      attempt(*uploader());
      break;
    case Between::SweepsThenBundles:
      // At its start: the accepted bundle counts as stale and goes (the lock is not taken).
      ASSERT_TRUE(onWorker([&] { return engine->database()->deleteStaleBundlesOlderThanMaxAge(0, nullptr); }));
      answerUploads(500);
      attempt(*uploader());
      break;
    case Between::Bundles:
      answerUploads(500);
      attempt(*uploader());
      break;
  }
  answerUploads(200);

  if (c.failures == Failures::Twice) firstRetriesAndFails();
  if (c.failures == Failures::UntilRestart) {
    firstRetriesAndFails();
    refuseDeletions();
    startFirstProcess();  // the process ends while the database still refuses
    allowDeletions();
  }

  // Both processes take turns until everything is sent.
  for (int round = 0; round < 4 && (queueCount() > 0 || rawCount() > 0); ++round) {
    clock_->advance(ZIVUploader::kSuspensionSeconds + 1);
    attempt(*first);
    attempt(*uploader());
  }
  EXPECT_EQ(acceptancesOnceAnswered(), expected);
  EXPECT_EQ(queueCount(), 0);
  EXPECT_EQ(rawCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SentMarksAcrossProcesses,
    ::testing::Values(SentMarkCase{Failures::Once, Between::Uploads},
                      SentMarkCase{Failures::Once, Between::UploadsThenBundles},
                      SentMarkCase{Failures::Once, Between::SweepsThenBundles},
                      SentMarkCase{Failures::Once, Between::Bundles},
                      SentMarkCase{Failures::Twice, Between::Uploads},
                      SentMarkCase{Failures::Twice, Between::UploadsThenBundles},
                      SentMarkCase{Failures::Twice, Between::SweepsThenBundles},
                      SentMarkCase{Failures::Twice, Between::Bundles},
                      SentMarkCase{Failures::UntilRestart, Between::Uploads},
                      SentMarkCase{Failures::UntilRestart, Between::UploadsThenBundles},
                      SentMarkCase{Failures::UntilRestart, Between::SweepsThenBundles},
                      SentMarkCase{Failures::UntilRestart, Between::Bundles}),
    caseName);

}  // namespace
}  // namespace analytics::testing
