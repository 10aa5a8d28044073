#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/audiences/ZIVConditionalUserPropertyController.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/store/ZIVConditionalUserProperty.h"
#include "analytics/store/ZIVEvent.h"
#include "analytics/store/ZIVUserAttribute.h"

// The life of a conditional user property as one table of rows, run against every way the
// tests reach the controller (alone over a database, or inside the running engine through
// the interop connector and the public logging calls).
namespace analytics::testing {

// An event as stored (or handed on to be stored): name, origin, seconds after the start.
struct CupWrittenEvent {
  std::string name;
  std::string origin;
  double at = 0;
};

// Whether two lists of events are alike (times within a millisecond).
inline bool sameCupEvents(const std::vector<CupWrittenEvent>& a, const std::vector<CupWrittenEvent>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.name == y.name && x.origin == y.origin && std::abs(x.at - y.at) < 0.001;
  });
}

inline std::string describeCupEvents(const std::vector<CupWrittenEvent>& events) {
  std::string text;
  for (const auto& event : events) text += event.name + "/" + event.origin + "@" + std::to_string(event.at) + " ";
  return text;
}

// What a row needs of the system under test. Every call settles its queues before it
// returns. Times are seconds after the start T of the row.
class ConditionalPropertyDriver {
 public:
  virtual ~ConditionalPropertyDriver() = default;
  // T, the time the row started at.
  virtual double start() const = 0;
  // Moves the clock to T + `seconds` (backwards too).
  virtual void at(double seconds) = 0;
  // A set request for `name` (a request without a value removes the property).
  virtual void set(const ZIVConditionalUserProperty& request, const std::string& name) = 0;
  // A clear of `name` logging `eventName` (the requester says its origin is "fiam").
  virtual void clear(const std::string& eventName, const std::string& name) = 0;
  // An app event through the engine's event path (origin "app").
  virtual void log(const std::string& eventName) = 0;
  virtual void setEnabled(bool enabled) = 0;
  // The names listed for the prefix; nothing when the listing failed or was refused.
  virtual std::optional<std::vector<std::string>> list(const std::string& prefix) = 0;
  // Stores `count` pending records "f0".."f<count-1>" directly.
  virtual void storeFillerRecords(int count) = 0;

  // What is stored, read back.
  virtual std::optional<ZIVConditionalUserProperty> row(const std::string& name) = 0;
  virtual std::shared_ptr<ZIVUserAttribute> attribute(const std::string& name) = 0;
  // From here on: the events written and the codes logged.
  virtual void mark() = 0;
  virtual std::vector<CupWrittenEvent> eventsSinceMark() = 0;
  virtual std::vector<int64_t> codesSinceMark() = 0;
};

// The stored event of a request ("_exp_activate" and the like) from the requester.
inline std::shared_ptr<ZIVEvent> cupRequestEvent(const std::string& name, const std::string& origin = "fcm") {
  return ZIVEvent::initWithOrigin(origin, false, name, 1, 0, ZIVObjectParameters{});
}

// Property "p" from "fcm", value "gold", trigger "purchase" (none or empty: active at
// once), 60 s to be triggered, 3,600 s to live, with "_exp_activate", "_exp_timeout" and
// "_exp_expire".
inline ZIVConditionalUserProperty cupRequest(std::optional<std::string> trigger = "purchase",
                                             const std::string& origin = "fcm",
                                             std::optional<std::string> value = "gold") {
  ZIVConditionalUserProperty record;
  record.setOrigin(origin);
  if (value) record.setValue(ZIVValue::initWithString(*value));
  record.setTriggerEventName(std::move(trigger));
  record.setTriggerTimeout(60);
  record.setTimeToLive(3600);
  record.setTriggeredEvent(cupRequestEvent("_exp_activate", origin));
  record.setTimedOutEvent(cupRequestEvent("_exp_timeout", origin));
  record.setExpiredEvent(cupRequestEvent("_exp_expire", origin));
  return record;
}

