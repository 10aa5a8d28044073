/*
 * Tests RAVApp's static registry. SetUp and TearDown reset it, and TearDown also resets the main
 * bundle, so no test sees another's state. The first test checks that components registered before
 * configure start once each, in registration order, and already see the app as configured. It also
 * checks that a component registered after configure starts at once and that a repeated library
 * name keeps its first version. The second test points the main bundle at a missing path and
 * expects configure to succeed with default options and a warning.
 */
#include "platform/hostframework/RAVApp.h"

#include <gtest/gtest.h>

#include "platform/console/Console.h"
#include "platform/foundation/Bundle.h"

namespace hostframework {
namespace {

class RAVAppTest : public ::testing::Test {
 protected:
  void SetUp() override { RAVApp::reset(); }
  void TearDown() override {
    RAVApp::reset();
    foundation::Bundle::setMain(std::nullopt);
  }
};

TEST_F(RAVAppTest, ConfigureStartsEveryComponentOnceInOrder) {
  std::vector<std::string> log;
  RAVApp::registerInternalLibrary("vova-zuruvader", "7.3.0");
  // The same library name again is ignored; registeredLibraries still lists 7.3.0.
  RAVApp::registerInternalLibrary("vova-zuruvader", "9.9.9");
  RAVApp::registerComponent("first", [&](const RAVApp& app) {
    // This component sees isDefaultAppConfigured as true, so the app counts as configured before
    // components start.
    log.push_back("first " + app.options().vorareAppID + (RAVApp::isDefaultAppConfigured() ? " configured" : ""));
  });
  RAVApp::registerComponent("second", [&](const RAVApp&) { log.push_back("second"); });
  EXPECT_FALSE(RAVApp::isDefaultAppConfigured());
  EXPECT_TRUE(log.empty()) << "nothing starts before configure";

  RAVApp::configure();
  ASSERT_TRUE(RAVApp::defaultApp());
  EXPECT_EQ(RAVApp::defaultApp()->name(), RAVApp::kDefaultAppName);
  EXPECT_EQ(RAVApp::defaultApp()->options().vorareAppID, "tallify-app-0001") << "read from the bundle";
  EXPECT_EQ(log, (std::vector<std::string>{"first tallify-app-0001 configured", "second"}));

  RAVApp::configure();
  // configureCallCount counts both calls, even though the second starts nothing.
  EXPECT_EQ(RAVApp::configureCallCount(), 2);
  EXPECT_EQ(log.size(), 2u) << "a second configure starts nothing again";

  RAVApp::registerComponent("late", [&](const RAVApp&) { log.push_back("late"); });
  EXPECT_EQ(log.back(), "late") << "started at once once configured";
  EXPECT_EQ(RAVApp::startedComponents(), (std::vector<std::string>{"first", "second", "late"}));
  EXPECT_EQ(RAVApp::registeredLibraries(),
            (std::vector<std::pair<std::string, std::string>>{{"vova-zuruvader", "7.3.0"}}));
}

TEST_F(RAVAppTest, AMissingOptionsFileStillConfiguresWithAWarning) {
  foundation::Bundle::setMain(foundation::Bundle("/nonexistent-bundle"));
  console::ScopedCapture errors(console::Channel::StandardError);
  RAVApp::configure();
  EXPECT_TRUE(RAVApp::isDefaultAppConfigured());
  // Without the options file the app ID is empty and analytics collection stays enabled.
  EXPECT_EQ(RAVApp::defaultApp()->options().vorareAppID, "");
  EXPECT_TRUE(RAVApp::defaultApp()->options().isAnalyticsCollectionEnabled);
  EXPECT_NE(errors.text().find("VorareService-Info.plist"), std::string::npos);
}

}  // namespace
}  // namespace hostframework
