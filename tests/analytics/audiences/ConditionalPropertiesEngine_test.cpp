// Conditional user properties inside the running engine: requests through the interop
// connector the host's component registry hands out, events through the public calls,
// and what is stored read back over a second connection to the database file.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <set>

#include "analytics/audiences/ZIVConditionalUserPropertyController.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZEDEzodurure.h"
#include "analytics/engine/ZEDEzodurureConnector.h"
#include "platform/hostframework/ZAVUduduzuza.h"
#include "tests/analytics/audiences/AudienceEngineTestSupport.h"
#include "tests/analytics/audiences/ConditionalPropertyRows.h"

namespace analytics::testing {
namespace {

using foundation::PlistValue;

class EngineDriver;

// The engine with its own first open, the process's controller and the audience step.
class ConditionalPropertiesEngineTest : public EngineEventTest {
  friend class EngineDriver;

 protected:
  void SetUp() override {
    EngineEventTest::SetUp();
    plugged.emplace([](ZIVExtensions& extensions) {
      plugEngineAudience(extensions);
      extensions.conditionalProperties = ZIVConditionalUserPropertyController::sharedInstance();
    });
    firstOpenDone = false;  // the engine's own first open runs
    for (auto& component : ZEDEzodurureConnector::componentsToRegister()) {
      hostframework::ZAVUduduzuza::registerComponent(std::move(component));
    }
    startEngine();
    dispatch::runUntilIdle();
    connector = hostframework::ZAVUduduzuza::instanceForProtocol<ZEDEzodurureInterop>(
        ZEDEzodurureInterop::kProtocolName);
    ASSERT_TRUE(connector);
    foundation::Error error;
    reader = ZIVDatabase::initWithDatabaseName(ZIVMeasurement::kDatabaseName, nullptr, &error);
    ASSERT_TRUE(reader) << error.localizedDescription;
    start = now();
    markRowID = lastRawRowID();
  }
  void TearDown() override {
    reader.reset();
    connector.reset();
    plugged.reset();
    EngineEventTest::TearDown();
    hostframework::ZAVUduduzuza::removeAllComponents();
  }

  // A request as the connector takes it: only the keys the record sets.
  static PlistValue::Dictionary asDictionary(const ZIVConditionalUserProperty& request, const std::string& name) {
    auto described = [](const std::shared_ptr<ZIVEvent>& event) {
      return PlistValue(PlistValue::Dictionary{{"origin", PlistValue(event->origin())},
                                               {"name", PlistValue(event->name())}});
    };
    PlistValue::Dictionary dictionary{{"name", PlistValue(name)}, {"origin", PlistValue(request.origin())}};
    if (request.value() && request.value()->stringValue()) {
      dictionary.emplace("value", PlistValue(*request.value()->stringValue()));
    }
    if (request.triggerEventName()) dictionary.emplace("triggerEventName", PlistValue(*request.triggerEventName()));
    if (request.triggerTimeout() != 0) dictionary.emplace("triggerTimeout", PlistValue(request.triggerTimeout()));
    if (request.timeToLive() != 0) dictionary.emplace("timeToLive", PlistValue(request.timeToLive()));
    if (request.isActive()) dictionary.emplace("active", PlistValue(true));
    if (request.triggeredTimestamp() != 0) {
      dictionary.emplace("triggeredTimestamp", PlistValue(request.triggeredTimestamp()));
    }
    if (request.triggeredEvent()) dictionary.emplace("triggeredEvent", described(request.triggeredEvent()));
    if (request.timedOutEvent()) dictionary.emplace("timedOutEvent", described(request.timedOutEvent()));
    if (request.expiredEvent()) dictionary.emplace("expiredEvent", described(request.expiredEvent()));
    return dictionary;
  }
  void set(const ZIVConditionalUserProperty& request, const std::string& name) {
    connector->setConditionalUserProperty(asDictionary(request, name));
    dispatch::runUntilIdle();
  }

