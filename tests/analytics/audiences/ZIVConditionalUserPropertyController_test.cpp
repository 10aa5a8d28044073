/*
 * Tests the conditional user property controller over a real database and its own scheduler worker
 * queue. The engine lambda gives the controller four things: the database, the scheduler, an
 * enabled check read from enabled_, and a writer that records each emitted event into written_
 * with its time relative to start_. Set and clear run the dispatcher until idle, so their queued
 * work is done before assertions. handle processes an event synchronously on the worker queue and
 * records the event plus any triggered output. Tests move the test clock with at() and read rows
 * and attributes straight from the database. The last test replays shared scenario rows through
 * ControllerAloneDriver.
 */
#include "analytics/audiences/ZIVConditionalUserPropertyController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZEDEzodurureConnector.h"
#include "analytics/engine/ZIVExtensions.h"
#include "platform/dispatch/RunLoop.h"
#include "tests/analytics/audiences/AudienceTestSupport.h"
#include "tests/analytics/audiences/ConditionalPropertyRows.h"
#include "tests/analytics/store/DatabaseTestSupport.h"

namespace analytics::testing {
namespace {

using Record = ZIVConditionalUserProperty;

// Holds one emitted event, with its time relative to start_, so expectations use short offsets
// such as 59 or 7211.
struct Written {
  std::string name;
  std::string origin;
  double timestamp;
  bool operator==(const Written&) const = default;
};

// Builds a clear event from origin "app" for clearConditionalUserPropertyWithClearEvent.
std::shared_ptr<ZIVEvent> storedEvent(const std::string& name) {
  return ZIVEvent::initWithOrigin("app", false, name, 1, 0, ZIVObjectParameters{});
}

// The controller over a real database file and its own worker queue; the events it writes
// are collected, and handled events go through it as the pipeline sends them.
class ControllerAloneDriver;

class ConditionalPropertiesTest : public DatabaseTest {
  // The driver declared below calls the fixture's protected helpers and fields.
  friend class ControllerAloneDriver;

 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    foundation::Error error;
    db_ = ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, persisted_, &error);
    ASSERT_TRUE(db_);
    scheduler_ = ZIVScheduler::initWithWorkerQueueLabel("test.conditional_properties");
    // The controller calls this lambda for its engine. enabled_ is read through load() each time
    // the check runs, so flipping it mid-test affects the next request.
    controller_ = ZIVConditionalUserPropertyController::initWithEngineAccess([this] {
      return ZIVConditionalUserPropertyEngine{db_, scheduler_, [this] { return enabled_.load(); },
                                              [this](std::shared_ptr<ZIVEvent> event) { write(*event); }};
    });
    // Recorded after setup, so an event written at once has relative time 0.
    start_ = now();
  }
  void TearDown() override {
    // Queued work is drained before the controller, scheduler and database are released, so
    // nothing runs against released objects.
    dispatch::runUntilIdle();
    controller_.reset();
    scheduler_.reset();
    db_.reset();
    DatabaseTest::TearDown();
  }

  void write(const ZIVEvent& event) { written_.push_back({event.name(), event.origin(), event.timestamp() - start_}); }

  static Record request(std::optional<std::string> trigger = "purchase", const std::string& origin = "fcm",
                        std::optional<std::string> value = "gold") {
    return cupRequest(std::move(trigger), origin, std::move(value));
  }
  void set(const Record& record, const std::string& name = "p") {
    controller_->setConditionalUserProperty(&record, name);
    dispatch::runUntilIdle();
  }
  void clear(const std::string& eventName, const std::string& name = "p") {
    controller_->clearConditionalUserPropertyWithClearEvent(storedEvent(eventName), name);
    dispatch::runUntilIdle();
  }
  // Handles an event on the worker queue as the pipeline does: timed-out and expired
  // events first, then the event, then the triggered ones. False when processing failed.
  bool handle(const std::string& name) {
    bool ok = false;
    // The block runs synchronously, so `ok` is set before handle returns. The handled event is
    // written even when processing fails, which is why the failure tests still see it.
    scheduler_->dispatchSyncOnWorkerQueueBlockID("test", [&] {
      auto event = ZIVEvent::initWithOrigin("app", true, name, now(), 0, ZIVObjectParameters{});
      auto triggered = controller_->processEventOnWorkerQueue(event);
      write(*event);
      ok = triggered.has_value();
      if (triggered) {
        for (const auto& next : *triggered) write(*next);
      }
    });
    return ok;
  }
  // Moves the clock by the gap between the target offset and the current one. For example, at(30)
  // and then at(61) advances by 31 seconds.
  void at(double secondsAfterStart) { clock_->advance(secondsAfterStart - (now() - start_)); }

