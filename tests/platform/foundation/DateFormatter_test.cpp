#include "platform/foundation/DateFormatter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace foundation {
namespace {

// 2026-01-05 00:00:00 UTC.
constexpr int64_t kJan5 = 1767571200;

Date utc(int64_t seconds) { return Date::fromMicrosecondsSince1970(seconds * 1000000); }

struct CurrentGuard {
  ~CurrentGuard() {
    Locale::resetCurrent();
    TimeZone::resetCurrent();
  }
};

TEST(TimeZoneTest, NamedZonesAndTheirOffsets) {
  auto berlin = TimeZone::named("Europe/Berlin");
  ASSERT_TRUE(berlin);
  EXPECT_EQ(berlin->identifier(), "Europe/Berlin");
  EXPECT_EQ(berlin->secondsFromGMT(utc(kJan5)), 3600);
  EXPECT_EQ(berlin->secondsFromGMT(utc(kJan5 + 182 * 86400)), 7200);  // summer time in July
  EXPECT_EQ(TimeZone::named("America/New_York")->secondsFromGMT(utc(kJan5)), -5 * 3600);
  EXPECT_EQ(TimeZone::utc().secondsFromGMT(utc(kJan5)), 0);
  EXPECT_FALSE(TimeZone::named("Nowhere/Atlantis"));
  EXPECT_FALSE(TimeZone::named(""));
}

TEST(TimeZoneTest, CurrentIsTheEnvironmentsUntilSet) {
  CurrentGuard guard;
  // The test runner sets TZ=UTC.
  EXPECT_EQ(TimeZone::current().secondsFromGMT(utc(kJan5 + 182 * 86400)), 0);
  TimeZone::setCurrent(*TimeZone::named("Asia/Tokyo"));
  std::string seen;
  std::thread([&] { seen = TimeZone::current().identifier(); }).join();
  EXPECT_EQ(seen, "Asia/Tokyo");
  TimeZone::resetCurrent();
  EXPECT_EQ(TimeZone::current().secondsFromGMT(utc(kJan5)), 0);
}

TEST(DateFormatterTest, MediumDateInTwoLocales) {
  TimeZone zone = TimeZone::utc();
  Date noon = utc(kJan5 + 12 * 3600);
  EXPECT_EQ(DateFormatter::mediumDate(noon, Locale("en_US"), zone), "Jan 5, 2026");
  EXPECT_EQ(DateFormatter::mediumDate(noon, Locale("de_DE"), zone), "05.01.2026");
  EXPECT_EQ(DateFormatter::mediumDate(utc(kJan5 + 345 * 86400), Locale("en_US"), zone), "Dec 16, 2026");
  // Just before 1970 the millisecond rounds down, not towards zero.
  EXPECT_EQ(DateFormatter::mediumDate(Date::fromMicrosecondsSince1970(-1), Locale("en_US"), zone), "Dec 31, 1969");
}

TEST(DateFormatterTest, SameLocalDayGivesTheSameText) {
  CurrentGuard guard;
  Locale::setCurrent(Locale("de_DE"));
  TimeZone::setCurrent(*TimeZone::named("Europe/Berlin"));  // UTC+1 in January
  // 00:01 and 23:59 of 5 January in Berlin are on different UTC days.
  Date earlyJan5 = utc(kJan5 - 3600 + 60);
  Date lateJan5 = utc(kJan5 + 23 * 3600 - 60);
  Date earlyJan6 = utc(kJan5 + 23 * 3600 + 60);
  EXPECT_EQ(DateFormatter::mediumDate(earlyJan5), "05.01.2026");
  EXPECT_EQ(DateFormatter::mediumDate(lateJan5), "05.01.2026");
  EXPECT_EQ(DateFormatter::mediumDate(earlyJan6), "06.01.2026");
}

TEST(DateFormatterTest, StylesForDateAndTime) {
  DateFormatter formatter;
  formatter.setLocale(Locale("de_DE"));
  formatter.setTimeZone(TimeZone::utc());
  Date date = utc(kJan5 + 12 * 3600 + 34 * 60);
  EXPECT_EQ(formatter.stringFromDate(date), "");  // both styles None

  using Style = DateFormatter::Style;
  struct Case {
    Style dateStyle;
    Style timeStyle;
    const char* expected;
  };
  for (const Case& c : {
           Case{Style::Short, Style::None, "05.01.26"},
           Case{Style::Medium, Style::Short, "05.01.2026, 12:34"},
           Case{Style::Long, Style::None, "5. Januar 2026"},
           Case{Style::Full, Style::None, "Montag, 5. Januar 2026"},
           Case{Style::None, Style::Short, "12:34"},
       }) {
    formatter.setDateStyle(c.dateStyle);
    formatter.setTimeStyle(c.timeStyle);
    EXPECT_EQ(formatter.stringFromDate(date), c.expected);
  }
}

TEST(DateFormatterTest, FormatsFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<bool> ok(8, true);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      Locale locale(t % 2 ? "de_DE" : "en_US");
      for (int i = 0; i < 100; ++i) {
        std::string text = DateFormatter::mediumDate(utc(kJan5 + 12 * 3600), locale, TimeZone::utc());
        if (text != (t % 2 ? "05.01.2026" : "Jan 5, 2026")) ok[t] = false;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_TRUE(ok[t]) << t;
}

}  // namespace
}  // namespace foundation
