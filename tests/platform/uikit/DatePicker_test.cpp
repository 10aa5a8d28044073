// The date picker's day as the page speaks it: a pick changes the calendar day in the
// process's time zone and keeps the wall-clock time, across a change of daylight saving
// too.
#include <gtest/gtest.h>

#include "platform/foundation/TimeZone.h"
#include "tests/support/UIKitTestSupport.h"

namespace uikit::testing {
namespace {

using testsupport::UIKitTest;

using foundation::Date;
using foundation::TimeZone;

class DatePickerTest : public UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    TimeZone::setCurrent(*TimeZone::named("Europe/Berlin"));
    auto screen = std::make_shared<UIViewController>();
    picker = make<UIDatePicker>();
    picker->addTarget([this](UIControl&) { ++changes; }, UIControlEvents::ValueChanged);
    screen->view()->addSubview(picker);
    driver = std::make_unique<Driver>(screen);
  }
  void TearDown() override {
    TimeZone::resetCurrent();
    UIKitTest::TearDown();
  }
  static Date at(int64_t secondsSince1970, int64_t micros = 0) {
    return Date::fromMicrosecondsSince1970(secondsSince1970 * 1000000 + micros);
  }
  std::shared_ptr<UIDatePicker> picker;
  std::unique_ptr<Driver> driver;
  int changes = 0;
};

TEST_F(DatePickerTest, APickKeepsTheWallClockTimeAcrossADaylightSavingChange) {
  struct Case {
    const char* name;
    int64_t from;  // UTC seconds
    const char* shownBefore;
    const char* day;
    int64_t to;
  };
  const std::vector<Case> cases = {
      // 09:30 in winter time, picked onto the first day of summer time: 09:30 again, an
      // hour less later in UTC.
      {"into summer time", 1774686600 /* 2026-03-28T08:30Z */, "2026-03-28", "2026-03-30",
       1774855800 /* 2026-03-30T07:30Z */},
      {"into winter time", 1792827000 /* 2026-10-24T07:30Z */, "2026-10-24", "2026-10-26",
       1793003400 /* 2026-10-26T08:30Z */},
      {"back a year", 1774686600, "2026-03-28", "2025-03-28", 1774686600 - 365 * 86400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    picker->setDate(at(c.from, 250000));
    EXPECT_EQ(picker->dayText(), c.shownBefore);
    ASSERT_TRUE(driver->pickDay(picker, c.day));
    EXPECT_EQ(picker->date(), at(c.to, 250000)) << "the same time of day, to the microsecond";
    EXPECT_EQ(picker->dayText(), c.day);
  }
  EXPECT_EQ(changes, 3);
}

TEST_F(DatePickerTest, AHiddenPickerRefusesThePick) {
  picker->setDate(at(1770113700));
  picker->hidden = true;
  EXPECT_EQ(driver->pickDay(picker, "2026-02-04").refusal, "not visible");
  EXPECT_EQ(picker->date(), at(1770113700));
  EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace uikit::testing