  int64_t lastRawRowID() {
    auto last = reader->store().numberForQuery("SELECT IFNULL(MAX(rowid), 0) FROM raw_events"_sql, {}, nullptr);
    return last ? zivNumberToInt64(*last) : -1;
  }
  // The raw events stored after `afterRowID`, in row order, except the engine's own
  // (session and engagement events, origin "auto").
  std::vector<CupWrittenEvent> rawEventsAfter(int64_t afterRowID) {
    std::vector<CupWrittenEvent> events;
    auto rows = reader->store().recordsForQuery("SELECT rowid, * FROM raw_events WHERE rowid > ? ORDER BY rowid"_sql,
                                                {afterRowID}, nullptr);
    EXPECT_TRUE(rows);
    for (const auto& row : rows.value_or(std::vector<ZIVRecord>{})) {
      auto data = reader->rawEventDataFromDictionary(row, nullptr);
      EXPECT_TRUE(data);
      if (!data || data->rawEvent()->origin() == "auto") continue;
      events.push_back({data->rawEvent()->name(), data->rawEvent()->origin(), data->rawEvent()->timestamp() - start});
    }
    return events;
  }
  std::optional<ZIVConditionalUserProperty> record(const std::string& name) {
    return reader->conditionalUserPropertyWithName(name, nullptr);
  }

  std::shared_ptr<ZEDEzodurureInterop> connector;
  std::optional<ZIVExtensions::ScopeForTesting> plugged;
  std::shared_ptr<ZIVDatabase> reader;  // the second connection
  double start = 0;
  int64_t markRowID = 0;
};

class EngineDriver : public ConditionalPropertyDriver {
 public:
  explicit EngineDriver(ConditionalPropertiesEngineTest& test) : test_(test) {}
  double start() const override { return test_.start; }
  void at(double seconds) override {
    const double delta = test_.start + seconds - test_.now();
    if (delta > 0) {
      dispatch::advance(delta);
    } else {
      test_.clock_->advance(delta);  // back: no timer is due
      dispatch::runUntilIdle();
    }
  }
  void set(const ZIVConditionalUserProperty& request, const std::string& name) override { test_.set(request, name); }
  void clear(const std::string& eventName, const std::string& name) override {
    test_.connector->clearConditionalUserProperty(name, "fiam", eventName, {{"why", PlistValue(std::string("done"))}});
    dispatch::runUntilIdle();
  }
  void log(const std::string& eventName) override { test_.logEvent(eventName); }
  void setEnabled(bool enabled) override {
    ZEDEzodurure::setAnalyticsCollectionEnabled(enabled);
    dispatch::runUntilIdle();
  }
  std::optional<std::vector<std::string>> list(const std::string& prefix) override {
    std::vector<std::string> names;
    for (const auto& listed : test_.connector->conditionalUserProperties("", prefix)) {
      const std::string* name = listed.at("name").asString();
      names.push_back(name ? *name : "?");
    }
    return names;
  }
  void storeFillerRecords(int count) override {
    // On the engine's connection and queue, as its own writes run.
    ASSERT_TRUE(test_.onWorker([&] {
      for (int i = 0; i < count; ++i) {
        ZIVConditionalUserProperty filler = cupRequest();
        filler.setName("f" + std::to_string(i));
        filler.setCreationTimestamp(test_.start);
        if (!test_.engine->database()->updateConditionalUserProperty(&filler, nullptr)) return false;
      }
      return true;
    }));
  }
  std::optional<ZIVConditionalUserProperty> row(const std::string& name) override { return test_.record(name); }
  std::shared_ptr<ZIVUserAttribute> attribute(const std::string& name) override {
    return test_.reader->userAttributeWithName(name, nullptr);
  }
  void mark() override {
    test_.markRowID = test_.lastRawRowID();
    test_.monitor_->clear();
  }
  std::vector<CupWrittenEvent> eventsSinceMark() override { return test_.rawEventsAfter(test_.markRowID); }
  std::vector<int64_t> codesSinceMark() override { return test_.monitor_->codes(); }

  // The engine's connection fails its `n`th statement from now (0: none).
  static void failStatement(ConditionalPropertiesEngineTest& test, int n) {
    test.onWorker([&] {
      test.engine->database()->failStepForTesting(n);
      return true;
    });
  }