// A stored record as a row expects it.
struct CupExpectedRecord {
  std::string name;
  bool active = false;
  std::string origin;
  std::string value;
  double created = 0;                     // seconds after T
  std::optional<double> triggered;        // seconds after T (active rows)
  std::optional<std::string> trigger;     // when the row checks it
  std::optional<double> timeToLive;       // when the row checks it
};

// A user attribute as a row expects it.
struct CupExpectedAttribute {
  std::string name;
  std::string value;
  double setAt = 0;  // seconds after T
};

inline CupExpectedRecord cupPending(std::string name, std::string origin, std::string value, double created) {
  return {std::move(name), false, std::move(origin), std::move(value), created, std::nullopt, std::nullopt, std::nullopt};
}
inline CupExpectedRecord cupActive(std::string name, std::string origin, std::string value, double created,
                                   double triggered, std::optional<std::string> trigger = std::nullopt,
                                   std::optional<double> timeToLive = std::nullopt) {
  return {std::move(name), true, std::move(origin), std::move(value), created, triggered, std::move(trigger), timeToLive};
}

// One row: the state it starts from, the step, and what the step leaves.
struct ConditionalPropertyRow {
  const char* what;
  std::function<void(ConditionalPropertyDriver&)> from;  // its events and codes do not count
  std::function<void(ConditionalPropertyDriver&)> step;
  std::vector<CupExpectedRecord> records;
  std::vector<std::string> noRecord;
  std::vector<CupExpectedAttribute> attributes;
  std::vector<std::string> noAttribute;
  std::vector<CupWrittenEvent> events;  // exactly these, in order
  std::vector<int64_t> codes;           // each logged by the step at least once
};

inline void cupSetPending(ConditionalPropertyDriver& d) { d.set(cupRequest(), "p"); }
inline void cupSetActive(ConditionalPropertyDriver& d) { d.set(cupRequest(std::nullopt), "p"); }

