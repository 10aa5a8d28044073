/*
 * Checks that the crash-report store keeps only its last kKept errors, dropping the oldest, and
 * writes each recorded error with its user-info pairs to standard error.
 */
#include "platform/crashreports/RAVCrashReports.h"

#include <gtest/gtest.h>

#include "platform/console/Console.h"

namespace crashreports {
namespace {

TEST(RAVCrashReportsTest, KeepsTheLastErrorsAndWritesEachToStandardError) {
  auto& reports = RAVCrashReports::crashReports();
  // The store is process-wide, so clearing it first keeps other tests' errors out of the count.
  reports.clear();
  console::ScopedCapture capture(console::Channel::StandardError);
  for (size_t i = 0; i < RAVCrashReports::kKept + 2; ++i) {
    reports.recordError(foundation::Error{"Domain", static_cast<int64_t>(i), "", {{"indexPath", "section:0, row:5"}}});
  }
  auto kept = reports.recordedErrors();
  ASSERT_EQ(kept.size(), RAVCrashReports::kKept);
  // The codes run from 0 to kKept+1, so the two oldest, 0 and 1, are dropped.
  EXPECT_EQ(kept.front().code, 2);
  EXPECT_EQ(kept.back().code, static_cast<int64_t>(RAVCrashReports::kKept + 1));
  EXPECT_NE(capture.text().find("Domain"), std::string::npos);
  EXPECT_NE(capture.text().find("indexPath = section:0, row:5"), std::string::npos);
  reports.clear();
}

}  // namespace
}  // namespace crashreports
