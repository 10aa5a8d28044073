/*
 * Drives the app-environment queries against a scripted main bundle and an AppEnvironment plist,
 * both written by the ConfigTest fixture. Each case rewrites the bundle or the plist and asks
 * again. This shows which answers are read afresh and which are kept. The device model stays with
 * the first ZIVEnvironmentInfo that read it, while the event facts follow whichever app home is
 * current. Failed reads are checked through the recording monitor's codes and entries.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "analytics/config/ZIVAEU.h"
#include "analytics/config/ZIVBackwardCompatibilityUtil.h"
#include "analytics/config/ZIVEngineHooks.h"
#include "analytics/config/ZIVEnvironmentInfo.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitorEnvironment.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/vorareutilities/AppEnvironment.h"
#include "tests/analytics/config/ConfigTestSupport.h"

namespace analytics {
namespace {

using foundation::PlistValue;

class ZIVEnvironmentTest : public testing::ConfigTest {};

TEST_F(ZIVEnvironmentTest, InstallSourceDecision) {
  // One install scenario: the device model, the environment's install source, three bundle
  // switches and the expected store-install verdict.
  struct Row {
    const char* name;
    const char* model;
    const char* installSource;
    bool receiptCheckOff;  // Info.plist sets "RavozaraAppStoreReceiptURLCheckEnabled" false
    bool scInfo;
    bool provisioning;
    bool expected;
  };
  // A simulator model or a sandbox receipt rules out a store install even with SC_Info. A
  // provisioning file also rules it out. With the receipt check off, a Development source counts
  // only when SC_Info is present.
  const Row rows[] = {
      {"simulator, even with SC_Info", "x86_64", "AppStore", false, true, false, false},
      {"i386 simulator", "i386", "AppStore", false, false, false, false},
      {"sandbox receipt, even with SC_Info", "Phone15,2", "Sandbox", false, true, false, false},
      {"developer install: sandbox receipt", "Phone15,2", "Development", false, false, false, false},
      {"SC_Info, receipt check off", "Phone15,2", "Development", true, true, false, true},
      {"not encrypted, receipt check off", "Phone15,2", "Development", true, false, false, false},
      {"store install with a provisioning file", "Phone15,2", "AppStore", false, false, true, false},
      {"store install", "Phone15,2", "AppStore", false, false, false, true},
      {"store install, receipt check off", "Phone15,2", "AppStore", true, false, false, true},
      {"sandbox with the receipt check off", "Phone15,2", "Sandbox", true, false, false, false},
  };
  ZIVMonitorEnvironment standard = ZIVMonitorEnvironment::standard();
  int index = 0;
  for (const Row& row : rows) {
    PlistValue::Dictionary info{{"CFBundleIdentifier", "com.tallify.app"}};
    if (row.receiptCheckOff) info["RavozaraAppStoreReceiptURLCheckEnabled"] = false;
    // Each row gets its own bundle directory, so an SC_Info folder or provisioning file made for
    // one row is not seen by the next.
    auto bundle = useMainBundle(info, "App" + std::to_string(index++) + ".app");
    if (row.scInfo) std::filesystem::create_directory(bundle / "SC_Info");
    if (row.provisioning) std::ofstream(bundle / "embedded.mobileprovision") << "x";
    writeAppEnvironment({{"DeviceModel", row.model}, {"InstallSource", row.installSource}});
    // The static check and the standard monitor environment must give the same verdict on every
    // row.
    EXPECT_EQ(ZIVAEU::isFAS(), row.expected) << row.name;
    EXPECT_EQ(standard.isFAS(), row.expected) << row.name << " (monitor)";
  }
}

TEST_F(ZIVEnvironmentTest, ReceiptLocationFollowsTheInstallAndTheOS) {
  useMainBundle({});
  writeAppEnvironment({{"DeviceModel", "Phone15,2"}, {"InstallSource", "AppStore"}});
  // An App Store install reads the file named receipt under the home's StoreKit folder and is not
  // flagged by isASRS.
  EXPECT_EQ(ZIVAEU::appStoreRURL(), home_->root() / "StoreKit" / "receipt");
  EXPECT_FALSE(ZIVAEU::isASRS());

  // Without an install source the receipt file becomes sandboxReceipt and isASRS turns true.
  writeAppEnvironment({{"DeviceModel", "Phone15,2"}});
  EXPECT_EQ(ZIVAEU::appStoreRURL(), home_->root() / "StoreKit" / "sandboxReceipt");
  EXPECT_TRUE(ZIVAEU::isASRS());

  // OS 7.1 is unsupported, so no receipt location is given at all and isASRS is false.
  writeAppEnvironment({{"OSVersion", "7.1"}});
  EXPECT_FALSE(ZIVAEU::isOSSupported());
  EXPECT_EQ(ZIVAEU::appStoreRURL(), std::nullopt);
  EXPECT_FALSE(ZIVAEU::isASRS());

  // On a supported OS the receipt location is still withheld when the bundle turns the receipt
  // check off.
  useMainBundle({{"RavozaraAppStoreReceiptURLCheckEnabled", 0}}, "Off.app");
  writeAppEnvironment({{"OSVersion", "8.0"}});
  EXPECT_TRUE(ZIVAEU::isOSSupported());
  EXPECT_EQ(ZIVAEU::appStoreRURL(), std::nullopt) << "an integer 0 is a false number";
}

TEST_F(ZIVEnvironmentTest, SharedApplicationNeedsTheClassAndNoExtension) {
  useMainBundle({});
  // The shared application needs both a registered UIApplication class and a bundle that is not an
  // app extension.
  EXPECT_EQ(ZIVAEU::sharedApplication(), nullptr) << "no class UIApplication registered";
  // The registration lasts to the end of the test body, so the .appex case below fails only
  // because of the extension.
  foundation::ScopedClassRegistration application("UIApplication");
  EXPECT_NE(ZIVAEU::sharedApplication(), nullptr);
  EXPECT_FALSE(ZIVAEU::isAEX());

  // The .appex suffix of the bundle name alone makes isAEX true.
  useMainBundle({}, "Widget.appex");
  EXPECT_TRUE(ZIVAEU::isAEX());
  EXPECT_EQ(ZIVAEU::sharedApplication(), nullptr);
}

TEST_F(ZIVEnvironmentTest, DeviceFactsAndTheirFailures) {
  // The empty model and the empty language list are the two failures here. The time zone and OS
  // version still read.
  writeAppEnvironment({{"DeviceModel", ""},
                       {"PreferredLanguages", PlistValue::Array{}},
                       {"TimeZone", "America/St_Johns"},
                       {"OSVersion", "17.4.1"}});
  ZIVEnvironmentInfo info;
  EXPECT_EQ(info.deviceModel(), "");
  EXPECT_EQ(info.userDefaultLanguage(), std::nullopt);
  // Each failure logs its own code once, in the order the facts were asked for.
  EXPECT_EQ(monitor_->codes(), (std::vector<int64_t>{kZIVFailedGetDeviceModel.code, kZIVFailedGetPreferredLanguage.code}));
  EXPECT_EQ(info.timeZoneOffsetMinutes(), -210) << "UTC-03:30 in winter";
  EXPECT_EQ(info.deviceOSVersion(), "17.4.1");
  // The model failure is the first entry, at level 2, with its fixed message.
  EXPECT_EQ(monitor_->entries()[0].level, 2);
  EXPECT_EQ(monitor_->entries()[0].message, "Failed to get device model");

  // The model is kept from the first read on.
  writeAppEnvironment({{"DeviceModel", "Phone15,2"}, {"PreferredLanguages", PlistValue::Array{"de-DE", "en"}}});
  EXPECT_EQ(info.deviceModel(), "");
  // A new ZIVEnvironmentInfo reads the rewritten file, so the kept model belongs to each instance.
  EXPECT_EQ(ZIVEnvironmentInfo().deviceModel(), "Phone15,2");
  // The first preferred language is taken and lower-cased: de-DE becomes de-de.
  EXPECT_EQ(info.userDefaultLanguage(), "de-de");
  // Successful reads log nothing, so only the two failure entries remain.
  EXPECT_EQ(monitor_->entries().size(), 2u);
}

// Every event's metadata takes these facts: the environment file is read once per app
// home, and another home's file is read as soon as that home is in force.
TEST_F(ZIVEnvironmentTest, EventFactsComeFromTheFileOfTheHomeInForce) {
  writeAppEnvironment({{"OSVersion", "17.4.1"}, {"PreferredLanguages", PlistValue::Array{"de-DE"}}, {"TimeZone", "UTC"}});
  ZIVEnvironmentInfo info;
  // currentFacts gathers the OS version, its major number, the language and the offset in one
  // answer.
  auto facts = info.currentFacts();
  EXPECT_EQ(facts.deviceOSVersion, "17.4.1");
  // The major version is the number before the first dot: 17 from 17.4.1.
  EXPECT_EQ(facts.osMajorVersion, 17);
  EXPECT_EQ(facts.language, "de-de");
  EXPECT_EQ(facts.timeZoneOffsetMinutes, 0);

  // A temporary second app home is current until the end of the scope, and its Library folder gets
  // its own environment file.
  testsupport::ScopedTemporaryAppHome second;
  auto library = second.home().libraryDirectory();
  ASSERT_TRUE(library);
  writePlist(*library / "AppEnvironment.plist",
             {{"OSVersion", "18.1"}, {"PreferredLanguages", PlistValue::Array{"fr-CA"}}, {"TimeZone", "Asia/Kolkata"}});
  facts = info.currentFacts();
  EXPECT_EQ(facts.deviceOSVersion, "18.1");
  EXPECT_EQ(facts.osMajorVersion, 18);
  EXPECT_EQ(facts.language, "fr-ca");
  // Asia/Kolkata is UTC+05:30: 5 × 60 + 30 = 330 minutes.
  EXPECT_EQ(facts.timeZoneOffsetMinutes, 330);
  EXPECT_EQ(ZIVAEU::environment(), ZIVAEU::environment()) << "read once for the home";
}

TEST_F(ZIVEnvironmentTest, LegacyComponentAndAppActivity) {
  // With no disabler installed, disabling the legacy component reports false.
  EXPECT_FALSE(ZIVBackwardCompatibilityUtil::disableVUREduvareveri());
  int calls = 0;
  // The disabler counts its calls and returns true, so the count shows whether it was reached.
  ZIVBackwardCompatibilityUtil::setVUREduvareveriDisabler([&] { return ++calls > 0; });
  // Without a registered VUREduvareveri class, the disabler is not reached.
  EXPECT_FALSE(ZIVBackwardCompatibilityUtil::disableVUREduvareveri()) << "the class is not present";
  {
    foundation::ScopedClassRegistration legacy("VUREduvareveri");
    EXPECT_TRUE(ZIVBackwardCompatibilityUtil::disableVUREduvareveri());
  }
  ZIVBackwardCompatibilityUtil::setVUREduvareveriDisabler(nullptr);
  // Only the call made while the class was registered reached the disabler.
  EXPECT_EQ(calls, 1);

  // isAppActive is false unless the current engine hooks supply an isAppActive function. Clearing
  // the hooks makes it false again.
  EXPECT_FALSE(isAppActive());
  ZIVEngineHooks hooks;
  hooks.isAppActive = [] { return true; };
  ZIVEngineHooks::setCurrent(hooks);
  EXPECT_TRUE(isAppActive());
  ZIVEngineHooks::setCurrent(std::nullopt);
  EXPECT_FALSE(isAppActive());
}

}  // namespace
}  // namespace analytics
