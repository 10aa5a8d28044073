/*
 * Checks ZIVDailyLimits: whether an event is admitted against the day's ZIVDailyCounts, which
 * counts rise, and which log lines and error events follow. It also covers how the day number is
 * derived and how real-time and conversion marks are granted when events are stored and when they
 * are bundled. The fixture configures small limits and fixes today's day number from the test
 * clock with a zero offset. It builds a fresh ZIVDailyLimits for every call, so whatever throttles
 * the refusal lines is not held by one instance. Counts are passed by reference and updated in
 * place, so each case works on its own copy.
 */
#include <gtest/gtest.h>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/ZIVDailyLimits.h"
#include "tests/analytics/engine/EventPathTestSupport.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::EventPathTest;
using testing::I;
using testing::S;

// Small limits: 10 events, 5 public, 2 errors, 1 conversion, 2 real-time a day.
const testing::Settings kSmallLimits = {{"measurement.upload.max_events_per_day", "10"},
                                        {"measurement.upload.max_public_events_per_day", "5"},
                                        {"measurement.upload.max_error_events_per_day", "2"},
                                        {"measurement.upload.max_conversions_per_day", "1"},
                                        {"measurement.upload.max_realtime_events_per_day", "2"}};

class ZIVDailyLimitsTest : public EventPathTest {
 protected:
  void SetUp() override {
    EventPathTest::SetUp();
    configure(kSmallLimits);
    // The offset is 0 here; the day-number test below shows how a nonzero offset moves the day
    // boundary.
    today_ = ZIVDailyLimits::dayNumber(clock_->now().timeIntervalSince1970(), 0);
  }
  ZIVDailyLimits limits() { return ZIVDailyLimits(*config_, today_); }
  // The arguments run all, public, errors, conversions, real-time, while initWithDay takes the day
  // and then conversions first; e.g. counts(4, 4, 0, 1) is four events, four public, no errors and
  // one conversion.
  ZIVDailyCounts counts(int32_t all, int32_t publicEvents, int32_t errors, int32_t conversions = 0,
                        int32_t realtime = 0) const {
    return ZIVDailyCounts::initWithDay(today_, conversions, all, publicEvents, errors, realtime);
  }
  std::shared_ptr<ZIVEvent> event(const std::string& name, bool isPublic, ZIVObjectParameters parameters = {}) {
    // Public events get origin "app" and the rest "auto"; a null result, such as for a name the
    // factory refuses, fails the test and reports the name.
    auto made = ZIVEvent::initWithOrigin(isPublic ? "app" : "auto", isPublic, name, 1000, 0, parameters);
    EXPECT_TRUE(made) << name;
    return made;
  }
  // Builds an "items" array of `count` identical one-key dictionaries, used to show that items add
  // to the event count.
  static ZIVObject items(int count) {
    PlistValue::Array array;
    for (int i = 0; i < count; ++i) array.emplace_back(PlistValue::Dictionary{{"item_id", PlistValue("sku")}});
    return PlistValue(array);
  }
  int32_t today_ = 0;
};