  std::optional<Record> row(const std::string& name = "p") { return db_->conditionalUserPropertyWithName(name, nullptr); }
  std::optional<std::string> attribute(const std::string& name = "p") {
    auto found = db_->userAttributeWithName(name, nullptr);
    // Returns nothing when the attribute is missing, has no value, or holds a non-string value.
    if (!found || !found->value() || !found->value()->stringValue()) return std::nullopt;
    return *found->value()->stringValue();
  }
  std::vector<int64_t> codes() const { return monitor_->codes(); }

  std::shared_ptr<ZIVDatabase> db_;
  std::shared_ptr<ZIVScheduler> scheduler_;
  std::shared_ptr<ZIVConditionalUserPropertyController> controller_;
  std::atomic<bool> enabled_{true};
  std::vector<Written> written_;
  double start_ = 0;
};

// A request with a trigger name is stored inactive, with no attribute and no written event.
TEST_F(ConditionalPropertiesTest, ASetWithATriggerWaitsAndOneWithoutIsActiveAtOnce) {
  set(request());
  auto pending = row();
  ASSERT_TRUE(pending);
  EXPECT_FALSE(pending->isActive());
  EXPECT_DOUBLE_EQ(pending->creationTimestamp(), start_);
  EXPECT_FALSE(attribute());
  EXPECT_TRUE(written_.empty());
  EXPECT_EQ(codes(), std::vector<int64_t>{kZIVConditionalUserPropertyAdded.code});

  monitor_->clear();
  set(request(""), "q");
  auto active = row("q");
  ASSERT_TRUE(active);
  EXPECT_TRUE(active->isActive());
  EXPECT_DOUBLE_EQ(active->triggeredTimestamp(), start_);
  EXPECT_EQ(attribute("q"), "gold");
  EXPECT_EQ(written_, (std::vector<Written>{{"_exp_activate", "fcm", 0}}));
  EXPECT_EQ(codes(), (std::vector<int64_t>{kZIVConditionalUserPropertySet.code, kZIVConditionalUserPropertyAdded.code}));
}

TEST_F(ConditionalPropertiesTest, APendingPropertyIsReplacedByTheNextSet) {
  set(request());
  at(30);
  monitor_->clear();
  set(request("purchase", "fiam", "silver"));
  auto pending = row();
  ASSERT_TRUE(pending);
  EXPECT_FALSE(pending->isActive());
  EXPECT_EQ(pending->origin(), "fiam");
  EXPECT_DOUBLE_EQ(pending->creationTimestamp(), start_ + 30);
  EXPECT_EQ(codes(), (std::vector<int64_t>{kZIVUpdatingConditionalUserProperty.code, kZIVConditionalUserPropertyAdded.code}));

  set(request(std::nullopt));
  EXPECT_TRUE(row()->isActive());
  EXPECT_DOUBLE_EQ(row()->triggeredTimestamp(), start_ + 30);
  EXPECT_EQ(attribute(), "gold");
  EXPECT_EQ(written_, (std::vector<Written>{{"_exp_activate", "fcm", 30}}));
}