// The rows. T is the row's start; an active row's T1 is T.
inline std::vector<ConditionalPropertyRow> conditionalPropertyRows() {
  auto nothing = [](ConditionalPropertyDriver&) {};
  auto setAfter = [](double seconds, ZIVConditionalUserProperty request, std::string name = "p") {
    return [=](ConditionalPropertyDriver& d) {
      d.at(seconds);
      d.set(request, name);
    };
  };
  auto logAfter = [](double seconds, std::string event) {
    return [=](ConditionalPropertyDriver& d) {
      d.at(seconds);
      d.log(event);
    };
  };
  auto removal = [] {
    ZIVConditionalUserProperty request = cupRequest("purchase", "fiam", std::nullopt);
    request.setExpiredEvent(cupRequestEvent("_exp_removed", "fiam"));
    return request;
  };
  ZIVConditionalUserProperty changed = cupRequest("x", "fiam", "silver");
  changed.setTimeToLive(7200);
  ZIVConditionalUserProperty flagged = cupRequest();
  flagged.setActive(true);
  const std::string pendingOnOwnEvent = "_exp_activate";

  return {
      {"1 absent, set", nothing, setAfter(0, cupRequest()),
       {cupPending("p", "fcm", "gold", 0)}, {}, {}, {"p"}, {}, {kZIVConditionalUserPropertyAdded.code}},
      {"2 absent, set without trigger", nothing, setAfter(0, cupRequest(std::nullopt)),
       {cupActive("p", "fcm", "gold", 0, 0)}, {}, {{"p", "gold", 0}}, {}, {{"_exp_activate", "fcm", 0}}, {kZIVConditionalUserPropertySet.code, kZIVConditionalUserPropertyAdded.code}},
      {"3 pending, set from fiam", cupSetPending, setAfter(30, cupRequest("purchase", "fiam", "silver")),
       {cupPending("p", "fiam", "silver", 30)}, {}, {}, {"p"}, {}, {kZIVUpdatingConditionalUserProperty.code}},
      {"4 pending, set without trigger", cupSetPending, setAfter(30, cupRequest("")),
       {cupActive("p", "fcm", "gold", 30, 30)}, {}, {{"p", "gold", 30}}, {}, {{"_exp_activate", "fcm", 30}}, {kZIVConditionalUserPropertySet.code}},
      {"5 pending, the trigger in time", cupSetPending, logAfter(59, "purchase"),
       {cupActive("p", "fcm", "gold", 0, 59)}, {}, {{"p", "gold", 59}}, {},
       {{"purchase", "app", 59}, {"_exp_activate", "fcm", 59}}, {kZIVTriggeredUserPropertySet.code}},
      {"6 pending, another event too late", cupSetPending, logAfter(61, "other"),
       {}, {"p"}, {}, {"p"}, {{"_exp_timeout", "fcm", 61}, {"other", "app", 61}}, {kZIVConditionalUserPropertyTimed.code}},
      {"7 pending, the trigger too late", cupSetPending, logAfter(61, "purchase"),
       {}, {"p"}, {}, {"p"}, {{"_exp_timeout", "fcm", 61}, {"purchase", "app", 61}}, {kZIVConditionalUserPropertyTimed.code}},
      // The live user property stays as it was: the request was not flagged active.
      {"8 active, set again from fiam", cupSetActive, setAfter(10, changed),
       {cupActive("p", "fcm", "silver", 0, 0, "", 7200)}, {}, {{"p", "gold", 0}}, {}, {}, {kZIVUpdatingConditionalUserProperty.code, kZIVConditionalUserPropertyAdded.code}},
      {"9 active, past its time to live", cupSetActive, logAfter(3601, "other"),
       {}, {"p"}, {}, {"p"}, {{"_exp_expire", "fcm", 3601}, {"other", "app", 3601}}, {kZIVConditionalUserPropertyExpired.code}},
      {"10 pending, cleared", cupSetPending, [](ConditionalPropertyDriver& d) { d.clear("_exp_clear", "p"); },
       {}, {"p"}, {}, {"p"}, {{"_exp_clear", "fcm", 0}}, {}},
      {"10 active, cleared", cupSetActive, [](ConditionalPropertyDriver& d) { d.clear("_exp_clear", "p"); },
       {}, {"p"}, {}, {"p"}, {{"_exp_clear", "fcm", 0}}, {}},
      {"11 pending, set without value", cupSetPending, setAfter(0, removal()),
       {}, {"p"}, {}, {"p"}, {{"_exp_removed", "fcm", 0}}, {}},
      {"11 active, set without value", cupSetActive, setAfter(0, removal()),
       {}, {"p"}, {}, {"p"}, {{"_exp_removed", "fcm", 0}}, {}},
      {"12 absent, cleared", nothing, [](ConditionalPropertyDriver& d) { d.clear("_exp_clear", "p"); },
       {}, {"p"}, {}, {"p"}, {}, {kZIVCannotRemoveNonexistentConditional.code}},
      {"13 two pending on purchase",
       [](ConditionalPropertyDriver& d) {
         d.set(cupRequest(), "p");
         d.set(cupRequest("purchase", "fiam"), "q");
       },
       logAfter(0, "purchase"),
       {cupActive("p", "fcm", "gold", 0, 0), cupActive("q", "fiam", "gold", 0, 0)}, {},
       {{"p", "gold", 0}, {"q", "gold", 0}}, {},
       {{"purchase", "app", 0}, {"_exp_activate", "fcm", 0}, {"_exp_activate", "fiam", 0}}, {}},
      {"14 pending created in the future",
       [](ConditionalPropertyDriver& d) {
         d.at(120);
         d.set(cupRequest(), "p");
       },
       logAfter(0, "other"),
       {}, {"p"}, {}, {"p"}, {{"_exp_timeout", "fcm", 0}, {"other", "app", 0}}, {}},
      // The controller's own events go to storage only: they trigger nothing.
      {"15 pending on its own kind of event", [=](ConditionalPropertyDriver& d) { d.set(cupRequest(pendingOnOwnEvent), "p"); },
       setAfter(0, cupRequest(std::nullopt), "q"),
       {cupPending("p", "fcm", "gold", 0), cupActive("q", "fcm", "gold", 0, 0)}, {}, {{"q", "gold", 0}}, {"p"},
       {{"_exp_activate", "fcm", 0}}, {}},
      {"16 disabled",
       cupSetPending,
       [](ConditionalPropertyDriver& d) {
         d.setEnabled(false);
         d.set(cupRequest(std::nullopt), "q");
         d.clear("_exp_clear", "p");
         EXPECT_TRUE(d.list("").value_or(std::vector<std::string>{}).empty());
         d.setEnabled(true);
       },
       {cupPending("p", "fcm", "gold", 0)}, {"q"}, {}, {"p", "q"}, {},
       {kZIVCannotSetConditionalUser.code, kZIVCannotRemoveConditionalUserProperty.code, kZIVCannotQueryConditionalUser.code}},
      // Flagged active by its requester: active with the requester's triggered time, its
      // user property set at that time, and no triggered event.
      {"17 absent, set flagged active", nothing,
       [flagged](ConditionalPropertyDriver& d) mutable {
         flagged.setTriggeredTimestamp(d.start() - 100);
         d.set(flagged, "p");
       },
       {cupActive("p", "fcm", "gold", 0, -100, "purchase")}, {}, {{"p", "gold", -100}}, {}, {}, {kZIVConditionalUserPropertySet.code, kZIVConditionalUserPropertyAdded.code}},
      // The store refuses a 1,001st name: the set rolls back whole.
      {"18 a new name past 1,000 records", [](ConditionalPropertyDriver& d) { d.storeFillerRecords(1000); },
       setAfter(0, cupRequest(std::nullopt)),
       {}, {"p"}, {}, {"p"}, {}, {kZIVCannotInsertUserProperty.code}},
  };
}