// What one event does to the day's counts, under the small limits.
TEST_F(ZIVDailyLimitsTest, AdmissionCountsEachKindAndRefusesOverItsLimit) {
  // Each row gives the event, the counts before, whether it is admitted, the counts after, the log
  // code and the error events raised after commit. A refused event still raises the counts it was
  // checked against: with all events at the limit of 10, a public event leaves 11 all and 1
  // public, and with errors at 2, an error event raises only the error count to 3. Three items on
  // view_item_list add 4 to both all and public. Counts carried from yesterday are replaced by
  // today's, so the event starts from zero.
  struct Case {
    const char* what;
    std::string name;
    bool isPublic;
    ZIVObjectParameters parameters;
    ZIVDailyCounts before;
    bool admitted;
    ZIVDailyCounts after;
    int64_t line;  // 0: none
    std::vector<int64_t> errorEvents;
  } cases[] = {
      {"a public event", "share", true, {}, counts(0, 0, 0), true, counts(1, 1, 0), 0, {}},
      {"an internal event", "_s", false, {}, counts(0, 0, 0), true, counts(1, 0, 0), 0, {}},
      {"three items count four", "view_item_list", true, {{"items", items(3)}}, counts(0, 0, 0), true,
       counts(4, 4, 0), 0, {}},
      {"an error event", "_err", false, {{"_err", I(4)}}, counts(0, 0, 0), true, counts(1, 0, 1), 0, {}},
      {"all events full", "share", true, {}, counts(10, 0, 0), false, counts(11, 1, 0), kZIVDataLossTooMany.code, {}},
      {"all events full, an error event", "_err", false, {{"_err", I(4)}}, counts(10, 0, 0), false,
       counts(11, 0, 1), kZIVDataLossTooMany.code, {}},
      {"error events full: only the error count rises", "_err", false, {{"_err", I(4)}}, counts(3, 0, 2), false,
       counts(3, 0, 3), kZIVTooManyErrorEvents.code, {}},
      {"public events full: only the public count rises", "share", true, {}, counts(5, 5, 0), false,
       counts(5, 6, 0), kZIVDataLossTooManyPublic.code, {16}},
      {"public events full, internal events go on", "_s", false, {}, counts(5, 5, 0), true, counts(6, 5, 0), 0, {}},
      {"yesterday's counts restart", "share", true, {},
       ZIVDailyCounts::initWithDay(today_ - 1, 1, 10, 5, 2, 2), true, counts(1, 1, 0), 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto subject = event(c.name, c.isPublic, c.parameters);
    // Cleared so that only this case's log codes are compared below.
    monitor_->clear();
    const auto errorsBefore = errorEvents().size();
    // A copy, because shouldProcessEvent updates the counts it is given.
    auto counts = c.before;
    // Admission runs inside a transaction with the store passed, and the error events it raises
    // only become visible once the transaction commits by returning true.
    ASSERT_TRUE(database_->performTransaction([&] {
      EXPECT_EQ(limits().shouldProcessEvent(*subject, counts, c.isPublic, &database_->store()), c.admitted);
      EXPECT_EQ(counts, c.after);
      EXPECT_EQ(monitor_->codes(), c.line ? std::vector<int64_t>{c.line} : std::vector<int64_t>{});
      // The error event waits for the commit.
      EXPECT_EQ(errorEvents().size(), errorsBefore);
      return true;
    }));
    auto raised = errorEvents();
    // Only the error events raised by this case are compared; the public-limit row expects exactly
    // one, with the code listed in that row.
    EXPECT_EQ(std::vector<int64_t>(raised.begin() + static_cast<long>(errorsBefore), raised.end()), c.errorEvents);
  }
}

// The first refusal and every thousandth after it are logged; each refused public event
// still raises its error event.
TEST_F(ZIVDailyLimitsTest, OverALimitOnlyEveryThousandthRefusalIsLogged) {
  // Each count sits at one limit: all events at 10, public events at 5.
  auto all = counts(10, 0, 0);
  auto publicFull = counts(0, 5, 0);
  auto subject = event("share", true);
  // There are 2001 refusals of each kind, and logging the first and every thousandth after it
  // gives three lines per code. The all count grows by one per refusal, 10 + 2001 = 2011. Only the
  // public refusals raise error events, 2001 of them, even with no store passed and no transaction
  // open; the all-events refusals raise none, as in the table above.
  for (int i = 0; i < 2001; ++i) {
    EXPECT_FALSE(limits().shouldProcessEvent(*subject, all, true));
    EXPECT_FALSE(limits().shouldProcessEvent(*subject, publicFull, true));
  }
  EXPECT_EQ(linesWithCode(kZIVDataLossTooMany), 3u);
  EXPECT_EQ(linesWithCode(kZIVDataLossTooManyPublic), 3u);
  EXPECT_EQ(all.allEventsCount(), 2011);
  EXPECT_EQ(errorEvents().size(), 2001u);
  EXPECT_EQ(messagesWithCode(kZIVDataLossTooManyPublic).front(), "Data loss. Too many public events logged. Name, limit");
}

TEST_F(ZIVDailyLimitsTest, ALimitOfZeroRefusesTheFirstEvent) {
  // Only the all-events limit is set, and to zero, so 0 acts as a limit rather than as no limit:
  // the first event is refused and logged once.
  configure({{"measurement.upload.max_events_per_day", "0"}});
  auto none = counts(0, 0, 0);
  EXPECT_FALSE(limits().shouldProcessEvent(*event("share", true), none, true));
  EXPECT_EQ(linesWithCode(kZIVDataLossTooMany), 1u);
}

TEST_F(ZIVDailyLimitsTest, TheDayStartsAtTheInstallationsMidnightOffset) {
  struct Case {
    double now;
    double offset;
    int32_t day;
  } cases[] = {{86400.0 * 3, 0, 3}, {86400.0 * 3 - 1, 0, 2}, {86400.0 * 3 + 3600, 7200, 2},
               {86400.0 * 3 + 7200, 7200, 3}, {-1, 0, -1}};
  // The day is the floor of (now − offset) / 86400. At 3·86400 + 3600 with a 7200-second offset,
  // (259200 − 3600) / 86400 ≈ 2.96 gives day 2. One second before the epoch gives day −1, so
  // negative times round down, not toward zero.
  for (const auto& c : cases) EXPECT_EQ(ZIVDailyLimits::dayNumber(c.now, c.offset), c.day) << c.now << " " << c.offset;
}

TEST_F(ZIVDailyLimitsTest, RealtimeMarksFollowTheRealtimeLimit) {
  // "share" is configured as a custom conversion, which lets it be stored as real-time without
  // carrying a mark.
  configure(kSmallLimits, {{.name = "share", .conversion = true}});
  struct Case {
    const char* what;
    std::string name;
    bool markedRealtime;
    int32_t realtimeCount;
    bool storedRealtime;
    bool keepsMark;
  } cases[] = {
      {"a custom conversion under the limit", "share", false, 1, true, false},
      {"a custom conversion at the limit", "share", false, 2, false, false},
      {"a marked event at the limit loses its mark", "select_item", true, 2, false, false},
      {"a marked event under the limit keeps it", "select_item", true, 0, true, true},
      {"a first open is never limited", "_f", true, 2, true, true},
  };
  // isRealtimeEvent compares the day's real-time count with the limit of 2, so 1 passes and 2 does
  // not, and it strips an existing mark at the limit. A custom conversion passes without gaining
  // the mark, and "_f" passes even at the limit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Names starting with "_" make internal events; the rest are public.
    auto subject = event(c.name, c.name[0] != '_');
    subject->setRealtime(c.markedRealtime);
    auto day = counts(0, 0, 0, 0, c.realtimeCount);
    EXPECT_EQ(limits().isRealtimeEvent(*subject, day), c.storedRealtime);
    EXPECT_EQ(subject->isRealtime(), c.keepsMark);
    EXPECT_EQ(day.realtimeCount(), c.realtimeCount);  // counted at bundling, not here
  }
}

