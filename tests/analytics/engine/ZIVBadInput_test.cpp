/*
 * Drives bad event names, parameter values and user-property values through the public interface
 * and checks that each call leaves either the stored event or an "_err" event that describes the
 * problem. Events are read back through the fixture's stored() list. The monitor is cleared before
 * each event case, so a case's expected log line can only come from that one call.
 */
#include <gtest/gtest.h>

#include "analytics/config/ZIVLogCodes.h"
#include "tests/analytics/engine/EngineEventTestSupport.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::EngineEventTest;

// The explicit length of 3 keeps the embedded NUL. Built from the literal alone, the string would
// stop at the NUL and hold only "a".
const std::string kNul("a\0b", 3);
// 10,000 characters. The cases expect this length to come back as "_el" = "10000" in the error
// event.
const std::string kLong(10000, 'x');

// Bad input through the public interface never disappears silently: each call ends in the
// stored event, or in a stored error event saying what was wrong.
class ZIVBadInputTest : public EngineEventTest {};

TEST_F(ZIVBadInputTest, EveryCallEndsInTheStoredEventOrAStoredErrorEvent) {
  startEngine();
  struct Case {
    const char* what;
    std::string name;
    std::string value;
    std::string storedName;
    std::vector<std::pair<std::string, std::string>> parameters;  // "(none)": absent
    int64_t line = 0;                                             // a monitor line that says why
  } cases[] = {
      {"a value with quotes", "share", "it's \"quoted\"", "share", {{"text", "it's \"quoted\""}}},
      {"a value with a NUL", "share", kNul, "share", {{"text", kNul}}},
      {"a value of invalid UTF-8", "share", "\xFF\xFE", "share", {{"text", "(none)"}}, kZIVFieldInvalid.code},
      {"a value of 10,000 characters", "share", kLong, "share",
       {{"text", "(none)"}, {"_err", "4"}, {"_ev", "text"}, {"_el", "10000"}}},
      {"a name with a quote", "it's", "v", "_err", {{"_err", "2"}, {"_ev", "it's"}, {"_el", "(none)"}}},
      {"a name of 10,000 characters", kLong, "v", "_err",
       {{"_err", "2"}, {"_ev", std::string(40, 'x') + "..."}, {"_el", "10000"}}},
      {"a name of invalid UTF-8", "ab\xFF" "cd", "v", "_err", {{"_err", "2"}, {"_ev", "ab\xEF\xBF\xBD" "cd"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Stored events pile up across cases, so each case counts from its own baseline and expects
    // exactly one new event.
    const size_t before = stored().size();
    // Clearing here means that the messagesWithCode check below sees only the lines this call
    // produced.
    monitor_->clear();
    logEvent(c.name, {{"text", PlistValue(c.value)}});
    auto events = stored();
    // ASSERT, not EXPECT: with no new event, or with two, events.back() would be some other event,
    // and every later check in the case would be meaningless.
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().name(), c.storedName);
    for (const auto& [parameter, text] : c.parameters) EXPECT_EQ(events.back().parameter(parameter), text) << parameter;
    // A line of zero means no monitor line is expected. Only the invalid UTF-8 value case sets
    // one.
    if (c.line) {
      EXPECT_FALSE(messagesWithCode(c.line).empty());
    }
  }
}

TEST_F(ZIVBadInputTest, UserPropertyValuesAreStoredByteForByteOrRefusedWithAnErrorEvent) {
  startEngine();
  // Both the quoted value and the value with a NUL must come back byte for byte under the same
  // name "trip". The second write replaces the first.
  for (const std::string& value : {std::string("it's \"quoted\""), kNul}) {
    ZEDEzodurure::setUserPropertyString(PlistValue(value), "trip");
    // Lets the queued property write finish before the worker-queue read.
    dispatch::runUntilIdle();
    auto stored = onWorker([&] { return engine->userAttributeWithNameOnWorkerQueue("trip"); });
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->value()->stringValue(), value);
  }
  ZEDEzodurure::setUserPropertyString(PlistValue(kLong), "notes");
  dispatch::runUntilIdle();
  // The 10,000-character value is refused, so "notes" has no attribute.
  EXPECT_FALSE(onWorker([&] { return engine->userAttributeWithNameOnWorkerQueue("notes"); }));
  auto events = stored();
  // Exactly one event in total. This holds only if startEngine and the two accepted property
  // writes stored no event of their own.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name(), "_err");
  EXPECT_EQ(events[0].parameter("_err"), "7");
  EXPECT_EQ(events[0].parameter("_el"), "10000");
}

}  // namespace
}  // namespace analytics
