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

// The medium date keeps the texts of the days it has made: every date gets the text a
// formatter of its own gives, in the days' order and out of it, across midnights and the
// switches to and from summer time (also where they fall at midnight), before 1970, and
// after the locale or the zone changed.
TEST(DateFormatterTest, MediumDatesByDayMatchAFormatterOfTheirOwn) {
  struct Case {
    const char* locale;
    const char* zone;
    int64_t from;  // seconds since 1970
  };
  const int64_t kMar2018 = 1519862400;  // 2018-03-01, around Sao Paulo's and Beirut's midnight switches
  for (const Case& c : {Case{"de_DE", "Europe/Berlin", kJan5 + 80 * 86400},
                        Case{"en_US", "America/Sao_Paulo", kMar2018 - 60 * 86400},
                        Case{"en_US", "America/Sao_Paulo", kMar2018 + 230 * 86400},
                        Case{"en_US", "America/Sao_Paulo", kMar2018 + 340 * 86400},
                        Case{"en_US", "America/Havana", kMar2018 + 235 * 86400},
                        Case{"fr_FR", "Asia/Beirut", kMar2018 + 20 * 86400},
                        Case{"en_US", "UTC", -3 * 86400},
                        Case{"th_TH", "Asia/Bangkok", kJan5}}) {
    auto zone = TimeZone::named(c.zone);
    ASSERT_TRUE(zone) << c.zone;
    const Locale locale(c.locale);
    DateFormatter own;
    own.setDateStyle(DateFormatter::Style::Medium);
    own.setLocale(locale);
    own.setTimeZone(*zone);
    // Forwards then backwards, in steps of 41 minutes over three weeks, then every other
    // step of a long jump back and forth.
    std::vector<int64_t> seconds;
    for (int64_t t = c.from; t < c.from + 21 * 86400; t += 41 * 60) seconds.push_back(t);
    for (int64_t t = c.from + 21 * 86400; t >= c.from; t -= 41 * 60) seconds.push_back(t);
    for (int64_t i = 0; i < 60; ++i) seconds.push_back(c.from + (i % 2 ? 20 : 1) * 86400 + i * 997);
    for (int64_t t : seconds) {
      ASSERT_EQ(DateFormatter::mediumDate(utc(t), locale, *zone), own.stringFromDate(utc(t)))
          << c.locale << " " << c.zone << " at " << t;
    }
  }
  // The same instant in another locale, then in another zone, then back.
  const Date late = utc(kJan5 + 23 * 3600 + 30 * 60);
  EXPECT_EQ(DateFormatter::mediumDate(late, Locale("en_US"), TimeZone::utc()), "Jan 5, 2026");
  EXPECT_EQ(DateFormatter::mediumDate(late, Locale("de_DE"), TimeZone::utc()), "05.01.2026");
  EXPECT_EQ(DateFormatter::mediumDate(late, Locale("de_DE"), *TimeZone::named("Europe/Berlin")), "06.01.2026");
  EXPECT_EQ(DateFormatter::mediumDate(late, Locale("en_US"), TimeZone::utc()), "Jan 5, 2026");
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