// Runs `row` against `driver`, which starts fresh at the row's T.
inline void runConditionalPropertyRow(const ConditionalPropertyRow& row, ConditionalPropertyDriver& d) {
  constexpr double kTolerance = 0.001;
  row.from(d);
  d.mark();
  row.step(d);
  for (const auto& expected : row.records) {
    SCOPED_TRACE("record " + expected.name);
    auto stored = d.row(expected.name);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->isActive(), expected.active);
    EXPECT_EQ(stored->origin(), expected.origin);
    ASSERT_TRUE(stored->value() && stored->value()->stringValue());
    EXPECT_EQ(*stored->value()->stringValue(), expected.value);
    EXPECT_NEAR(stored->creationTimestamp() - d.start(), expected.created, kTolerance);
    if (expected.triggered) {
      EXPECT_NEAR(stored->triggeredTimestamp() - d.start(), *expected.triggered, kTolerance);
    }
    if (expected.trigger) {
      EXPECT_EQ(stored->triggerEventName().value_or(""), *expected.trigger);
    }
    if (expected.timeToLive) {
      EXPECT_DOUBLE_EQ(stored->timeToLive(), *expected.timeToLive);
    }
  }
  for (const auto& name : row.noRecord) EXPECT_FALSE(d.row(name)) << name;
  for (const auto& expected : row.attributes) {
    SCOPED_TRACE("attribute " + expected.name);
    auto attribute = d.attribute(expected.name);
    ASSERT_TRUE(attribute && attribute->value() && attribute->value()->stringValue());
    EXPECT_EQ(*attribute->value()->stringValue(), expected.value);
    EXPECT_NEAR(attribute->lastSetTimestamp() - d.start(), expected.setAt, kTolerance);
  }
  for (const auto& name : row.noAttribute) EXPECT_FALSE(d.attribute(name)) << name;
  const auto written = d.eventsSinceMark();
  EXPECT_TRUE(sameCupEvents(written, row.events))
      << "written: " << describeCupEvents(written) << "\nexpected: " << describeCupEvents(row.events);
  const auto logged = d.codesSinceMark();
  for (int64_t code : row.codes) {
    EXPECT_NE(std::find(logged.begin(), logged.end(), code), logged.end()) << "code " << code << " not logged";
  }
}

