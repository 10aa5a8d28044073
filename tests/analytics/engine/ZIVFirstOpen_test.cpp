/*
 * Drives the analytics engine through install scenarios and checks the first-open event "_f" and
 * what travels with it. The table test rebuilds the fixture for each case, runs an optional step
 * before `startApp` and another after it, then compares the "_f" parameters, the "_fi" property,
 * the keychain count and the order of the engine's own events. Further tests cover the first
 * open's times and launch session, hour rounding, all-or-nothing rollback when any store step
 * fails, app and OS update events, stored campaign links, session-number backfill and the
 * install-time fallback. The fixture's optional receipt scope and keychain lock are cleared before
 * the base teardown.
 */
#include <gtest/gtest.h>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZIVExtensions.h"
#include "analytics/engine/ZIVReceiptFacts.h"
#include "tests/analytics/engine/InstallTestSupport.h"
#include "tests/support/HeldKeychainLock.h"

namespace analytics {
namespace {

using testing::InstallTest;
using testing::StoredEvent;

// A receipt that names the running build as the one first obtained.
class ZIVOriginalBuildReceiptFacts : public ZIVReceiptFacts {
 public:
  // The receipt fails authentication yet still names the running version as the original one; that
  // case expects "_uwa=0" and "_fi" of 1 while the keychain count stays at 1.
  bool isReceiptAuthentic() override { return false; }
  bool isOriginalApplicationVersion() override { return true; }
};

class ZIVFirstOpenTest : public InstallTest {
 public:
  // The table loop calls TearDown and SetUp between cases, so clearing these optionals keeps one
  // case's receipt override or keychain lock from reaching the next.
  void TearDown() override {
    heldKeychain.reset();
    receipt.reset();
    InstallTest::TearDown();
  }
  std::optional<ZIVExtensions::ScopeForTesting> receipt;
  std::optional<testsupport::HeldKeychainLock> heldKeychain;
  // The "_f" parameters that tell installs apart.
  static std::string describe(const StoredEvent& event) {
    // Yields space-separated "name=value" pairs in fixed order, for example "_pgmp=(none) _pfo=0
    // _uwa=1 _dac=(none) _et=(none)" for a fresh install.
    std::string text;
    for (const char* name : {"_pgmp", "_pfo", "_uwa", "_dac", "_et"}) {
      text += std::string(text.empty() ? "" : " ") + name + "=" + event.parameter(name);
    }
    return text;
  }
  std::string firstOpens() {
    std::string text;
    // Several first opens are joined with " | ", so a duplicate "_f" makes the string longer than
    // any expected row and the comparison fails.
    for (const auto& event : storedNamed("_f")) text += (text.empty() ? "" : " | ") + describe(event);
    return text;
  }
};

TEST_F(ZIVFirstOpenTest, StartSequencesGiveOneFirstOpenPerInstall) {
  struct Case {
    const char* name;
    std::function<void(ZIVFirstOpenTest&)> before;
    // Optional setup that runs before `startApp`; an empty function is skipped.
    std::function<void(ZIVFirstOpenTest&)> after;  // run after the first start, before the checks
    const char* firstOpens;
    const char* fi;
    const char* keychain;
    std::vector<std::string> engineEvents;  // in row order, only the engine's own
  };
  // Each expected "_pfo" equals the keychain count found before the first open: a reinstall
  // starting from "1" ends at "2", and the held-keychain case starting from "3" ends at "4".
  const Case cases[] = {
      {"fresh", {}, {}, "_pgmp=(none) _pfo=0 _uwa=1 _dac=(none) _et=(none)", "0", "1", {"_f", "_s", "_e"}},
      {"second start", {}, [](ZIVFirstOpenTest& t) { t.restart(); },
       "_pgmp=(none) _pfo=0 _uwa=1 _dac=(none) _et=(none)", "0", "1", {"_f", "_s", "_e"}},
      {"reinstall: the keychain outlived the home", [](ZIVFirstOpenTest& t) { t.setKeychainCount("1"); }, {},
       "_pgmp=(none) _pfo=1 _uwa=0 _dac=(none) _et=(none)", "1", "2", {"_f", "_s", "_e"}},
      {"the receipt's original version is the running one",
       [](ZIVFirstOpenTest& t) {
         t.receipt.emplace([](ZIVExtensions& extensions) {
           extensions.receiptFacts = std::make_shared<ZIVOriginalBuildReceiptFacts>();
         });
       },
       {}, "_pgmp=(none) _pfo=0 _uwa=0 _dac=(none) _et=(none)", "1", "1", {"_f", "_s", "_e"}},
      {"collection was off at the first decision",
       [](ZIVFirstOpenTest&) { ZIVAnalytics::setDeferredAnalyticsCollection(foundation::PlistValue(int64_t{1})); }, {},
       "_pgmp=(none) _pfo=0 _uwa=1 _dac=1 _et=(none)", "0", "1", {"_f", "_s", "_e"}},
      {"redundant engagement removal",
       [](ZIVFirstOpenTest& t) { t.storeSettings({{"measurement.collection.redundant_engagement_removal_enabled", "1"}}); },
       {}, "_pgmp=(none) _pfo=0 _uwa=1 _dac=(none) _et=(none)", "0", "1", {"_f", "_s"}},
      {"the keychain held by another program at the first start: the first open waits for the next",
       [](ZIVFirstOpenTest& t) {
         // Another holder locks the keychain directory, so the first start cannot read or raise
         // the count.
         t.setKeychainCount("3");
         t.heldKeychain.emplace(t.keychain_->directory());
         ASSERT_TRUE(t.heldKeychain->held());
       },
       [](ZIVFirstOpenTest& t) {
         // With the lock still held, nothing may be reported; after release the count must still
         // read "3", proving nothing was written, and the restart then reports the first open
         // after the session, which gives the order "_s", "_f", "_e".
         dispatch::runUntilIdle();
         EXPECT_EQ(t.firstOpens(), "") << "reported without the count";
         t.heldKeychain->release();
         EXPECT_FALSE(t.heldKeychain->releasedByWatchdog()) << "the start waited for the keychain without end";
         EXPECT_EQ(t.keychainCount().value_or("(none)"), "3");
         t.restart();
       },
       "_pgmp=(none) _pfo=3 _uwa=0 _dac=(none) _et=(none)", "1", "4", {"_s", "_f", "_e"}},
      {"efficient engagement reporting",
       [](ZIVFirstOpenTest& t) {
         t.storeSettings({{"measurement.collection.efficient_engagement_reporting_enabled", "1"}});
       },
       {}, "_pgmp=(none) _pfo=0 _uwa=1 _dac=(none) _et=1", "0", "1", {"_f", "_s", "_e"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture has already been set up once before the body runs, so each iteration, including
    // the first, tears down and rebuilds a fresh install.
    TearDown();
    SetUp();
    if (c.before) c.before(*this);
    startApp();
    if (c.after) c.after(*this);
    dispatch::runUntilIdle();
    EXPECT_EQ(firstOpens(), c.firstOpens);
    EXPECT_EQ(property("_fi"), c.fi);
    EXPECT_EQ(keychainCount().value_or("(none)"), c.keychain);
    // Keeps stored order but drops other events, so only the engine's "_f", "_s" and "_e" are
    // compared.
    std::vector<std::string> own;
    for (const auto& name : storedNames()) {
      if (name == "_f" || name == "_s" || name == "_e") own.push_back(name);
    }
    EXPECT_EQ(own, c.engineEvents);
  }
}

TEST_F(ZIVFirstOpenTest, TheFirstOpenCarriesItsTimesAndTheLaunchSession) {
  startApp();
  const double load = ZIVAnalytics::loadTimestamp();
  auto first = storedNamed("_f");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_DOUBLE_EQ(first[0].event->timestamp(), load);
  // Truncates to whole milliseconds; for example, a load time of 1000.0009 s gives 1000000.
  const auto ms = static_cast<int64_t>(load * 1000);
  // The property holds the rounded hour, whereas the persisted config keeps the unrounded
  // milliseconds checked on the next line.
  EXPECT_EQ(property("_fot"), std::to_string(ZIVMeasurement::timestampMillisRoundedUpToNextHour(ms)));
  EXPECT_EQ(engine->persistedConfig()->firstOpenTimestampMilliseconds(), ms);
  EXPECT_FALSE(engine->persistedConfig()->loadTimestampValue()) << "the load time outlived its first open";
  auto engagement = storedNamed("_e");
  ASSERT_EQ(engagement.size(), 1u);
  EXPECT_EQ(engagement[0].parameter("_et"), "1");
  EXPECT_EQ(engagement[0].parameter("_fr"), "(none)");
  auto session = storedNamed("_s");
  ASSERT_EQ(session.size(), 1u);
  EXPECT_EQ(session[0].parameter("_sno"), "1");
  // The session id is the load time truncated to whole seconds.
  EXPECT_EQ(session[0].parameter("_sid"), std::to_string(static_cast<int64_t>(load)));
  EXPECT_EQ(session[0].parameter("_aib"), "(none)");
  EXPECT_EQ(property("_sno"), "1");
  // The shipped Info.plist opts out of ad-network registration; this bundle does not.
  EXPECT_TRUE(messagesWithCode(kZIVOptedOutRegistrationAd).empty());
}

TEST_F(ZIVFirstOpenTest, RoundingMovesEveryTimeToTheNextHour) {
  const std::pair<int64_t, int64_t> cases[] = {
      {0, 3'600'000}, {7'200'000, 10'800'000}, {7'200'001, 10'800'000}, {10'799'999, 10'800'000}};
  for (auto [in, out] : cases) EXPECT_EQ(ZIVMeasurement::timestampMillisRoundedUpToNextHour(in), out) << in;
}

// Whichever store step fails, the first open is all there or not there at all, and the
// next attempt reports it exactly once.
TEST_F(ZIVFirstOpenTest, AFailedWriteKeepsNoneOfTheFirstOpenAndTheNextStartReportsIt) {
  startApp();
  auto work = engine;
  // Deletes the first-open properties and all raw events, so each injected failure starts from a
  // state where no first open has been reported.
  auto forget = [&] {
    onWorker([&] {
      auto database = engine->database();
      for (const char* name : {"_fot", "_fi", "_sid", "_sno"}) (void)database->deleteUserAttributeWithName(name, nullptr);
      return database->store().executeSQL("DELETE FROM raw_events"_sql, nullptr);
    });
  };
  int failuresSeen = 0;
  // Counts first opens that should have raised the keychain count, starting with the one from
  // `startApp`.
  int reported = 1;  // the start's own
  for (int step = 1; step <= 60; ++step) {
    SCOPED_TRACE("failing store step " + std::to_string(step));
    forget();
    onWorker([&] {
      // Fails only the numbered store step, then resets the injection to 0 so later work on the
      // worker runs normally.
      engine->database()->failStepForTesting(step);
      work->reportFirstOpenOnWorkerQueue();
      engine->database()->failStepForTesting(0);
      return true;
    });
    dispatch::runUntilIdle();
    const auto opens = storedNamed("_f").size();
    const bool marked = property("_fot") != "(none)";
    // The "_f" event, "_fot" and "_fi" must be stored together or not at all.
    EXPECT_EQ(opens == 1, marked) << "the first open's mark and its event parted";
    EXPECT_EQ(marked, property("_fi") != "(none)");
    EXPECT_LE(opens, 1u);
    ++reported;  // now or by the retry below
    // A failed step left nothing behind, so an unfailed retry must report the first open exactly
    // once.
    if (opens == 0) {
      ++failuresSeen;
      onWorker([&] {
        work->reportFirstOpenOnWorkerQueue();
        return true;
      });
      EXPECT_EQ(storedNamed("_f").size(), 1u) << "the retry did not report the first open";
    }
  }
  // More than three rolled-back steps show that the injection actually reached the first open's
  // writes.
  EXPECT_GT(failuresSeen, 3);
  // Each reported first open raised the keychain count once; a rolled-back one did not.
  EXPECT_EQ(keychainCount().value_or("(none)"), std::to_string(reported));
}

TEST_F(ZIVFirstOpenTest, AppAndOSUpdatesAreReportedFromTheSecondStartOn) {
  // The first start records app version "1.0" and OS "17.0" without update events; only a later
  // start with changed values reports them, carrying the previous values.
  writeAppEnvironment({{"OSVersion", foundation::PlistValue("17.0")}});
  startApp();
  EXPECT_TRUE(storedNamed("_au").empty());
  EXPECT_TRUE(storedNamed("_ou").empty());
  EXPECT_EQ(engine->persistedConfig()->appVersion().value_or(""), "1.0");
  EXPECT_EQ(engine->persistedConfig()->osVersion().value_or(""), "17.0");

  restart();
  EXPECT_TRUE(storedNamed("_au").empty()) << "nothing changed";

  useBundleVersion("1.1");
  writeAppEnvironment({{"OSVersion", foundation::PlistValue("17.2")}});
  restart();
  auto app = storedNamed("_au");
  ASSERT_EQ(app.size(), 1u);
  EXPECT_EQ(app[0].parameter("_pv"), "1.0");
  auto os = storedNamed("_ou");
  ASSERT_EQ(os.size(), 1u);
  EXPECT_EQ(os[0].parameter("_po"), "17.0");
}

TEST_F(ZIVFirstOpenTest, AStoredCampaignLinkIsReportedOnceAtTheNextStart) {
  auto& defaults = ZIVUserDefaults::standardUserDefaults();
  startApp();

  storeDeepLink(defaults, "tallify://open?utm_source=mail&utm_medium=letter");
  // The link's timestamp is set two hours earlier than now, so "_cc" is computed from that stored
  // time rather than from the restart.
  const double stored = now() - 7200.5;
  ASSERT_TRUE(defaults.setObject(foundation::PlistValue(stored), kZIVDeepLinkTimestampKey));
  restart();
  auto campaigns = storedNamed("_cmp");
  ASSERT_EQ(campaigns.size(), 1u);
  EXPECT_EQ(campaigns[0].parameter("source"), "mail");
  EXPECT_EQ(campaigns[0].parameter("medium"), "letter");
  EXPECT_EQ(campaigns[0].parameter("click_timestamp"), "(none)");
  EXPECT_EQ(campaigns[0].parameter("_cc"),
            std::to_string(previousHourStartMillis(static_cast<int64_t>(stored * 1000))));
  // Once reported, the link and its timestamp are removed, so no later start reports them again.
  EXPECT_FALSE(defaults.objectForKey(kZIVDeepLinkKey));
  EXPECT_FALSE(defaults.objectForKey(kZIVDeepLinkTimestampKey));

  // Past the time to live (a week by default): the source is no longer known.
  storeDeepLink(defaults, "tallify://open?utm_source=old");
  // Eight days exceeds the time to live, so the link becomes "_cmpx" with unknown source and
  // medium, and "_cmp" stays at one.
  ASSERT_TRUE(defaults.setObject(foundation::PlistValue(now() - 8 * 86400.0), kZIVDeepLinkTimestampKey));
  restart();
  auto expired = storedNamed("_cmpx");
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].parameter("source"), "(not set)");
  EXPECT_EQ(expired[0].parameter("medium"), "(not set)");
  EXPECT_EQ(expired[0].parameter("_cc"), "1");
  EXPECT_EQ(storedNamed("_cmp").size(), 1u);
  EXPECT_FALSE(defaults.objectForKey(kZIVDeepLinkKey));
}

TEST_F(ZIVFirstOpenTest, TheSessionNumberIsBackfilledOnlyWhenItIsZero) {
  startApp();
  auto work = engine;
  auto persisted = engine->persistedConfig();
  // Stores an "_s" aggregate built with 7, which the backfill reads.
  onWorker([&] { return engine->database()->updateEventAggregates(*ZIVEventAggregates::initWithName("_s", 7, 0, 0, 0), nullptr); });
  // A zero session number takes the aggregate's 7; a nonzero 3 is left unchanged.
  for (auto [before, after] : {std::pair<int64_t, int64_t>{0, 7}, {3, 3}}) {
    persisted->setSessionNumber(before);
    onWorker([&] {
      work->backfillSessionNumber();
      return true;
    });
    EXPECT_EQ(persisted->sessionNumber(), after) << before;
  }
}

TEST_F(ZIVFirstOpenTest, TheInstallTimeIsTheFirstOpenMarkElseTheOldestProperty) {
  startApp();
  auto work = engine;
  const double fot = onWorker([&] { return work->firstOpenTimestamp(); });
  EXPECT_DOUBLE_EQ(fot, ZIVAnalytics::loadTimestamp());
  // With "_fot" gone, the install time falls back to the oldest property, the "_fi" written at the
  // first open, even after a later event.
  onWorker([&] { return engine->database()->deleteUserAttributeWithName("_fot", nullptr); });
  clock_->advance(10);
  logEvent("later");  // nothing older than the "_fi" set at first open
  EXPECT_DOUBLE_EQ(onWorker([&] { return work->firstOpenTimestamp(); }), ZIVAnalytics::loadTimestamp());
  EXPECT_FALSE(ZIVMeasurement::fileAttributesForPath(""));
  EXPECT_FALSE(ZIVMeasurement::fileAttributesForPath((home_->root() / "missing").string()));
  // The two failed lookups, for an empty and a missing path, log the unreadable-attributes line
  // once between them.
  EXPECT_EQ(messagesWithCode(kZIVUnableReadAttributesPath).size(), 1u);
  auto attributes = ZIVMeasurement::fileAttributesForPath(applicationSupportPath(ZIVDatabase::kDatabaseName));
  ASSERT_TRUE(attributes);
  EXPECT_GT(attributes->size, 0u);
}

}  // namespace
}  // namespace analytics
