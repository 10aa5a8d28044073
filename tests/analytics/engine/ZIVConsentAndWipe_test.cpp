/*
 * Tests the engine's consent choices, the collection switches, the advertising-ID reset mark
 * ("_lair") and data wipes, on top of the InstallTest fixture's start, restart, monitor and
 * property helpers. The fixture adds three things: a byte scan of the measurement folder that
 * proves a wipe removed marked data, a set-up in which a known user's "auto" origin is full so
 * that the mark is refused, and a queue row count. Several tests change process-wide state (the
 * reset retry count, the consent utility, the current remote config, user defaults). Some of them
 * put the retry count and the remote config back when they finish.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "analytics/config/ZIVConsentSettingsUtil.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZIVExtensions.h"
#include "analytics/engine/ZIVScreenViewReporting.h"
#include "analytics/engine/ZIVUploader.h"
#include "analytics/store/ZIVErrorEvents.h"
#include "tests/analytics/config/RemoteConfigTestSupport.h"
#include "tests/analytics/engine/InstallTestSupport.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::InstallTest;

using Optional = std::optional<std::string>;

class ZIVConsentAndWipeTest : public InstallTest {
 public:
  // The parent of the database file's path, so that the scan covers every file kept beside the
  // database, not only the database file.
  static std::filesystem::path measurementFolder() {
    return std::filesystem::path(applicationSupportPath(ZIVDatabase::kDatabaseName)).parent_path();
  }
  // Whether any file under `folder` holds `marker`.
  static bool anyFileHolds(const std::filesystem::path& folder, const std::string& marker) {
    // std::filesystem::recursive_directory_iterator throws if the folder is missing, so callers
    // need it to exist.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      // Each file is read whole in binary mode, so the marker is found even inside binary content.
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The first file holding the marker answers true. If none holds it, the answer is false.
      if (bytes.find(marker) != std::string::npos) return true;
    }
    return false;
  }
  // A known user (user ID "user-1"), origin "auto" at its limit and the advertising-ID
  // reset still to be marked: the mark's next try is refused. Answers the identity whose
  // flag is raised.
  std::shared_ptr<ZIVIdentity> raiseAMarkItsOriginRefuses() {
    // An "_id" from origin "app" makes the user known. Without it the mark is never set, as the
    // advertising-ID reset mark test below shows.
    onWorker([&] {
      return engine->setUserPropertyInDatabaseOnWorkerQueue(
          ZIVUserAttribute::initWithOrigin("app", "_id", ZIVValue::initWithString("user-1"), now()));
    });
    // Fills the "auto" origin's limit, so the next "_lair" write is refused.
    fillOrigin("auto");
    auto identity = engine->identity();
    identity->setShouldSetLastAdvertisingIDResetUserProperty(true);
    // Runs the queues, so the raised flag is in place before the caller logs anything.
    dispatch::runUntilIdle();
    return identity;
  }
  int64_t queuedBundles() {
    // Answers -1 when the count cannot be read, so a failed read never looks like an empty queue.
    return onWorker([&] { return engine->database()->store().rowCountForTableWithName("queue"_id, nullptr).value_or(-1); });
  }
};

TEST_F(ZIVConsentAndWipeTest, WipeDecisionFollowsTheRetryCountAndTheAppIDs) {
  struct Case {
    int64_t retries;
    Optional appID, zoz, veDoz, persistedZOZ, persistedVeDoz;
    bool wipe;
    const char* why;
  };
  const Optional none;
  // Retry counts 1 and 9 force a wipe even with unchanged IDs; at 10 they no longer do. With no
  // retries, a wipe follows a different ZOZ ID, a move between a ZOZ ID and a VeDoz-only ID, a
  // different VeDoz ID beside a new ZOZ ID, or a VeDoz-only app given another app ID. An empty app
  // ID, or nothing persisted, gives no wipe.
  const Case cases[] = {
      {1, "a", "z", none, "z", none, true, "an earlier wipe failed"},
      {9, "a", "z", none, "z", none, true, "the ninth retry"},
      {10, "a", "z", none, "z", none, false, "retries given up"},
      {0, "a", "z", none, "z", none, false, "the same ZOZ ID"},
      {0, "a", "z2", none, "z", none, true, "another ZOZ ID"},
      {0, "a", "z", none, none, "v", true, "from a VeDoz-only ID to a ZOZ ID"},
      {0, "a", "z", "v2", none, "v", true, "another VeDoz ID beside a new ZOZ ID"},
      {0, "a", "z", "v", none, "v", false, "the same VeDoz ID beside a new ZOZ ID"},
      {0, "a", none, "v", "z", none, true, "from a ZOZ ID to a VeDoz-only ID"},
      {0, "v", none, "v", none, "v", false, "a VeDoz-only app keeping its ID"},
      {0, "other", none, "v", none, "v", true, "a VeDoz-only app given another ID"},
      {0, "", none, "v", none, "v", false, "no app ID given"},
      {0, "a", none, none, none, none, false, "nothing stored yet"},
  };
  for (const auto& c : cases) {
    // The retry count is set first, because the decision reads it and not only the IDs passed in.
    ZIVAnalytics::setResetRetryCount(c.retries);
    EXPECT_EQ(ZIVMeasurement::shouldWipeDataWithAppID(c.appID, c.zoz, c.veDoz, c.persistedZOZ, c.persistedVeDoz),
              c.wipe)
        << c.why;
  }
  // Puts the count back to zero, so later tests are not pushed into a wipe.
  ZIVAnalytics::setResetRetryCount(0);
}

TEST_F(ZIVConsentAndWipeTest, TheStrongestConsentAtHandBecomesLiveAndIsPersisted) {
  // An Info.plist that denies ad storage. This is where the first case's "denied" at source 20
  // comes from.
  useMainBundle({{"VORARE_ANALYTICS_DEFAULT_ALLOW_AD_STORAGE", PlistValue(false)}});
  using Util = ZIVConsentSettingsUtil;
  struct Case {
    const char* name;
    int64_t liveSource;
    std::optional<Util::Settings> thirdParty;
    const char* adStorage;  // live afterwards; "(none)" when unset
    int64_t source;
  };
  const Util::Settings granted{{"ad_storage", PlistValue("granted")}};
  // The cases read a lower source number as stronger. With nothing live, the Info.plist defaults
  // win at 20. A live source of 10 keeps the third-party settings persisted at 10.
  const Case cases[] = {
      {"nothing live: the Info.plist's defaults", Util::kNoSource, std::nullopt, "denied", 20},
      {"a stronger source keeps the third-party settings", 10, granted, "granted", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the utility, so each case starts from only what it sets here.
    Util::resetForTesting();
    Util::setConsentSource(c.liveSource);
    // Persists the case's third-party settings at source 10. A nullopt persists none.
    ZIVAnalytics::persistConsentSettings(c.thirdParty, 10);
    ZIVMeasurement::setProspectiveConsentSettings();
    auto live = Util::consentSettings();
    // Gives nullptr when nothing is live or "ad_storage" is absent, so that the case compares
    // against "(none)".
    const auto* value = live ? live->count("ad_storage") ? live->at("ad_storage").asString() : nullptr : nullptr;
    EXPECT_EQ(value ? *value : "(none)", c.adStorage);
    EXPECT_EQ(Util::consentSource(), c.source);
    // The persisted source must follow the live one.
    EXPECT_EQ(ZIVAnalytics::persistedConsentSource(), c.source);
  }
}

// The branches of the start's choice: a live in-app choice (40 or 30) beside the public
// library clears the front's consent when the third-party switch is on; the start-up
// settings take their place when strong enough; with the switch off only the start-up
// settings may replace what is live.
TEST_F(ZIVConsentAndWipeTest, TheStartsConsentChoiceFollowsTheSwitchTheLiveSourceAndTheLibrary) {
  using Util = ZIVConsentSettingsUtil;
  const Util::Settings granted{{"ad_storage", PlistValue("granted")}};
  const Util::Settings denied{{"ad_storage", PlistValue("denied")}};
  struct Case {
    const char* name;
    bool thirdPartySwitch;
    bool publicLibrary;  // the class "ZEDEzodurure" is present
    int64_t liveSource;     // of the live settings, "granted"
    bool startUp;           // start-up settings, "denied", wait for the start
    const char* adStorage;  // live afterwards; "(none)" when unset
    int64_t source;
    bool cleared;  // the front's stored consent is gone
  };
  // The first two cases show that, with the switch on and the library present, a live source of 40
  // or 30 is cleared. Without the library, or with the switch off and a weaker live source, the
  // start-up "denied" becomes live at 40. A stronger live source keeps "granted". Without start-up
  // settings the live ones stay.
  const Case cases[] = {
      {"an in-app choice (40) beside the library is cleared", true, true, 40, true, "(none)", Util::kNoSource, true},
      {"a choice made before the start (30) beside the library is cleared", true, true, 30, true, "(none)", Util::kNoSource,
       true},
      {"without the library the start-up settings (40) win", true, false, 40, true, "denied", 40, false},
      {"a stronger live source (10) keeps the third-party settings", true, true, 10, true, "granted", 10, false},
      {"switch off: the start-up settings (40) replace a weaker source", false, true, Util::kNoSource, true, "denied", 40,
       false},
      {"switch off: a stronger live source (30) stays, nothing cleared", false, true, 30, true, "granted", 30, false},
      {"switch off: nothing at start keeps the live settings", false, true, 40, false, "granted", 40, false},
  };
  // One storage serves every case. Only the switch in the config changes.
  auto storage = std::make_shared<testing::FakeConfigStorage>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZIVRemoteConfig::setCurrent(
        testing::configWithSettings(storage, {{"measurement.api.consent_settings_3p", c.thirdPartySwitch ? "1" : "0"}}));
    // Removes the public class for the library-less case. It is put back at the end of the loop
    // body, so the next case has it again.
    if (!c.publicLibrary) publicClass.reset();
    Util::resetForTesting();
    // Clears the stored consent first, so that leftovers of an earlier case cannot pass or fail
    // the "cleared" check.
    ZIVAnalytics::clearConsent();
    Util::setConsentSettings(granted);
    Util::setConsentSource(c.liveSource);
    // The third-party settings are always persisted as "granted" at source 10, whatever the live
    // source.
    ZIVAnalytics::persistConsentSettings(granted, 10);
    if (c.startUp) {
      // The start-up settings go under the on-start key. The ASSERT stops a case whose write
      // failed, because it would test nothing.
      ASSERT_TRUE(ZIVAnalytics::userDefaults().setObject(PlistValue(denied), ZIVAnalytics::kConsentSettingsOnStartKey));
    }

    ZIVMeasurement::setProspectiveConsentSettings();
    auto live = Util::consentSettings();
    const auto* value = live ? live->count("ad_storage") ? live->at("ad_storage").asString() : nullptr : nullptr;
    EXPECT_EQ(value ? *value : "(none)", c.adStorage);
    EXPECT_EQ(Util::consentSource(), c.source);
    // "Cleared" means that neither the third-party settings nor the first-party start settings
    // remain stored.
    EXPECT_EQ(!ZIVAnalytics::consentSettings3P() && !ZIVAnalytics::consentSettings1PStart(), c.cleared);
    // Skipped when cleared, and when the source is 10, which is what persistConsentSettings
    // already wrote above.
    if (!c.cleared && c.source != 10) {
      EXPECT_EQ(ZIVAnalytics::persistedConsentSource(), c.source);
    }
    publicClass.emplace("ZEDEzodurure");
  }
  // Drops this test's config, so later tests do not read its switch.
  ZIVRemoteConfig::setCurrent(nullptr);
}

TEST_F(ZIVConsentAndWipeTest, EnablingLogsTheScreenReportingHintAndDisablingStopsTheSessionReporter) {
  // Starting the app enables collection, which logs the enabling line and the screen-reporting
  // hint once each.
  startApp();
  EXPECT_EQ(messagesWithCode(kZIVAnalyticsCollectionEnabled).size(), 1u);
  ASSERT_EQ(messagesWithCode(kZIVAnalyticsScreenReportingEnabled).size(), 1u);
  // The hint names the Info.plist key itself.
  EXPECT_NE(messagesWithCode(kZIVAnalyticsScreenReportingEnabled)[0].find(std::string("set the flag ") + kZIVAutomaticScreenReportingKey + " to NO"),
            std::string::npos)
      << messagesWithCode(kZIVAnalyticsScreenReportingEnabled)[0];
  EXPECT_EQ(screens->recorder().callsOf("ZIVScreenViewReporting.collectionDidEnable").size(), 1u);

  restart();
  // After the restart the monitor is cleared, so the disabling lines are counted alone.
  monitor_->clear();
  onWorker([&] {
    engine->setEnabledOnWorkerQueue(false);
    return true;
  });
  EXPECT_EQ(messagesWithCode(kZIVAnalyticsCollectionDisabled).size(), 1u);
  // Disabling also turns off the session reporter's reporting.
  EXPECT_FALSE(engine->sessionReporter()->isReportingEnabled());
}

TEST_F(ZIVConsentAndWipeTest, ADeactivatedEngineRefusesToEnableButStillDisables) {
  // Starts with kCollectionDeactivatedKey set to true.
  startEngine({}, {}, {{ZIVAnalytics::kCollectionDeactivatedKey, PlistValue(true)}});
  onWorker([&] {
    // Enabling is refused and logs the deactivation, while disabling still goes through.
    engine->setEnabledOnWorkerQueue(true);
    engine->setEnabledOnWorkerQueue(false);
    return true;
  });
  // GE, because the start may log the deactivation as well.
  EXPECT_GE(messagesWithCode(kZIVAnalyticsCollectionDeactivated).size(), 1u);
  EXPECT_TRUE(messagesWithCode(kZIVAnalyticsCollectionEnabled).empty());
  EXPECT_GE(messagesWithCode(kZIVAnalyticsCollectionDisabled).size(), 1u);
  EXPECT_FALSE(engine->isEnabled());
}

TEST_F(ZIVConsentAndWipeTest, PersonalizedAdsFollowTheChoiceElseTheInfoPlist) {
  struct Case {
    const char* name;
    std::optional<PlistValue> plist;   // VORARE_ANALYTICS_DEFAULT_ALLOW_AD_PERSONALIZATION_SIGNALS
    std::optional<PlistValue> choice;  // the persisted allowPersonalizedAds
    const char* npa;
  };
  // The Info.plist saying no gives "_npa" = "1". A persisted choice overrides it. A yes, or a
  // value that is not a number, gives "0". With neither, "_npa" is removed.
  const Case cases[] = {
      {"the Info.plist says no", PlistValue(false), std::nullopt, "1"},
      {"the user's choice wins", PlistValue(false), PlistValue(true), "0"},
      {"the Info.plist says yes", PlistValue(true), std::nullopt, "0"},
      {"a value that is no number", PlistValue("no"), std::nullopt, "0"},
      {"neither: the property goes", std::nullopt, std::nullopt, "(none)"},
  };
  startApp();
  auto work = engine;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    foundation::PlistValue::Dictionary info{{"CFBundleIdentifier", PlistValue(kBundleID)}};
    if (c.plist) info["VORARE_ANALYTICS_DEFAULT_ALLOW_AD_PERSONALIZATION_SIGNALS"] = *c.plist;
    // Each case gets a bundle under its own name, with only the keys it sets.
    useMainBundle(info, std::string("npa-") + c.name);
    // A nullopt clears the persisted choice, so the Info.plist alone decides.
    engine->persistedConfig()->setAllowPersonalizedAds(c.choice);
    onWorker([&] {
      work->setPersonalizedAdsUserPropertyOnWorkerQueue();
      return true;
    });
    EXPECT_EQ(property("_npa"), c.npa);
  }
  // Only one "no value" line is logged across all five cases.
  EXPECT_EQ(messagesWithCode(kZIVNoValueSetPersonalized).size(), 1u);
}

TEST_F(ZIVConsentAndWipeTest, TheAdvertisingIDResetMarkIsSetOnceAndOnlyForAKnownUser) {
  startApp();
  auto work = engine;
  // Runs the mark's setter on the worker, ignores its answer, and reads "_lair" back.
  auto mark = [&] {
    onWorker([&] {
      (void)work->setLastAdvertisingIDResetUserPropertyOnWorkerQueue();
      return true;
    });
    return property("_lair");
  };
  // Without a user ID the mark is not set.
  EXPECT_EQ(mark(), "(none)") << "no user ID";
  onWorker([&] {
    return engine->setUserPropertyInDatabaseOnWorkerQueue(
        ZIVUserAttribute::initWithOrigin("app", "_id", ZIVValue::initWithString("user-1"), now()));
  });
  EXPECT_EQ(mark(), "1");
  clock_->advance(60);
  // A minute later the mark still reads "1".
  EXPECT_EQ(mark(), "1");
}

TEST_F(ZIVConsentAndWipeTest, AnAdvertisingIDResetBeforeTheUserIDIsMarkedWhenTheIDComes) {
  startApp();
  auto identity = engine->identity();
  // The flag is raised while no user ID exists yet.
  identity->setShouldSetLastAdvertisingIDResetUserProperty(true);
  dispatch::runUntilIdle();
  // Logging an event is what tries the mark.
  logEvent("trip_shared");
  EXPECT_EQ(property("_lair"), "(none)") << "no user ID yet";
  // With no user ID the flag stays raised for a later event.
  EXPECT_TRUE(identity->shouldSetLastAdvertisingIDResetUserProperty()) << "the reset is still to be marked";

  onWorker([&] {
    return engine->setUserPropertyInDatabaseOnWorkerQueue(
        ZIVUserAttribute::initWithOrigin("app", "_id", ZIVValue::initWithString("user-1"), now()));
  });
  logEvent("trip_shared");
  // Once the user ID is there, the next event sets "_lair".
  EXPECT_EQ(property("_lair"), "1");
  // The queues are run before the flag is read, so the flag's clearing has taken effect.
  dispatch::runUntilIdle();
  EXPECT_FALSE(identity->shouldSetLastAdvertisingIDResetUserProperty()) << "marked once";
}

// The mark refused by its origin's limit is done with: the refusal's own error event must
// not try it again, and neither must every event after it.
TEST_F(ZIVConsentAndWipeTest, AnAdvertisingIDResetMarkRefusedByItsOriginsLimitIsRefusedOnce) {
  startApp();
  auto identity = raiseAMarkItsOriginRefuses();
  // Clearing here means that only the refusals met by the two events below are counted.
  monitor_->clear();
  const size_t errorsBefore = storedNamed("_err").size();

  logEvent("trip_shared");
  logEvent("trip_shared");

  // One refusal line for two events: the first refusal lowers the flag, so the second event does
  // not meet the mark.
  EXPECT_EQ(messagesWithCode(kZIVUserPropertiesOverLimit).size(), 1u);
  // At most one new error event, the refusal's own.
  EXPECT_LE(storedNamed("_err").size() - errorsBefore, 1u);
  // A refused mark never costs the events themselves.
  EXPECT_EQ(storedNamed("trip_shared").size(), 2u);
  EXPECT_EQ(property("_lair"), "(none)");
  EXPECT_FALSE(identity->shouldSetLastAdvertisingIDResetUserProperty()) << "the refusal settles the mark";
}

// A refusal settles the mark even when the event that met it is lost: otherwise the
// refusal's error event, lost the same way, would meet the mark again, and so on without
// end. The event's own insert fails as on a full disk while every read still works.
TEST_F(ZIVConsentAndWipeTest, AnAdvertisingIDResetMarkRefusedDuringAFailedWriteIsRefusedOnce) {
  startApp();
  auto identity = raiseAMarkItsOriginRefuses();

  // Counts the error events that pass through the internal logger.
  std::atomic<int> errorEvents{0};
  ZIVExtensions::ScopeForTesting countErrors([&](ZIVExtensions& extensions) {
    // Counts each error event, then forwards to the real logger, so events flow as usual.
    extensions.internalEventLogger = [&](const std::string& origin, const std::string& name,
                                         const ZIVObjectParameters& parameters) {
      if (name == kErrorEventName) ++errorEvents;
      ZIVAnalytics::logInternalEventWithOrigin(origin, name, parameters);
    };
  });
  // Runs SQL on the worker and reports any error through the test.
  auto execute = [work = engine](const ZIVSqlText& sql) {
    foundation::Error error;
    EXPECT_TRUE(work->database()->store().executeSQL(sql, &error)) << error.localizedDescription;
  };
  onWorker([&] {
    // A temporary trigger aborts every insert into raw_events, while reads still work.
    execute("CREATE TEMP TRIGGER full_disk BEFORE INSERT ON raw_events BEGIN SELECT RAISE(ABORT, 'disk full'); END"_sql);
    return true;
  });
  // A loop must not hang the test: at its second refusal the trigger goes, after the
  // write that met it (dropped inside it, the drop would roll back with it).
  std::atomic<int> refusals{0};
  // Watches every monitor line. A second over-limit refusal would mean the mark was met again.
  monitor_->setOnLine([&, work = engine](int64_t code) {
    if (code != kZIVUserPropertiesOverLimit.code || ++refusals != 2) return;
    work->scheduler()->scheduleOnWorkerQueueBlockID("test", [execute] { execute("DROP TRIGGER full_disk"_sql); });
  });
  monitor_->clear();
  // The baseline for checking that nothing was stored.
  const size_t eventsBefore = stored().size();

  logEvent("trip_shared");

  // One refusal and one error event. The refusal's error event, lost to the trigger as well, did
  // not meet the mark again.
  EXPECT_EQ(refusals.load(), 1);
  EXPECT_EQ(errorEvents.load(), 1);
  EXPECT_EQ(stored().size(), eventsBefore) << "every insert failed";
  EXPECT_FALSE(identity->shouldSetLastAdvertisingIDResetUserProperty()) << "the refusal settles the mark";

  // The trigger is still there unless the second refusal removed it, so it is dropped before the
  // next event.
  if (refusals.load() < 2) {
    onWorker([&] {
      execute("DROP TRIGGER full_disk"_sql);
      return true;
    });
  }
  // This event is stored normally.
  logEvent("trip_shared");
  // Removes the callback, so it cannot act after the test.
  monitor_->setOnLine(nullptr);

  EXPECT_EQ(storedNamed("trip_shared").size(), 1u);
  EXPECT_EQ(refusals.load(), 1) << "the next event does not meet the mark";
  EXPECT_EQ(errorEvents.load(), 1);
  EXPECT_EQ(property("_lair"), "(none)");
  EXPECT_FALSE(identity->shouldSetLastAdvertisingIDResetUserProperty());
}

// The mark is settled exactly when "_lair" was stored or refused; a failed statement at any
// step leaves it to a later event.
TEST_F(ZIVConsentAndWipeTest, OnlyADatabaseFailureLeavesTheAdvertisingIDResetMarkToALaterEvent) {
  startApp();
  // A known user, so that the mark can be tried at all.
  onWorker([&] {
    return engine->setUserPropertyInDatabaseOnWorkerQueue(
        ZIVUserAttribute::initWithOrigin("app", "_id", ZIVValue::initWithString("user-1"), now()));
  });
  auto work = engine;
  // The first pass has room, so a settled try is Stored. The second pass fills the origin, so a
  // settled try is Refused.
  for (const bool full : {false, true}) {
    if (full) {
      // Removes the "_lair" stored by the first pass before the origin is filled.
      onWorker([&] { return work->database()->deleteUserAttributeWithName("_lair", nullptr); });
      fillOrigin("auto");
    }
    bool failedOnce = false;
    bool settledOnce = false;
    // Fails statements 1 through 12 in turn and stops at the first try that settles.
    for (int failing = 1; failing <= 12 && !settledOnce; ++failing) {
      SCOPED_TRACE(std::string(full ? "origin full" : "room left") + ", failing statement " + std::to_string(failing));
      // Each try starts without "_lair".
      onWorker([&] { return work->database()->deleteUserAttributeWithName("_lair", nullptr); });
      monitor_->clear();
      const ZIVUserPropertyWrite answer = onWorker([&] {
        // The failure is armed only around the setter and disarmed in the same worker block, so
        // the reads that follow work.
        work->database()->failStepForTesting(failing);
        const ZIVUserPropertyWrite written = work->setLastAdvertisingIDResetUserPropertyOnWorkerQueue();
        work->database()->failStepForTesting(0);
        return written;
      });
      // NotStored is the answer a failed statement gives. Stored and Refused both settle the mark.
      const bool settled = answer != ZIVUserPropertyWrite::NotStored;
      const bool stored = property("_lair") == "1";
      const bool refused = !messagesWithCode(kZIVUserPropertiesOverLimit).empty();
      // The answer must agree with the database and the log, and a full origin never stores.
      EXPECT_EQ(answer == ZIVUserPropertyWrite::Stored, stored);
      EXPECT_EQ(answer == ZIVUserPropertyWrite::Refused, refused);
      EXPECT_FALSE(stored && full);
      failedOnce = failedOnce || !settled;
      // Assigned rather than ORed, so a settled try ends the loop.
      settledOnce = settled;
    }
    // Some step must have failed before one settled within the twelve.
    EXPECT_TRUE(failedOnce) << "no failure met the mark";
    EXPECT_TRUE(settledOnce) << "the mark never settled";
  }
}

TEST_F(ZIVConsentAndWipeTest, AWipeLeavesNoTraceOfTheOldDataAndStartsAFreshInstall) {
  // The string is only searched for in files.
  const std::string marker = "MARKER-7f3a9c";
  startApp();
  // The marker goes into an event, a user property and the persisted config, and is written to
  // disk.
  logEvent("trip_shared", {{"note", PlistValue(marker)}});
  onWorker([&] {
    return engine->setUserPropertyInDatabaseOnWorkerQueue(
        ZIVUserAttribute::initWithOrigin("app", "home_city", ZIVValue::initWithString(marker), now()));
  });
  auto persisted = engine->persistedConfig();
  persisted->setString(marker, "marker_key");
  ASSERT_TRUE(persisted->synchronizeToDisk());
  ZIVAnalytics::setResetRetryCount(3);
  // A precondition: unless the marker is on disk now, its absence later proves nothing.
  ASSERT_TRUE(anyFileHolds(measurementFolder(), marker));
  auto reporterBefore = engine->sessionReporter();
  // The keychain count before the wipe. The first-open event must carry it as "_pfo", or "0" when
  // there is none.
  const auto keychainBefore = keychainCount();

  // The wipe takes the new app instance ID.
  ASSERT_TRUE(engine->resetAnalyticsDataWithAppInstanceID(std::string("fresh-instance")));
  dispatch::runUntilIdle();
  (void)onWorker([&] { return true; });

  // No file holds the marker, no stored value remains, the queue is empty and the new instance ID
  // is in place.
  EXPECT_FALSE(anyFileHolds(measurementFolder(), marker));
  EXPECT_FALSE(persisted->stringForKey("marker_key"));
  EXPECT_EQ(property("home_city"), "(none)");
  EXPECT_EQ(queuedBundles(), 0);
  EXPECT_EQ(persisted->appInstanceID().value_or(""), "fresh-instance");
  // The wipe builds a new session reporter, with reporting on.
  EXPECT_NE(engine->sessionReporter(), reporterBefore);
  EXPECT_TRUE(engine->sessionReporter()->isReportingEnabled());
  auto first = storedNamed("_f");
  ASSERT_EQ(first.size(), 1u) << "the wipe's first open";
  // The wipe opens anew with one "_f" carrying the app ID as "_pgmp".
  EXPECT_EQ(first[0].parameter("_pgmp"), kAppID);
  EXPECT_EQ(first[0].parameter("_pfo"), keychainBefore.value_or("0"));
  EXPECT_EQ(messagesWithCode(kZIVAnalyticsDataReset).size(), 1u);
}

TEST_F(ZIVConsentAndWipeTest, AResetNeedsAnIDUnlessAnalyticsStorageIsDenied) {
  startApp();
  // An empty ID is refused and logged.
  EXPECT_FALSE(engine->resetAnalyticsDataWithAppInstanceID(std::string()));
  EXPECT_EQ(messagesWithCode(kZIVCannotResetEmptyApp).size(), 1u);
  // With analytics storage denied, the reset goes ahead without any ID.
  ZIVConsentSettingsUtil::setConsentSettings(ZIVConsentSettingsUtil::Settings{{"analytics_storage", PlistValue("denied")}});
  EXPECT_TRUE(engine->resetAnalyticsDataWithAppInstanceID(std::nullopt));
  EXPECT_EQ(messagesWithCode(kZIVResettingEmptyAppInstance).size(), 1u);
}

TEST_F(ZIVConsentAndWipeTest, AWipeThatCannotDeleteTheFileIsRetriedAtTheNextStart) {
  startApp();
  logEvent("before_the_wipe");
  ASSERT_EQ(storedNamed("before_the_wipe").size(), 1u);

  // A withdrawal noted while no engine ran asks the next start to wipe.
  (void)ZIVAnalytics::userDefaults().setObject(PlistValue(true), ZIVAnalytics::kDeferredConsentResetKey);
  // Makes file removal fail, so the deferred wipe cannot delete the database.
  failFileRemoval = true;
  // The restart carries out the deferred wipe.
  restart();
  EXPECT_EQ(messagesWithCode(kZIVFailedDeleteOldDatabaseFile).size(), 1u);
  std::vector<std::string> contexts;
  // Collects the contexts of every failed-delete line. There must be exactly one, carrying the
  // removal's error.
  for (const auto& entry : monitor_->entries()) {
    if (entry.code != kZIVFailedDeleteOldDatabaseFile.code) continue;
    for (const auto& context : entry.contexts) contexts.push_back(context.description());
  }
  ASSERT_EQ(contexts.size(), 1u) << "the line carries the removal's error";
  EXPECT_NE(contexts[0].find("cannot remove"), std::string::npos) << contexts[0];
  EXPECT_EQ(messagesWithCode(kZIVFailedWipeOutAnalytics).size(), 1u);
  // A retry count of 1 forces a wipe at the next start, as the decision cases above show.
  EXPECT_EQ(ZIVAnalytics::resetRetryCount(), 1);
  EXPECT_EQ(storedNamed("before_the_wipe").size(), 1u) << "nothing could be deleted";

  failFileRemoval = false;
  // With removal working, the wipe succeeds, resets the count and removes the old event.
  restart();
  EXPECT_EQ(ZIVAnalytics::resetRetryCount(), 0);
  EXPECT_TRUE(storedNamed("before_the_wipe").empty());
  EXPECT_EQ(storedNamed("_f").size(), 1u) << "the wiped install opens anew";
}

TEST_F(ZIVConsentAndWipeTest, WaitingDataIsRawEventsOrQueuedBundles) {
  startApp();
  auto database = engine->database();
  auto hasData = [&] { return onWorker([&] { return engine->uploader().hasDataToUpload(); }); };
  // Right after the start, raw events are waiting.
  EXPECT_TRUE(hasData());
  onWorker([&] { return database->store().executeSQL("DELETE FROM raw_events"_sql, nullptr); });
  // With no raw events and no queued bundles, there is nothing to upload.
  EXPECT_FALSE(hasData());
  // The removal answers true here.
  EXPECT_TRUE(onWorker([&] { return engine->uploader().removeBundlesFromDatabaseWithIDs({1, 2}); }));
  // A change the database cannot name sends the check back to its queries, the first of
  // which fails.
  onWorker([&] { return database->store().executeSQL("DELETE FROM queue"_sql, nullptr); });
  // The first statement of the check fails, so it answers no data and logs its failure once.
  database->failStepForTesting(1);
  EXPECT_FALSE(hasData());
  EXPECT_EQ(messagesWithCode(kZIVFailedCheckIfQueue).size(), 1u);
}

}  // namespace
}  // namespace analytics