TEST_F(ConditionalPropertiesTest, EventsTriggerTimeOutAndExpireInTheirOrder) {
  struct Case {
    const char* what;
    double eventTime;
    const char* event;
    bool activeAfter;
    bool rowAfter;
    std::vector<Written> written;
    int64_t code;
  };
  // Each case sets p at time 0 and handles one event. The expected results put 59 s inside the
  // trigger window and 61 s outside it; a timeout is written before the handled event.
  const std::vector<Case> cases = {
      {"the trigger in time", 59, "purchase", true, true, {{"purchase", "app", 59}, {"_exp_activate", "fcm", 59}}, kZIVTriggeredUserPropertySet.code},
      {"another event too late", 61, "other", false, false, {{"_exp_timeout", "fcm", 61}, {"other", "app", 61}}, kZIVConditionalUserPropertyTimed.code},
      {"the trigger too late", 61, "purchase", false, false, {{"_exp_timeout", "fcm", 61}, {"purchase", "app", 61}},
       kZIVConditionalUserPropertyTimed.code},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    (void)db_->deleteConditionalUserPropertyWithName("p", nullptr);
    (void)db_->deleteUserAttributeWithName("p", nullptr);
    start_ = now();
    set(request());
    written_.clear();
    monitor_->clear();
    at(c.eventTime);
    ASSERT_TRUE(handle(c.event));
    EXPECT_EQ(written_, c.written);
    EXPECT_EQ(row().has_value(), c.rowAfter);
    EXPECT_EQ(attribute().has_value(), c.activeAfter);
    if (c.activeAfter) {
      EXPECT_DOUBLE_EQ(row()->triggeredTimestamp(), start_ + c.eventTime);
    }
    const auto logged = codes();
    EXPECT_NE(std::find(logged.begin(), logged.end(), c.code), logged.end());
  }
}

// The property is activated at time 0, so its time to live is counted from there.
TEST_F(ConditionalPropertiesTest, SettingAnActivePropertyKeepsItsActivation) {
  set(request(""));
  const double activated = start_;
  at(10);
  written_.clear();
  monitor_->clear();
  // A second set on an active row keeps its origin, creation time, trigger and triggered time. It
  // takes the new value and time to live.
  Record again = request("x", "fiam", "silver");
  again.setTimeToLive(7200);
  set(again);
  auto stored = row();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->isActive());
  EXPECT_EQ(stored->origin(), "fcm");
  EXPECT_DOUBLE_EQ(stored->creationTimestamp(), activated);
  EXPECT_EQ(stored->triggerEventName().value_or(""), "");  // not the request's "x"
  EXPECT_DOUBLE_EQ(stored->triggeredTimestamp(), activated);
  EXPECT_EQ(*stored->value()->stringValue(), "silver");
  EXPECT_DOUBLE_EQ(stored->timeToLive(), 7200);
  EXPECT_EQ(attribute(), "gold");  // not rewritten: the request was not flagged active
  EXPECT_TRUE(written_.empty());
  EXPECT_EQ(codes(), (std::vector<int64_t>{kZIVUpdatingConditionalUserProperty.code, kZIVConditionalUserPropertyAdded.code}));

  // Past its time to live the next event removes it, the expired event first.
  at(10 + 7201);
  ASSERT_TRUE(handle("other"));
  EXPECT_FALSE(row());
  EXPECT_FALSE(attribute());
  EXPECT_EQ(written_, (std::vector<Written>{{"_exp_expire", "fcm", 7211}, {"other", "app", 7211}}));
}

// Property p is pending and q is active when the clears run.
TEST_F(ConditionalPropertiesTest, ClearsAndRemovalsLogTheirEventWithTheStoredOrigin) {
  set(request());
  set(request(""), "q");
  written_.clear();
  // Clearing pending p writes the clear event with p's stored origin, fcm.
  clear("_exp_clear");
  set(request("", "fiam", std::nullopt), "q");  // no value: a removal
  EXPECT_FALSE(row());
  EXPECT_FALSE(row("q"));
  EXPECT_FALSE(attribute("q"));
  EXPECT_EQ(written_, (std::vector<Written>{{"_exp_clear", "fcm", 0}, {"_exp_expire", "fcm", 0}}));

  monitor_->clear();
  // With p already gone, the clear logs only the nonexistent code and writes nothing more.
  clear("_exp_clear");
  EXPECT_EQ(codes(), std::vector<int64_t>{kZIVCannotRemoveNonexistentConditional.code});
  EXPECT_EQ(written_.size(), 2u);
  clear("_exp_clear", "bad-name");  // schedules nothing
}