TEST_F(ZIVDailyLimitsTest, InDebugModeEveryEventIsRealtimeAndDebugAndConversionsAreNotLimited) {
  // Debug mode is set on the shared monitor, so it is switched off again at the end to keep it
  // from reaching later tests.
  monitor_->setDebugModeEnabled(true);
  auto conversion = event("purchase", true);
  conversion->setConversion(true);
  auto full = counts(0, 0, 0, 0, 2);
  // Even with the real-time count already at its limit of 2, debug mode marks the event both
  // real-time and debug and logs the marking line once; after that,
  // isEligibleForRealtimeOrConversion answers false for it.
  EXPECT_TRUE(limits().isRealtimeEvent(*conversion, full));
  EXPECT_TRUE(conversion->isRealtime());
  EXPECT_TRUE(conversion->isDebug());
  EXPECT_EQ(linesWithCode(kZIVDebugModeEnabledMarking), 1u);
  EXPECT_FALSE(isEligibleForRealtimeOrConversion(*conversion));
  monitor_->setDebugModeEnabled(false);
}

// At bundling: conversions and real-time events are counted against their limits.
TEST_F(ZIVDailyLimitsTest, BundlingCountsConversionsAndRealtimeEvents) {
  configure(kSmallLimits, {{.name = "share", .conversion = true}});
  // Each raw event wraps a fresh event carrying the given real-time mark; it is public unless the
  // name starts with "_".
  auto raw = [&](const std::string& name, bool realtime) {
    auto made = event(name, name[0] != '_');
    made->setRealtime(realtime);
    return *ZIVRawEventData::initWithRawEvent(made, 1, 7);
  };
  auto day = counts(4, 4, 0);
  // The custom conversion is marked and counted; the next one is over the limit.
  auto first = raw("share", false);
  // The conversion limit is 1. The first custom conversion is marked and raises conversions from 0
  // to 1; the second is refused, left unmarked, and logs the limit line once.
  EXPECT_TRUE(limits().checkConversion(first, day));
  EXPECT_TRUE(first.rawEvent()->isConversion());
  EXPECT_EQ(day, counts(4, 4, 0, 1));
  auto second = raw("share", false);
  EXPECT_FALSE(limits().checkConversion(second, day));
  EXPECT_FALSE(second.rawEvent()->isConversion());
  EXPECT_EQ(linesWithCode(kZIVTooManyConversionEvents), 1u);
  // An internal conversion is not counted.
  auto internal = raw("_iap", false);
  internal.rawEvent()->setConversion(true);
  EXPECT_FALSE(limits().checkConversion(internal, day));

  // Real time: two marks a day; the third loses its mark; "_iap" and "_f" are always
  // real-time and never counted.
  std::vector<bool> answers, marks;
  // Traced against a real-time limit of 2: select_item answers true (count 1), "_iap" answers
  // false but keeps its mark, select_item answers true (count 2), and "_f" answers false and keeps
  // its mark. The last select_item is over the limit, so it answers false, loses its mark and logs
  // the one line.
  for (auto name : {"select_item", "_iap", "select_item", "_f", "select_item"}) {
    auto data = raw(name, true);
    answers.push_back(limits().checkRealtime(data, day));
    marks.push_back(data.rawEvent()->isRealtime());
  }
  EXPECT_EQ(answers, (std::vector<bool>{true, false, true, false, false}));
  EXPECT_EQ(marks, (std::vector<bool>{true, true, true, true, false}));
  EXPECT_EQ(day.realtimeCount(), 2);
  EXPECT_EQ(linesWithCode(kZIVNumberRealTimeEvents), 1u);
  auto plain = raw("select_item", false);
  // An event without a real-time mark is not counted and answers false.
  EXPECT_FALSE(limits().checkRealtime(plain, day));
}

}  // namespace
}  // namespace analytics
