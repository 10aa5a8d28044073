/*
 * Builds event messages from short descriptions and runs them through
 * ZIVEventSampling::sampleEvents with scripted random rolls and a stored aggregates row for
 * "sampled". Each case checks which events survive, which `_sr`/`_efs` parameters they carry, and
 * how the row's sampling fields change while its counts stay put. Two smaller tests cover
 * canEventBeSampled and how often isEventBundledAfterRoll is won.
 */
#include <gtest/gtest.h>

#include <deque>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZIVEventSampling.h"
#include "analytics/proto/MessageSlots.h"
#include "platform/security/RandomSource.h"
#include "tests/analytics/engine/EventPathTestSupport.h"

namespace analytics {
namespace {

using testing::EventPathTest;

constexpr int64_t kDay = 20000;  // a day number; its midnight in milliseconds:
// kDay is int64_t, so the product is computed in 64 bits: 20000 * 86400 * 1000 =
// 1,728,000,000,000, which would overflow a 32-bit int.
constexpr int64_t kMidnight = kDay * 86400 * 1000;
constexpr int64_t kHour = 3600 * 1000;

// One event to send: a zero previousMillis leaves the previous-timestamp slot unset, an empty name
// leaves the name slot unset, and every parameter is integer-valued.
struct Sent {
  std::string name;
  int64_t millis;
  int64_t previousMillis = 0;
  std::vector<std::pair<std::string, int64_t>> parameters = {};
};

std::unique_ptr<ZIVPBEvent> message(const Sent& sent) {
  auto event = ZIVPBEvent::create();
  // Skipping the name slot is what lets a case send a nameless event.
  if (!sent.name.empty()) NanoSetString(event.get(), event_slot::kName, sent.name);
  NanoSetInt64(event.get(), event_slot::kTimestamp, sent.millis);
  if (sent.previousMillis) NanoSetInt64(event.get(), event_slot::kPreviousTimestamp, sent.previousMillis);
  std::vector<ArrayItem> parameters;
  for (const auto& [name, value] : sent.parameters) {
    auto parameter = ZIVPBEventParam::create();
    NanoSetString(parameter.get(), event_param_slot::kName, name);
    NanoSetInt64(parameter.get(), event_param_slot::kIntValue, value);
    parameters.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(parameter)));
  }
  // The params array is set even when empty, so every built event has one.
  NanoSetArray(event.get(), event_slot::kParams, parameters);
  return event;
}

// "name p=v p=v" with the parameters in message order.
std::string describe(const ZIVPBEvent& event) {
  std::string text = NanoGetString(&event, event_slot::kName).value_or("(none)");
  auto parameters = NanoGetArray<ZIVPBEventParam>(&event, event_slot::kParams);
  for (const auto& item : *parameters) {
    // Each array item is a variant holding a unique_ptr<NanoMessageBase>; std::get throws
    // std::bad_variant_access if an item holds another alternative.
    const auto* parameter = std::get<std::unique_ptr<NanoMessageBase>>(item).get();
    text += " " + NanoGetString(parameter, event_param_slot::kName).value_or("") + "=" +
            std::to_string(NanoGetInt64(parameter, event_param_slot::kIntValue));
  }
  return text;
}

class ZIVEventSamplingTest : public EventPathTest {
 protected:
  // Turns sampling on, sets the account's time zone offset and gives "sampled" a rate of 10 and
  // "one" a rate of 1; any other name has no rate.
  void configureSampling(int32_t offsetMinutes = 0) {
    configure({{"measurement.event_sampling_enabled", "1"},
               {"measurement.account.time_zone_offset_minutes", std::to_string(offsetMinutes)}},
              {{.name = "sampled", .sampling = 10}, {.name = "one", .sampling = 1}});
  }
  // The name's row: counts 5, 2, 1, last fire 100, with the given sampling state.
  void storeAggregates(const std::string& name, int32_t lastBundledDay, std::optional<int64_t> complexEventID) {
    auto aggregates = ZIVEventAggregates::initWithName(name, 5, 2, 1, 100);
    aggregates->setLastBundledDay(lastBundledDay);
    aggregates->setLastSampledComplexEventID(complexEventID);
    // A failed ASSERT inside this void helper only returns from the helper, so the calling test
    // keeps running.
    ASSERT_TRUE(database_->updateEventAggregates(*aggregates, nullptr));
  }
  // Dereferences the lookup unchecked; storeAggregates writes this row first in every case.
  ZIVEventAggregates stored(const std::string& name) { return *database_->eventAggregatesWithName(name, nullptr); }
};