 private:
  ConditionalPropertiesEngineTest& test_;
};

TEST_F(ConditionalPropertiesEngineTest, TheRowsOfAPropertysLife) {
  for (const auto& row : conditionalPropertyRows()) {
    SCOPED_TRACE(row.what);
    TearDown();
    SetUp();
    EngineDriver driver(*this);
    runConditionalPropertyRow(row, driver);
  }
}

// A stored event that no longer decodes costs its own property only: the row is logged
// and deleted where a read meets it, and the others go on timing out and expiring.
TEST_F(ConditionalPropertiesEngineTest, APropertyWhoseStoredEventIsDamagedStopsNoOther) {
  struct Case {
    const char* what;
    ZIVSqlText damage;
  };
  const Case cases[] = {
      {"triggered event", "UPDATE conditional_properties SET triggered_event = x'ffffff' WHERE name = 'p'"_sql},
      {"timed-out event", "UPDATE conditional_properties SET timed_out_event = x'ffffff' WHERE name = 'p'"_sql},
      {"expired event", "UPDATE conditional_properties SET expired_event = x'ffffff' WHERE name = 'p'"_sql},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    EngineDriver d(*this);
    cupSetPending(d);
    auto shortLived = cupRequest(std::nullopt);
    shortLived.setTimeToLive(60);
    d.set(shortLived, "q");
    ASSERT_TRUE(d.attribute("q"));
    foundation::Error error;
    ASSERT_TRUE(reader->store().executeSQL(c.damage, &error)) << error.localizedDescription;
    d.mark();

    d.at(3601);
    d.log("other");
    d.clear("_exp_clear", "p");

    auto codes = d.codesSinceMark();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kZIVConditionalUserPropertyCannotRead.code), 1);
    for (int64_t failure : {kZIVCannotFetchTimedOut.code, kZIVCannotFetchExpiredConditional.code,
                            kZIVConditionalPropertyToRemoveQueryFailed.code, kZIVTransactionFailed.code}) {
      EXPECT_EQ(std::count(codes.begin(), codes.end(), failure), 0) << failure;
    }
    EXPECT_FALSE(d.row("p"));
    EXPECT_FALSE(d.row("q")) << "expired";
    EXPECT_FALSE(d.attribute("q"));
    auto events = d.eventsSinceMark();
    EXPECT_TRUE(sameCupEvents(events, {{"_exp_expire", "fcm", 3601}, {"other", "app", 3601}}))
        << describeCupEvents(events);
  }
}

// A row whose name, origin or value does not read back as what a set request stores is
// handled like one whose event no longer decodes: it goes where a read meets it (a pending
// one at its trigger, an active one at its expiry), and the property waiting on the same
// trigger is activated by that very event.
TEST_F(ConditionalPropertiesEngineTest, APropertyWhoseNameOriginOrValueIsDamagedStopsNoOther) {
  struct Damage {
    std::string column;
    ZIVSqlText update;
  };
  const Damage damages[] = {
      {"value", "UPDATE conditional_properties SET value = x'ffffff' WHERE name = 'p'"_sql},
      {"origin", "UPDATE conditional_properties SET origin = x'ffffff' WHERE name = 'p'"_sql},
      {"name", "UPDATE conditional_properties SET name = x'ffffff' WHERE name = 'p'"_sql},
  };
  for (const auto& damage : damages) {
    for (const bool active : {false, true}) {
      SCOPED_TRACE(damage.column + (active ? ", active" : ", pending"));
      TearDown();
      SetUp();
      EngineDriver d(*this);
      if (active) {
        cupSetActive(d);
      } else {
        cupSetPending(d);
      }
      // An active "p" is met by the expiry step, once its time to live has passed.
      const double when = active ? 3601 : 30;
      d.at(when - 10);
      d.set(cupRequest("purchase", "fiam"), "q");
      foundation::Error error;
      ASSERT_TRUE(reader->store().executeSQL(damage.update, &error)) << error.localizedDescription;
      d.mark();

      d.at(when);
      d.log("purchase");

      auto codes = d.codesSinceMark();
      EXPECT_EQ(std::count(codes.begin(), codes.end(), kZIVConditionalUserPropertyCannotRead.code), 1);
      for (int64_t failure : {kZIVUnableProcessConditionalUser.code, kZIVTransactionFailed.code}) {
        EXPECT_EQ(std::count(codes.begin(), codes.end(), failure), 0) << failure;
      }
      auto q = d.row("q");
      ASSERT_TRUE(q);
      EXPECT_TRUE(q->isActive());
      EXPECT_TRUE(d.attribute("q"));
      auto rows = reader->store().recordsForQuery("SELECT name FROM conditional_properties"_sql, {}, nullptr);
      EXPECT_EQ(rows.value_or(std::vector<ZIVRecord>{}).size(), 1u) << "the damaged row is gone";
      // Without a name that reads, an active row's user property cannot be found.
      EXPECT_EQ(d.attribute("p") != nullptr, active && damage.column == "name");
      auto events = d.eventsSinceMark();
      EXPECT_TRUE(sameCupEvents(events, {{"purchase", "app", when}, {"_exp_activate", "fiam", when}}))
          << describeCupEvents(events);
    }
  }
}

