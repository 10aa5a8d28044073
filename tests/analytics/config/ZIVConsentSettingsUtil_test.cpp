/*
 * Tests the consent settings utility, whose state is process-wide, so it is reset before and after
 * each test along with the current remote configuration. Table rows pair the two remote switches
 * with stored settings and expect denial flags, signals and a description. Further tests cover
 * overlaying updates, consent-source priority, withdrawal detection and defaults read from the
 * main bundle's Info.plist.
 */
#include "analytics/config/ZIVConsentSettingsUtil.h"

#include <gtest/gtest.h>

#include "tests/analytics/config/ConfigTestSupport.h"
#include "tests/analytics/config/RemoteConfigTestSupport.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using Settings = ZIVConsentSettingsUtil::Settings;

class ZIVConsentSettingsUtilTest : public testing::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // The utility keeps its state across tests, so it is reset here before any test reads it.
    ZIVConsentSettingsUtil::resetForTesting();
  }
  void TearDown() override {
    ZIVConsentSettingsUtil::resetForTesting();
    // Clears the configuration installed by switches() before the base teardown, so no later test
    // sees it.
    ZIVRemoteConfig::setCurrent(nullptr);
    ConfigTest::TearDown();
  }
  // Installs a configuration with the two remote switches.
  void switches(const char* consent, const char* thirdParty) {
    // The switch values go in as setting text, "1" or "0", inside a fresh configuration over the
    // same storage.
    ZIVRemoteConfig::setCurrent(testing::configWithSettings(
        storage_, {{"measurement.api.consent_settings", consent}, {"measurement.api.consent_settings_3p", thirdParty}}));
  }

  std::shared_ptr<testing::FakeConfigStorage> storage_ = std::make_shared<testing::FakeConfigStorage>();
};

TEST_F(ZIVConsentSettingsUtilTest, StateSignalsAndDescription) {
  struct Row {
    const char* what;
    std::optional<Settings> settings;
    const char* consentSwitch;
    const char* thirdPartySwitch;
    bool adDenied;
    bool analyticsDenied;
    std::optional<std::string> signal;
    std::string description;
  };
  // In these rows only the exact words count: "maybe" and the number 0 deny nothing, yet the
  // description echoes them, and "DENIED" is echoed as given. With the consent switch off nothing
  // counts as denied and there is no signal. With the third-party switch off, ad_storage still
  // reads as denied but there is no signal.
  const Row rows[] = {
      {"nothing set", std::nullopt, "1", "1", false, false, "G1--",
       "ad_storage is granted. analytics_storage is granted."},
      {"upper-case DENIED", Settings{{"analytics_storage", "DENIED"}}, "1", "1", false, true, "G1-0",
       "ad_storage is granted. analytics_storage is DENIED."},
      {"both given", Settings{{"ad_storage", "granted"}, {"analytics_storage", "denied"}}, "1", "1", false, true,
       "G110", "ad_storage is granted. analytics_storage is denied."},
      {"neither word", Settings{{"ad_storage", "maybe"}, {"analytics_storage", 0}}, "1", "1", false, false, "G1--",
       "ad_storage is maybe. analytics_storage is 0."},
      {"consent switch off", Settings{{"ad_storage", "denied"}, {"analytics_storage", "denied"}}, "0", "1", false,
       false, std::nullopt, "ad_storage is denied. analytics_storage is denied."},
      {"third-party switch off", Settings{{"ad_storage", "denied"}}, "1", "0", true, false, std::nullopt,
       "ad_storage is denied. analytics_storage is granted."},
  };
  for (const Row& row : rows) {
    // Each row reinstalls the switches and replaces the settings wholesale, so no state leaks from
    // the row before.
    switches(row.consentSwitch, row.thirdPartySwitch);
    ZIVConsentSettingsUtil::setConsentSettings(row.settings);
    EXPECT_EQ(ZIVConsentSettingsUtil::isAdStorageDenied(), row.adDenied) << row.what;
    EXPECT_EQ(ZIVConsentSettingsUtil::isAnalyticsStorageDenied(), row.analyticsDenied) << row.what;
    EXPECT_EQ(ZIVConsentSettingsUtil::consentSignals(), row.signal) << row.what;
    EXPECT_EQ(ZIVConsentSettingsUtil::description(), row.description) << row.what;
  }
}

