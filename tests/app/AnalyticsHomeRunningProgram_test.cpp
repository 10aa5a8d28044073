// What the running program's runs leave in one home's measurement data: a consent the
// Info.plist withdraws between two runs wipes what the first left, and runs killed at any
// moment of their start record the first open once.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analytics/engine/ZEDEzodurure.h"
#include "platform/foundation/PropertyList.h"
#include "tests/app/ProgramHome.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using testsupport::TallifyProcess;

// Printed once the library's enabling has finished (its start, consent and wipe included).
constexpr const char* kCollectionEnabledLine = "Analytics collection enabled";
// The library's first line, printed as its engine is made; the set-up is still to come.
constexpr const char* kLibraryStartedLine = "I-ACS023007";
// Printed when the program serves its pages; the library is started by then.
constexpr const char* kRunningLine = "Tallify is running at ";

class AnalyticsHomeRunningProgram : public testsupport::ProgramHomeTest {
 protected:
  // A copy of the shipped resources (nothing is sent with its service-info plist) whose
  // Info.plist grants or denies analytics storage by default.
  std::vector<std::string> resourcesWithAnalyticsStorage(bool allowed) {
    const fs::path copy = root_ / (allowed ? "resources-granted" : "resources-denied");
    EXPECT_TRUE(testsupport::copyShippedResources(copy));
    EXPECT_TRUE(testsupport::editPlistFile(copy / "Info.plist", [&](auto& info) {
      info["VORARE_ANALYTICS_DEFAULT_ALLOW_ANALYTICS_STORAGE"] = foundation::PlistValue(allowed);
    }));
    return {"TALLIFY_RESOURCES=" + copy.string()};
  }
  // Runs the program until its library is enabled, then stops it as a user does.
  void runUntilEnabled(const std::vector<std::string>& environment) {
    TallifyProcess program(home_, {}, environment);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForOutput(kCollectionEnabledLine)) << program.output();
    EXPECT_EQ(program.stop(), 0);
  }
  int64_t rawEventsNamed(const std::string& name) {
    return testsupport::measurementRows(home_, "raw_events WHERE name = '" + name + "'");
  }
};

// The first run stores events with analytics storage granted; the second run's Info.plist
// denies it: that start wipes what the first run left, once. Granted again, nothing goes.
TEST_F(AnalyticsHomeRunningProgram, AConsentWithdrawnBetweenRunsWipesTheEarlierData) {
  const struct {
    const char* name;
    bool secondRunAllows;
    int64_t seededLeft;
  } cases[] = {
      {"consent kept", true, 3},
      {"consent withdrawn", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_);
    // The first run: the library as the program runs it, with the shipped Info.plist
    // (analytics storage granted), logs three events and leaves its home.
    ASSERT_NO_FATAL_FAILURE(testsupport::seedHomeInProcess(home_, [] {
      for (int64_t n = 1; n <= 3; ++n) analytics::ZEDEzodurure::logEventWithName("seeded", {{"n", foundation::PlistValue(n)}});
    }));
    ASSERT_EQ(rawEventsNamed("seeded"), 3);

    ASSERT_NO_FATAL_FAILURE(runUntilEnabled(resourcesWithAnalyticsStorage(c.secondRunAllows)));
    EXPECT_EQ(rawEventsNamed("seeded"), c.seededLeft);
    const int64_t firstOpens = rawEventsNamed("_f");
    if (c.secondRunAllows) continue;
    // The wipe made a fresh install of the home: its first open is recorded anew.
    EXPECT_EQ(firstOpens, 1);

    // A third run with the same withdrawn consent wipes nothing more.
    const int64_t before = testsupport::measurementRows(home_, "raw_events");
    ASSERT_NO_FATAL_FAILURE(runUntilEnabled(resourcesWithAnalyticsStorage(false)));
    EXPECT_GE(testsupport::measurementRows(home_, "raw_events"), before);
    EXPECT_EQ(rawEventsNamed("_f"), 1);
  }
}

// Ten runs killed (SIGKILL) at different moments of their start, on one home, then a run
// that ends normally: the home holds one first open.
TEST_F(AnalyticsHomeRunningProgram, RunsKilledDuringTheirStartRecordOneFirstOpen) {
  // Where each run is killed: as soon as it was spawned, once the engine is made, once the
  // program serves its pages, once collection is enabled.
  const std::vector<const char*> killPoints = {nullptr, kLibraryStartedLine, kRunningLine, kCollectionEnabledLine};
  const auto environment = resourcesWithAnalyticsStorage(true);
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    const char* point = killPoints[static_cast<size_t>(run) % killPoints.size()];
    TallifyProcess program(home_, {}, environment);
    ASSERT_TRUE(program.started());
    if (point) {
      ASSERT_TRUE(program.waitForOutput(point)) << program.output();
    }
    program.killNow();
    EXPECT_LE(rawEventsNamed("_f"), 1) << "a killed run recorded a second first open";
  }
  ASSERT_NO_FATAL_FAILURE(runUntilEnabled(environment));
  EXPECT_EQ(rawEventsNamed("_f"), 1);
}

}  // namespace
}  // namespace tallify
