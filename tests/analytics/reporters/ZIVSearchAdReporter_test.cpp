/*
 * Tests the Search Ads attribution reporter running inside a started engine. A start may make a
 * lookup through a scripted ad client, the answer is stored in the persisted config, and an
 * attributed answer logs one "_cmp" campaign event. A failed or empty answer arms another lookup a
 * day later, until the per-installation lookup count runs out. The fixture installs an extensions
 * factory that builds the real reporter with the engine's queue and persisted config, sets the
 * process's shared client, and optionally registers the client's class name. Helpers render the
 * stored answer, the armed alarm, the stored campaign events and new monitor codes as strings or
 * code lists.
 */
#include "analytics/reporters/ZIVSearchAdReporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <limits>
#include <thread>

#include "analytics/config/ZIVLogCodes.h"
#include "tests/analytics/engine/InstallTestSupport.h"
#include "tests/analytics/reporters/ScriptedADClient.h"

namespace analytics {
namespace {

using testing::ScriptedADClient;
using Codes = std::vector<int64_t>;
using foundation::PlistValue;

// The reporter's lookup interval; the tests expect it to read as "in 86400".
constexpr double kSearchAdDay = ZIVSearchAdReporter::kLookupIntervalSeconds;

// Attribution details as the client hands them: one entry whose value holds the fields.
PlistValue searchAdDetails(PlistValue::Dictionary fields) {
  // Wraps the fields as the single value of one dictionary entry, the shape the client hands back.
  return PlistValue(PlistValue::Dictionary{{"Version3.1", PlistValue(std::move(fields))}});
}
PlistValue searchAdAttributed(bool attributed, std::optional<std::string> name = {},
                              std::optional<std::string> keyword = {}) {
  // Always sets the attribution flag and campaign ID "77"; the name and keyword are added only
  // when given.
  PlistValue::Dictionary fields{{"iad-attribution", PlistValue(attributed)}, {"iad-campaign-id", PlistValue("77")}};
  if (name) fields["iad-campaign-name"] = PlistValue(*name);
  if (keyword) fields["iad-keyword"] = PlistValue(*keyword);
  return searchAdDetails(std::move(fields));
}

// The engine as the app runs it, with the production work, the real Search Ads reporter
// from its factory and a scripted client whose class is present; the reporter's first
// lookup runs during the start.
class ZIVSearchAdReporterTest : public testing::InstallTest {
 public:
  void SetUp() override {
    InstallTest::SetUp();
    // Reset because tests that loop call TearDown and SetUp on the same fixture object, each time
    // with a new monitor.
    seenEntries_ = 0;  // a fresh monitor
    installSearchAds(std::make_shared<ScriptedADClient>());
  }
  void TearDown() override {
    // The extensions scope is released before the base teardown. The shared client, the reporter's
    // cached client and the class registration are then cleared.
    searchAds.reset();
    InstallTest::TearDown();
    iad::ADClient::setSharedClient(nullptr);
    ZIVSearchAdReporter::resetAdClientInstanceForTesting();
    clientClass.reset();
    client.reset();
  }

  // `installed` as the process's client (nullptr: none), its class present or not.
  void installSearchAds(std::shared_ptr<ScriptedADClient> installed, bool classPresent = true) {
    // The reporter caches the client once per process, so the cache is reset before a new client
    // is installed.
    ZIVSearchAdReporter::resetAdClientInstanceForTesting();
    client = std::move(installed);
    iad::ADClient::setSharedClient(client);
    clientClass.reset();
    if (classPresent) clientClass.emplace(ZIVSearchAdReporter::kClientClassName);
    searchAds.reset();
    searchAds.emplace([](ZIVExtensions& extensions) {
      extensions.searchAdReporter = [](std::shared_ptr<dispatch::Queue> queue,
                                       std::shared_ptr<ZIVPersistedConfig> persisted) {
        // initWithWorkerQueue can return null, and the factory then hands the engine an empty
        // pointer.
        return std::shared_ptr<ZIVSearchAdReporting>(
            ZIVSearchAdReporter::initWithWorkerQueue(std::move(queue), std::move(persisted)));
      };
    });
  }
  std::optional<ZIVExtensions::ScopeForTesting> searchAds;

