/*
 * Checks that logging through a ZIVLogCode constant records the same entry as passing its level,
 * code and text as separate arguments. Each case runs a named call and a numbered call on two
 * fresh RecordingMonitors. It requires exactly one entry from each and compares their
 * descriptions. The cases cover zero to three contexts, a context list, atLevel overrides and
 * withText replacements.
 */
#include "analytics/config/ZIVLogCode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "analytics/config/ZIVMonitor.h"
#include "tests/analytics/config/ConfigTestSupport.h"

namespace analytics {
namespace {

using testing::RecordingMonitor;

// Level 4, code 23999 and this text are repeated literally in every numbered call below, so
// changing one side means changing both.
constexpr ZIVLogCode kLine{4, 23999, "A line. Name, count"};

// A named line logs exactly what the three numbers and the text logged before: same level,
// code, message and contexts, through every form a call site uses.
TEST(ZIVLogCodeTest, ANamedLineLogsWhatItsNumbersAndTextLogged) {
  struct Case {
    const char* name;
    std::function<void(ZIVMonitor&)> named;
    std::function<void(ZIVMonitor&)> numbered;
  };
  // Built outside the lambdas so that the numbered call can capture it by reference. It equals the
  // text that the named call builds as a temporary.
  const std::string built = "Built " + std::to_string(7);
  const std::vector<Case> cases = {
      {"no context", [](ZIVMonitor& m) { m.logWithLevel(kLine); },
       [](ZIVMonitor& m) { m.logWithLevel(4, 23999, "A line. Name, count"); }},
      {"one context", [](ZIVMonitor& m) { m.logWithLevel(kLine, "_s"); },
       [](ZIVMonitor& m) { m.logWithLevel(4, 23999, "A line. Name, count", "_s"); }},
      {"two contexts", [](ZIVMonitor& m) { m.logWithLevel(kLine, "_s", 12345); },
       [](ZIVMonitor& m) { m.logWithLevel(4, 23999, "A line. Name, count", "_s", 12345); }},
      {"three contexts", [](ZIVMonitor& m) { m.logWithLevel(kLine, "_s", 1, -250); },
       [](ZIVMonitor& m) { m.logWithLevel(4, 23999, "A line. Name, count", "_s", 1, -250); }},
      {"a list of contexts", [](ZIVMonitor& m) { m.logWithLevel(kLine, std::vector<ZIVLogContext>{"a", 2}); },
       [](ZIVMonitor& m) { m.logWithLevel(4, 23999, "A line. Name, count", std::vector<ZIVLogContext>{"a", 2}); }},
      {"its own level", [](ZIVMonitor& m) { m.logWithLevel(kLine.atLevel(0), "_s"); },
       [](ZIVMonitor& m) { m.logWithLevel(0, 23999, "A line. Name, count", "_s"); }},
      // The built text is a temporary: it must live until the monitor has copied it.
      {"a text built at the call", [](ZIVMonitor& m) { m.logWithLevel(kLine.withText("Built " + std::to_string(7)), 3); },
       [&built](ZIVMonitor& m) { m.logWithLevel(4, 23999, built, 3); }},
      {"a literal text of its own", [](ZIVMonitor& m) { m.logWithLevel(kLine.atLevel(1).withText("Other")); },
       [](ZIVMonitor& m) { m.logWithLevel(1, 23999, "Other"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto named = RecordingMonitor::create();
    auto numbered = RecordingMonitor::create();
    c.named(*named);
    c.numbered(*numbered);
    // ASSERT stops a case that logged nothing or logged twice before entries()[0] is indexed.
    ASSERT_EQ(named->entries().size(), 1u);
    ASSERT_EQ(numbered->entries().size(), 1u);
    EXPECT_EQ(RecordingMonitor::describe(named->entries()[0]), RecordingMonitor::describe(numbered->entries()[0]));
  }
}

}  // namespace
}  // namespace analytics