TEST_F(ConditionalPropertiesEngineTest, RequestsOutsideTheRulesAreRefused) {
  for (const auto& c : conditionalPropertyRequestCases()) {
    SCOPED_TRACE(c.what);
    ZIVConditionalUserProperty request = cupRequest();
    std::string name = "p";
    c.change(request, name);
    monitor_->clear();
    set(request, name);
    EXPECT_EQ(record(name).has_value(), c.accepted);
    const auto logged = monitor_->codes();
    for (int64_t code : c.codes) EXPECT_NE(std::find(logged.begin(), logged.end(), code), logged.end()) << code;
    ASSERT_TRUE(onWorker([&] { return engine->database()->deleteConditionalUserPropertyWithName(name, nullptr); }));
  }
  // Listing by prefix and origin: "ab_" finds no "abc".
  set(cupRequest(), "ab_one");
  set(cupRequest("purchase", "fiam"), "abc");
  auto names = [&](const std::string& origin, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& listed : connector->conditionalUserProperties(origin, prefix)) {
      found.push_back(*listed.at("name").asString());
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  EXPECT_EQ(names("", "ab_"), std::vector<std::string>{"ab_one"});
  EXPECT_EQ(names("fiam", ""), std::vector<std::string>{"abc"});
  EXPECT_EQ(names("", "ab"), (std::vector<std::string>{"ab_one", "abc"}));
}

// Each statement of an event's processing in turn fails: no transition and none of its events, the
// event itself stored (kZIVUnableProcessConditionalUser), and the next event does every transition.
TEST_F(ConditionalPropertiesEngineTest, AFailedStatementDuringAnEventLeavesTheTransitionsToTheNextEvent) {
  int failures = 0;
  for (int n = 1; n < 50; ++n) {
    SCOPED_TRACE("statement " + std::to_string(n));
    TearDown();
    SetUp();
    EngineDriver d(*this);
    d.set(cupRequest(), "p");
    d.at(30);
    d.set(cupRequest("purchase", "fiam"), "q");  // q waits from 30 s
    d.at(61);                                     // p has timed out, q has not
    d.mark();
    EngineDriver::failStatement(*this, n);
    d.log("purchase");
    EngineDriver::failStatement(*this, 0);
    // Before the step (the check whether any property is stored) the step still runs;
    // after its statements nothing fails in it any more.
    if (messagesWithCode(kZIVUnableProcessConditionalUser).empty()) {
      if (failures > 0) break;
      continue;
    }
    ++failures;
    EXPECT_TRUE(d.row("p"));
    ASSERT_TRUE(d.row("q"));
    EXPECT_FALSE(d.row("q")->isActive());
    EXPECT_FALSE(d.attribute("q"));
    auto events = d.eventsSinceMark();
    EXPECT_TRUE(sameCupEvents(events, std::vector<CupWrittenEvent>({{"purchase", "app", 61}}))) << describeCupEvents(events);

    d.mark();
    d.log("purchase");
    EXPECT_FALSE(d.row("p"));
    ASSERT_TRUE(d.row("q"));
    EXPECT_TRUE(d.row("q")->isActive());
    EXPECT_TRUE(d.attribute("q"));
    events = d.eventsSinceMark();
    EXPECT_TRUE(sameCupEvents(events, std::vector<CupWrittenEvent>({{"_exp_timeout", "fcm", 61},
                                              {"purchase", "app", 61},
                                              {"_exp_activate", "fiam", 61}})))
        << describeCupEvents(events);
    if (HasFatalFailure()) return;
  }
  EXPECT_GE(failures, 3);  // the time-out, expiry and trigger queries at least
}

// Each statement of a set and of a removal in turn fails: a failed read
// (kZIVCannotQueryConditionalUserProperty, kZIVConditionalPropertyToRemoveQueryFailed), a failed
// store (kZIVCannotInsertUserProperty) or delete (kZIVCannotDeleteConditionalUser,
// kZIVConditionalPropertyDeleteFailed) rolls everything back and logs nothing; a failed
// user-attribute write (kZIVCannotUpdateUserPropertyConditional) goes on without it.
TEST_F(ConditionalPropertiesEngineTest, AFailedStatementDuringASetOrARemoval) {
  struct Outcome {
    bool record;
    bool attribute;
    std::vector<CupWrittenEvent> events;
  };
  struct Case {
    const char* what;
    bool removal;
    std::map<int64_t, Outcome> outcomes;  // by the code logged
  };
  const Outcome unchangedAbsent{false, false, {}};
  const Outcome unchangedActive{true, true, {}};
  const std::vector<Case> cases = {
      {"a set activating at once", false,
       {{kZIVCannotQueryConditionalUserProperty.code, unchangedAbsent},
        {kZIVCannotUpdateUserPropertyConditional.code, {true, false, {{"_exp_activate", "fcm", 0}}}},
        {kZIVCannotInsertUserProperty.code, unchangedAbsent}}},
      {"a removal of an active property", true,
       {{kZIVConditionalPropertyToRemoveQueryFailed.code, unchangedActive},
        {kZIVCannotDeleteConditionalUser.code, unchangedActive},
        {kZIVConditionalPropertyDeleteFailed.code, unchangedActive}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::set<int64_t> seen;
    for (int n = 1; n < 50; ++n) {
      SCOPED_TRACE("statement " + std::to_string(n));
      TearDown();
      SetUp();
      EngineDriver d(*this);
      if (c.removal) cupSetActive(d);
      d.mark();
      EngineDriver::failStatement(*this, n);
      if (c.removal) {
        d.clear("_exp_clear", "p");
      } else {
        cupSetActive(d);
      }
      EngineDriver::failStatement(*this, 0);
      std::optional<int64_t> logged;
      for (const auto& [code, outcome] : c.outcomes) {
        if (!messagesWithCode(code).empty()) logged = code;
      }
      if (!logged) break;  // past the request's statements
      seen.insert(*logged);
      const Outcome& expected = c.outcomes.at(*logged);
      SCOPED_TRACE("code " + std::to_string(*logged));
      EXPECT_EQ(d.row("p").has_value(), expected.record);
      EXPECT_EQ(d.attribute("p") != nullptr, expected.attribute);
      auto events = d.eventsSinceMark();
      EXPECT_TRUE(sameCupEvents(events, expected.events)) << describeCupEvents(events);
    }
    for (const auto& [code, outcome] : c.outcomes) EXPECT_TRUE(seen.contains(code)) << code << " never met";
  }
}

// While it lives, every connection opened gets a commit hook that, once armed, turns the
// next commit into a rollback, as a commit the disk refused ends.
class CommitRefusal {
 public:
  CommitRefusal() { sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(&install)); }
  ~CommitRefusal() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)(void)>(&install));
    armed_ = false;
  }
  CommitRefusal(const CommitRefusal&) = delete;
  CommitRefusal& operator=(const CommitRefusal&) = delete;

  void armNext() { armed_ = true; }
  bool armed() const { return armed_; }

 private:
  static int install(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_commit_hook(db, &refuse, nullptr);
    return SQLITE_OK;
  }
  static int refuse(void*) { return armed_.exchange(false) ? 1 : 0; }
  static inline std::atomic<bool> armed_{false};
};

