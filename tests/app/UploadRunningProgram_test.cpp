// The running program's upload: events stored in a home by the library in this process,
// then `tallify` on that home against the loopback measurement service (its address in a
// copy of the resources, its authority through the loopback-only test variable), and with
// the shipped service-info plist.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analytics/engine/ZEDEzodurure.h"
#include "platform/foundation/PropertyList.h"
#include "tests/analytics/engine/MeasurementService.h"
#include "tests/app/ProgramHome.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

using analytics::testing::MeasurementService;
namespace fs = std::filesystem;

constexpr int64_t kSeededUploadEvents = 3;
// Printed once the library's enabling has finished, its life-cycle observers included: from
// then on going to the background uploads.
constexpr const char* kCollectionEnabledLine = "Analytics collection enabled";
// The library's first line ("Analytics v.... started"), printed as its engine is made, with
// the stop signals already handled and the set-up still to come on the engine's queue.
constexpr const char* kLibraryStartedLine = "I-ACS023007";
// Printed when the shutdown had to leave queued work behind.
constexpr const char* kWorkLeftLine = "background work left unfinished";

// The seeded events still stored; the library's own events (first open, sessions) are
// stored beside them.
int64_t seededRawEvents(const fs::path& home) {
  return testsupport::measurementRows(home, "raw_events WHERE name = 'seeded'");
}

using testsupport::TallifyProcess;

class UploadRunningProgram : public testsupport::ProgramHomeTest {
 protected:
  void SetUp() override {
    ProgramHomeTest::SetUp();
    // Events "seeded" with "n" 1..kSeededUploadEvents.
    ASSERT_NO_FATAL_FAILURE(testsupport::seedHomeInProcess(home_, [] {
      for (int64_t n = 1; n <= kSeededUploadEvents; ++n) {
        analytics::ZEDEzodurure::logEventWithName("seeded", {{"n", foundation::PlistValue(n)}});
      }
    }));
    ASSERT_EQ(seededRawEvents(home_), kSeededUploadEvents);
  }

  // The environment that points the program at `service` through a resources copy.
  std::vector<std::string> serviceEnvironment(const MeasurementService& service) {
    auto resources = testsupport::resourcesForService(root_ / "resources", service.baseURL(), service.caFile());
    EXPECT_TRUE(resources);
    return resources ? resources->environment : std::vector<std::string>{};
  }
  static std::map<int64_t, int> allOnce() {
    std::map<int64_t, int> once;
    for (int64_t n = 1; n <= kSeededUploadEvents; ++n) once[n] = 1;
    return once;
  }
  // Starts the program against `service`, waits until its library is enabled, shows it a
  // page and stops it: the way out fetches the configuration and uploads everything stored.
  void runUntilEnabledThenStop(const MeasurementService& service) {
    TallifyProcess program(home_, {}, serviceEnvironment(service));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForOutput(kCollectionEnabledLine)) << program.output();
    ASSERT_TRUE(program.showPage()) << program.output();
    EXPECT_EQ(program.stop(), 0);
    EXPECT_EQ(program.output().find(kWorkLeftLine), std::string::npos) << program.output();
    // An acceptance is counted once the answer is written, which the program may not wait for.
    EXPECT_TRUE(service.waitUntilConnectionsEnded());
  }
};

// Going to the background (the shutdown) fetches the configuration and uploads the stored
// events before the program exits normally, with nothing left queued.
TEST_F(UploadRunningProgram, TheShutdownFetchesTheConfigurationAndUploadsTheStoredEvents) {
  MeasurementService service;
  runUntilEnabledThenStop(service);
  std::vector<std::string> route;
  for (const auto& request : service.requests()) {
    if (request.path != "/sdk-exp") route.push_back(request.method + " " + request.path);
  }
  ASSERT_GE(route.size(), 2u);
  EXPECT_EQ(route[0].rfind("GET /config/app/", 0), 0u) << route[0];
  EXPECT_EQ(route.back(), "POST /a");
  EXPECT_EQ(service.acceptances(), allOnce());
  EXPECT_EQ(testsupport::measurementRows(home_, "queue"), 0);
  EXPECT_EQ(testsupport::measurementRows(home_, "raw_events"), 0);
}

// A stop that comes while the library is still being set up (its life-cycle observers come
// last) loses nothing: what is stored is uploaded on the way out or stays for the next
// start, which uploads it, each event once.
TEST_F(UploadRunningProgram, AStopDuringTheStartKeepsTheStoredEventsForTheNextStart) {
  MeasurementService service;
  {
    TallifyProcess program(home_, {}, serviceEnvironment(service));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForOutput(kLibraryStartedLine)) << program.output();
    EXPECT_EQ(program.stop(), 0);
    EXPECT_EQ(program.output().find(kWorkLeftLine), std::string::npos) << program.output();
  }
  EXPECT_TRUE(service.waitUntilConnectionsEnded());
  const auto accepted = service.acceptances();
  if (accepted.empty()) {
    EXPECT_EQ(seededRawEvents(home_), kSeededUploadEvents);
  } else {
    EXPECT_EQ(accepted, allOnce());
  }
  runUntilEnabledThenStop(service);
  EXPECT_EQ(service.acceptances(), allOnce());
  EXPECT_EQ(testsupport::measurementRows(home_, "queue"), 0);
  EXPECT_EQ(testsupport::measurementRows(home_, "raw_events"), 0);
}

// In debug mode the upload comes about a second after the start, without a signal.
TEST_F(UploadRunningProgram, DebugModeUploadsWithoutASignal) {
  MeasurementService service;
  TallifyProcess program(home_, {"-ZEDEzodurureDebugEnabled"}, serviceEnvironment(service));
  ASSERT_TRUE(program.started());
  EXPECT_TRUE(service.waitForAcceptances([](const std::map<int64_t, int>& accepted) {
    return accepted.size() == static_cast<size_t>(kSeededUploadEvents);
  }));
  EXPECT_EQ(program.stop(), 0);
  EXPECT_TRUE(service.waitUntilConnectionsEnded());
  EXPECT_EQ(service.acceptances(), allOnce());
}

// With the shipped plist nothing leaves the machine, and the events stay stored.
TEST_F(UploadRunningProgram, WithTheShippedPlistNothingIsSent) {
  MeasurementService service;
  TallifyProcess program(home_, {}, {"TALLIFY_MEASUREMENT_TEST_CA_FILE=" + service.caFile()});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.waitForOutput(kCollectionEnabledLine)) << program.output();
  // Shown a page, its stop goes to the background, where it would upload the stored events.
  ASSERT_TRUE(program.showPage()) << program.output();
  EXPECT_EQ(program.stop(), 0);
  // A request is recorded only once its body is read: nothing is missed that is still coming.
  EXPECT_TRUE(service.waitUntilConnectionsEnded());
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(seededRawEvents(home_), kSeededUploadEvents);
}

}  // namespace
}  // namespace tallify