TEST_F(ZIVEventSamplingTest, TheRollTheDayAndTheRateDecideWhatIsKept) {
  struct Case {
    const char* what;
    int32_t offsetMinutes;
    int32_t storedDay;  // 0: none
    std::optional<int64_t> storedComplexEventID;
    std::vector<Sent> sent;
    // Scripted roll results for the case, listed in order.
    std::deque<uint32_t> rolls;  // 0: the roll keeps the event
    std::vector<std::string> kept;
    int32_t dayAfter;
    std::optional<int64_t> complexEventIDAfter;
    bool exemptAfter;
  } cases[] = {
      {"a configured rate of 1 samples nothing", 0, 0, {}, {{"one", kMidnight}}, {1}, {"one"}, 0, {}, false},
      {"a name without a rate is kept", 0, 0, {}, {{"plain", kMidnight}}, {1}, {"plain"}, 0, {}, false},
      {"the first of the day is exempt",
       0,
       kDay - 1,
       {},
       {{"sampled", kMidnight + kHour}},
       {1},
       {"sampled _sr=10 _efs=1"},
       kDay,
       {},
       true},
      {"a later one of the day is dropped", 0, kDay, {}, {{"sampled", kMidnight + kHour}}, {1}, {}, kDay, {}, false},
      {"a won roll keeps it with its rate",
       0,
       kDay,
       {},
       {{"sampled", kMidnight + kHour}},
       {0},
       {"sampled _sr=10"},
       kDay,
       {},
       false},
      {"five hours west, 04:30 is still yesterday",
       -300,
       kDay - 1,
       {},
       {{"sampled", kMidnight + 4 * kHour + kHour / 2}},
       {1},
       {},
       kDay - 1,
       {},
       false},
      {"five hours west, 05:30 is a new day",
       -300,
       kDay - 1,
       {},
       {{"sampled", kMidnight + 5 * kHour + kHour / 2}},
       {1},
       {"sampled _sr=10 _efs=1"},
       kDay,
       {},
       true},
      {"no stored day: a previous time the same day",
       0,
       0,
       {},
       {{"sampled", kMidnight + 2 * kHour, kMidnight + kHour}},
       {1},
       {},
       0,
       {},
       false},
      {"no stored day: a previous time the day before",
       0,
       0,
       {},
       {{"sampled", kMidnight + 2 * kHour, kMidnight - kHour}},
       {1},
       {"sampled _sr=10 _efs=1"},
       kDay,
       {},
       true},
      {"a dropped complex event is remembered",
       0,
       kDay,
       {},
       {{"sampled", kMidnight + kHour, 0, {{"_eid", 42}}}},
       {1},
       {},
       kDay,
       42,
       false},
      {"the next kept event forgets it",
       0,
       kDay,
       42,
       {{"sampled", kMidnight + kHour}},
       {0},
       {"sampled _sr=10"},
       kDay,
       {},
       false},
      {"a nameless event is dropped",
       0,
       kDay,
       {},
       {{"", kMidnight}, {"plain", kMidnight}},
       {},
       {"plain"},
       kDay,
       {},
       false},
      {"a rate already there stays",
       0,
       kDay,
       {},
       {{"sampled", kMidnight + kHour, 0, {{"_sr", 3}}}},
       {0},
       {"sampled _sr=3"},
       kDay,
       {},
       false},
  };
  // Each case reconfigures and rewrites the row. Five hours west (-300 minutes), 04:30 UTC on kDay
  // is 23:30 local on kDay - 1, the stored day, so roll 1 drops it; 05:30 UTC is 00:30 local on
  // kDay, a new day, so the event is exempt with `_efs`=1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    configureSampling(c.offsetMinutes);
    storeAggregates("sampled", c.storedDay, c.storedComplexEventID);
    // Installs this case's scripted rolls; the scoped object lives only until the end of the
    // iteration.
    security::ScopedRandomSource rolls(std::make_shared<testing::ScriptedRandomSource>(c.rolls));
    ZIVEventSampling::Events events;
    for (const auto& sent : c.sent) events.push_back(message(sent));
    // Clearing on every case leaves only the last case's log lines for the check after the loop,
    // and that case's event already carries `_sr`.
    monitor_->clear();
    foundation::Error error;
    // sampleEvents takes the events by move; an empty result means failure, with the reason in
    // error.
    auto kept = ZIVEventSampling(*database_, *config_).sampleEvents(std::move(events), &error);
    ASSERT_TRUE(kept) << error.localizedDescription;
    std::vector<std::string> described;
    for (const auto& event : *kept) described.push_back(describe(*event));
    EXPECT_EQ(described, c.kept);

    auto after = stored("sampled");
    EXPECT_EQ(after.lastBundledDay(), c.dayAfter);
    EXPECT_EQ(after.lastSampledComplexEventID(), c.complexEventIDAfter);
    EXPECT_EQ(after.lastExemptFromSampling(), c.exemptAfter);
    // Only the sampling state changes.
    EXPECT_EQ(std::make_tuple(after.lifetimeCount(), after.currentBundleCount(), after.currentSessionCount(),
                              after.lastFireTimestamp()),
              std::make_tuple(5, 2, 1, 100.0));
  }
  EXPECT_EQ(messagesWithCode(kZIVEventParameterAlreadyExists), std::vector<std::string>{"Event parameter already exists. Parameter name"});
}

// A rate of 1 cannot be sampled and logs one invalid-rate line; a rate of 10 can. Once the config
// lacks the enabling flag, even "sampled" cannot be sampled.
TEST_F(ZIVEventSamplingTest, OddRatesAndSamplingSwitchedOffSampleNothing) {
  configureSampling();
  EXPECT_FALSE(ZIVEventSampling(*database_, *config_).canEventBeSampled(*message({"one", kMidnight})));
  EXPECT_EQ(linesWithCode(kZIVInvalidSamplingRateProvided), 1u);
  EXPECT_TRUE(ZIVEventSampling(*database_, *config_).canEventBeSampled(*message({"sampled", kMidnight})));
  configure({}, {{.name = "sampled", .sampling = 10}});
  EXPECT_FALSE(ZIVEventSampling(*database_, *config_).canEventBeSampled(*message({"sampled", kMidnight})));
}

TEST_F(ZIVEventSamplingTest, ARollIsWonOnceInRateTimes) {
  // A fixed seed makes the 10000 rolls repeatable.
  auto source = std::make_shared<security::SeededRandomSource>(7);
  security::ScopedRandomSource scoped(source);
  int won = 0;
  for (int i = 0; i < 10000; ++i) won += ZIVEventSampling::isEventBundledAfterRoll(10) ? 1 : 0;
  // At rate 10 about 1000 of 10000 rolls are expected to win; the bounds allow 150 either way.
  EXPECT_GT(won, 850);
  EXPECT_LT(won, 1150);
  EXPECT_TRUE(ZIVEventSampling::isEventBundledAfterRoll(1));
}

}  // namespace
}  // namespace analytics