TEST_F(ConditionalPropertiesTest, OneEventTriggersEveryPropertyWaitingForIt) {
  set(request(), "a");
  set(request(), "b");
  written_.clear();
  // The handled purchase is written first, then one _exp_activate for each waiting property.
  ASSERT_TRUE(handle("purchase"));
  EXPECT_TRUE(row("a")->isActive());
  EXPECT_TRUE(row("b")->isActive());
  EXPECT_EQ(written_.size(), 3u);
  EXPECT_EQ(written_[0].name, "purchase");
  EXPECT_EQ(written_[1].name, "_exp_activate");
  EXPECT_EQ(written_[2].name, "_exp_activate");
}

TEST_F(ConditionalPropertiesTest, AFutureCreationTimeTimesOutAndOwnEventsTriggerNothing) {
  // The property is created 120 s after start, with a trigger on the controller's own activation
  // event.
  at(120);
  set(request("_exp_activate"));
  // Setting the clock back leaves the creation time in the future. The next event times the row
  // out instead of keeping it.
  clock_->setNow(foundation::Date::fromTimeIntervalSince1970(start_));  // the clock moved back
  ASSERT_TRUE(handle("other"));
  EXPECT_FALSE(row());
  EXPECT_EQ(written_.front().name, "_exp_timeout");
}

TEST_F(ConditionalPropertiesTest, DisabledAnalyticsDropsRequests) {
  // With the check false, set, clear and list each log their own refusal code. Nothing is stored,
  // and listing returns nothing.
  enabled_ = false;
  set(request(""));
  clear("_exp_clear");
  EXPECT_FALSE(controller_->conditionalUserPropertiesWithNamePrefix(std::string("p"), std::nullopt));
  EXPECT_EQ(codes(), (std::vector<int64_t>{kZIVCannotSetConditionalUser.code, kZIVCannotRemoveConditionalUserProperty.code, kZIVCannotQueryConditionalUser.code}));
  EXPECT_FALSE(row());
}

TEST_F(ConditionalPropertiesTest, RequestsOutsideTheRulesAreRefused) {
  // Each case changes a fresh request and the name argument. The static check, run on a copy named
  // by that argument, must agree with whether set stores the row.
  for (const auto& c : conditionalPropertyRequestCases()) {
    SCOPED_TRACE(c.what);
    Record record = cupRequest();
    record.setName("ignored");  // the name argument wins
    std::string name = "p";
    c.change(record, name);
    EXPECT_EQ(ZIVConditionalUserPropertyController::isValidConditionalUserProperty([&] {
                Record named = record;
                named.setName(name);
                return named;
              }()),
              c.accepted);
    monitor_->clear();
    set(record, name);
    EXPECT_EQ(row(name).has_value(), c.accepted);
    EXPECT_FALSE(row("ignored"));
    const auto logged = codes();
    for (int64_t code : c.codes) EXPECT_NE(std::find(logged.begin(), logged.end(), code), logged.end());
    (void)db_->deleteConditionalUserPropertyWithName(name, nullptr);
  }
}

