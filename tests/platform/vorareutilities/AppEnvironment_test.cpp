#include "platform/vorareutilities/AppEnvironment.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "tests/support/TemporaryAppHome.h"

namespace vorare {
namespace {

using foundation::PlistValue;

void writeSettings(const testsupport::ScopedTemporaryAppHome& home, const PlistValue& settings) {
  ASSERT_TRUE(home.home().libraryDirectory());
  auto bytes = foundation::PropertyListSerialization::dataWithPropertyList(
      settings, foundation::PropertyListFormat::XML);
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(foundation::FileManager::writeAtomically(
      *bytes, AppEnvironment::settingsFilePath(home.home())));
}

TEST(AppEnvironmentTest, ReadsTheSettingsFileOfTheAppHome) {
  testsupport::ScopedTemporaryAppHome home;
  writeSettings(home, PlistValue::Dictionary{
                          {"DeviceModel", "Phone15,2"},
                          {"OSVersion", "16.4.1"},
                          {"PreferredLanguages", PlistValue::Array{"de-DE", 7, "en"}},
                          {"TimeZone", "America/St_Johns"},
                          {"InstallSource", "AppStore"},
                          {"LaunchArguments", PlistValue::Array{"-ZIVAnalyticsDebugEnabled"}},
                          {"Classes", PlistValue::Array{"ASIdentifierManager"}},
                      });
  AppEnvironment::setProcessArguments({"tallify", "--port", "8080"});
  AppEnvironment facts = AppEnvironment::current();

  EXPECT_EQ(facts.deviceModel(), "Phone15,2");
  EXPECT_EQ(facts.osVersion(), "16.4.1");
  EXPECT_EQ(facts.osMajorVersion(), 16);
  EXPECT_EQ(facts.preferredLanguages(), (std::vector<std::string>{"de-DE", "en"}));
  // Newfoundland is UTC-03:30 in January.
  EXPECT_EQ(facts.timeZoneOffsetSeconds(foundation::Date::fromTimeIntervalSince1970(1767225600)),
            -12600);
  EXPECT_EQ(facts.installSource(), InstallSource::AppStore);
  EXPECT_EQ(facts.launchArguments(),
            (std::vector<std::string>{"tallify", "--port", "8080", "-ZIVAnalyticsDebugEnabled"}));
  EXPECT_TRUE(facts.classExists("ASIdentifierManager"));
  EXPECT_FALSE(facts.classExists("ATTrackingManager"));
  AppEnvironment::setProcessArguments({});
}

TEST(AppEnvironmentTest, FallsBackToTheMachineWithoutAFile) {
  testsupport::ScopedTemporaryAppHome home;
  AppEnvironment facts = AppEnvironment::current();
  struct utsname names;
  ASSERT_EQ(::uname(&names), 0);
  EXPECT_EQ(facts.deviceModel(), std::string(names.machine));
  EXPECT_EQ(facts.osVersion(), AppEnvironment::kDefaultOSVersion);
  EXPECT_GT(facts.osMajorVersion(), 7);
  EXPECT_EQ(facts.installSource(), InstallSource::Development);

  foundation::Locale::setCurrent(foundation::Locale("pt_BR"));
  EXPECT_EQ(facts.preferredLanguages(), std::vector<std::string>{"pt-BR"});
  foundation::Locale::resetCurrent();

  EXPECT_FALSE(facts.classExists("RAVConfiguration"));
  {
    foundation::ScopedClassRegistration registered("RAVConfiguration");
    EXPECT_TRUE(facts.classExists("RAVConfiguration"));
  }
  EXPECT_FALSE(facts.classExists("RAVConfiguration"));
}

TEST(AppEnvironmentTest, VendorIdentifierIsKeptInTheAppHome) {
  std::optional<std::string> first;
  {
    testsupport::ScopedTemporaryAppHome home;
    first = AppEnvironment::current().identifierForVendor();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 36u);
    EXPECT_EQ(AppEnvironment::current().identifierForVendor(), first) << "kept across reads";

    writeSettings(home, PlistValue::Dictionary{{"IdentifierForVendor", "GIVEN"}});
    EXPECT_EQ(AppEnvironment::current().identifierForVendor(), "GIVEN");
  }
  testsupport::ScopedTemporaryAppHome freshHome;
  auto second = AppEnvironment::current().identifierForVendor();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first) << "a new app home is a new installation";
}

}  // namespace
}  // namespace vorare