  std::shared_ptr<ZIVSearchAdReporter> reporter() {
    // Reads the engine state on the worker queue. It is null when the engine made no reporter or
    // the reporter is of another type.
    return std::dynamic_pointer_cast<ZIVSearchAdReporter>(onWorker([&] { return engine->state().searchAdReporter; }));
  }
  std::shared_ptr<ZIVPersistedConfig> persisted() { return ZIVPersistedConfig::sharedInstance(); }

  // The stored answer: "YES", "NO" or "(none)".
  std::string answer() {
    auto value = persisted()->searchAdCampaignValue();
    if (!value) return "(none)";
    // A stored value that is not a Boolean reads as "NO".
    return value->asBool().value_or(false) ? "YES" : "NO";
  }
  // When the next lookup is armed: "in <seconds>", "idle" or "cancelled" (for good).
  std::string nextLookup() { return nextLookupOf(reporter()); }
  std::string nextLookupOf(const std::shared_ptr<ZIVSearchAdReporter>& current) {
    if (!current) return "no reporter";
    // Cancellation is checked before the armed time. For example, an alarm armed for now+86400
    // reads "in 86400", with the seconds cut to a whole number.
    if (current->isSchedulingCancelled()) return "cancelled";
    auto at = current->scheduledLookup();
    if (!at) return "idle";
    return "in " + std::to_string(static_cast<int64_t>(at->timeIntervalSince1970() - now()));
  }
  // The stored campaign events with the parameters this reporter sets.
  std::vector<std::string> campaignEvents() {
    std::vector<std::string> events;
    for (const auto& event : storedNamed("_cmp")) {
      std::string text;
      for (const char* name : {"source", "medium", "campaign", "term", "click_timestamp"}) {
        // Parameters are listed in a fixed order, skipping those whose value is "(none)", and
        // joined by single spaces.
        if (event.parameter(name) == "(none)") continue;
        text += std::string(text.empty() ? "" : " ") + name + "=" + event.parameter(name);
      }
      events.push_back(text);
    }
    return events;
  }
  // The reporter's monitor codes since the last call.
  Codes searchAdCodes() {
    dispatch::runUntilIdle();
    Codes codes;
    auto entries = monitor_->entries();
    for (size_t i = seenEntries_; i < entries.size(); ++i) {
      // Keeps only the codes from kZIVCannotInitSearchAd to kZIVSearchAdAlarmAlreadyCanceled
      // inclusive. seenEntries_ still moves past every entry.
      if (entries[i].code >= kZIVCannotInitSearchAd.code && entries[i].code <= kZIVSearchAdAlarmAlreadyCanceled.code) codes.push_back(entries[i].code);
    }
    seenEntries_ = entries.size();
    return codes;
  }
  // The first-open time the engine recorded, minus 1, as the event's text.
  std::string clickTimestamp() { return std::to_string(persisted()->firstOpenTimestampMilliseconds() - 1); }

  std::shared_ptr<ScriptedADClient> client;
  std::optional<foundation::ScopedClassRegistration> clientClass;