TEST_F(ZIVConsentSettingsUtilTest, OverlayAndSources) {
  // With nothing set, the source reads 100.
  EXPECT_EQ(ZIVConsentSettingsUtil::consentSource(), 100);
  ZIVConsentSettingsUtil::setConsentSettings(Settings{{"ad_storage", "granted"}, {"analytics_storage", "denied"}});
  ZIVConsentSettingsUtil::setConsentSource(30);
  // updateSettings overlays the stored settings: ad_storage is replaced, while analytics_storage
  // keeps its earlier "denied".
  ZIVConsentSettingsUtil::updateSettings(Settings{{"ad_storage", "denied"}});
  // Reads issued after writes on the same thread see them.
  EXPECT_EQ(ZIVConsentSettingsUtil::consentSettings(),
            (Settings{{"ad_storage", "denied"}, {"analytics_storage", "denied"}}));
  EXPECT_EQ(ZIVConsentSettingsUtil::consentSource(), 30);
  // Against the current source 30, sources 10, 20 and 30 count as higher priority and 40 does not.
  const std::pair<int64_t, bool> priorities[] = {{10, true}, {20, true}, {30, true}, {40, false}};
  for (const auto& [source, higher] : priorities) {
    EXPECT_EQ(ZIVConsentSettingsUtil::isConsentSourceHigherPriority(source), higher) << source;
  }
  // Clearing the settings also puts the source back to 100.
  ZIVConsentSettingsUtil::setConsentSettings(std::nullopt);
  EXPECT_EQ(ZIVConsentSettingsUtil::consentSource(), 100);
  EXPECT_EQ(ZIVConsentSettingsUtil::consentSettings(), std::nullopt);

  // Only the two storage keys are kept, with their values untouched, even when a value is not a
  // string.
  EXPECT_EQ(ZIVConsentSettingsUtil::consentSettingsFromDictionary(
                Settings{{"ad_storage", 1}, {"analytics_storage", "x"}, {"other", "granted"}}),
            (Settings{{"ad_storage", 1}, {"analytics_storage", "x"}}));
}

TEST_F(ZIVConsentSettingsUtilTest, Withdrawal) {
  struct Row {
    const char* what;
    std::optional<Settings> previous;
    std::optional<Settings> current;
    const char* consentSwitch;
    bool expected;
  };
  // The rows expect true only when the current settings deny something the previous settings did
  // not deny, the consent switch is on and current settings exist; no previous settings counts as
  // not denied.
  const Row rows[] = {
      {"granted to denied", Settings{{"ad_storage", "granted"}}, Settings{{"ad_storage", "denied"}}, "1", true},
      {"denied stays denied", Settings{{"ad_storage", "denied"}}, Settings{{"ad_storage", "denied"}}, "1", false},
      {"nothing before", std::nullopt, Settings{{"analytics_storage", "denied"}}, "1", true},
      {"denied to granted", Settings{{"ad_storage", "denied"}}, Settings{{"ad_storage", "granted"}}, "1", false},
      {"no current settings", Settings{{"ad_storage", "granted"}}, std::nullopt, "1", false},
      {"switch off", Settings{{"ad_storage", "granted"}}, Settings{{"ad_storage", "denied"}}, "0", false},
  };
  for (const Row& row : rows) {
    switches(row.consentSwitch, "1");
    ZIVConsentSettingsUtil::setConsentSettings(row.current);
    EXPECT_EQ(ZIVConsentSettingsUtil::didWithdrawPreviousConsent(row.previous), row.expected) << row.what;
  }
}

TEST_F(ZIVConsentSettingsUtilTest, InfoPlistDefaultsTakeNumbersOnly) {
  // The string "false" is ignored, while true, false and 0 are all taken; each call uses a new
  // folder name so that the bundle points at a fresh Info.plist.
  useMainBundle({{"VORARE_ANALYTICS_DEFAULT_ALLOW_AD_STORAGE", "false"},
                 {"VORARE_ANALYTICS_DEFAULT_ALLOW_ANALYTICS_STORAGE", true}});
  EXPECT_EQ(ZIVConsentSettingsUtil::consentSettingsFromPlist(), (Settings{{"analytics_storage", "granted"}}));
  useMainBundle({{"VORARE_ANALYTICS_DEFAULT_ALLOW_AD_STORAGE", 0},
                 {"VORARE_ANALYTICS_DEFAULT_ALLOW_ANALYTICS_STORAGE", false}},
                "Other.app");
  EXPECT_EQ(ZIVConsentSettingsUtil::consentSettingsFromPlist(),
            (Settings{{"ad_storage", "denied"}, {"analytics_storage", "denied"}}));
  useMainBundle({}, "Empty.app");
  // With neither key present in the Info.plist, the result is empty.
  EXPECT_TRUE(ZIVConsentSettingsUtil::consentSettingsFromPlist().empty());
}

}  // namespace
}  // namespace analytics
