#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "analytics/config/ZIVStoragePaths.h"
#include "analytics/engine/LoadLibrary.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "app/AppDelegate.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/hostframework/RAVApp.h"
#include "platform/ratingprompt/Appirater.h"
#include "tests/support/TestEnvironment.h"

namespace tallify {
namespace {

// The program loads the analytics library before it launches; the launch then starts it.
TEST(AnalyticsLaunchTest, TheLaunchStartsTheLibraryAndItsDatabase) {
  testsupport::ScopedTestEnvironment env;
  auto delegate = std::make_shared<AppDelegate>();
  AppDelegate::setShared(delegate);
  hostframework::RAVApp::reset();
  analytics::loadLibrary();
  // loadLibrary runs once per process; the host registry may have been reset since.
  analytics::registerWithHostFramework();
  ASSERT_TRUE(env.application->launch({}));
  dispatch::runUntilIdle();

  auto libraries = hostframework::RAVApp::registeredLibraries();
  EXPECT_NE(std::find(libraries.begin(), libraries.end(), std::pair<std::string, std::string>("vova-zuruvader", "7.3.0")),
            libraries.end());
  auto started = hostframework::RAVApp::startedComponents();
  EXPECT_NE(std::find(started.begin(), started.end(), analytics::kAnalyticsComponentName), started.end());
  auto engine = analytics::ZIVMeasurement::currentInstance();
  ASSERT_TRUE(engine);
  EXPECT_TRUE(engine->isEnabled());
  EXPECT_TRUE(std::filesystem::exists(analytics::applicationSupportPath(analytics::ZIVMeasurement::kDatabaseName)));

  dispatch::runUntilIdle();
  analytics::ZIVAnalytics::resetForTesting();
  analytics::ZIVMeasurement::resetSharedInstanceForTesting();
  AppDelegate::setShared(nullptr);
  hostframework::RAVApp::reset();
  ratingprompt::Appirater::reset();
}

}  // namespace
}  // namespace tallify