 private:
  size_t seenEntries_ = 0;
};

TEST_F(ZIVSearchAdReporterTest, EachAnswerIsStoredLoggedOrRetriedADayLater) {
  struct Case {
    const char* name;
    unsigned offered;
    std::function<void(ZIVSearchAdReporterTest&)> answer;
    const char* stored;
    // With "@" standing for the first-open time minus 1.
    std::vector<std::string> events;
    const char* next;
    Codes codes;
  };
  auto details = [](std::optional<PlistValue> value, std::optional<foundation::Error> error = {}) {
    // Turns a details value and optional error into a case's answer step.
    return [=](ZIVSearchAdReporterTest& t) { t.client->answerDetails(value, error); };
  };
  const std::string attributed = "source=Apple medium=search";
  const Case cases[] = {
      {"an error", ScriptedADClient::kDetails, details(std::nullopt, foundation::Error{"ADClientError", 1, "denied", {}}),
       "(none)", {}, "in 86400", {kZIVCannotSendRequestSearch.code, kZIVSearchAdCampaignAttributionAlarm.code}},
      {"no details", ScriptedADClient::kDetails, details(std::nullopt), "(none)", {}, "in 86400", {kZIVCannotGetSearchAd.code, kZIVSearchAdCampaignAttributionAlarm.code}},
      {"an empty first value", ScriptedADClient::kDetails, details(searchAdDetails({})), "(none)", {}, "in 86400",
       {kZIVSearchAdCampaignAttributionAlarm.code}},
      {"no details at all", ScriptedADClient::kDetails, details(PlistValue(PlistValue::Dictionary{})), "(none)", {},
       "in 86400", {kZIVSearchAdCampaignAttributionAlarm.code}},
      {"the dummy pair", ScriptedADClient::kDetails,
       details(searchAdDetails({{"iad-attribution", PlistValue(true)},
                                {"iad-campaign-id", PlistValue(ZIVSearchAdReporter::kDummyCampaignID)},
                                {"iad-campaign-name", PlistValue(ZIVSearchAdReporter::kDummyCampaignName)}})),
       "(none)", {}, "in 86400", {kZIVSearchAdReporterReturns.code, kZIVSearchAdCampaignAttributionAlarm.code}},
      {"attributed with a campaign and a keyword", ScriptedADClient::kDetails,
       details(searchAdAttributed(true, "Spring", "trip planner")), "YES",
       {attributed + " campaign=Spring term=trip planner click_timestamp=@"}, "cancelled", {}},
      {"attributed without a first-open time",
       ScriptedADClient::kDetails,
       [](ZIVSearchAdReporterTest& t) {
         t.persisted()->setFirstOpenTimestampMilliseconds(0);
         t.client->answerDetails(searchAdAttributed(true, "Spring"), std::nullopt);
       },
       "YES", {attributed + " campaign=Spring"}, "cancelled", {kZIVSearchAdCampaignDoesNotClick.code}},
      {"attributed with a damaged first-open time", ScriptedADClient::kDetails,
       [](ZIVSearchAdReporterTest& t) {
         t.persisted()->setFirstOpenTimestampMilliseconds(std::numeric_limits<int64_t>::min());
         t.client->answerDetails(searchAdAttributed(true, "Spring"), std::nullopt);
       },
       "YES", {attributed + " campaign=Spring"}, "cancelled", {kZIVSearchAdCampaignDoesNotClick.code}},
      {"not attributed", ScriptedADClient::kDetails, details(searchAdAttributed(false, "Spring", "x")), "NO", {},
       "cancelled", {}},
      {"conversion details with an impression", ScriptedADClient::kConversion,
       [](ZIVSearchAdReporterTest& t) {
         t.client->answerConversion(std::nullopt, foundation::Date::fromTimeIntervalSince1970(1700000000));
       },
       "YES", {attributed + " click_timestamp=@"}, "cancelled", {}},
      {"conversion details without an impression", ScriptedADClient::kConversion,
       [](ZIVSearchAdReporterTest& t) {
         t.client->answerConversion(foundation::Date::fromTimeIntervalSince1970(1700000000), std::nullopt);
       },
       "NO", {}, "cancelled", {}},
      {"the Boolean alone, attributed", ScriptedADClient::kBoolean,
       [](ZIVSearchAdReporterTest& t) { t.client->answerBoolean(true); }, "YES", {attributed + " click_timestamp=@"},
       "cancelled", {}},
      {"the details win over the other calls", ScriptedADClient::kDetails | ScriptedADClient::kBoolean,
       details(searchAdAttributed(true)), "YES", {attributed + " click_timestamp=@"}, "cancelled", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // TearDown then SetUp gives each case a new engine and monitor within the one fixture object.
    TearDown();
    SetUp();
    installSearchAds(std::make_shared<ScriptedADClient>(c.offered));
    startApp();
    // At start: one call, a retry count of 1, the last lookup stamped now, the next lookup armed a
    // day ahead, and two scheduling codes.
    ASSERT_EQ(client->calls(), 1u) << "the first lookup runs at the start";
    EXPECT_EQ(persisted()->searchAdRetryCount(), 1);
    EXPECT_EQ(persisted()->lastSearchAdLookUpTimestamp(), now());
    EXPECT_EQ(nextLookup(), "in 86400") << "armed before the answer";
    EXPECT_EQ(searchAdCodes(), (Codes{kZIVSchedulingSearchAdReport.code, kZIVSchedulingSearchAdReport.code}));  // the first lookup, then the next one

    c.answer(*this);  // from the test's thread, not the worker queue
    dispatch::runUntilIdle();
    EXPECT_EQ(answer(), c.stored);
    std::vector<std::string> expected;
    for (auto event : c.events) {
      // Each '@' is replaced with the first-open time minus 1; event is a copy, so the case table
      // stays unchanged.
      if (auto at = event.find('@'); at != std::string::npos) event.replace(at, 1, clickTimestamp());
      expected.push_back(event);
    }
    EXPECT_EQ(campaignEvents(), expected);
    EXPECT_EQ(nextLookup(), c.next);
    EXPECT_EQ(searchAdCodes(), c.codes);
    // The count is still 1: answering does not count as another lookup.
    EXPECT_EQ(persisted()->searchAdRetryCount(), 1);
  }
}

TEST_F(ZIVSearchAdReporterTest, AFailedLookupIsRepeatedDailyUpToTenLookupsPerInstallation) {
  // The count starts at 7, so the first start makes lookup 8 and the loop covers lookups 8, 9 and
  // 10.
  persisted()->setSearchAdRetryCount(7);
  startApp();
  for (int64_t lookup = 8; lookup <= 10; ++lookup) {
    SCOPED_TRACE(lookup);
    EXPECT_EQ(persisted()->searchAdRetryCount(), lookup);
    EXPECT_EQ(client->calls(), static_cast<size_t>(lookup - 7));
    client->answerDetails(std::nullopt, foundation::Error{"ADClientError", 2, "offline", {}});
    // One second short of a day makes no call; the last second brings the next lookup.
    dispatch::advance(kSearchAdDay - 1);
    EXPECT_EQ(client->calls(), static_cast<size_t>(lookup - 7)) << "not before a day has passed";
    dispatch::advance(1);
  }
  EXPECT_EQ(client->calls(), 3u) << "the tenth lookup was the last";
  EXPECT_EQ(nextLookup(), "cancelled");
  auto codes = searchAdCodes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), kZIVSearchAdCampaignAttributionExceeds.code), codes.end());
  // The tenth failure exceeds the limit and cancels scheduling, so the last answer finds the alarm
  // already cancelled.
  EXPECT_EQ(codes.back(), kZIVSearchAdAlarmAlreadyCanceled.code) << "the last answer finds scheduling cancelled";

