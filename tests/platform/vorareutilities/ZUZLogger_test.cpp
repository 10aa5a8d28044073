/*
 * Checks the logger's level filter and its format handling through captured records and captured
 * standard error. Messages at or above the current level, or forced, are kept, and an out-of-range
 * level is ignored. A message is printed as a format with no arguments.
 */
#include "platform/vorareutilities/ZUZLogger.h"

#include <gtest/gtest.h>

#include "platform/console/Console.h"

namespace vorare {
namespace {

TEST(ZUZLoggerTest, PrintsWithinTheLevelOrWhenForced) {
  ZUZScopedLogCapture capture;
  EXPECT_EQ(ZUZGetLoggerLevel(), kZUZLoggerLevelNotice) << "the starting level";
  EXPECT_TRUE(ZUZIsLoggableLevel(kZUZLoggerLevelNotice));
  EXPECT_FALSE(ZUZIsLoggableLevel(kZUZLoggerLevelDebug));

  ZUZLogWarning("<Tag>", false, "I-ACS000001", "printed");
  ZUZLogDebug("<Tag>", false, "I-ACS000002", "dropped");
  // The true argument forces this debug line through although debug is below the notice level, and
  // the record keeps that flag.
  ZUZLogDebug("<Tag>", true, "I-ACS000003", "forced");
  ZUZSetLoggerLevel(kZUZLoggerLevelDebug);
  ZUZLogBasic(kZUZLoggerLevelDebug, "<Tag>", false, "I-ACS000004", "now printed");
  ZUZSetLoggerLevel(99);
  EXPECT_EQ(ZUZGetLoggerLevel(), kZUZLoggerLevelDebug) << "an out-of-range level is ignored";

  std::vector<ZUZLogRecord> expected = {
      {kZUZLoggerLevelWarning, "<Tag>", false, "I-ACS000001", "printed"},
      {kZUZLoggerLevelDebug, "<Tag>", true, "I-ACS000003", "forced"},
      {kZUZLoggerLevelDebug, "<Tag>", false, "I-ACS000004", "now printed"},
  };
  EXPECT_EQ(capture.records(), expected);
}

TEST(ZUZLoggerTest, TheFormatTakesNoArgumentsAndPrintsToStandardError) {
  console::ScopedCapture standardError(console::Channel::StandardError);
  ZUZLogError("<Tag>", false, "I-ACS041004",
              ZUZEscapeFormat("100% sure, %d %s %") + " and %% once");
  // The escaped part prints as written, while the unescaped %% appended after it collapses to one
  // %, so the message goes through format processing with no arguments supplied.
  EXPECT_EQ(standardError.text(), "<Tag>[I-ACS041004] 100% sure, %d %s % and % once\n");
}

}  // namespace
}  // namespace vorare
