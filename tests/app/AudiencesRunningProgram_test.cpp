// The running program's audiences: events stored in a home by the library in this
// process, then `tallify` on that home against the loopback measurement service, whose
// configuration holds an audience on those events; stopped with SIGTERM, its way out
// uploads a bundle carrying the audience's result.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/engine/ZEDEzodurure.h"
#include "platform/foundation/PropertyList.h"
#include "tests/analytics/engine/MeasurementService.h"
#include "tests/app/ProgramHome.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

using analytics::testing::Answer;
using analytics::testing::MeasurementService;
namespace wire = analytics::testing::wire;

// Printed once the library's enabling has finished, its life-cycle observers included: from
// then on the program's way out uploads.
constexpr const char* kAudienceProgramEnabledLine = "Analytics collection enabled";

using testsupport::TallifyProcess;

class AudiencesRunningProgram : public testsupport::ProgramHomeTest {
 protected:
  void SetUp() override {
    ProgramHomeTest::SetUp();
    // Two "checkout" events.
    ASSERT_NO_FATAL_FAILURE(testsupport::seedHomeInProcess(home_, [] {
      for (int64_t n = 1; n <= 2; ++n) {
        analytics::ZEDEzodurure::logEventWithName("checkout", {{"n", foundation::PlistValue(n)}});
      }
    }));
  }
};

// The configuration's audience (one event filter on "checkout") is evaluated while the
// stored events are bundled on the way out, and the uploaded bundle carries its answer.
TEST_F(AudiencesRunningProgram, TheShutdownsBundleCarriesTheAudiencesResult) {
  MeasurementService service;
  auto resources = testsupport::resourcesForService(root_ / "resources", service.baseURL(), service.caFile());
  ASSERT_TRUE(resources);
  const std::string appID = resources->appID;
  ASSERT_FALSE(appID.empty());
  auto config = wire::configMessage(appID).add(
      6, wire::Message("Audience").add(1, int64_t{7}).add(3, wire::Message("EventFilter").add(1, int64_t{0}).add(2, "checkout")));
  service.setDefault("GET", MeasurementService::configPath(appID), Answer(200, {}, wire::encode(config)));
  {
    TallifyProcess program(home_, {}, resources->environment);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForOutput(kAudienceProgramEnabledLine)) << program.output();
    ASSERT_TRUE(program.showPage()) << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
  }
  EXPECT_TRUE(service.waitUntilConnectionsEnded());
  std::vector<int64_t> audiences;
  std::vector<std::vector<uint64_t>> results;
  for (const auto& upload : service.uploads()) {
    if (!upload.batch) continue;
    for (const auto* bundle : upload.batch->messages(1)) {
      for (const auto* leaf : bundle->messages(29)) {
        audiences.push_back(leaf->integer(1).value_or(-1));
        results.push_back(leaf->message(2) ? leaf->message(2)->varints(2) : std::vector<uint64_t>{});
      }
    }
  }
  ASSERT_FALSE(audiences.empty()) << "no bundle carried an audience result";
  EXPECT_EQ(audiences.front(), 7);
  EXPECT_EQ(results.front(), std::vector<uint64_t>{1});  // filter 0 said YES
}

}  // namespace
}  // namespace tallify