// Set requests inside and outside the rules: whether the record is stored, and the codes
// of a refusal. The name argument replaces the record's own.
struct ConditionalPropertyRequestCase {
  const char* what;
  std::function<void(ZIVConditionalUserProperty&, std::string&)> change;
  bool accepted;
  std::vector<int64_t> codes;
};

inline std::vector<ConditionalPropertyRequestCase> conditionalPropertyRequestCases() {
  using Record = ZIVConditionalUserProperty;
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {"shortest timeout", [](Record& r, std::string&) { r.setTriggerTimeout(0.001); }, true, {}},
      {"longest timeout", [](Record& r, std::string&) { r.setTriggerTimeout(15552000); }, true, {}},
      {"shortest time to live", [](Record& r, std::string&) { r.setTimeToLive(0.001); }, true, {}},
      {"longest time to live", [](Record& r, std::string&) { r.setTimeToLive(15552000); }, true, {}},
      {"timeout too short", [](Record& r, std::string&) { r.setTriggerTimeout(0.0009); }, false, {kZIVInvalidConditionalUserProperty.code}},
      {"timeout too long", [](Record& r, std::string&) { r.setTriggerTimeout(15552000.5); }, false, {kZIVInvalidConditionalUserProperty.code}},
      {"timeout never set", [](Record& r, std::string&) { r.setTriggerTimeout(0); }, false, {kZIVInvalidConditionalUserProperty.code}},
      {"timeout NaN", [nan](Record& r, std::string&) { r.setTriggerTimeout(nan); }, false, {kZIVInvalidConditionalUserProperty.code}},
      {"timeout infinite", [inf](Record& r, std::string&) { r.setTriggerTimeout(inf); }, false, {kZIVInvalidConditionalUserProperty.code}},
      {"time to live too short", [](Record& r, std::string&) { r.setTimeToLive(0.0009); }, false, {kZIVInvalidConditionalUserPropertyTime.code}},
      {"time to live too long", [](Record& r, std::string&) { r.setTimeToLive(15552000.5); }, false, {kZIVInvalidConditionalUserPropertyTime.code}},
      {"time to live never set", [](Record& r, std::string&) { r.setTimeToLive(0); }, false, {kZIVInvalidConditionalUserPropertyTime.code}},
      {"time to live NaN", [nan](Record& r, std::string&) { r.setTimeToLive(nan); }, false, {kZIVInvalidConditionalUserPropertyTime.code}},
      {"time to live infinite", [inf](Record& r, std::string&) { r.setTimeToLive(inf); }, false, {kZIVInvalidConditionalUserPropertyTime.code}},
      {"a name of 24 characters", [](Record&, std::string& n) { n = std::string(24, 'n'); }, true, {}},
      {"a name of 25 characters", [](Record&, std::string& n) { n = std::string(25, 'n'); }, false, {}},
      {"origin a-b", [](Record& r, std::string&) { r.setOrigin("a-b"); }, false, {kZIVMustContainOnlyLetters.code}},
      {"an empty value", [](Record& r, std::string&) { r.setValue(ZIVValue::initWithString("")); }, false, {}},
      {"a value of 36 characters",
       [](Record& r, std::string&) { r.setValue(ZIVValue::initWithString(std::string(36, 'v'))); }, true, {}},
      {"a value of 37 characters",
       [](Record& r, std::string&) { r.setValue(ZIVValue::initWithString(std::string(37, 'v'))); }, false, {}},
  };
}

}  // namespace analytics::testing