TEST_F(ConditionalPropertiesTest, ListingByPrefixAndOrigin) {
  set(request(), "ab_one");
  set(request("purchase", "fiam"), "abc");
  set(request(), "zz");
  // Lists names by prefix and origin, sorted so the order of stored rows does not matter.
  auto names = [&](std::optional<std::string> prefix, std::optional<std::string> origin) {
    std::vector<std::string> out;
    auto records = controller_->conditionalUserPropertiesWithNamePrefix(prefix, origin);
    EXPECT_TRUE(records);
    for (const auto& record : records.value_or(ZIVConditionalUserPropertyController::Records{})) {
      out.push_back(record.name());
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(std::string("ab_"), std::nullopt), std::vector<std::string>{"ab_one"});
  EXPECT_EQ(names(std::nullopt, std::string("fcm")), (std::vector<std::string>{"ab_one", "zz"}));
  // Empty strings for prefix and origin match all three rows, as no filter would.
  EXPECT_EQ(names(std::string(""), std::string("")), (std::vector<std::string>{"ab_one", "abc", "zz"}));
  EXPECT_EQ(names(std::string("ab"), std::string("fiam")), std::vector<std::string>{"abc"});
}

// The interop connector hands the controller a record of its checked keys, the clear event
// it builds, and lists the records as name and value.
TEST_F(ConditionalPropertiesTest, TheConnectorSpeaksInRecords) {
  // Plugs this controller into the extensions, so the connector created next works on it.
  ZIVExtensions::ScopeForTesting plugged(
      [&](ZIVExtensions& extensions) { extensions.conditionalProperties = controller_; });
  auto connector = ZEDEzodurureConnector::create();
  using foundation::PlistValue;
  auto described = [](const char* name) {
    return PlistValue(PlistValue::Dictionary{{"origin", PlistValue(std::string("fcm"))},
                                             {"name", PlistValue(std::string(name))}});
  };
  // The dictionary carries the checked keys; the stored row shows the trigger, timeout, time to
  // live and the three described events.
  connector->setConditionalUserProperty({{"name", PlistValue(std::string("level"))},
                                         {"origin", PlistValue(std::string("fcm"))},
                                         {"value", PlistValue(std::string("gold"))},
                                         {"triggerEventName", PlistValue(std::string("purchase"))},
                                         {"triggerTimeout", PlistValue(int64_t{60})},
                                         {"timeToLive", PlistValue(3600.5)},
                                         {"triggeredEvent", described("_exp_activate")},
                                         {"timedOutEvent", described("_exp_timeout")},
                                         {"expiredEvent", described("_exp_expire")}});
  dispatch::runUntilIdle();
  auto stored = row("level");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->origin(), "fcm");
  EXPECT_EQ(stored->triggerEventName(), "purchase");
  EXPECT_DOUBLE_EQ(stored->triggerTimeout(), 60);
  EXPECT_DOUBLE_EQ(stored->timeToLive(), 3600.5);
  ASSERT_TRUE(stored->triggeredEvent() && stored->timedOutEvent() && stored->expiredEvent());
  EXPECT_EQ(stored->timedOutEvent()->name(), "_exp_timeout");

  // Listing by origin fcm and prefix "lev" returns the property as name and value. Origin fiam
  // with an empty prefix finds nothing.
  auto listed = connector->conditionalUserProperties("fcm", "lev");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].at("name").asString() ? *listed[0].at("name").asString() : "", "level");
  EXPECT_EQ(listed[0].at("value").asString() ? *listed[0].at("value").asString() : "", "gold");
  EXPECT_TRUE(connector->conditionalUserProperties("fiam", "").empty());

  // The clear names origin fiam, yet the written clear event carries the stored origin fcm.
  connector->clearConditionalUserProperty("level", "fiam", "cleared", {{"why", PlistValue(std::string("done"))}});
  dispatch::runUntilIdle();
  EXPECT_FALSE(row("level"));
  EXPECT_EQ(written_, (std::vector<Written>{{"cleared", "fcm", 0}}));  // the stored origin
}

TEST_F(ConditionalPropertiesTest, AFailedFinalStoreRollsTheSetBack) {
  // Stores 1000 filler rows straight into the database before the active set below.
  for (int i = 0; i < 1000; ++i) {
    Record filler = request();
    filler.setName("f" + std::to_string(i));
    filler.setCreationTimestamp(start_);
    ASSERT_TRUE(db_->updateConditionalUserProperty(&filler, nullptr));
  }
  monitor_->clear();
  set(request(""));
  EXPECT_FALSE(row());
  EXPECT_FALSE(attribute());
  EXPECT_TRUE(written_.empty());
  const auto logged = codes();
  EXPECT_NE(std::find(logged.begin(), logged.end(), kZIVCannotInsertUserProperty.code), logged.end());
}

