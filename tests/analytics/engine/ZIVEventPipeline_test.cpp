/*
 * Exercises the engine's event-handling path on one fixture per test: safelists, block lists,
 * session extension, subscription de-duplication, lifetime values, rollout values, the event-name
 * limit, the metadata row and its fingerprint, consent, the first-open keychain count and storage
 * limits. Each test starts the engine with its own config and drives events through `handle`,
 * `logEvent` or the worker queue directly, then reads back stored rows, log lines and seam notes.
 * The table-driven tests run their cases in order on one engine. Each case reads what was added
 * since the row count taken before it, so later cases depend on the state earlier ones leave.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <optional>

#include "analytics/config/ZIVASIdentifierWrapper.h"
#include "analytics/config/ZIVDigest.h"
#include "analytics/config/ZIVKeychainWrapper.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "platform/adsupport/ASIdentifierManager.h"
#include "tests/analytics/engine/EngineEventTestSupport.h"
#include "tests/support/HeldKeychainLock.h"
#include "tests/support/TemporaryKeychain.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::EngineEventTest;
using testing::StoredEvent;

using testing::I;
using testing::S;

// Used as the bundle identifier in SetUp, as the keychain service under which the first-open count
// "_pfo" is kept, and as the app ID the metadata test expects.
constexpr const char* kBundleID = "com.tallify.test";
// The store step, counted from the event's hand-off, at which a purchase event's
// lifetime value is read inside the write transaction.
constexpr int kLifetimeValueReadStep = 1;

// Stub advertising manager whose identifier is fixed at construction and whose tracking is always
// reported as enabled; one test installs it as the shared manager and TearDown removes it.
class AdvertisingManager : public adsupport::ASIdentifierManager {
 public:
  explicit AdvertisingManager(std::string identifier) : identifier_(std::move(identifier)) {}
  // Always returns the constructor's identifier, never nullopt.
  std::optional<std::string> advertisingIdentifier() const override { return identifier_; }
  bool isAdvertisingTrackingEnabled() const override { return true; }

 private:
  std::string identifier_;
};

// Adds a fixed main bundle, a temporary keychain and small worker-queue helpers to the engine
// event fixture.
class ZIVEventPipelineTest : public EngineEventTest {
 protected:
  void SetUp() override {
    EngineEventTest::SetUp();
    // The metadata test expects app version "2.1" and release 7 from these bundle values.
    useMainBundle({{"CFBundleIdentifier", PlistValue(kBundleID)},
                   {"CFBundleShortVersionString", PlistValue("2.1")},
                   {"CFBundleVersion", PlistValue("2.1.7")}});
  }
  void TearDown() override {
    // The base teardown runs first; then the shared manager and the identifier wrapper are reset,
    // so a manager installed by one test does not reach the next.
    EngineEventTest::TearDown();
    adsupport::ASIdentifierManager::setSharedManager(nullptr);
    ZIVASIdentifierWrapper::resetSharedInstanceForTesting();
  }
  // A conditional property waiting for "_s", stored as the controller stores one.
  void storeConditionalProperty(const std::string& name) {
    ASSERT_TRUE(onWorker([&] {
      // Writes the row straight into the table with active 0 and "_s" as its trigger, so the
      // engine sees a stored, not yet triggered property; ASSERT here only leaves this helper.
      return engine->database()->store().upsertRecord({{"name"_id, name},
                                                       {"origin"_id, std::string("app")},
                                                       {"value"_id, std::string("v")},
                                                       {"creation_timestamp"_id, now()},
                                                       {"active"_id, int64_t{0}},
                                                       {"trigger_timeout"_id, 3600.0},
                                                       {"triggered_timestamp"_id, 0.0},
                                                       {"time_to_live"_id, 3600.0},
                                                       {"trigger_event_name"_id, std::string("_s")}},
                                                      "conditional_properties"_id, nullptr);
    }));
  }

  // The names stored since `from` rows.
  std::vector<std::string> namesFrom(size_t from) {
    auto names = storedNames();
    // The start is clamped to the list size: asking from 5 with 3 names stored gives an empty
    // list, not an out-of-range iterator.
    return std::vector<std::string>(names.begin() + static_cast<long>(std::min(from, names.size())), names.end());
  }
  std::optional<std::string> rollouts() { return ZIVPersistedConfig::sharedInstance()->ravozaraFeatureRollouts(); }
  std::optional<std::string> firstOpenCount() {
    // Reads the first-open count kept in the keychain; nullopt when no value is stored.
    return ZIVKeychainWrapper::keychainValueWithIdentifier("_pfo", kBundleID);
  }
  std::vector<std::string> propertyNames() {
    auto attributes = onWorker([&] { return engine->userAttributesOnWorkerQueue(true); });
    std::vector<std::string> names;
    // A failed read yields an empty list rather than an assertion.
    for (const auto& attribute : attributes.value_or(ZIVUserAttributes{})) names.push_back(attribute->name());
    return names;
  }
  void setProperty(const std::string& name, const std::string& value) {
    // Builds a string attribute with origin "auto", timestamped by the fixture clock, and stores
    // it on the worker queue.
    auto attribute = ZIVUserAttribute::initWithOrigin("auto", name, ZIVValue::initWithString(value), now());
    ASSERT_TRUE(onWorker([&] { return engine->setUserPropertyInDatabaseOnWorkerQueue(attribute); }));
  }
  // Runs SQL of the test's own on the engine's connection.
  void sql(const std::string& statement) {
    ASSERT_EQ(onWorker([&] {
                // Runs on the worker because the handle belongs to the engine's connection; the
                // statement is printed when the status is not SQLITE_OK.
                return sqlite3_exec(engine->database()->store().sqliteHandle(), statement.c_str(), nullptr, nullptr,
                                    nullptr);
              }),
              SQLITE_OK)
        << statement;
  }

  // A fresh keychain for each test; its directory is what HeldKeychainLock locks.
  testsupport::ScopedTemporaryKeychain keychain_;
};

TEST_F(ZIVEventPipelineTest, ASafelistKeepsOnlyTheEventsItNames) {
  // Only "purchase" is safelisted, so the "_e" handled first is dropped with one not-whitelisted
  // line.
  startEngine({}, {}, {{ZIVAnalytics::kSafelistedEventsKey, PlistValue(PlistValue::Array{PlistValue("purchase")})}});
  handle("_e");
  logEvent("purchase", {{"value", PlistValue(3.5)}, {"currency", S("EUR")}});
  auto events = stored();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name(), "purchase");
  EXPECT_EQ(events[0].parameter("ga_safelisted"), "1");
  EXPECT_EQ(events[0].parameter("_c"), "1");  // a purchase is a conversion
  EXPECT_EQ(messagesWithCode(kZIVEventDroppedReasonNotWhitelisted).size(), 1u);
}

// The Part's edge list, one row at a time on one engine: what each step keeps, drops and
// asks of the components around it.
TEST_F(ZIVEventPipelineTest, EachStepKeepsDropsOrAddsAsItShould) {
  // Configures one event name, "blocked", as block-listed for the whole table.
  startEngine({}, {{.name = "blocked", .blacklisted = true}});
  // One row: the names expected to be stored by `act`, the log codes each expected exactly once,
  // and the seam notes expected after it.
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> stored;
    std::vector<int64_t> lines;
    std::vector<std::string> seamNotes = {};
  } cases[] = {
      {"extend_session 1 extends the session",
       [&] {
         handle("_e", {{"extend_session", I(1)}});
       },
       {"_e"},
       {},
       {"extendSession"}},
      {"extend_session 1 starts an expired one",
       [&] {
         // The expiry flag is cleared again so the following cases see a live session.
         seams->sessionExpired = true;
         handle("_e", {{"extend_session", I(1)}});
         seams->sessionExpired = false;
       },
       {"_e"},
       {},
       {"startSessionIfExpired"}},
      {"extend_session \"2\" is refused",
       [&] {
         // A string "2" is not honoured: the event is still stored, but one reserved-parameter
         // line is logged and no seam is asked for anything.
         handle("_e", {{"extend_session", S("2")}});
       },
       {"_e"},
       {kZIVExtendSessionReservedParameter.code}},
      {"a subscription ID is kept once",
       [&] {
         handle("_assr", {{"_did", I(77)}, {"product_id", S("gold")}});
         // The same "_did" a second time is dropped with one subscription line, so only one
         // "_assr" is added.
         handle("_assr", {{"_did", I(77)}, {"product_id", S("gold")}});
       },
       {"_assr"},
       {kZIVEventDroppedReasonSubscription.code}},
      {"a missing subscription ID is no key",
       [&] {
         handle("_assr", {{"_did", I(-1)}});
         // A "_did" of -1 is not used as a de-duplication key: both events are stored.
         handle("_assr", {{"_did", I(-1)}});
       },
       {"_assr", "_assr"},
       {}},
      {"a failed housekeeping delete keeps the event",
       [&] {
         auto event = ZIVEvent::initWithOrigin("auto", false, "_assc", now(), 0, {{"_did", I(78)}});
         // The failure is armed and the event handled in the same worker block, so the armed step
         // falls inside this event's handling.
         onWorker([&] {
           // The delete over the limit is the third step of the de-duplication.
           engine->database()->failStepForTesting(3);
           engine->handleEventOnWorkerQueue(event);
           return true;
         });
       },
       {"_assc"},
       {kZIVFailedDeleteOlderSubscription.code}},
      {"a blocked name is refused with its error event", [&] { logEvent("blocked"); }, {"_err"}, {kZIVBlockedEventRejected.code}},
      {"a failing lifetime value stores nothing",
       [&] {
         auto event = ZIVEvent::initWithOrigin("auto", false, "_iap", now(), 0,
                                               {{"value", PlistValue(2.0)}, {"currency", S("EUR")}});
         onWorker([&] {
           // The lifetime value's read inside the event's write transaction.
           engine->database()->failStepForTesting(kLifetimeValueReadStep);
           engine->handleEventOnWorkerQueue(event);
           return true;
         });
       },
       {},
       {kZIVCannotRecordLifetimeValue.code}},
      {"a recorded lifetime value stores the event",
       [&] {
         // The same kind of event without an armed failure is stored, tying the previous case's
         // loss to the failed read.
         handle("_iap", {{"value", PlistValue(2.0)}, {"currency", S("EUR")}});
       },
       {"_iap"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Baselines are taken per case, and the log monitor is cleared, so each expectation sees only
    // what this case added.
    const size_t before = stored().size();
    const auto notesBefore = seams->notes().size();
    monitor_->clear();
    c.act();
    // Drains follow-up work that handling may have queued before anything is read back.
    dispatch::runUntilIdle();
    EXPECT_EQ(namesFrom(before), c.stored);
    for (auto code : c.lines) EXPECT_EQ(messagesWithCode(code).size(), 1u) << code;
    auto notes = seams->notes();
    EXPECT_EQ(std::vector<std::string>(notes.begin() + static_cast<long>(notesBefore), notes.end()), c.seamNotes);
  }
  // The blocked name's error event carries the name.
  auto events = stored();
  // The error event comes from the blocked-name case; its parameters carry the code and the
  // refused name.
  auto error = std::find_if(events.begin(), events.end(), [](const StoredEvent& e) { return e.name() == "_err"; });
  ASSERT_NE(error, events.end());
  EXPECT_EQ(error->parameter("_err"), "11");
  EXPECT_EQ(error->parameter("_ev"), "blocked");
}

TEST_F(ZIVEventPipelineTest, ABlockListSwitchOrAnErrorEventRaisesNoErrorEvent) {
  // The switch blocks internal names such as "_x" as well; nothing is stored and exactly two
  // rejection lines are expected.
  startEngine({{"measurement.upload.blacklist_internal", "1"}}, {{.name = "blocked", .blacklisted = true}});
  logEvent("blocked");
  handle("_x");  // blocked by the switch
  EXPECT_TRUE(storedNames().empty());
  EXPECT_EQ(messagesWithCode(kZIVBlockedEventRejected).size(), 2u);
}

TEST_F(ZIVEventPipelineTest, AnExpiredSessionLosesItsProperties) {
  startEngine();
  // Session properties plus "_fot"; handling an event while the session is expired leaves only
  // "_fot".
  for (const char* name : {"_sid", "_sno", "_se", "_fot"}) setProperty(name, "1");
  seams->sessionExpired = true;
  handle("_e");
  EXPECT_EQ(propertyNames(), std::vector<std::string>{"_fot"});
}

TEST_F(ZIVEventPipelineTest, TheConditionalPropertyStepRunsOnlyWhileAPropertyIsStored) {
  startEngine();
  handle("_e");
  // `processed` counts how many times the conditional-property step ran; the storage state decides
  // whether it runs at all.
  EXPECT_EQ(conditionalProperties->processed.load(), 0) << "nothing stored";
  storeConditionalProperty("p");
  handle("_e");
  EXPECT_EQ(conditionalProperties->processed.load(), 1) << "one stored";
  ASSERT_TRUE(onWorker([&] { return engine->database()->deleteConditionalUserPropertyWithName("p", nullptr); }));
  handle("_e");
  EXPECT_EQ(conditionalProperties->processed.load(), 1) << "the last one removed";
}

TEST_F(ZIVEventPipelineTest, RolloutValuesDropRepeatedSessionStartsAndFollowTheirEvents) {
  startEngine();
  // The step runs only while a conditional property is stored: one waits for "_s".
  storeConditionalProperty("p");
  // Every stored "_s" triggers the property and has the step append the "_cx" follower.
  conditionalProperties->trigger = "_s";
  conditionalProperties->followers = {ZIVEvent::initWithOrigin("auto", false, "_cx", now(), 0, ZIVObjectParameters{})};
  struct Case {
    const char* what;
    std::string name;
    ZIVObjectParameters parameters;
    std::vector<std::string> stored;
    std::optional<std::string> rolloutsAfter;
  } cases[] = {
      {"none stored, none given: dropped", "_ssr", {}, {}, std::nullopt},
      {"a first value is kept", "_ssr", {{"_ffr", S("a")}}, {"_ssr"}, "a"},
      {"the same value again is dropped", "_ssr", {{"_ffr", S("a")}}, {}, "a"},
      {"an app exception carries it", "_ae", {}, {"_ae"}, "a"},
      {"a session start writes its _ssr, then the conditional events", "_s", {}, {"_s", "_ssr", "_cx"}, "a"},
      {"none given while one is stored: kept and cleared", "_ssr", {}, {"_ssr"}, std::nullopt},
      {"without a value the session start writes only itself", "_s", {}, {"_s", "_cx"}, std::nullopt},
  };
  // Cases share one engine and one persisted rollout value, so each row's result depends on the
  // rows before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = stored().size();
    handle(c.name, c.parameters);
    dispatch::runUntilIdle();
    EXPECT_EQ(namesFrom(before), c.stored);
    EXPECT_EQ(rollouts(), c.rolloutsAfter);
  }
  auto events = stored();
  // Stored in order: "_ssr"(0), "_ae"(1), "_s"(2), the companion "_ssr"(3), "_cx"(4), and so on;
  // indices 1 and 3 carry the value "a".
  EXPECT_EQ(events[1].parameter("_ffr"), "a");  // "_ae"
  EXPECT_EQ(events[3].parameter("_ffr"), "a");  // the companion "_ssr"
}

TEST_F(ZIVEventPipelineTest, TheFiveHundredAndFirstPublicNameIsRefusedWithNoCountsKept) {
  startEngine();
  onWorker([&] {
    // Fills the aggregates with 500 names, n0 to n499, in one transaction, before any event is
    // logged.
    return engine->database()->performTransaction([&] {
      for (int i = 0; i < 500; ++i) {
        if (!engine->database()->updateEventAggregates(
                *ZIVEventAggregates::initWithName("n" + std::to_string(i), 0, 0, 0, 0), nullptr)) {
          return false;
        }
      }
      return true;
    });
  });
  // The 501st public name is refused and its error event stored instead; no public count is kept
  // for it.
  logEvent("n500");
  EXPECT_EQ(storedNames(), std::vector<std::string>{"_err"});
  EXPECT_EQ(dailyCounts().publicEventsCount(), 0);
  EXPECT_EQ(messagesWithCode(kZIVCannotSetEventReached), std::vector<std::string>{"Cannot set event. Reached limit on set events. Name"});
  // "n3" already has an aggregate, so it is stored without reaching the limit.
  logEvent("n3");  // a known name is not counted again
  auto names = storedNames();
  EXPECT_EQ(names, (std::vector<std::string>{"_err", "n3"}));
  EXPECT_EQ(stored()[0].parameter("_err"), "8");
}

TEST_F(ZIVEventPipelineTest, TheMetadataDescribesTheAppAndChangesWithTheUserProperties) {
  startEngine();
  logEvent("share");
  setProperty("_fot", "1");
  // A user property set between the two events changes the metadata, so the two fingerprints
  // differ.
  logEvent("share");
  auto events = stored();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].fingerprint, events[1].fingerprint);

  auto metadata = onWorker(
      [&] { return engine->database()->queryRawEventsMetadataWithFingerprint(events[1].fingerprint, nullptr); });
  ASSERT_TRUE(metadata);
  const auto* bundle = metadata.get();
  // The bundle values come from SetUp's main bundle and the fixture's app ID; with no advertising
  // manager installed, neither advertising field is set.
  EXPECT_EQ(NanoGetInt32(bundle, bundle_slot::kProtocolVersion), 1);
  EXPECT_EQ(NanoGetString(bundle, bundle_slot::kPlatform), "ios");
  EXPECT_EQ(NanoGetString(bundle, bundle_slot::kAppID), kBundleID);
  EXPECT_EQ(NanoGetString(bundle, bundle_slot::kInstallSource), "manual_install");
  EXPECT_EQ(NanoGetString(bundle, bundle_slot::kAppVersion), "2.1");
  EXPECT_EQ(NanoGetString(bundle, bundle_slot::kZozAppID), kAppID);
  EXPECT_EQ(NanoGetInt64(bundle, bundle_slot::kLibraryVersion), 70300);
  EXPECT_EQ(NanoGetInt32(bundle, bundle_slot::kAppVersionRelease), 7);
  EXPECT_EQ(NanoGetString(bundle, bundle_slot::kConsentSignals), "G1--");
  EXPECT_FALSE(NanoHasField(bundle, bundle_slot::kAdvertisingID));
  EXPECT_FALSE(NanoHasField(bundle, bundle_slot::kLimitedAdTracking));
  for (int32_t slot : {bundle_slot::kAppInstanceID, bundle_slot::kVendorID, bundle_slot::kDeviceModel,
                       bundle_slot::kOSVersion, bundle_slot::kTimeZoneOffset}) {
    EXPECT_TRUE(NanoHasField(bundle, slot)) << slot;
  }
  auto properties = NanoGetArray<ZIVPBUserAttribute>(bundle, bundle_slot::kUserAttributes);
  ASSERT_TRUE(properties);
  // The one attribute is the "_fot" property set above.
  EXPECT_EQ(properties->size(), 1u);

  // Every stored fingerprint is the MD5 of its metadata row, and the last one equals a
  // fresh build now.
  for (const auto& event : events) {
    auto bytes = onWorker([&] {
      auto rows = engine->database()->store().recordsForQuery(
          "SELECT metadata FROM raw_events_metadata WHERE metadata_fingerprint = ?"_sql, {event.fingerprint}, nullptr);
      // Empty bytes are returned unless exactly one metadata row matches, so a missing or
      // duplicated row fails the MD5 comparison below.
      return rows && rows->size() == 1 ? *zivBytesAt(rows->front(), "metadata") : ZIVBytes{};
    });
    EXPECT_EQ(ziv_64LSBMD5(bytes), event.fingerprint);
  }
  auto fresh = onWorker([&] {
    auto attributes = engine->database()->userAttributesIncludingInternal(true, nullptr);
    // Rebuilds the metadata from the current attributes; nothing changed since the second event,
    // so it must hash to that event's fingerprint.
    return ziv_64LSBMD5(*engine->pipeline().createRawEventMetadataWithUserAttributes(*attributes)->protoBuffer());
  });
  EXPECT_EQ(fresh, events[1].fingerprint);
}

// Which identifiers consent lets into the metadata.
TEST_F(ZIVEventPipelineTest, ConsentDecidesWhichIdentifiersAreKept) {
  // Each row gives the consent string, the tracking status, the gate flag and the device
  // identifiers, and lists the five slot values expected afterwards.
  struct Case {
    const char* what;
    std::optional<std::string> consent;
    uint64_t status;
    bool gate;
    bool hasLimitedAdTracking;
    std::optional<std::string> vendorID;
    // Slots 40 (tag 52), 41 (53), 19, 20 (27), 22 (21); "" when unset.
    std::vector<std::string> slots;
  } cases[] = {
      {"everything allowed", "G111", 3, true, true, std::nullopt, {"G111", "3", "AD", "", "APP"}},
      {"ad storage denied", "G101", 3, false, true, "V", {"G101", "3", "", "V", "APP"}},
      {"analytics storage denied", "G110", 3, false, true, "V", {"G110", "3", "AD", "", ""}},
      {"a short consent string is neither stored nor read", "G1", 3, false, true, std::nullopt,
       {"OLD!", "3", "AD", "", "APP"}},
      {"no consent string", "", 3, false, true, std::nullopt, {"", "3", "AD", "", "APP"}},
      {"tracking denied behind the gate", "G111", 2, true, true, "V", {"G111", "2", "", "V", "APP"}},
      {"tracking denied without the gate", "G111", 2, false, true, "V", {"G111", "2", "AD", "", "APP"}},
      {"status 6 is not sent", "G111", 6, false, true, std::nullopt, {"G111", "", "AD", "", "APP"}},
      {"no advertising manager", "G111", 3, false, false, "V", {"G111", "3", "", "V", "APP"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bundle = ZIVPBMeasurementBundle::create();
    // The consent slot is set to "OLD!" first, so a case that leaves it untouched shows it: the
    // "G1" row keeps "OLD!".
    NanoSetString(bundle.get(), bundle_slot::kConsentSignals, "OLD!");
    ZIVConsentIdentity identity;
    identity.supportsAppTrackingConsentStatus = true;
    identity.appTrackingConsentStatus = c.status;
    identity.hasLimitedAdTracking = c.hasLimitedAdTracking;
    identity.resettableDeviceID = "AD";
    identity.identifierForVendor = c.vendorID;
    identity.appInstanceID = "APP";
    // Called directly on a fresh bundle each time, without the engine.
    applyConsentToIdentifiers(*bundle, c.consent, c.gate, identity);
    auto text = [&](int32_t slot) { return NanoGetString(bundle.get(), slot).value_or(""); };
    std::string status = NanoHasField(bundle.get(), bundle_slot::kTrackingStatus)
                             ? std::to_string(NanoGetInt32(bundle.get(), bundle_slot::kTrackingStatus))
                             : "";
    EXPECT_EQ((std::vector<std::string>{text(bundle_slot::kConsentSignals), status, text(bundle_slot::kAdvertisingID),
                                        text(bundle_slot::kVendorID), text(bundle_slot::kAppInstanceID)}),
              c.slots);
  }
}

TEST_F(ZIVEventPipelineTest, AnAdvertisingIDAfterAFirstOpenWithoutOneGivesOneFirstOpenExtension) {
  startEngine();
  handle("_f");
  // A first open without an advertising ID leaves the flag that an ID is still to be matched.
  EXPECT_TRUE(ZIVPersistedConfig::sharedInstance()->unmatchedFirstOpenWithoutIDFA());
  adsupport::ASIdentifierManager::setSharedManager(
      std::make_shared<AdvertisingManager>("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
  ZIVASIdentifierWrapper::resetSharedInstanceForTesting();
  // The clock moves 2 seconds before the next event so the new identifier is read.
  clock_->advance(2);  // past the identifiers' cache time
  logEvent("share");
  const double shareTime = stored().back().event->timestamp();
  clock_->advance(5);
  logEvent("share");
  auto events = stored();
  // The "_fx" follows the first "share" only; the second "share", 5 seconds later, adds none.
  ASSERT_EQ(storedNames(), (std::vector<std::string>{"_f", "share", "_fx", "share"}));
  EXPECT_TRUE(events[2].realtime);
  // The extension is stored as realtime and stamped with the first share's time, and the flag is
  // cleared.
  EXPECT_EQ(events[2].event->timestamp(), shareTime);
  EXPECT_FALSE(ZIVPersistedConfig::sharedInstance()->unmatchedFirstOpenWithoutIDFA());
}

TEST_F(ZIVEventPipelineTest, AFirstOpenRaisesTheKeychainCountOnlyOnceCommitted) {
  startEngine();
  // `held`: another program holds the keychain while the first open is counted, so the
  // count is not known; raised from 0 it would be written over the count kept there.
  struct Case {
    std::optional<std::string> before;
    std::string after;
    bool held = false;
  } cases[] = {{std::nullopt, "1"}, {"0", "1"}, {"-4", "1"}, {"x", "1"}, {"7", "8"},
               {std::to_string(LLONG_MAX), std::to_string(LLONG_MAX)}, {"7", "7", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before.value_or("(none)") + (c.held ? ", the keychain held" : ""));
    ZIVKeychainWrapper::deleteKeychainValueWithIdentifier("_pfo", kBundleID);
    if (c.before) {
      ASSERT_TRUE(ZIVKeychainWrapper::upsertKeychainValue(PlistValue(*c.before), "_pfo", kBundleID));
    }
    std::optional<testsupport::HeldKeychainLock> holder;
    if (c.held) {
      // Holds the temporary keychain's lock while "_f" is handled; the expectation on
      // releasedByWatchdog below checks that handling did not wait until the watchdog freed it.
      holder.emplace(keychain_.directory());
      ASSERT_TRUE(holder->held());
    }
    handle("_f");
    if (holder) {
      holder->release();
      EXPECT_FALSE(holder->releasedByWatchdog()) << "the count waited for the keychain without end";
    }
    EXPECT_EQ(firstOpenCount(), c.after);
  }
  // A first open whose commit is refused is not counted.
  ZIVKeychainWrapper::deleteKeychainValueWithIdentifier("_pfo", kBundleID);
  onWorker([&] {
    // A commit hook returning non-zero turns every commit on the engine's connection into a
    // rollback, so this "_f" is never committed.
    sqlite3_commit_hook(engine->database()->store().sqliteHandle(), [](void*) { return 1; }, nullptr);
    return true;
  });
  monitor_->clear();
  handle("_f");
  onWorker([&] {
    // The hook is removed before anything is read back.
    sqlite3_commit_hook(engine->database()->store().sqliteHandle(), nullptr, nullptr);
    return true;
  });
  EXPECT_EQ(firstOpenCount(), std::nullopt);
  EXPECT_EQ(messagesWithCode(kZIVDataLossCannotRecordRaw).size(), 1u);
  // Only the seven first opens from the table were stored and counted; the refused one added
  // neither a row nor a count.
  EXPECT_EQ(storedNames().size(), std::size(cases));
  EXPECT_EQ(dailyCounts().allEventsCount(), static_cast<int32_t>(std::size(cases)));
}

TEST_F(ZIVEventPipelineTest, AFullMetadataTableGivesUpItsUnusedRowsAndTheEventIsStored) {
  startEngine();
  // Inserts 100000 metadata rows, fingerprints 1 to 100000, which no event refers to.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
      "INSERT INTO raw_events_metadata SELECT i, x'0801' FROM n");
  logEvent("share");
  EXPECT_EQ(storedNames(), std::vector<std::string>{"share"});
  EXPECT_TRUE(messagesWithCode(kZIVDataLossCannotRecordEvent).empty());
  auto rows =
      onWorker([&] { return engine->database()->store().rowCountForTableWithName("raw_events_metadata"_id, nullptr); });
  // After the event only its own metadata row is left: the unreferenced rows were removed.
  EXPECT_EQ(rows, 1);
}

TEST_F(ZIVEventPipelineTest, OverTheStoredEventsLimitTheOldestGo) {
  // With a limit of 3, logging e0 to e4 removes e0 and e1, one too-many-events line each.
  startEngine({{"measurement.store.max_stored_events_per_app", "3"}});
  for (int i = 0; i < 5; ++i) logEvent("e" + std::to_string(i));
  EXPECT_EQ(storedNames(), (std::vector<std::string>{"e2", "e3", "e4"}));
  EXPECT_EQ(messagesWithCode(kZIVDataLossTooManyEvents).size(), 2u);
}

// A full disk in the middle of a burst: every lost event is logged, the counts stay equal
// to what is stored, and the events after it are stored once there is space again.
TEST_F(ZIVEventPipelineTest, AFullDiskLosesNoEventWithoutItsLineAndKeepsTheCountsTrue) {
  startEngine();
  logEvent("first");
  auto pages =
      onWorker([&] { return engine->database()->store().numberForQuery("PRAGMA page_count"_sql, {}, nullptr); });
  ASSERT_TRUE(pages);
  // Caps the file at its current page count plus two pages, so the burst runs out of space part
  // way.
  sql("PRAGMA max_page_count=" + std::to_string(zivNumberToInt64(*pages) + 2));
  monitor_->clear();
  constexpr int kBurst = 200;
  for (int i = 0; i < kBurst; ++i) {
    // Each event carries 200 bytes of text, so a few events fill the two spare pages.
    ZEDEzodurure::logEventWithName("burst", {{"n", I(i)}, {"text", S(std::string(200, 'x'))}});
  }
  dispatch::runUntilIdle();
  const size_t storedAfterBurst = stored().size();
  // The 1 is the "first" event: if 40 rows are stored after the burst, 161 of the 201 events were
  // lost.
  const size_t lost = 1 + kBurst - storedAfterBurst;
  EXPECT_GT(lost, 0u);
  size_t lossLines = 0;
  for (int64_t code : {kZIVDataLossUnableUpdate.code, kZIVDataLossCannotRecord.code, kZIVDataLossCannotRecordEvent.code,
                       kZIVDataLossCannotRecordRaw.code}) {
    lossLines += messagesWithCode(code).size();
  }
  // Each lost event has exactly one line among these four codes, and the daily count equals the
  // stored rows.
  EXPECT_EQ(lossLines, lost);
  EXPECT_EQ(dailyCounts().allEventsCount(), static_cast<int32_t>(storedAfterBurst));

  // Lifts the cap again; the next event must be stored and counted.
  sql("PRAGMA max_page_count=1073741823");
  logEvent("after");
  EXPECT_EQ(storedNames().back(), "after");
  EXPECT_EQ(dailyCounts().allEventsCount(), static_cast<int32_t>(storedAfterBurst + 1));
}

}  // namespace
}  // namespace analytics
