// The running program's audiences: events stored in a home by the library in this
// process, then `tallify` on that home against the loopback measurement service, whose
// configuration holds an audience on those events; stopped with SIGTERM, its way out
// uploads a bundle carrying the audience's result.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analytics/config/ZIVConsentSettingsUtil.h"
#include "analytics/engine/LoadLibrary.h"
#include "analytics/engine/ZEDEzodurure.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "app/AppDelegate.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/hostframework/RAVApp.h"
#include "platform/ratingprompt/Appirater.h"
#include "tests/analytics/engine/MeasurementService.h"
#include "tests/app/TallifyProcess.h"
#include "tests/support/TestEnvironment.h"

namespace tallify {
namespace {

using analytics::testing::Answer;
using analytics::testing::MeasurementService;
namespace wire = analytics::testing::wire;
namespace fs = std::filesystem;

// Printed once the library's enabling has finished, its life-cycle observers included: from
// then on the program's way out uploads.
constexpr const char* kAudienceProgramEnabledLine = "Analytics collection enabled";

using testsupport::TallifyProcess;

class AudiencesRunningProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tallify-audiences-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    home_ = root_ / "home";
    seedEvents();
  }
  void TearDown() override { fs::remove_all(root_); }

  // Two "checkout" events stored by the library as the program runs it, with the shipped
  // resources (nothing is sent) at the time of now; the home is left as the program leaves
  // it at its exit.
  void seedEvents() {
    // A fresh process has no consent yet: its start settles it and writes it to the
    // library's preferences, which the program then finds.
    analytics::ZIVConsentSettingsUtil::resetForTesting();
    testsupport::ScopedTestEnvironment env;
    const double realNow = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    env.clock->advance(realNow - env.clock->now().timeIntervalSince1970());
    auto delegate = std::make_shared<AppDelegate>();
    AppDelegate::setShared(delegate);
    hostframework::RAVApp::reset();
    analytics::loadLibrary();
    analytics::registerWithHostFramework();
    ASSERT_TRUE(env.application->launch({}));
    dispatch::runUntilIdle();
    for (int64_t n = 1; n <= 2; ++n) {
      analytics::ZEDEzodurure::logEventWithName("checkout", {{"n", foundation::PlistValue(n)}});
    }
    dispatch::runUntilIdle();
    ASSERT_TRUE(analytics::ZIVAnalytics::userDefaults().synchronize());
    ASSERT_TRUE(foundation::UserDefaults::standard().synchronize());
    analytics::ZIVAnalytics::resetForTesting();
    analytics::ZIVMeasurement::resetSharedInstanceForTesting();
    AppDelegate::setShared(nullptr);
    hostframework::RAVApp::reset();
    ratingprompt::Appirater::reset();
    dispatch::runUntilIdle();
    fs::copy(env.home.root(), home_, fs::copy_options::recursive);
  }

  // A copy of the shipped resources whose service-info plist names `baseURL`; `appID`
  // receives the plist's app ID.
  fs::path resourcesWithService(const std::string& baseURL, std::string* appID) {
    const char* source = std::getenv("TALLIFY_SOURCE_DIR");
    const fs::path copy = root_ / "resources";
    fs::copy(fs::path(source ? source : ".") / "resources", copy, fs::copy_options::recursive);
    const fs::path plistFile = copy / "VorareService-Info.plist";
    auto bytes = foundation::FileManager::contentsAtPath(plistFile.string());
    EXPECT_TRUE(bytes);
    auto plist = bytes ? foundation::PropertyListSerialization::propertyListWithData(*bytes) : std::nullopt;
    EXPECT_TRUE(plist && plist->asDictionary());
    if (!plist || !plist->asDictionary()) return copy;
    auto dictionary = *plist->asDictionary();
    const auto* id = dictionary["VORARE_APP_ID"].asString();
    *appID = id ? *id : "";
    dictionary["MEASUREMENT_SERVICE_URL"] = foundation::PlistValue(baseURL);
    auto written = foundation::PropertyListSerialization::dataWithPropertyList(foundation::PlistValue(dictionary),
                                                                               foundation::PropertyListFormat::XML);
    EXPECT_TRUE(written && foundation::FileManager::writeAtomically(*written, plistFile));
    return copy;
  }

  fs::path root_;
  fs::path home_;
};

// The configuration's audience (one event filter on "checkout") is evaluated while the
// stored events are bundled on the way out, and the uploaded bundle carries its answer.
TEST_F(AudiencesRunningProgram, TheShutdownsBundleCarriesTheAudiencesResult) {
  MeasurementService service;
  std::string appID;
  const fs::path resources = resourcesWithService(service.baseURL(), &appID);
  ASSERT_FALSE(appID.empty());
  auto config = wire::configMessage(appID).add(
      6, wire::Message("Audience").add(1, int64_t{7}).add(3, wire::Message("EventFilter").add(1, int64_t{0}).add(2, "checkout")));
  service.setDefault("GET", MeasurementService::configPath(appID), Answer(200, {}, wire::encode(config)));
  {
    TallifyProcess program(home_, {},
                           {"TALLIFY_RESOURCES=" + resources.string(),
                            "TALLIFY_MEASUREMENT_TEST_CA_FILE=" + service.caFile()});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForOutput(kAudienceProgramEnabledLine)) << program.output();
    ASSERT_TRUE(program.showPage()) << program.output();
    EXPECT_EQ(program.stop(), 0) << program.output();
  }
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
