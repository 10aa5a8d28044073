/*
 * Tests the analytics front end: calls made before start are held and replayed in call order with
 * their own timestamps, and the held list is capped. The tests also cover start-up checks and
 * once-only options, event routing, consent ranking and withdrawal, reset retries, user ID and
 * property rules, reads answered on caller queues, and listeners and links. FrontTest provides a
 * manual clock (clock_), the log monitor, the recorded engine work and resetProcessState. Most
 * checks follow dispatch::runUntilIdle, so queued work has finished before anything is inspected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/vorareutilities/AppEnvironment.h"
#include "tests/analytics/engine/FrontTestSupport.h"

namespace analytics {
namespace {

using testing::FrontTest;
using foundation::PlistValue;

using testing::text;

// Adds only the manual clock's starting value to the FrontTest harness.
class ZIVAnalyticsTest : public FrontTest {
 protected:
  // The manual clock begins at this value, so the stamps of held calls are compared as offsets
  // from it.
  double t0() const { return 1767225600.0; }  // the manual clock's start
};

// Three events and one property give four held calls. The events are stamped t0, t0+1 and t0+2 at
// call time, and the 3-second advance before start changes none of them.
TEST_F(ZIVAnalyticsTest, CallsBeforeTheStartArriveAfterTheEngineInCallOrderWithTheirOwnTimes) {
  ZIVAnalytics::logEventWithName("first", {});
  clock_->advance(1.0);
  ZIVAnalytics::sharedInstance().setInternalUserProperty(text("gold"), "level", "app");
  ZIVAnalytics::logEventWithName("second", {{"k", text("v")}});
  clock_->advance(1.0);
  ZIVAnalytics::logEventWithName("third", {});
  EXPECT_EQ(ZIVAnalytics::heldCallCount(), 4u);
  clock_->advance(3.0);
  start();

  ASSERT_TRUE(work);
  auto events = work->events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].timestamp, t0());
  EXPECT_EQ(events[1].timestamp, t0() + 1);
  EXPECT_EQ(events[2].timestamp, t0() + 2);
  // A public event carries the origin "app".
  EXPECT_EQ(events[1].origin, "app");
  EXPECT_EQ(work->eventNames(), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_TRUE(testing::EngineTrail::hasProperty("level"));
}

// Eight threads each log 1000 events and advance the clock by 1 ms every 100 calls, for 8000
// events in all. Stamps must never decrease in recorded order, so the stamp has to follow queue
// order.
TEST_F(ZIVAnalyticsTest, ManyThreadsGetNonDecreasingStampsInQueueOrder) {
  start();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < 1000; ++i) {
        ZIVAnalytics::logEventWithName("tick", {});
        if (i % 100 == 0) clock_->advance(0.001);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  dispatch::runUntilIdle();
  auto events = work->events();
  ASSERT_EQ(events.size(), 8000u);
  // Stops at the first decreasing pair and prints its index.
  for (size_t i = 1; i < events.size(); ++i) ASSERT_LE(events[i - 1].timestamp, events[i].timestamp) << i;
}

// Each call takes a different path: screen reporting, an internal event with a fixed time, a
// forwarded origin that ignores the interceptor, and an invalid public name.
TEST_F(ZIVAnalyticsTest, EventPathsTable) {
  start();
  // "screen_view" goes to the screen reporter only.
  ZIVAnalytics::logEventWithName("screen_view", {{"screen_name", text("Trips")}});
  // An internal event keeps the caller's time.
  ZIVAnalytics::logInternalEventWithOrigin("auto", "_cmp", 42.0, {});
  // A forwarded origin with ignoreInterceptor: "_sn" moves to the added screen parameters.
  ZIVAnalytics::logEventWithOrigin("gtm+gtm", true, "tap", {{"_sn", text("Home")}, {"x", text("1")}}, 7.0, false,
                                   true);
  // Invalid public names are dropped (with the error event, which the engine receives).
  ZIVAnalytics::logEventWithName("ravozara_x", {});
  // Drains the queues so every path has reached the engine or the reporter.
  dispatch::runUntilIdle();

  EXPECT_EQ(screens->recorder().callsOf("ZIVScreenViewReporting.trackScreenWithParameters").size(), 1u);
  auto events = work->events();
  // The engine receives three events: "_cmp", "tap" and last the "_err" event with origin "auto"
  // for the refused name; "screen_view" never reaches it.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].name, "_err");
  EXPECT_EQ(events[2].origin, "auto");
  EXPECT_EQ(events[0].name, "_cmp");
  EXPECT_EQ(events[0].timestamp, 42.0);
  EXPECT_EQ(events[1].name, "tap");
  // "_sn" is moved out of the event's parameters.
  EXPECT_FALSE(events[1].parameters.contains("_sn"));
  EXPECT_TRUE(events[1].parameters.contains("x"));
}

// A registered older class stops the start, so calls keep being held. Cap plus one calls hold the
// cap and drop one, with one log line, and a thousand further drops bring exactly one more line.
TEST_F(ZIVAnalyticsTest, AStoppedStartHoldsUpToTheCapThenDropsAndSaysSoOncePerThousand) {
  foundation::ScopedClassRegistration older("VURUDatabase");
  start();
  EXPECT_EQ(monitor_->codes(), std::vector<int64_t>{kZIVDetectedOlderVersionVorare.code});
  EXPECT_FALSE(ZIVMeasurement::hasSharedInstance());
  for (size_t i = 0; i < ZIVAnalytics::kMaximumHeldCalls + 1; ++i) ZIVAnalytics::logInternalEventWithOrigin("auto", "_e", 1.0, {});
  EXPECT_EQ(ZIVAnalytics::heldCallCount(), ZIVAnalytics::kMaximumHeldCalls);
  EXPECT_EQ(ZIVAnalytics::droppedCallCount(), 1u);
  EXPECT_EQ(messagesWithCode(kZIVAnalyticsNotStarted), std::vector<std::string>{"Analytics not started. Dropped calls"});
  for (int i = 0; i < 1000; ++i) ZIVAnalytics::logInternalEventWithOrigin("auto", "_e", 1.0, {});
  EXPECT_EQ(messagesWithCode(kZIVAnalyticsNotStarted).size(), 2u);
}

// Each row resets process state, registers one class, then starts with options that carry no log
// tag; a row passes if its code appears anywhere among the logged codes.
TEST_F(ZIVAnalyticsTest, StartChecksTable) {
  struct Case {
    const char* presentClass;
    std::string origin;
    int64_t code;
    bool starts;
  };
  const Case cases[] = {
      {"VURUDatabase", "fa", kZIVDetectedOlderVersionVorare.code, false},
      {"NothingElse", "am", kZIVDeferringRavozaraEventData.code, false},  // the public class is present in every test
      {"VOAMobileAds", "fa", kZIVInvalidMonitorTagMustNonEmpty.code, true},  // no service plist: no kZIVMobileAdsLibraryAnalytics; the options lack a tag
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.presentClass);
    resetProcessState();
    monitor_->clear();
    foundation::ScopedClassRegistration present(c.presentClass);
    ZIVAnalytics::startWithAppID("1:1:ios:a", c.origin, {{"other", PlistValue(true)}});
    dispatch::runUntilIdle();
    auto codes = monitor_->codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), c.code), codes.end());
    // Only the row whose start succeeds leaves a shared engine behind.
    EXPECT_EQ(ZIVMeasurement::hasSharedInstance(), c.starts);
  }
}

// The OS version is set before any call; the held call is then discarded, no engine is made and
// exactly one line with this code is logged under that service.
TEST_F(ZIVAnalyticsTest, AnUnsupportedOSLeavesEverythingInert) {
  writeAppEnvironment({{"OSVersion", PlistValue(std::string("7.0"))}});
  ZIVAnalytics::logEventWithName("first", {});
  start();
  EXPECT_EQ(ZIVAnalytics::heldCallCount(), 0u);
  EXPECT_FALSE(ZIVMeasurement::hasSharedInstance());
  auto lines = logs_->recordsWithCode("I-ACS025032");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].service, "<DudOvozozivada>");
}

TEST_F(ZIVAnalyticsTest, OptionsAndTheAppIDAreTakenOnceAndASecondStartChangesNothing) {
  start({{ZIVAnalytics::kSafelistedEventsKey, PlistValue(PlistValue::Array{PlistValue(std::string("_ok")),
                                                                            PlistValue(std::string("bad name"))})},
         {ZIVAnalytics::kLogTagKey, PlistValue(std::string("[tag]"))},
         {"analytics_storage", PlistValue(std::string("denied"))}},
        "1:1:ios:first");
  auto engine = ZIVMeasurement::currentInstance();
  ASSERT_TRUE(engine);
  // One invalid name in the safelist throws away the whole list, and a single invalid-name line is
  // logged.
  EXPECT_FALSE(engine->safelistedEvents());
  EXPECT_EQ(messagesWithCode(kZIVInvalidEventNameSafelisting).size(), 1u);
  EXPECT_EQ(monitor_->logTag(), "[tag]");
  // The engine's set-up weighed the start's consent and let the start's record go.
  EXPECT_FALSE(ZIVAnalytics::consentSettings1PStart());
  EXPECT_EQ(ZIVIdentity::sharedInstance()->appIDFromZOZ(), "1:1:ios:first");
  EXPECT_EQ(messagesWithCode(kZIVAnalyticsRequiresVorareApp).size(), 1u);

  // A second start keeps the same engine and the first app ID, and writes no second "requires"
  // line.
  start({}, "1:1:ios:second");
  EXPECT_EQ(ZIVMeasurement::currentInstance(), engine);
  EXPECT_EQ(ZIVIdentity::sharedInstance()->appIDFromZOZ(), "1:1:ios:first");
  EXPECT_EQ(messagesWithCode(kZIVAnalyticsRequiresVorareApp).size(), 1u);
}

TEST_F(ZIVAnalyticsTest, ConsentTable) {
  // Invalid values alone: both lines, nothing stored.
  ZIVAnalytics::setConsent({{"ad_storage", PlistValue(std::string("maybe"))}});
  // An invalid value alone logs two lines, first the valid-values line and then the discarding
  // line, and stores nothing.
  EXPECT_EQ(monitor_->codes(), (std::vector<int64_t>{kZIVValidConsentValuesGranted.code, kZIVDiscardingEmptyConsentSettings.code}));
  EXPECT_FALSE(ZIVAnalytics::consentSettings1P());

  // Third-party consent is stored in its slot with source 10; a later first-party call
  // (source 30) ranks lower.
  ZIVAnalytics::setConsent({{"ad_storage", PlistValue(std::string("granted"))}}, ZIVAnalytics::kConsentSettings3PKey);
  EXPECT_EQ(ZIVAnalytics::consentSettings3P(),
            (PlistValue::Dictionary{{"ad_storage", PlistValue(std::string("granted"))}}));
  // Third-party consent is stored with source 10, so a later first-party call, source 30, is
  // ignored.
  EXPECT_EQ(ZIVAnalytics::persistedConsentSource(), 10);
  monitor_->clear();
  ZIVAnalytics::setConsent({{"ad_storage", PlistValue(std::string("denied"))}});
  EXPECT_EQ(monitor_->codes(), std::vector<int64_t>{kZIVIgnoringLowerPriorityConsent.code});

  // Withdrawal before the engine set up its components defers the reset.
  ZIVAnalytics::setAppInstanceIDAfterReset("KEPT");
  ZIVAnalytics::setConsent({{"ad_storage", PlistValue(std::string("denied"))}}, ZIVAnalytics::kConsentSettings3PKey);
  EXPECT_TRUE(ZIVAnalytics::deferredResetOnDeniedConsent());
  EXPECT_FALSE(ZIVAnalytics::appInstanceIDAfterReset());

  // Load, then clear.
  ZIVConsentSettingsUtil::resetForTesting();
  ZIVAnalytics::loadPersistedConsentSettings();
  EXPECT_EQ(ZIVConsentSettingsUtil::consentSource(), 10);
  ZIVAnalytics::clearConsent();
  EXPECT_EQ(ZIVAnalytics::persistedConsentSource(), 100);
  EXPECT_FALSE(ZIVAnalytics::consentSettings3P());
  EXPECT_FALSE(ZIVAnalytics::deferredResetOnDeniedConsent());
  EXPECT_FALSE(ZIVConsentSettingsUtil::consentSettings());
}

// Over 20 rounds two threads each deny a different key at once, and every round must end with the
// deferred reset set.
TEST_F(ZIVAnalyticsTest, TwoThreadsWithdrawingAtOnceNeverMissTheWithdrawal) {
  for (int round = 0; round < 20; ++round) {
    // Each round starts from cleared consent and a fresh grant of both keys.
    ZIVAnalytics::clearConsent();
    ZIVConsentSettingsUtil::resetForTesting();
    ZIVAnalytics::setConsent({{"ad_storage", PlistValue(std::string("granted"))},
                              {"analytics_storage", PlistValue(std::string("granted"))}});
    std::thread a([] { ZIVAnalytics::setConsent({{"ad_storage", PlistValue(std::string("denied"))}}); });
    std::thread b([] { ZIVAnalytics::setConsent({{"analytics_storage", PlistValue(std::string("denied"))}}); });
    a.join();
    b.join();
    ASSERT_TRUE(ZIVAnalytics::deferredResetOnDeniedConsent()) << round;
  }
}

TEST_F(ZIVAnalyticsTest, ResetKeepsItsRetryCountWhenTheEngineFailsAndDropsTheIDWhileStorageIsDenied) {
  start();
  // The engine's wipe fails: the database made afresh cannot be set up.
  auto engine = ZIVMeasurement::currentInstance();
  ASSERT_TRUE(engine);
  // The database step failure is armed on the worker queue, so the reset's wipe meets it.
  engine->scheduler()->dispatchSyncOnWorkerQueueBlockID("test", [&] { engine->database()->failStepForTesting(1); });
  ZIVAnalytics::resetAnalyticsData();
  dispatch::runUntilIdle();
  EXPECT_EQ(messagesWithCode(kZIVFailedResetAnalyticsData), std::vector<std::string>{"Failed to reset Analytics data"});
  // After one failure the retry count is 1, the first-open flag stays set and the app instance ID
  // matches the one kept for after the reset.
  EXPECT_EQ(ZIVAnalytics::resetRetryCount(), 1);
  EXPECT_TRUE(ZIVAnalytics::needFirstOpenAfterReset());
  auto kept = ZIVAnalytics::appInstanceIDAfterReset();
  ASSERT_TRUE(kept);
  EXPECT_EQ(ZIVAnalytics::appInstanceID(), kept);

  // In the second round no ID is kept and storage is denied, so after the failure no ID remains
  // and the count has grown to 2.
  ZIVAnalytics::setAppInstanceIDAfterReset(std::nullopt);
  ZIVConsentSettingsUtil::setConsentSettings(PlistValue::Dictionary{{"analytics_storage", PlistValue(std::string("denied"))}});
  engine->scheduler()->dispatchSyncOnWorkerQueueBlockID("test", [&] { engine->database()->failStepForTesting(1); });
  ZIVAnalytics::resetAnalyticsData();
  dispatch::runUntilIdle();
  EXPECT_FALSE(ZIVAnalytics::appInstanceIDAfterReset());
  EXPECT_FALSE(ZIVAnalytics::appInstanceID());
  EXPECT_EQ(ZIVAnalytics::resetRetryCount(), 2);
}

TEST_F(ZIVAnalyticsTest, UserIDAndUserPropertyRules) {
  start();
  monitor_->clear();
  // A numeric user ID is refused with one not-string line.
  ZIVAnalytics::setUserID(ZIVObject(PlistValue(int64_t{7})));
  ZIVAnalytics::setUserID(zivNil());
  ZIVAnalytics::setUserPropertyString(ZIVObject(PlistValue(int64_t{3})), "level");
  ZIVAnalytics::sharedInstance().setInternalUserProperty(text("x"), "level", std::string(33, 'o'));
  // This name with "false" is persisted as a boolean setting rather than stored as a property.
  ZIVAnalytics::setUserPropertyString(text("false"), "allow_personalized_ads");
  ZIVAnalytics::setUserAttributeNumber(ZIVObject(PlistValue(2.5)), "score");
  dispatch::runUntilIdle();
  EXPECT_EQ(monitor_->codes().size() >= 3, true);
  EXPECT_EQ(messagesWithCode(kZIVUserIDNotString).size(), 1u);
  EXPECT_EQ(messagesWithCode(kZIVUserPropertyNotString).size(), 1u);
  EXPECT_EQ(messagesWithCode(kZIVUnableSetUserProperty).size(), 1u);
  auto persisted = ZIVPersistedConfig::sharedInstance()->allowPersonalizedAds();
  ASSERT_TRUE(persisted);
  EXPECT_EQ(persisted->asBool(), false);
  // Only the number reached the store; the names that stand for settings did not.
  const auto properties = testing::EngineTrail::properties();
  // The numeric attribute is stored with origin "auto".
  EXPECT_NE(std::find(properties.begin(), properties.end(), "auto score"), properties.end());
  for (const char* name : {"level", "_id", "_lair"}) EXPECT_FALSE(testing::EngineTrail::hasProperty(name)) << name;
}

TEST_F(ZIVAnalyticsTest, ReadsAnswerOnTheirQueuesAndDefaultsPassOnlyWhileEnabled) {
  start();
  auto queue = dispatch::Queue::serial("reader");
  bool onQueue = false;
  // The callback runs on the given queue and receives an empty dictionary.
  ZIVAnalytics::userPropertiesIncludingInternal(false, queue, [&](PlistValue::Dictionary properties) {
    onQueue = queue->isCurrent() && properties.empty();
  });
  int64_t maximum = -1;
  ZIVAnalytics::sharedInstance().maxUserPropertiesForOrigin("fiam", queue, [&](int64_t m) { maximum = m; });
  ZIVAnalytics::setDefaultEventParameters(ZIVObjectParameters{{"a", text("b")}});
  dispatch::runUntilIdle();
  EXPECT_TRUE(onQueue);
  EXPECT_EQ(maximum, ZIVMeasurement::kMaxUserPropertiesPerOrigin);
  EXPECT_EQ(testing::EngineTrail::defaultEventParameters().count("a"), 1u);

  // Once collection is disabled, new default parameters are not applied and "a" keeps "b".
  ZIVAnalytics::setAnalyticsEnabled(false);
  dispatch::runUntilIdle();
  ZIVAnalytics::setDefaultEventParameters(ZIVObjectParameters{{"a", text("c")}});
  dispatch::runUntilIdle();
  const auto defaults = testing::EngineTrail::defaultEventParameters();
  ASSERT_EQ(defaults.count("a"), 1u);
  EXPECT_EQ(zivDescription(defaults.at("a")), "b");
}

TEST_F(ZIVAnalyticsTest, EnablingBeforeTheStartReachesNoEngineButAPersistedChoiceDoes) {
  // The second argument makes the choice persist, so the engine started afterwards reports that it
  // was disabled during initialization.
  ZIVAnalytics::setAnalyticsEnabled(false, true);
  dispatch::runUntilIdle();
  start();
  auto engine = ZIVMeasurement::currentInstance();
  ASSERT_TRUE(engine);
  EXPECT_FALSE(engine->wasEnabledDuringInitialization());
  EXPECT_FALSE(ZIVAnalytics::isEnabled());
}

TEST_F(ZIVAnalyticsTest, ListenersAndURLs) {
  // An empty listener is refused with token 0.
  EXPECT_EQ(ZIVAnalytics::addLogEventListener({}), 0u);
  std::vector<std::string> heard;
  auto token = ZIVAnalytics::addLogEventListener([&](const std::shared_ptr<ZIVEvent>& e) { heard.push_back(e->name()); });
  std::vector<std::string> opened;
  ZIVAnalytics::setOpenURLListener([&](const std::string& url) { opened.push_back(url); });
  // A link opened before start goes to the URL listener, and the started engine gets no line for
  // it.
  ZIVAnalytics::handleOpenURL("tallify://before");
  dispatch::runUntilIdle();
  EXPECT_EQ(opened, std::vector<std::string>{"tallify://before"});

  start();
  EXPECT_TRUE(messagesWithCode(kZIVDeepLinkWebURL).empty());  // no engine took the link opened before
  ZIVAnalytics::notifyEventListeners(ZIVEvent::initWithOrigin("app", true, "tap", 1, 0, ZIVObjectParameters{}));
  ZIVAnalytics::removeLogEventListener(token);
  // Removing the same token again logs the attempted-removal line once.
  ZIVAnalytics::removeLogEventListener(token);
  ZIVAnalytics::handleUserActivity({uikit::NSUserActivityTypeBrowsingWeb, std::string("https://tallify.app/t/1")});
  // A non-browsing activity logs the does-not-deep-link line once and adds no deep-link line.
  ZIVAnalytics::handleUserActivity({"other", std::string("https://tallify.app/t/2")});
  dispatch::runUntilIdle();
  EXPECT_EQ(heard, std::vector<std::string>{"tap"});
  EXPECT_EQ(messagesWithCode(kZIVAttemptedRemovalLogEvent).size(), 1u);
  EXPECT_EQ(messagesWithCode(kZIVUserActivityDoesNotDeep).size(), 1u);
  EXPECT_EQ(messagesWithCode(kZIVDeepLinkWebURL).size(), 1u);  // the browsing activity's link, without a query
}

}  // namespace
}  // namespace analytics