  restart();
  // With the count used up, a restart makes no reporter and logs nothing.
  EXPECT_EQ(reporter(), nullptr);
  EXPECT_EQ(searchAdCodes(), Codes{}) << "the exhausted count makes no reporter, silently";
  EXPECT_EQ(client->calls(), 3u);
}

TEST_F(ZIVSearchAdReporterTest, AStoredAnswerIsFinalAndALaterStartMakesNoReporter) {
  startApp();
  client->answerDetails(searchAdAttributed(true, "Spring"), std::nullopt);
  dispatch::runUntilIdle();
  ASSERT_EQ(campaignEvents().size(), 1u);
  // Three days pass with no lookup, because the answer is final.
  dispatch::advance(3 * kSearchAdDay);
  EXPECT_EQ(client->calls(), 1u) << "no lookup after an answer";
  searchAdCodes();

  restart();
  EXPECT_EQ(reporter(), nullptr);
  // The restart logs kZIVSearchAdCampaignAttribution once, makes no reporter and does not call the
  // client.
  EXPECT_EQ(searchAdCodes(), Codes{kZIVSearchAdCampaignAttribution.code});
  EXPECT_EQ(client->calls(), 1u);
  EXPECT_EQ(campaignEvents().size(), 1u);
}

TEST_F(ZIVSearchAdReporterTest, ALaterStartWaitsADayAfterTheLastLookup) {
  persisted()->setLastSearchAdLookUpTimestamp(now() - 1000);
  persisted()->setSearchAdRetryCount(1);
  startApp();
  EXPECT_EQ(client->calls(), 0u);
  // The last lookup was 1000 s ago, so the next is due in 86400 - 1000 = 85400 s and none runs at
  // start.
  EXPECT_EQ(nextLookup(), "in 85400");
  dispatch::advance(85400);
  EXPECT_EQ(client->calls(), 1u);
  EXPECT_EQ(persisted()->searchAdRetryCount(), 2);
}

