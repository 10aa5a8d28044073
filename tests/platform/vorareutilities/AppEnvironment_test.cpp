/*
 * Tests AppEnvironment::current(), which reads an XML property-list settings file from the current
 * app home and falls back to facts about the machine when that file is absent or unusable. Each
 * test makes its own ScopedTemporaryAppHome, so files written by writeSettings and the kept vendor
 * identifier live only in that home. Process arguments and the current locale are global, so the
 * tests set them and reset them afterwards. The last test runs each case in a child process so a
 * blocking or huge file cannot stall or exhaust the test run.
 */
#include "platform/vorareutilities/AppEnvironment.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/console/Console.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "tests/support/AnswerInChild.h"
#include "tests/support/NotAFile.h"
#include "tests/support/TemporaryAppHome.h"

namespace vorare {
namespace {

using foundation::PlistValue;

// Serializes the dictionary as XML and writes it atomically to settingsFilePath(), after
// libraryDirectory() has yielded a value.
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
  // The non-string entry 7 is dropped from the languages; the strings keep their order.
  EXPECT_EQ(facts.preferredLanguages(), (std::vector<std::string>{"de-DE", "en"}));
  // Newfoundland is UTC-03:30 in January.
  EXPECT_EQ(facts.timeZoneOffsetSeconds(foundation::Date::fromTimeIntervalSince1970(1767225600)),
            -12600);
  EXPECT_EQ(facts.installSource(), InstallSource::AppStore);
  // The process arguments come first and the file's LaunchArguments are appended after them.
  EXPECT_EQ(facts.launchArguments(),
            (std::vector<std::string>{"tallify", "--port", "8080", "-ZIVAnalyticsDebugEnabled"}));
  EXPECT_TRUE(facts.classExists("ASIdentifierManager"));
  EXPECT_FALSE(facts.classExists("ATTrackingManager"));
  // Resets the global arguments so later tests see none.
  AppEnvironment::setProcessArguments({});
}

// With no settings file, the model is uname's machine field, the OS version is kDefaultOSVersion
// and the install source is Development.
TEST(AppEnvironmentTest, FallsBackToTheMachineWithoutAFile) {
  testsupport::ScopedTemporaryAppHome home;
  AppEnvironment facts = AppEnvironment::current();
  struct utsname names;
  ASSERT_EQ(::uname(&names), 0);
  EXPECT_EQ(facts.deviceModel(), std::string(names.machine));
  EXPECT_EQ(facts.osVersion(), AppEnvironment::kDefaultOSVersion);
  EXPECT_GT(facts.osMajorVersion(), 7);
  EXPECT_EQ(facts.installSource(), InstallSource::Development);

  // The preferred language follows the current locale, with the underscore of "pt_BR" given as the
  // hyphen of "pt-BR".
  foundation::Locale::setCurrent(foundation::Locale("pt_BR"));
  EXPECT_EQ(facts.preferredLanguages(), std::vector<std::string>{"pt-BR"});
  foundation::Locale::resetCurrent();

  EXPECT_FALSE(facts.classExists("RAVConfiguration"));
  {
    // The class exists only while this registration is in scope, and the same facts object sees
    // the change, so classExists looks up the registry on each call.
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
    // 36 characters, the length of a hyphenated UUID string.
    EXPECT_EQ(first->size(), 36u);
    EXPECT_EQ(AppEnvironment::current().identifierForVendor(), first) << "kept across reads";

    // An IdentifierForVendor in the settings file takes precedence over the kept identifier.
    writeSettings(home, PlistValue::Dictionary{{"IdentifierForVendor", "GIVEN"}});
    EXPECT_EQ(AppEnvironment::current().identifierForVendor(), "GIVEN");
  }
  testsupport::ScopedTemporaryAppHome freshHome;
  auto second = AppEnvironment::current().identifierForVendor();
  ASSERT_TRUE(second);
  // A fresh app home has no kept identifier, so a new, different one is made.
  EXPECT_NE(second, first) << "a new app home is a new installation";
}

// The settings file, or the kept vendor ID, is a link to a FIFO or to /dev/zero, a huge
// file or a folder: the defaults are used, said once however often the file is read, at
// once and without filling the memory (each case runs in a child, which is killed if it
// does not answer). A vendor ID is made anew in place of what is not one, where it can be.
TEST(AppEnvironmentTest, WhatIsNotARegularFileWithinTheCapGivesTheDefaultsAtOnce) {
  testsupport::ScopedTemporaryAppHome home;
  ASSERT_TRUE(home.home().libraryDirectory());
  const std::filesystem::path settings = AppEnvironment::settingsFilePath(home.home());
  const std::filesystem::path vendor = home.root() / "Library" / "IdentifierForVendor";
  // Each kind turns both the settings file and the kept vendor identifier into the same
  // non-regular file.
  for (const auto& kind : testsupport::notAFileKinds()) {
    SCOPED_TRACE(kind.what);
    kind.make(settings);
    kind.make(vendor);
    // The child reads the environment twice under a 30-second cap; one warning line in its
    // captured output shows the message is said once.
    const std::string told = testsupport::answerInChild([] {
      console::ScopedCapture err(console::Channel::StandardError);
      const AppEnvironment first = AppEnvironment::current();
      const AppEnvironment second = AppEnvironment::current();
      const auto vendorID = second.identifierForVendor();
      return first.osVersion() + ", " + (vendorID && vendorID->size() == 36 ? "a vendor ID" : "no vendor ID") + ": " +
             err.text();
    }, std::chrono::seconds(30));
    // Only where the vendor path is a folder can no new identifier be made in its place.
    const std::string vendorID = std::string(kind.what) == "a folder" ? "no vendor ID" : "a vendor ID";
    EXPECT_EQ(told, std::string(AppEnvironment::kDefaultOSVersion) + ", " + vendorID + ": App environment: " +
                        settings.string() + " " + kind.said + "; its defaults are used instead\n");
    // remove_all clears folders and links alike, so the next kind starts from nothing.
    std::filesystem::remove_all(settings);
    std::filesystem::remove_all(vendor);
  }
}

}  // namespace
}  // namespace vorare