TEST_F(ConditionalPropertiesTest, AFailedStatementDuringAnEventRollsEveryTransitionBack) {
  set(request());
  set(request(), "q");
  at(30);
  set(request("purchase", "fcm", "gold"), "q");  // q now waits from 30 s
  // At 61 s, p is past its window, while q has waited only 31 s.
  at(61);  // p has timed out, q has not
  written_.clear();
  // Each statement of the processing in turn: nothing changes, the event still counts.
  for (int step = 1; step <= 3; ++step) {
    SCOPED_TRACE(step);
    db_->failStepForTesting(step);
    EXPECT_FALSE(handle("purchase"));
    db_->failStepForTesting(0);
    EXPECT_TRUE(row());
    EXPECT_FALSE(row("q")->isActive());
    EXPECT_EQ(written_, (std::vector<Written>{{"purchase", "app", 61}}));
    written_.clear();
  }
  // With no failure set, the same event times p out, is written itself, and activates q, in that
  // order.
  ASSERT_TRUE(handle("purchase"));
  EXPECT_FALSE(row());
  EXPECT_TRUE(row("q")->isActive());
  EXPECT_EQ(written_, (std::vector<Written>{{"_exp_timeout", "fcm", 61},
                                            {"purchase", "app", 61},
                                            {"_exp_activate", "fcm", 61}}));
}

// The controller alone as the rows' system: its own worker queue, events it writes and
// events handled as the pipeline would write them.
class ControllerAloneDriver : public ConditionalPropertyDriver {
 public:
  explicit ControllerAloneDriver(ConditionalPropertiesTest& test) : test_(test) {}
  double start() const override { return test_.start_; }
  void at(double seconds) override { test_.at(seconds); }
  void set(const ZIVConditionalUserProperty& request, const std::string& name) override { test_.set(request, name); }
  void clear(const std::string& eventName, const std::string& name) override {
    // Clears go out as an event from origin "fiam", so rows can check that the stored origin is
    // used.
    test_.controller_->clearConditionalUserPropertyWithClearEvent(cupRequestEvent(eventName, "fiam"), name);
    dispatch::runUntilIdle();
  }
  void log(const std::string& eventName) override { EXPECT_TRUE(test_.handle(eventName)); }
  void setEnabled(bool enabled) override { test_.enabled_ = enabled; }
  // Returns nothing when the controller refuses to list, for example when analytics is disabled.
  std::optional<std::vector<std::string>> list(const std::string& prefix) override {
    auto records = test_.controller_->conditionalUserPropertiesWithNamePrefix(prefix, std::nullopt);
    if (!records) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& record : *records) names.push_back(record.name());
    return names;
  }
  void storeFillerRecords(int count) override {
    for (int i = 0; i < count; ++i) {
      Record filler = cupRequest();
      filler.setName("f" + std::to_string(i));
      filler.setCreationTimestamp(test_.start_);
      ASSERT_TRUE(test_.db_->updateConditionalUserProperty(&filler, nullptr));
    }
  }
  std::optional<ZIVConditionalUserProperty> row(const std::string& name) override { return test_.row(name); }
  std::shared_ptr<ZIVUserAttribute> attribute(const std::string& name) override {
    return test_.db_->userAttributeWithName(name, nullptr);
  }
  // Clears the written events and the monitor, so eventsSinceMark and codesSinceMark cover only
  // what follows.
  void mark() override {
    test_.written_.clear();
    test_.monitor_->clear();
  }
  std::vector<CupWrittenEvent> eventsSinceMark() override {
    std::vector<CupWrittenEvent> events;
    for (const auto& w : test_.written_) events.push_back({w.name, w.origin, w.timestamp});
    return events;
  }
  std::vector<int64_t> codesSinceMark() override { return test_.codes(); }

 private:
  ConditionalPropertiesTest& test_;
};

TEST_F(ConditionalPropertiesTest, TheRowsOfAPropertysLife) {
  // TearDown and SetUp run around each row, so every row starts with a new controller and a new
  // start time.
  for (const auto& row : conditionalPropertyRows()) {
    SCOPED_TRACE(row.what);
    TearDown();
    SetUp();
    ControllerAloneDriver driver(*this);
    runConditionalPropertyRow(row, driver);
  }
}

}  // namespace
}  // namespace analytics::testing