TEST_F(ZIVSearchAdReporterTest, WithoutAClientEachStartLogsOnlyThatAndKeepsNothing) {
  struct Case {
    const char* name;
    bool clientInstalled;
    bool classPresent;
  };
  const Case cases[] = {{"as shipped: no class, no client", false, false},
                        {"a client but no class", true, false},
                        {"the class but no client", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    installSearchAds(c.clientInstalled ? std::make_shared<ScriptedADClient>() : nullptr, c.classPresent);
    startApp();
    // Each missing piece logs only kZIVIAdFrameworkNotLinked. Nothing is armed and nothing is
    // persisted, even after a day.
    EXPECT_EQ(searchAdCodes(), Codes{kZIVIAdFrameworkNotLinked.code});
    EXPECT_EQ(nextLookup(), "idle");
    dispatch::advance(kSearchAdDay);
    EXPECT_EQ(searchAdCodes(), Codes{});
    EXPECT_EQ(persisted()->searchAdRetryCount(), 0);
    EXPECT_EQ(persisted()->lastSearchAdLookUpTimestamp(), 0);
    EXPECT_EQ(answer(), "(none)");

    // The client is looked for once per process: one that appears later is not used.
    client = std::make_shared<ScriptedADClient>();
    iad::ADClient::setSharedClient(client);
    if (!clientClass) clientClass.emplace(ZIVSearchAdReporter::kClientClassName);
    restart();
    EXPECT_EQ(searchAdCodes(), Codes{kZIVIAdFrameworkNotLinked.code});
    EXPECT_EQ(client->calls(), 0u);
  }
}

TEST_F(ZIVSearchAdReporterTest, DisablingCancelsThePendingLookupAndOnlyTheNextStartArmsIt) {
  startApp();
  // An answer with neither details nor error leaves the next lookup armed.
  client->answerDetails(std::nullopt, std::nullopt);
  dispatch::runUntilIdle();
  ASSERT_EQ(nextLookup(), "in 86400");
  EXPECT_TRUE(reporter()->isSearchAdReporterEnabled());

  ZIVAnalytics::setAnalyticsEnabled(false);
  dispatch::runUntilIdle();
  EXPECT_FALSE(reporter()->isSearchAdReporterEnabled());
  // Disabling analytics disables the reporter, and the next lookup reads as idle.
  EXPECT_EQ(nextLookup(), "idle") << "the alarm is kept, its firing dropped";

  ZIVAnalytics::setAnalyticsEnabled(true);
  dispatch::runUntilIdle();
  EXPECT_TRUE(reporter()->isSearchAdReporterEnabled());
  EXPECT_EQ(nextLookup(), "idle");
  // Re-enabling does not arm it again; two days pass with no call.
  dispatch::advance(2 * kSearchAdDay);
  EXPECT_EQ(client->calls(), 1u);

  restart();
  // The restart looks up because the last lookup is two days old, raising the count to 2.
  EXPECT_EQ(client->calls(), 2u) << "the next start looks up, the last lookup being two days old";
  EXPECT_EQ(persisted()->searchAdRetryCount(), 2);
}

TEST_F(ZIVSearchAdReporterTest, TwoPositiveAnswersRacingGiveOneEvent) {
  struct Case {
    const char* name;
    std::function<void(ZIVSearchAdReporterTest&)> answer;
  };
  const Case cases[] = {
      {"the client answers twice",
       [](ZIVSearchAdReporterTest& t) { t.client->answerDetails(searchAdAttributed(true, "Spring"), std::nullopt); }},
      {"two answers reach the reporter at once",
       [](ZIVSearchAdReporterTest& t) {
         t.reporter()->logCampaignEventWithSearchAdCampaign(true, std::string("Spring"), std::nullopt);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    startApp();
    searchAdCodes();
    // Both threads wait on the latch, so the two answers start as close together as possible.
    std::latch ready(2);
    auto race = [&] {
      ready.arrive_and_wait();
      c.answer(*this);
    };
    std::thread first(race);
    std::thread second(race);
    first.join();
    second.join();
    dispatch::runUntilIdle();
    EXPECT_EQ(campaignEvents(), std::vector<std::string>{"source=Apple medium=search campaign=Spring click_timestamp=" +
                                                         clickTimestamp()});
    auto codes = searchAdCodes();
    // One of the two attributed answers is refused with kZIVSearchAdCampaignAlready, so a single
    // event is stored.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kZIVSearchAdCampaignAlready.code), 1);
    EXPECT_EQ(answer(), "YES");
  }
}

TEST_F(ZIVSearchAdReporterTest, AnAnswerFromTheClientsThreadWaitsForTheWorkerQueue) {
  startApp();
  searchAdCodes();
  auto current = reporter();
  auto worker = engine->scheduler()->workerQueue();
  // With the worker suspended, reporter() would block because it runs on the worker, so the
  // reporter is captured before and read through nextLookupOf.
  worker->suspend();
  std::thread clientThread([&] { client->answerDetails(searchAdAttributed(true, "Spring"), std::nullopt); });
  clientThread.join();
  // Neither the alarm nor the persisted state was touched on the client's thread.
  EXPECT_EQ(answer(), "(none)");
  EXPECT_EQ(nextLookupOf(current), "in 86400");
  EXPECT_EQ(searchAdCodes(), Codes{});
  worker->resume();
  dispatch::runUntilIdle();
  EXPECT_EQ(answer(), "YES");
  EXPECT_EQ(nextLookup(), "cancelled");
  EXPECT_EQ(campaignEvents().size(), 1u);
}

TEST_F(ZIVSearchAdReporterTest, CreationRefusesWhatItCannotUse) {
  auto queue = dispatch::Queue::serial("search-ads-test");
  // A null queue or a null config gives no reporter, and each logs its own code.
  EXPECT_EQ(ZIVSearchAdReporter::initWithWorkerQueue(nullptr, persisted()), nullptr);
  EXPECT_EQ(ZIVSearchAdReporter::initWithWorkerQueue(queue, nullptr), nullptr);
  EXPECT_EQ(searchAdCodes(), (Codes{kZIVCannotInitSearchAd.code, kZIVCannotInitSearchAdReporter.code}));
  persisted()->setSearchAdRetryCount(9);
  // At 9 lookups one is left, so a reporter is made; at 10 none is made, and nothing is logged.
  EXPECT_NE(ZIVSearchAdReporter::initWithWorkerQueue(queue, persisted()), nullptr) << "one lookup is left";
  persisted()->setSearchAdRetryCount(10);
  EXPECT_EQ(ZIVSearchAdReporter::initWithWorkerQueue(queue, persisted()), nullptr);
  EXPECT_EQ(searchAdCodes(), Codes{});
}

}  // namespace
}  // namespace analytics