// A refused commit of an event's transitions loses the activation and its "_exp_activate"
// together while the event itself is stored; the next "purchase" activates the property.
TEST_F(ConditionalPropertiesEngineTest, ARefusedCommitLosesTheActivationWithItsEvent) {
  TearDown();
  CommitRefusal refusal;
  SetUp();  // the engine's connection opens with the hook
  EngineDriver d(*this);
  d.set(cupRequest(), "p");
  d.at(10);
  d.mark();
  refusal.armNext();
  d.log("purchase");
  EXPECT_FALSE(refusal.armed());
  EXPECT_EQ(messagesWithCode(kZIVUnableProcessConditionalUser).size(), 1u);
  ASSERT_TRUE(d.row("p"));
  EXPECT_FALSE(d.row("p")->isActive());
  EXPECT_FALSE(d.attribute("p"));
  auto events = d.eventsSinceMark();
  EXPECT_TRUE(sameCupEvents(events, std::vector<CupWrittenEvent>({{"purchase", "app", 10}}))) << describeCupEvents(events);

  d.mark();
  d.log("purchase");
  ASSERT_TRUE(d.row("p"));
  EXPECT_TRUE(d.row("p")->isActive());
  EXPECT_TRUE(d.attribute("p"));
  events = d.eventsSinceMark();
  EXPECT_TRUE(sameCupEvents(events, std::vector<CupWrittenEvent>({{"purchase", "app", 10}, {"_exp_activate", "fcm", 10}})))
      << describeCupEvents(events);
}

}  // namespace
}  // namespace analytics::testing
