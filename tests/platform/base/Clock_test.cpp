/*
 * Checks that Date converts between the 1970 and reference-date epochs in whole microseconds, and
 * that a ManualClock installed with Clock::setCurrent drives Date::now and its own monotonic
 * reading until setCurrent(nullptr) puts back a clock that is not manual.
 */
#include "platform/base/Clock.h"

#include <gtest/gtest.h>

namespace foundation {
namespace {

TEST(DateTest, ConvertsBetweenEpochsAndRoundsToMicroseconds) {
  Date d = Date::fromTimeIntervalSinceReferenceDate(0.5);
  EXPECT_EQ(d.microsecondsSince1970(), Date::kReferenceDateOffsetSeconds * 1000000 + 500000);
  EXPECT_DOUBLE_EQ(d.timeIntervalSinceReferenceDate(), 0.5);
  // Seconds are rounded to the nearest microsecond: 1.0000004 s is 1000000.4 µs and gives 1000000,
  // while 1.0000006 s is 1000000.6 µs and gives 1000001.
  EXPECT_EQ(Date::fromTimeIntervalSince1970(1.0000004).microsecondsSince1970(), 1000000);
  EXPECT_EQ(Date::fromTimeIntervalSince1970(1.0000006).microsecondsSince1970(), 1000001);
  EXPECT_LT(d, d.addingTimeInterval(0.000001));
  EXPECT_DOUBLE_EQ(d.addingTimeInterval(2.25).timeIntervalSinceDate(d), 2.25);
}

TEST(ClockTest, ManualClockDrivesNowUntilRemoved) {
  auto manual = std::make_shared<ManualClock>(Date::fromTimeIntervalSince1970(1000));
  Clock::setCurrent(manual);
  EXPECT_EQ(Date::now(), Date::fromTimeIntervalSince1970(1000));
  auto mono = manual->monotonic();
  manual->advance(1.5);
  EXPECT_EQ(Date::now(), Date::fromTimeIntervalSince1970(1001.5));
  EXPECT_EQ(manual->monotonic() - mono, std::chrono::milliseconds(1500));
  manual->setNow(Date::fromTimeIntervalSince1970(10));
  // setNow moves the wall clock back by far more than the advance, yet the monotonic reading stays
  // where advance put it.
  EXPECT_EQ(manual->monotonic() - mono, std::chrono::milliseconds(1500));
  Clock::setCurrent(nullptr);
  EXPECT_FALSE(Clock::current()->isManual());
  EXPECT_GT(Date::now(), Date::fromTimeIntervalSince1970(1.7e9));
}

}  // namespace
}  // namespace foundation
