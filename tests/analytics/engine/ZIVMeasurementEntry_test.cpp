/*
 * Tests the engine's entry points for logging events, setting default event parameters and
 * managing user properties, using the engine and worker queue that EngineEventTest provides. Each
 * test starts the engine, drives it through public calls or worker-queue calls, then drains queued
 * work with dispatch::runUntilIdle before it reads stored events, monitor messages or the
 * persisted config. The fixture's helpers wrap engine calls in onWorker, so property writes and
 * reads run on the worker queue. Table-driven cases clear the monitor or record earlier counts
 * first, so each case checks only what it added itself.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/store/ZIVErrorEvents.h"
#include "tests/analytics/engine/EngineEventTestSupport.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::EngineEventTest;

using testing::I;
using testing::S;

class ZIVMeasurementEntryTest : public EngineEventTest {
 protected:
  // Reads the defaults back from the persisted config singleton, so each case compares against
  // what setDefaultEventParameters left in storage.
  std::optional<PlistValue::Dictionary> storedDefaults() {
    return ZIVPersistedConfig::sharedInstance()->defaultEventParameters();
  }
  // The codes of the stored error events.
  std::vector<int64_t> storedErrorCodes() {
    std::vector<int64_t> codes;
    for (const auto& event : stored()) {
      // std::stoll throws on a non-numeric value, so every "_err" event is expected to carry its
      // code as digits.
      if (event.name() == "_err") codes.push_back(std::stoll(event.parameter("_err")));
    }
    return codes;
  }
  std::shared_ptr<ZIVUserAttribute> property(const std::string& origin, const std::string& name, std::string value) {
    // The attribute is stamped with the fixture's clock, and the value string is moved into the
    // ZIVValue.
    return ZIVUserAttribute::initWithOrigin(origin, name, ZIVValue::initWithString(std::move(value)), now());
  }
  bool setProperty(const std::shared_ptr<ZIVUserAttribute>& attribute) {
    // Runs the database write on the worker queue and returns the engine's own answer on whether
    // it was stored.
    return onWorker([&] { return engine->setUserPropertyInDatabaseOnWorkerQueue(attribute); });
  }
  std::vector<std::string> propertyNames() {
    auto attributes = onWorker([&] { return engine->userAttributesOnWorkerQueue(true); });
    std::vector<std::string> names;
    // value_or turns a failed read into an empty list of names rather than a dereference of an
    // empty optional.
    for (const auto& attribute : attributes.value_or(ZIVUserAttributes{})) names.push_back(attribute->name());
    return names;
  }
};

// Where an event goes: the database, the host's interceptor, the listeners.
TEST_F(ZIVMeasurementEntryTest, EventsAreRoutedByCollectionExemptionAndInterceptor) {
  startEngine();
  // The listener and the interceptor may run on engine threads, so both record their calls under
  // this one mutex.
  std::mutex mutex;
  std::vector<std::string> heard;
  struct Intercepted {
    std::string name;
    ZIVObjectParameters parameters;
    double timestamp;
  };
  std::vector<Intercepted> intercepted;
  ZIVAnalytics::addLogEventListener([&](const std::shared_ptr<ZIVEvent>& event) {
    std::lock_guard lock(mutex);
    heard.push_back(event->name());
  });
  ZIVEventInterceptor interceptor = [&](const std::string&, const std::string& name,
                                        const ZIVObjectParameters& parameters, double timestamp) {
    std::lock_guard lock(mutex);
    intercepted.push_back({name, parameters, timestamp});
  };
  // Drains the listener registration before the first case logs anything.
  dispatch::runUntilIdle();

  // Each row gives an entry's flags and the three expected routes. In the table, an interceptor
  // takes a public event in place of storing it unless ignoreInterceptor is set, and "am" origin
  // events and the ad exposures "_xa" and "_xu" are stored without reaching listeners.
  struct Case {
    const char* what;
    std::string origin;
    bool isPublic;
    std::string name;
    bool enabled;
    bool ignoreEnabled;
    bool ignoreInterceptor;
    bool stored;
    bool intercepted;
    bool heard;
  } cases[] = {
      {"collection off", "app", true, "share", false, false, false, true, false, false},
      {"collection off, ignored", "app", true, "share", false, true, true, true, false, true},
      {"origin am", "am", true, "share", true, false, false, true, false, false},
      {"ad exposure _xa", "auto", false, "_xa", true, false, false, true, false, false},
      {"ad exposure _xu", "auto", false, "_xu", true, false, false, true, false, false},
      {"public with an interceptor", "app", true, "share", true, false, false, false, true, false},
      {"public, interceptor ignored", "app", true, "share", true, false, true, true, false, true},
      {"internal with an interceptor", "auto", false, "_s", true, false, false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Events from earlier cases stay stored, so each case counts only the rows it adds.
    const size_t storedBefore = stored().size();
    heard.clear();
    intercepted.clear();
    ZIVEventEntry entry;
    entry.origin = c.origin;
    entry.isPublicEvent = c.isPublic;
    entry.name = c.name;
    entry.parameters = {{"level", I(3)}, {"_sc", S("Mine")}};
    entry.timestamp = 1767225600.5;
    entry.enabled = c.enabled;
    entry.ignoreEnabled = c.ignoreEnabled;
    entry.ignoreInterceptor = c.ignoreInterceptor;
    entry.interceptor = interceptor;
    // The screen parameters overlap the event's on "_sc" and add "_si", so the checks below can
    // tell which side wins on each route.
    entry.addedScreenParameters = ZIVObjectParameters{{"_sc", S("Trips")}, {"_si", I(7)}};
    engine->logEventWithOrigin(entry);
    dispatch::runUntilIdle();
    auto events = stored();
    // ASSERT rather than EXPECT, because back() below needs the new row to exist.
    ASSERT_EQ(events.size(), storedBefore + (c.stored ? 1 : 0));
    if (c.stored) {
      EXPECT_EQ(events.back().name(), c.name);
      // Screen parameters join events that have none of their own.
      if (c.isPublic) {
        EXPECT_EQ(events.back().parameter("_si"), "7");
      }
      EXPECT_EQ(events.back().event->timestamp(), 1767225600.5);
    }
    // Listeners hear at most the one event of this case, under its own name.
    EXPECT_EQ(heard, c.heard ? std::vector<std::string>{c.name} : std::vector<std::string>{});
    ASSERT_EQ(intercepted.size(), c.intercepted ? 1u : 0u);
    if (c.intercepted) {
      // The screen's parameters win over the event's own.
      EXPECT_EQ(intercepted[0].parameters,
                (ZIVObjectParameters{{"level", I(3)}, {"_sc", S("Trips")}, {"_si", I(7)}}));
      EXPECT_EQ(intercepted[0].timestamp, 1767225600.5);
    }
  }
  // A record that cannot be made is logged, with nothing stored.
  ZIVEventEntry bad;
  bad.origin = "no origin!";
  bad.name = "_s";
  engine->logEventWithOrigin(bad);
  dispatch::runUntilIdle();
  EXPECT_EQ(messagesWithCode(kZIVNilEventNotRecorded), std::vector<std::string>{"Attempted to log nil event. Origin, name, parameters"});
  engine->logEvent(nullptr);
  // There is no runUntilIdle before this check, so the null record is reported on the calling
  // thread.
  EXPECT_EQ(messagesWithCode(kZIVNilRecord), std::vector<std::string>{"Attempted to log nil event"});
}

TEST_F(ZIVMeasurementEntryTest, DefaultParametersMergeAreCheckedAndKeptWithinTheLimit) {
  startEngine();
  PlistValue::Dictionary thirty;
  ZIVObjectParameters many;
  // Indices below 10 get a zero ("p03"), so name order matches number order, and thirty holds p00
  // to p24, which are the first 25 names of the 30.
  for (int i = 0; i < 30; ++i) {
    const std::string name = (i < 10 ? "p0" : "p") + std::to_string(i);
    many[name] = I(i);
    if (i < 25) thirty[name] = PlistValue(int64_t{i});
  }
  // A case gives the update, the defaults expected afterwards, a log code expected exactly once (0
  // for none), and the error-event codes the case newly stores. The cases build on one another: a
  // refused update leaves the previous set in place, and a missing update clears them to an empty
  // dictionary.
  struct Case {
    const char* what;
    std::optional<ZIVObjectParameters> update;
    std::optional<PlistValue::Dictionary> defaults;
    int64_t line;
    std::vector<int64_t> errorEvents;
  } cases[] = {
      {"a first set", ZIVObjectParameters{{"a", I(1)}, {"b", S("x")}},
       PlistValue::Dictionary{{"a", PlistValue(int64_t{1})}, {"b", PlistValue("x")}}, 0, {}},
      {"merged, nil removes", ZIVObjectParameters{{"b", zivNil()}, {"c", PlistValue(2.5)}},
       PlistValue::Dictionary{{"a", PlistValue(int64_t{1})}, {"c", PlistValue(2.5)}}, 0, {}},
      {"an array is refused", ZIVObjectParameters{{"d", PlistValue(PlistValue::Array{PlistValue("x")})}},
       PlistValue::Dictionary{{"a", PlistValue(int64_t{1})}, {"c", PlistValue(2.5)}}, kZIVInvalidKeyInDefault.code, {27}},
      {"a bad name is refused", ZIVObjectParameters{{"no name!", I(1)}},
       PlistValue::Dictionary{{"a", PlistValue(int64_t{1})}, {"c", PlistValue(2.5)}}, kZIVInvalidDefaultEventParameter.code, {}},
      {"nothing clears them", std::nullopt, PlistValue::Dictionary{}, 0, {}},
      {"thirty keep the first 25 by name", many, thirty, kZIVTooManyDefaultEvent.code, {26}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the monitor limits messagesWithCode to this case. Stored error events persist, so
    // those are counted from errorsBefore instead.
    monitor_->clear();
    const auto errorsBefore = storedErrorCodes().size();
    ZEDEzodurure::setDefaultEventParameters(c.update);
    dispatch::runUntilIdle();
    EXPECT_EQ(storedDefaults(), c.defaults);
    if (c.line) {
      EXPECT_EQ(messagesWithCode(c.line).size(), 1u);
    }
    auto codes = storedErrorCodes();
    // Only the codes stored after errorsBefore belong to this case. For example, the array case
    // expects exactly {27} past the earlier count.
    EXPECT_EQ(std::vector<int64_t>(codes.begin() + static_cast<long>(errorsBefore), codes.end()), c.errorEvents);
  }

  // An update queued before an event applies to it; the event's own value wins; error
  // events and events that ignore the interceptor get none.
  ZEDEzodurure::setDefaultEventParameters(std::nullopt);
  // There is no runUntilIdle between the update and the event, so only the queue's order puts the
  // new defaults ahead of the log.
  ZEDEzodurure::setDefaultEventParameters(ZIVObjectParameters{{"trip", S("Rome")}, {"level", I(1)}});
  ZEDEzodurure::logEventWithName("share", {{"level", I(9)}});
  dispatch::runUntilIdle();
  auto last = stored().back();
  EXPECT_EQ(last.name(), "share");
  EXPECT_EQ(last.parameter("trip"), "Rome");
  // The event's own "level" of 9 beats the default of 1.
  EXPECT_EQ(last.parameter("level"), "9");
  // The name "shared" differs from "share", so the loop below picks out this event and leaves out
  // the one checked above.
  ZIVAnalytics::logEventWithOrigin("app", true, "shared", {}, now(), false, true);
  logErrorEvent(kZIVInvalidParameterName);
  dispatch::runUntilIdle();
  for (const auto& event : stored()) {
    if (event.name() == "shared" || event.name() == "_err") {
      // "(none)" is what the fixture's parameter() gives for an absent key.
      EXPECT_EQ(event.parameter("trip"), "(none)") << event.name();
    }
  }
}

TEST_F(ZIVMeasurementEntryTest, UserPropertiesAreLimitedPerOriginAndReplacingIsNot) {
  startEngine();
  struct Case {
    const char* what;
    std::string origin;
    std::string prefix;
  } cases[] = {{"public properties", "app", "p"}, {"another origin's", "fiam", "_f"}};
  // Each origin has its own 25 slots: the "fiam" loop succeeds even though "app" already holds 25.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 25; ++i) EXPECT_TRUE(setProperty(property(c.origin, c.prefix + std::to_string(i), "v")));
    monitor_->clear();
    // The 26th name is refused, with one over-limit message.
    EXPECT_FALSE(setProperty(property(c.origin, c.prefix + "25", "v")));
    EXPECT_EQ(messagesWithCode(kZIVUserPropertiesOverLimit).size(), 1u);
    // Replacing a name already held still succeeds at the limit, and the read below confirms the
    // new value.
    EXPECT_TRUE(setProperty(property(c.origin, c.prefix + "3", "changed")));
    EXPECT_EQ(
        onWorker([&] { return engine->userAttributeWithNameOnWorkerQueue(c.prefix + "3"); })->value()->description(),
        "changed");
  }
  dispatch::runUntilIdle();
  // Each of the two refusals stored one error event with code 9. The list covers the whole store,
  // so it also shows that no other error event was stored.
  EXPECT_EQ(storedErrorCodes(), (std::vector<int64_t>{9, 9}));
}

TEST_F(ZIVMeasurementEntryTest, ANewUserIDTakesTheAdvertisingIDResetMarkWithIt) {
  startEngine();
  ASSERT_TRUE(setProperty(property("app", "_id", "u1")));
  ASSERT_TRUE(setProperty(property("auto", "_lair", "1")));
  // Setting the same user ID again keeps "_lair". Only the change to "u2" below removes it.
  ASSERT_TRUE(setProperty(property("app", "_id", "u1")));
  EXPECT_NE(std::ranges::count(propertyNames(), "_lair"), 0);
  ASSERT_TRUE(setProperty(property("app", "_id", "u2")));
  EXPECT_EQ(std::ranges::count(propertyNames(), "_lair"), 0);
}

TEST_F(ZIVMeasurementEntryTest, AFailedWriteIsAFailureAndNeverSaysTheyWereStored) {
  startEngine();
  // The fifth step of a new property's write is the insert itself.
  onWorker([&] {
    engine->database()->failStepForTesting(5);
    return true;
  });
  monitor_->clear();
  // The failed insert makes the write return false, log "not stored" once, log no "set" message,
  // and leave the name out of a later read.
  EXPECT_FALSE(setProperty(property("app", "trip", "Rome")));
  EXPECT_EQ(messagesWithCode(kZIVUserPropertyNotStored).size(), 1u);
  EXPECT_TRUE(messagesWithCode(kZIVUserPropertySet).empty());
  EXPECT_EQ(std::ranges::count(propertyNames(), "trip"), 0);

  ZIVAnalytics::setAnalyticsEnabled(false);
  // Drained so the disabled state is in place before the two calls below.
  dispatch::runUntilIdle();
  engine->setUserAttribute(property("app", "trip", "Rome"));
  engine->removeUserAttribute(property("app", "trip", "Rome"));
  dispatch::runUntilIdle();
  EXPECT_EQ(messagesWithCode(kZIVAnalyticsDisabledUserPropertyNotSet).size(), 1u);
  // Each of the set and the remove logs its own disabled message, once each.
  EXPECT_EQ(messagesWithCode(kZIVAnalyticsDisabledUserProperty).size(), 1u);
}

TEST_F(ZIVMeasurementEntryTest, ReadsAndTheMaximumAnswerOffTheWorkerQueue) {
  startEngine();
  ZEDEzodurure::setUserPropertyString(S("Rome"), "trip");
  ZIVAnalytics::sharedInstance().setInternalUserProperty(I(4), "_sno", "auto");
  dispatch::runUntilIdle();

  std::mutex mutex;
  std::vector<bool> onWorkerQueue;
  PlistValue::Dictionary publicProperties;
  std::shared_ptr<ZIVUserAttribute> one;
  std::vector<int64_t> maxima;
  // Records for each callback whether it ran on the worker queue. There are five callbacks: the
  // public properties, the one attribute and the three maxima.
  auto note = [&] {
    std::lock_guard lock(mutex);
    onWorkerQueue.push_back(engine->scheduler()->workerQueue()->isCurrent());
  };
  // With false, the internal "_sno" set from "auto" is left out, so only "trip" comes back.
  engine->userPropertiesIncludingInternal(false, [&](PlistValue::Dictionary properties) {
    note();
    publicProperties = std::move(properties);
  });
  engine->userAttributeWithName("_sno", [&](std::shared_ptr<ZIVUserAttribute> attribute) {
    note();
    one = std::move(attribute);
  });
  for (const char* origin : {"app", "fiam", "auto"}) {
    engine->maxUserPropertiesForOrigin(origin, [&](int64_t maximum) {
      note();
      std::lock_guard lock(mutex);
      maxima.push_back(maximum);
    });
  }
  dispatch::runUntilIdle();
  EXPECT_EQ(publicProperties, (PlistValue::Dictionary{{"trip", PlistValue("Rome")}}));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->value()->int64Value(), 4);
  // Every origin reports 25, which matches the per-origin limit exercised earlier.
  EXPECT_EQ(maxima, (std::vector<int64_t>{25, 25, 25}));
  EXPECT_EQ(onWorkerQueue, std::vector<bool>(5, false));
}

}  // namespace
}  // namespace analytics
